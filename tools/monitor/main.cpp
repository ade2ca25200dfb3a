// orvane-monitor: loads the Orvane library, polls it at a steady rate and shows
// what it delivers: a live view, JSON lines, or one frame; optionally an SVG
// snapshot at the end. The library is stopped on every way out.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tools/console/console.h"
#include "tools/monitor/frame_format.h"
#include "tools/monitor/library.h"
#include "tools/monitor/options.h"
#include "tools/monitor/session.h"

namespace orvane::monitor {

namespace {

using Clock = std::chrono::steady_clock;

// The live view is redrawn on every new frame or change of state, and at
// least this often so that its ages and rates stay current.
constexpr double kRedrawSeconds = 0.25;
constexpr std::chrono::milliseconds kSleepSlice{100};
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kClearScreen[] = "\x1b[2J";

void Complain(const std::string& line) {
  std::fprintf(stderr, "orvane-monitor: %s\n", line.c_str());
}

// The reason of the failed write, kept before stopping the library can touch errno.
int outputError = 0;

// False once standard output cannot be written (a closed pipe, a full disk).
bool Emit(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return true;
  outputError = errno;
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

ViewModel ViewOf(const Session& session, const Options& options, const std::string& libraryPath,
                 double now) {
  ViewModel view;
  view.libraryPath = libraryPath;
  view.rate = options.rate;
  view.status = session.StatusAt(now);
  view.newFrames = session.NewFrames();
  view.framesPerSecond = session.FramesPerSecond();
  view.frame = session.Latest();
  view.live = !options.once;
  return view;
}

// In slices, so that Ctrl-C ends a slow rate's long wait soon.
void SleepUntil(Clock::time_point until) {
  while (!console::StopRequested()) {
    const Clock::time_point slice = Clock::now() + kSleepSlice;
    if (until <= slice) {
      std::this_thread::sleep_until(until);
      return;
    }
    std::this_thread::sleep_until(slice);
  }
}

// Polls until stopped, until the time bound, or (--once) until the first new
// frame; returns the exit code.
int Loop(const Options& options, const std::string& libraryPath, Session& session) {
  const Clock::time_point origin = Clock::now();
  const double bound =
      options.seconds > 0.0 ? options.seconds : (options.once ? kOnceDefaultSeconds : 0.0);
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / options.rate));
  const bool live = !options.json && !options.once;
  if (live && !Emit(std::string(kClearScreen) + kHideCursor)) return kExitOutput;
  State shown = State::kNotStarted;
  double drawnAt = 0.0;
  Clock::time_point next = origin;
  int code = kExitOk;
  while (!console::StopRequested()) {
    if (bound > 0.0 && SecondsSince(origin) >= bound) break;
    const bool fresh = session.Tick(SecondsSince(origin));
    // The poll may have waited up to a second for the channel's lock.
    const double now = SecondsSince(origin);
    const State state = session.StateAt(now);
    bool written = true;
    if (options.once) {
      if (fresh) {
        const std::string text = options.json
                                     ? FormatJson(session.NewFrames(), *session.Latest()) + "\n"
                                     : FormatTextView(ViewOf(session, options, libraryPath, now));
        return Emit(text) ? kExitOk : kExitOutput;
      }
    } else if (options.json) {
      if (state != shown) Complain("status: " + session.StatusAt(now));
      if (fresh) written = Emit(FormatJson(session.NewFrames(), *session.Latest()) + "\n");
    } else if (fresh || state != shown || now - drawnAt >= kRedrawSeconds) {
      written = Emit(RedrawInPlace(FormatTextView(ViewOf(session, options, libraryPath, now))));
      drawnAt = now;
    }
    shown = state;
    if (!written) {
      code = kExitOutput;
      break;
    }
    // A steady rate: the next poll is one period after the last one was due,
    // unless a wait for the lock has put the loop behind.
    next += period;
    const Clock::time_point current = Clock::now();
    if (next < current) next = current;
    SleepUntil(next);
  }
  if (live && !Emit(kShowCursor)) code = kExitOutput;
  if (code == kExitOutput) return code;
  if (options.once) {
    Complain(console::StopRequested() ? "stopped before a frame came"
                                      : "no frame from the tracker within the time bound; " +
                                            session.StatusAt(SecondsSince(origin)));
    return kExitNoFrame;
  }
  return code;
}

int Run(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    Complain(error + " (see --help)");
    return kExitUsage;
  }
  if (options.help) return Emit(kUsage) ? kExitOk : kExitOutput;

  bool snapshotCreated = false;
  if (!options.snapshot.empty() && !PrepareSnapshot(options.snapshot, snapshotCreated, error)) {
    Complain(error);
    return kExitSnapshot;
  }
  const std::string libraryPath = options.library.empty() ? DefaultLibraryPath() : options.library;
  LoadedLibrary library;
  if (!LoadOrvane(libraryPath, library, error)) {
    Complain("cannot load the library '" + libraryPath + "': " + error);
    if (snapshotCreated) std::remove(options.snapshot.c_str());
    return kExitLibrary;
  }

  console::PrepareConsole();
  Session session(library.api);
  int code = Loop(options, libraryPath, session);
  session.Finish();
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
