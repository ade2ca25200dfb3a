#include "tools/monitor/library.h"

namespace orvane::monitor {

namespace {

template <typename Fn>
Fn Export(void* module, const char* name) {
  return reinterpret_cast<Fn>(FindSymbol(module, name));
}

}  // namespace

std::string DefaultLibraryPath() { return ExecutableFolder() + LibraryFileName(); }

bool LoadOrvane(const std::string& path, LoadedLibrary& out, std::string& error) {
  void* module = OpenModule(path, error);
  if (module == nullptr) return false;
  LibraryApi api;
  api.start = Export<StartFn>(module, "Orvane_Start");
  api.getData = Export<GetDataFn>(module, "Orvane_GetData");
  api.stop = Export<StopFn>(module, "Orvane_Stop");
  if (api.start == nullptr || api.getData == nullptr || api.stop == nullptr) {
    CloseModule(module);
    error = "it lacks Orvane_Start, Orvane_GetData or Orvane_Stop";
    return false;
  }
  out.module = module;
  out.api = api;
  return true;
}

void UnloadOrvane(LoadedLibrary& library) {
  if (library.module != nullptr) CloseModule(library.module);
  library = LoadedLibrary();
}

}  // namespace orvane::monitor
