#include <windows.h>

#include <cstdio>

#include "library.h"

namespace orvane::monitor {

namespace {

constexpr char kLibraryFile[] = "Orvane.dll";

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string SystemMessage(DWORD code) {
  char text[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
    text[--length] = '\0';
  }
  char numbered[300];
  std::snprintf(numbered, sizeof numbered, "%s%serror %lu", text, length > 0 ? ", " : "",
                static_cast<unsigned long>(code));
  return numbered;
}

}  // namespace

std::string DefaultLibraryPath() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return kLibraryFile;
  const std::string path(self, length);
  return path.substr(0, path.find_last_of("\\/") + 1) + kLibraryFile;
}

bool LoadOrvane(const std::string& path, LoadedLibrary& out, std::string& error) {
  // A broken file must give an error here, never a dialog that waits for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    error = SystemMessage(GetLastError());
    return false;
  }
  LibraryApi api;
  api.start = Export<StartFn>(module, "Orvane_Start");
  api.getData = Export<GetDataFn>(module, "Orvane_GetData");
  api.stop = Export<StopFn>(module, "Orvane_Stop");
  if (api.start == nullptr || api.getData == nullptr || api.stop == nullptr) {
    FreeLibrary(module);
    error = "it lacks Orvane_Start, Orvane_GetData or Orvane_Stop";
    return false;
  }
  out.module = module;
  out.api = api;
  return true;
}

void UnloadOrvane(LoadedLibrary& library) {
  if (library.module != nullptr) FreeLibrary(static_cast<HMODULE>(library.module));
  library = LoadedLibrary();
}

}  // namespace orvane::monitor
