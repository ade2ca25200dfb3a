#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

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

void* OpenModule(const std::string& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
  }
  return module;
}

void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }

void CloseModule(void* module) { dlclose(module); }

}  // namespace orvane::monitor
