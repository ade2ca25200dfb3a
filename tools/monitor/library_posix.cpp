#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/monitor/library.h"

namespace orvane::monitor {

const char* LibraryFileName() { return "libOrvane.so"; }

std::string ExecutableFolder() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "./";
  const std::string path(self, static_cast<std::size_t>(length));
  return path.substr(0, path.find_last_of('/') + 1);
}

std::vector<std::string> FurtherLibraryCandidates(const std::string& folder) {
  return {folder + "../lib/" + LibraryFileName(), LibraryFileName()};
}

std::string CandidateName(const std::string& candidate) {
  if (candidate.find('/') != std::string::npos) return candidate;
  return candidate + " on the loader's search path";
}

void* OpenModule(const std::string& path, OpenFailure& failure) {
  // A path that names no file is not found; a bare name is the loader's to search.
  struct stat info;
  if (path.find('/') != std::string::npos && stat(path.c_str(), &info) != 0) {
    failure.notFound = errno == ENOENT || errno == ENOTDIR;
    failure.reason = std::strerror(errno);
    return nullptr;
  }
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    failure.reason = reason != nullptr ? reason : "dlopen failed";
    failure.notFound = path.find('/') == std::string::npos;
    // "wrong ELF class: ELFCLASS32" and "invalid ELF header" say what is wrong;
    // the words before them say which kind of fault it is.
    if (!failure.notFound)
      failure.reason = "wrong bitness or not a shared library: " + failure.reason;
  }
  return module;
}

void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) { dlclose(module); }

}  // namespace orvane::monitor
