// orvane-monitor: loads the Orvane library, waits for its frames and shows
// what it delivers: a live view, JSON lines, or one frame; optionally an SVG
// snapshot at the end. The library is stopped on every way out.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/session.h"
#include "tools/common/version.h"
#include "tools/console/console.h"
#include "tools/monitor/frame_format.h"
#include "tools/monitor/library.h"
#include "tools/monitor/options.h"
#include "tools/monitor/output.h"

namespace orvane::monitor {

namespace {

using Clock = std::chrono::steady_clock;
using health::Session;

// The live view is redrawn on every new frame or change of state (at most
// --rate times a second), and at least this often so that its ages and rates
// stay current.
constexpr double kRedrawSeconds = 0.25;
// The plain view: one whole block this often.
constexpr double kPlainSeconds = 1.0;
constexpr std::chrono::milliseconds kSleepSlice{100};
// The longest wait for a frame: Ctrl-C is seen, and the state taken, this often.
constexpr std::uint32_t kWaitSliceMs = 100;
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kClearScreen[] = "\x1b[2J";

void Complain(const std::string& line) {
  std::fprintf(stderr, "orvane-monitor: %s\n", line.c_str());
}

// Written on the spot, before the writer thread starts or after it ended.
bool Emit(const std::string& text, int& error) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return true;
  error = errno;
  return false;
}

double SecondsSince(Clock::time_point origin) {
  return std::chrono::duration<double>(Clock::now() - origin).count();
}

// Checked before anything starts, so that a long run does not end in a file
// that cannot be written. created: the file did not exist before.
bool PrepareSnapshot(const std::string& path, bool& created, std::string& error) {
  std::FILE* existing = std::fopen(path.c_str(), "rb");
  created = existing == nullptr;
  if (existing != nullptr) std::fclose(existing);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    error = "cannot write the snapshot file '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  return true;
}

bool WriteSnapshot(const std::string& path, const Frame* frame, std::string& error) {
  const std::string svg = FormatSvg(frame);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) error = "cannot write the snapshot file '" + path + "': " + std::strerror(errno);
  return written;
}

ViewModel ViewOf(const Session& session, const Options& options, const LoadedLibrary& library,
                 bool plain) {
  ViewModel view;
  view.libraryPath = library.path;
  view.libraryVersion = cli::VersionText(library.api.getVersion());
  view.rate = options.rate;
  view.state = session.StateLine();
  view.frames = session.Frames();
  view.framesPerSecond = session.FramesPerSecond();
  view.rateKnown = session.RateKnown();
  view.periodMs = session.Stream().PeriodMs();
  view.missed = session.Stream().Missed();
  view.warnings = session.Stream().Warnings();
  view.frame = session.Latest();
  view.handsPresent = !session.Health().Present().empty();
  view.live = !options.once;
  view.plain = plain;
  return view;
}

// In slices, so that Ctrl-C ends a long wait soon.
void SleepFor(std::uint32_t ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
  while (!console::StopRequested()) {
    const Clock::time_point slice = Clock::now() + kSleepSlice;
    if (until <= slice) {
      std::this_thread::sleep_until(until);
      return;
    }
    std::this_thread::sleep_until(slice);
  }
}

// Milliseconds from now until seconds, within 0 .. kWaitSliceMs.
std::uint32_t WaitUntil(double now, double seconds) {
  const double ms = (seconds - now) * 1000.0;
  if (!(ms > 0.0)) return 0;
  return ms >= kWaitSliceMs ? kWaitSliceMs : static_cast<std::uint32_t>(std::ceil(ms));
}

// How the live view reaches the screen: redrawn in place up to --rate times a
// second, or (plain) as a whole block each kPlainSeconds.
struct Pace {
  bool plain;
  double gap;      // the least time between two views
  double refresh;  // the most time between two views
};

Pace PaceOf(const Options& options) {
  const bool redraws = options.redraw || console::TakesCursorControl();
  if (options.plain || !redraws) return {true, kPlainSeconds, kPlainSeconds};
  return {false, 1.0 / options.rate, kRedrawSeconds};
}

// Waits for frames until stopped, until the time bound, or (--once) until the
// first frame posted since the library joined; returns the exit code. Output
// goes through output, so that a slow console never delays a take.
int Loop(const Options& options, const LoadedLibrary& library, Session& session, Output& output) {
  const Clock::time_point origin = Clock::now();
  const bool bounded = options.seconds > 0.0 || options.once;
  const double bound =
      options.seconds > 0.0 ? options.seconds : (options.once ? kOnceDefaultSeconds : 0.0);
  const Pace pace = PaceOf(options);
  const bool live = !options.json && !options.once;
  if (live && !pace.plain) output.Append(std::string(kClearScreen) + kHideCursor);
  std::string shownState;
  std::string reportedKey;  // --json: the state last reported, without its age
  std::size_t warned = 0;
  double drawnAt = -pace.refresh;
  bool changed = true;  // something the view does not show yet
  while (!console::StopRequested() && !output.Failed()) {
    double now = SecondsSince(origin);
    if (bound > 0.0 && now >= bound) break;
    // The wait ends in time for the next view that is due, or the bound.
    double wakeAt = live ? (changed ? drawnAt + pace.gap : drawnAt + pace.refresh)
                         : now + kWaitSliceMs / 1000.0;
    if (bound > 0.0 && bound < wakeAt) wakeAt = bound;
    const std::uint32_t waitMs = WaitUntil(now, wakeAt);
    const bool fresh = session.Step(now, waitMs);
    if (!session.Started()) SleepFor(waitMs);
    // The wait and the take may have lasted up to a second or two.
    now = SecondsSince(origin);
    const std::string state = session.StateLine();
    const bool stateChanged = state != shownState;
    changed = changed || fresh || stateChanged;
    if (options.once) {
      // A stale message is no frame of a live tracker: wait on for a post.
      if (fresh && Posted(*session.Latest())) {
        output.Append(options.json ? FormatJson(session.Frames(), *session.Latest(),
                                                session.Stream().Warnings()) +
                                         "\n"
                                   : FormatTextView(ViewOf(session, options, library, true)));
        return kExitOk;
      }
    } else if (options.json) {
      // Reported once per change of state, not each time the silence grows.
      const std::string key = std::to_string(session.StartResult()) + "/" +
                              std::to_string(session.LibraryState()) +
                              (session.Silent() ? "/silent" : "");
      if (key != reportedKey) Complain("status: " + state);
      reportedKey = key;
      const auto& warnings = session.Stream().Warnings();
      for (; warned < warnings.size(); ++warned) Complain("warning: " + warnings[warned]);
      if (fresh) {
        output.Append(FormatJson(session.Frames(), *session.Latest(), warnings) + "\n");
      }
    } else if ((changed && now - drawnAt >= pace.gap) || now - drawnAt >= pace.refresh) {
      const std::string view = FormatTextView(ViewOf(session, options, library, pace.plain));
      output.Show(pace.plain ? PlainBlock(view) : RedrawInPlace(view));
      drawnAt = now;
      changed = false;
    }
    shownState = state;
  }
  if (live && !pace.plain) output.Append(kShowCursor);
  if (output.Failed()) return kExitOutput;
  if (bounded && session.PostedFrames() == 0) {
    Complain(console::StopRequested()
                 ? "stopped before a frame came"
                 : "no frame from the tracker within the time bound; " + session.StateLine());
    return kExitNoFrame;
  }
  return kExitOk;
}

int PrintVersions(const LoadedLibrary& library) {
  const std::string text = cli::ToolVersionLine("orvane-monitor") + "\nlibrary: " + library.path +
                           " " + cli::VersionText(library.api.getVersion()) + "\n";
  int error = 0;
  return Emit(text, error) ? kExitOk : kExitOutput;
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    Complain(error + " (see --help)");
    return kExitUsage;
  }
  int outputError = 0;
  if (options.help) return Emit(kUsage, outputError) ? kExitOk : kExitOutput;

  bool snapshotCreated = false;
  if (!options.snapshot.empty() && !PrepareSnapshot(options.snapshot, snapshotCreated, error)) {
    Complain(error);
    return kExitSnapshot;
  }
  const std::vector<std::string> candidates = options.library.empty()
                                                  ? DefaultLibraryCandidates()
                                                  : std::vector<std::string>{options.library};
  LoadedLibrary library;
  if (!LoadOrvane(candidates, library, error)) {
    if (options.version) Emit(cli::ToolVersionLine("orvane-monitor") + "\n", outputError);
    Complain("cannot load the library: " + error);
    if (snapshotCreated) std::remove(options.snapshot.c_str());
    return kExitLibrary;
  }
  if (options.version) {
    const int code = PrintVersions(library);
    UnloadOrvane(library);
    return code;
  }

  console::PrepareConsole();
  Session session(library.api);
  Output output;
  int code = Loop(options, library, session, output);
  session.Finish();
  // Whatever waits is written before the process ends.
  if (!output.Finish()) code = kExitOutput;
  outputError = output.Error();
  if (code == kExitOutput)
    Complain(std::string("cannot write to standard output: ") + std::strerror(outputError));
  console::CleanupDone();
  if (!options.snapshot.empty() && !WriteSnapshot(options.snapshot, session.Latest(), error)) {
    Complain(error);
    if (code == kExitOk) code = kExitSnapshot;
  }
  UnloadOrvane(library);
  return code;
}

}  // namespace

}  // namespace orvane::monitor

int main(int argc, char** argv) { return orvane::monitor::Run(argc, argv); }
