// simulate: the tracker's side. Frames are due at absolute times start + k / rate,
// so waiting never adds up to drift.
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

}  // namespace

int RunSimulate(const SimulateOptions& options) {
  Peer peer;
  if (!peer.OpenOrCreate())
    return Fail(kCommand, "cannot open or create the channel's mutex and section");
  console::PrepareConsole();

  const Clock::time_point start = Clock::now();
  const bool bounded = options.seconds > 0.0;
  const Clock::time_point end = start + Seconds(options.seconds);
  // Frames skipped for a busy mutex are dropped, as are slots that passed.
  PostTally tally;
  std::uint64_t passed = 0;
  std::uint64_t slot = 0;
  while (!tally.failed) {
    const Clock::time_point due = start + Seconds(static_cast<double>(slot) / options.rate);
    if (bounded && due >= end) {
      SleepUntil(end);  // the last frame stays pending until the end, as any other would
      break;
    }
    if (!SleepUntil(due)) break;
    // The frame number is the slot, truncated: it says when the frame was due.
    const auto payload = simulated::FramePayload(static_cast<std::uint32_t>(slot), options.hands);
    tally.Count(peer.Send(peer::BuildMessage(segment::kListenerName, kTrackerMethod, payload),
                          MonotonicMs()));
    // A slot that has passed already (a long wait for the mutex) is dropped, not
    // caught up in a burst.
    std::uint64_t next = slot + 1;
    const std::uint64_t current = SlotAt(start, options.rate);
    if (current > next) {
      passed += current - next;
      next = current;
    }
    slot = next;
  }

  const bool cleared = peer.ClearPendingFor(segment::kListenerName);
  std::printf("simulate: posted %s frames, dropped %s\n", std::to_string(tally.posted).c_str(),
              std::to_string(tally.skipped + passed).c_str());
  if (tally.failed) return Fail(kCommand, "the channel mutex could not be waited for");
  if (!cleared)
    return Fail(kCommand, "the channel mutex was not acquired: the last frame is left pending");
  return kExitOk;
}

}  // namespace orvane::channel
