// Finding the library's three exports at run time, as any application would.
// Nothing else of the library is used. library.cpp does the look-ups once;
// library_posix.cpp (dlopen, dlsym) and library_win32.cpp (LoadLibraryA,
// GetProcAddress) only open a module and find a symbol.
#ifndef ORVANE_TOOLS_MONITOR_LIBRARY_H
#define ORVANE_TOOLS_MONITOR_LIBRARY_H

#include <string>

#include "tools/monitor/session.h"

namespace orvane::monitor {

struct LoadedLibrary {
  void* module = nullptr;
  LibraryApi api;
};

// The library's file beside the running executable.
std::string DefaultLibraryPath();

// False with error set when the file does not load or lacks an export; nothing
// stays loaded then.
bool LoadOrvane(const std::string& path, LoadedLibrary& out, std::string& error);
void UnloadOrvane(LoadedLibrary& library);

// The platform's half.
const char* LibraryFileName();
// The running executable's folder with its trailing separator; when it is
// unknown, what the platform's loader searches first ("./" or nothing).
std::string ExecutableFolder();
// Null with error set when the module does not load.
void* OpenModule(const std::string& path, std::string& error);
void* FindSymbol(void* module, const char* name);
void CloseModule(void* module);

}  // namespace orvane::monitor

#endif
