// The command line of orvane-monitor. Every argument is checked before the
// library is loaded.
#ifndef ORVANE_TOOLS_MONITOR_OPTIONS_H
#define ORVANE_TOOLS_MONITOR_OPTIONS_H

#include <string>

namespace orvane::monitor {

constexpr int kExitOk = 0;
constexpr int kExitNoFrame = 1;  // --once or --seconds: no frame came in the run
constexpr int kExitUsage = 2;
constexpr int kExitLibrary = 3;   // the library could not be loaded
constexpr int kExitSnapshot = 4;  // the snapshot file could not be written
constexpr int kExitOutput = 5;    // standard output could not be written

constexpr double kDefaultRate = 60.0;
constexpr double kMaxRate = 1000.0;
constexpr double kMaxSeconds = 1000000.0;
constexpr double kOnceDefaultSeconds = 5.0;

struct Options {
  std::string library;         // empty: looked for (DefaultLibraryCandidates)
  double rate = kDefaultRate;  // the most redraws of the live view per second
  bool json = false;
  bool once = false;
  bool plain = false;    // the plain view even where the console could redraw
  bool redraw = false;   // redrawn in place even where standard output seems not to take it
  double seconds = 0.0;  // 0: no bound (5 s for --once)
  std::string snapshot;  // empty: none
  bool help = false;
  bool version = false;
};

// False with error set for anything but a well-formed command line.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);

extern const char kUsage[];

}  // namespace orvane::monitor

#endif
