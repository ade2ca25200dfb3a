#include <windows.h>

#include <cstdio>

#include "tools/monitor/library.h"

namespace orvane::monitor {

namespace {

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

const char* LibraryFileName() { return "Orvane.dll"; }

std::string ExecutableFolder() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  const std::string path(self, length);
  return path.substr(0, path.find_last_of("\\/") + 1);
}

// On Windows the DLL goes beside the program that uses it, and only there.
std::vector<std::string> FurtherLibraryCandidates(const std::string&) { return {}; }

std::string CandidateName(const std::string& candidate) { return candidate; }

void* OpenModule(const std::string& path, OpenFailure& failure) {
  // A broken file must give an error here, never a dialog that waits for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  if (module != nullptr) return module;
  const DWORD code = GetLastError();
  failure.notFound =
      code == ERROR_MOD_NOT_FOUND || code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  failure.reason = SystemMessage(code);
  if (code == ERROR_BAD_EXE_FORMAT) {
    failure.reason = std::string("wrong bitness or not a DLL (this is a ") +
                     (sizeof(void*) == 8 ? "64" : "32") + "-bit process): " + failure.reason;
  }
  return nullptr;
}

void* FindSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void CloseModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace orvane::monitor
