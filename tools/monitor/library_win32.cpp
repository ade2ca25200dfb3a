#include <windows.h>

#include <string>

#include "tools/monitor/library.h"

namespace orvane::monitor {

namespace {

// The system's text names the file as the insert "%1" ("Bad EXE format for
// %1."): it is filled here with path rather than by FormatMessage, whose
// inserts read arguments that a text we did not write could ask for. Any
// other insert has no value to give and is marked as such.
std::string FillInserts(const std::string& text, const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool insert =
        text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9';
    if (!insert) {
      out += text[i];
      continue;
    }
    out += text[i + 1] == '1' && (i + 2 >= text.size() || text[i + 2] < '0' || text[i + 2] > '9')
               ? path
               : "(?)";
    ++i;
    while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
  }
  return out;
}

std::string SystemMessage(DWORD code, const std::string& path) {
  char text[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) {
    text[--length] = '\0';
  }
  return FillInserts(text, path) + (length > 0 ? ", " : "") + "error " + std::to_string(code);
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
  failure.reason = SystemMessage(code, path);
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
