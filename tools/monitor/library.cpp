/*
 * Turns a list of candidate paths into an open module with its function pointers, or into one
 * error text. Candidates are tried in order, the exports are looked up by name, and the result is
 * handed over only when complete. The pointers in api belong to the open module, so they must not
 * be called after UnloadOrvane.
 */
#include "tools/monitor/library.h"

namespace orvane::monitor {

namespace {

template <typename Fn>
void Export(void* module, const char* name, Fn& out, std::vector<std::string>& lacking) {
  out = reinterpret_cast<Fn>(FindSymbol(module, name));
  if (out == nullptr) lacking.emplace_back(name);
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace

std::vector<std::string> DefaultLibraryCandidates() {
  const std::string folder = ExecutableFolder();
  std::vector<std::string> candidates = {folder + LibraryFileName()};
  for (const std::string& further : FurtherLibraryCandidates(folder)) candidates.push_back(further);
  return candidates;
}

bool LoadOrvane(const std::vector<std::string>& candidates, LoadedLibrary& out,
                std::string& error) {
  std::vector<std::string> tried;
  for (const std::string& path : candidates) {
    OpenFailure failure;
    void* module = OpenModule(path, failure);
    // Only a candidate that is not found lets the search go on: one that is there but does not
    // load ends it, so a later candidate cannot hide the fault.
    if (module == nullptr && failure.notFound) {
      tried.push_back(CandidateName(path) + " (" + failure.reason + ")");
      continue;
    }
    if (module == nullptr) {
      error = "'" + path + "' does not load: " + failure.reason;
      return false;
    }
    LibraryApi api;
    std::vector<std::string> lacking;
    Export(module, "Orvane_Start", api.start, lacking);
    Export(module, "Orvane_Stop", api.stop, lacking);
    Export(module, "Orvane_GetData", api.getData, lacking);
    Export(module, "Orvane_GetFrame", api.getFrame, lacking);
    Export(module, "Orvane_WaitForFrame", api.waitForFrame, lacking);
    Export(module, "Orvane_GetVersion", api.getVersion, lacking);
    // out is still untouched here, so a failure leaves the caller's LoadedLibrary as it was.
    if (!lacking.empty()) {
      CloseModule(module);
      error = "'" + path + "' lacks " + Joined(lacking);
      return false;
    }
    out.module = module;
    out.path = path;
    out.api = api;
    return true;
  }
  error = "not found; tried " + Joined(tried);
  return false;
}

void UnloadOrvane(LoadedLibrary& library) {
  if (library.module != nullptr) CloseModule(library.module);
  // The module pointer is null again, so a second call closes nothing.
  library = LoadedLibrary();
}

}  // namespace orvane::monitor
