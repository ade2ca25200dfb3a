// Finding the library's exports at run time, as any application would.
// Nothing else of the library is used. library.cpp looks for the file and the
// exports; library_posix.cpp (dlopen, dlsym) and library_win32.cpp
// (LoadLibraryA, GetProcAddress) only open a module, find a symbol and say
// why a module did not open.
#ifndef ORVANE_TOOLS_MONITOR_LIBRARY_H
#define ORVANE_TOOLS_MONITOR_LIBRARY_H

#include <string>
#include <vector>

#include "tools/common/session.h"

namespace orvane::monitor {

using health::LibraryApi;

struct LoadedLibrary {
  void* module = nullptr;
  std::string path;  // the candidate that loaded
  LibraryApi api;
};

// Where the library is looked for when no path is given, in order: beside the
// executable; natively also in ../lib from the executable's folder (an
// installed tree, bin/ and lib/), then by its bare name on the loader's path.
std::vector<std::string> DefaultLibraryCandidates();

// Loads the first candidate that exists. False with error set, nothing left
// loaded, when none is found (error names every place tried), one does not
// load (the system's reason: a wrong bitness or format) or lacks an export
// (error names those it lacks).
bool LoadOrvane(const std::vector<std::string>& candidates, LoadedLibrary& out, std::string& error);
void UnloadOrvane(LoadedLibrary& library);

// The platform's half.
const char* LibraryFileName();
// The running executable's folder with its trailing separator; when it is
// unknown, what the platform's loader searches first ("./" or nothing).
std::string ExecutableFolder();
// The candidates after the one beside the executable.
std::vector<std::string> FurtherLibraryCandidates(const std::string& folder);
// How a candidate that is not a path reads in "tried ...".
std::string CandidateName(const std::string& candidate);

struct OpenFailure {
  bool notFound = false;  // nothing of that name: the next candidate is tried
  std::string reason;
};
// Null with failure set when the module does not load.
void* OpenModule(const std::string& path, OpenFailure& failure);
void* FindSymbol(void* module, const char* name);
void CloseModule(void* module);

}  // namespace orvane::monitor

#endif
