#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "library.h"

namespace orvane::monitor {

namespace {

constexpr char kLibraryFile[] = "libOrvane.so";

template <typename Fn>
Fn Export(void* module, const char* name) {
  return reinterpret_cast<Fn>(dlsym(module, name));
}

}  // namespace

std::string DefaultLibraryPath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::string("./") + kLibraryFile;
  const std::string path(self, static_cast<std::size_t>(length));
  return path.substr(0, path.find_last_of('/') + 1) + kLibraryFile;
}

bool LoadOrvane(const std::string& path, LoadedLibrary& out, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
    return false;
  }
  LibraryApi api;
  api.start = Export<StartFn>(module, "Orvane_Start");
  api.getData = Export<GetDataFn>(module, "Orvane_GetData");
  api.stop = Export<StopFn>(module, "Orvane_Stop");
  if (api.start == nullptr || api.getData == nullptr || api.stop == nullptr) {
    dlclose(module);
    error = "it lacks Orvane_Start, Orvane_GetData or Orvane_Stop";
    return false;
  }
  out.module = module;
  out.api = api;
  return true;
}

void UnloadOrvane(LoadedLibrary& library) {
  if (library.module != nullptr) dlclose(library.module);
  library = LoadedLibrary();
}

}  // namespace orvane::monitor
