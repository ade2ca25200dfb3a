// simulate: the tracker's side. Frames are due at absolute times start + k / rate,
// so waiting never adds up to drift. A status line each kStatusSeconds tells
// what was posted; a message of another poster found in place of its own last
// one is warned of.
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/channel/clock.h"
#include "tools/channel/commands.h"
#include "tools/channel/simulated_tracker.h"
#include "tools/console/console.h"

namespace orvane::channel {

namespace {

constexpr char kCommand[] = "simulate";

std::uint64_t SlotAt(Clock::time_point start, double rate) {
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  return static_cast<std::uint64_t>(elapsed.count() * rate);
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Written whole and flushed: a console, a pipe or a file shows it at once,
// and nothing waits in a buffer for an exit that a kill would skip.
void Say(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fflush(stream);
}

simulated::Blink BlinkOf(const SimulateOptions& options) {
  simulated::Blink blink;
  blink.id = options.blinkId;
  // At most 1000000 s at 1000 per second: within 32 bits.
  const double frames = std::round(options.blinkSeconds * options.rate);
  blink.frames = frames < 1.0 ? 1u : static_cast<std::uint32_t>(frames);
  return blink;
}

// What the run has done, for the status line and the closing line.
struct Progress {
  PostTally tally;
  std::uint64_t passed = 0;    // slots dropped after a long wait for the mutex
  std::uint64_t replaced = 0;  // own messages found replaced by another poster's
  Clock::time_point shownAt;
  std::uint64_t postedAtShown = 0;

  std::uint64_t Dropped() const { return tally.skipped + passed; }
};

std::string StatusLine(Progress& progress, Clock::time_point start, Clock::time_point now) {
  const double span = SecondsBetween(progress.shownAt, now);
  const double rate =
      span > 0.0 ? static_cast<double>(progress.tally.posted - progress.postedAtShown) / span : 0.0;
  char line[256];
  std::snprintf(line, sizeof line,
                "simulate: %.0f s: posted %llu frames (%.1f per second), dropped %llu",
                SecondsBetween(start, now), static_cast<unsigned long long>(progress.tally.posted),
                rate, static_cast<unsigned long long>(progress.Dropped()));
  std::string text = line;
  if (progress.replaced > 0) {
    text += "; " + std::to_string(progress.replaced) + " replaced by another poster";
  }
  progress.shownAt = now;
  progress.postedAtShown = progress.tally.posted;
  return text + "\n";
}

}  // namespace

int RunSimulate(const SimulateOptions& options) {
  Peer peer;
  if (!peer.OpenOrCreate())
    return Fail(kCommand, "cannot open or create the channel's mutex and section");
  console::PrepareConsole();

  const Clock::time_point start = Clock::now();
  const bool bounded = options.seconds > 0.0;
  const Clock::time_point end = start + Seconds(options.seconds);
  const simulated::Blink blink = BlinkOf(options);
  // Frames skipped for a busy mutex are dropped, as are slots that passed.
  Progress progress;
  progress.shownAt = start;
  Clock::time_point statusDue = start + Seconds(kStatusSeconds);
  std::vector<unsigned char> last;
  std::uint32_t lastStamp = 0;
  std::uint64_t slot = 0;
  while (!progress.tally.failed) {
    const Clock::time_point due = start + Seconds(static_cast<double>(slot) / options.rate);
    if (bounded && due >= end) {
      SleepUntil(end);  // the last frame stays pending until the end, as any other would
      break;
    }
    if (!SleepUntil(due)) break;
    // The frame number is the slot, truncated: it says when the frame was due.
    const auto payload = simulated::FramePayload(static_cast<std::uint32_t>(slot), options.hands,
                                                 blink, options.noiseMm);
    auto message = peer::BuildMessage(segment::kListenerName, kTrackerMethod, payload);
    const std::uint32_t stamp = MonotonicMs();
    peer::Found found = peer::Found::kItsOwn;
    const peer::PostOutcome outcome = peer.SendAfter(last, lastStamp, message, stamp, found);
    progress.tally.Count(outcome);
    if (outcome == peer::PostOutcome::kPosted) {
      // Before this poster's first message, whatever was there was no message of its own.
      if (!last.empty() && found == peer::Found::kAnother && progress.replaced++ == 0) {
        Say(stderr,
            "orvane-channel: simulate: warning: the pending message is not the one this "
            "simulator posted: another poster writes to the channel\n");
      }
      last.swap(message);
      lastStamp = stamp;
    }
    // A slot that has passed already (a long wait for the mutex) is dropped, not
    // caught up in a burst.
    std::uint64_t next = slot + 1;
    const std::uint64_t current = SlotAt(start, options.rate);
    if (current > next) {
      progress.passed += current - next;
      next = current;
    }
    slot = next;
    const Clock::time_point now = Clock::now();
    if (now >= statusDue) {
      Say(stdout, StatusLine(progress, start, now));
      while (statusDue <= now) statusDue += Seconds(kStatusSeconds);
    }
  }

  const bool cleared = peer.ClearPendingFor(segment::kListenerName);
  std::string closing = "simulate: posted " + std::to_string(progress.tally.posted) +
                        " frames, dropped " + std::to_string(progress.Dropped());
  if (progress.replaced > 0) {
    closing += "; another poster replaced " + std::to_string(progress.replaced) + " of them";
  }
  Say(stdout, closing + "\n");
  if (progress.tally.failed) return Fail(kCommand, "the channel mutex could not be waited for");
  if (!cleared)
    return Fail(kCommand, "the channel mutex was not acquired: the last frame is left pending");
  return kExitOk;
}

}  // namespace orvane::channel
