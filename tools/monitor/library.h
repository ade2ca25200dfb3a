// Finding the library's three exports at run time, as any application would:
// library_win32.cpp with LoadLibraryA and GetProcAddress, library_posix.cpp
// with dlopen and dlsym. Nothing else of the library is used.
#ifndef ORVANE_TOOLS_MONITOR_LIBRARY_H
#define ORVANE_TOOLS_MONITOR_LIBRARY_H

#include <string>

#include "session.h"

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

}  // namespace orvane::monitor

#endif
