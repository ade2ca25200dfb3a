// The listener of the soak: a process that uses the library as an application
// does, checking every frame it is handed against the simulated tracker's.
#include <chrono>
#include <thread>

#include "orvane.h"
#include "tests/reliability/reliability_actions.h"
#include "tests/support/peer_actions.h"
#include "tools/channel/simulated_tracker.h"

namespace orvane::reliability {

namespace {
using Clock = std::chrono::steady_clock;
// An application polls once per frame it draws; 1 ms is a fast one.
constexpr auto kPollGap = std::chrono::milliseconds(1);
}  // namespace

std::string WindowKey(int window) { return "window" + std::to_string(window); }

// Polls the library for the given seconds and sorts what it gets into counters, with new frames
// also counted per span. The arguments are checked before Orvane_Start, so a usage error leaves
// nothing to stop; !(seconds > 0) refuses NaN as well as zero and negatives.
int Listen(double seconds, int windows, int handCount, const std::string& reportPath) {
  if (!(seconds > 0) || windows < 1 || handCount < 1 || handCount > channel::simulated::kMaxHands)
    return kExitUsage;
  if (Orvane_Start() != 0) return kExitStartFailed;
  test::ReportReady();

  long long calls = 0;
  long long decoded = 0;
  long long torn = 0;
  long long backwards = 0;
  long long distinct = 0;
  long long first = -1;
  long long last = -1;
  std::vector<long long> newFrames(static_cast<std::size_t>(windows), 0);
  const Clock::time_point start = Clock::now();
  const Clock::duration span =
      std::chrono::microseconds(static_cast<long long>(seconds * 1e6)) / windows;
  for (;;) {
    // Whole spans elapsed: with 30 seconds in 5 spans of 6, a poll at 13 s falls in span 2.
    // Leaving at windows keeps the index into newFrames in range.
    const long long window = (Clock::now() - start) / span;
    if (window >= windows) break;
    HandRecord hands[channel::simulated::kMaxHands];
    VolumeRecord volume;
    // Set anew for each call, which takes the room in hands and gives back the number of hands.
    std::int32_t count = channel::simulated::kMaxHands;
    const std::int32_t got = Orvane_GetData(hands, &volume, &count);
    ++calls;
    if (got > 0) {
      ++decoded;
      std::uint32_t frame = 0;
      if (got != handCount || count != handCount ||
          !channel::simulated::RecoverFrame(hands, got, &frame) ||
          !channel::simulated::IsVolume(volume)) {
        ++torn;
      } else if (static_cast<long long>(frame) != last) {
        // Getting the last frame again adds to decoded only. An older frame still counts as
        // distinct and becomes last. As last starts at -1, frame 0 is new and not backwards.
        if (static_cast<long long>(frame) < last) ++backwards;
        if (first < 0) first = frame;
        last = frame;
        ++distinct;
        ++newFrames[static_cast<std::size_t>(window)];
      }
    }
    std::this_thread::sleep_for(kPollGap);
  }
  Orvane_Stop();

  Report report = {{listen_key::kCalls, calls},       {listen_key::kDecoded, decoded},
                   {listen_key::kTorn, torn},         {listen_key::kBackwards, backwards},
                   {listen_key::kDistinct, distinct}, {listen_key::kFirstFrame, first},
                   {listen_key::kLastFrame, last}};
  for (int i = 0; i < windows; ++i) report[WindowKey(i)] = newFrames[static_cast<std::size_t>(i)];
  return WriteReport(reportPath, report) ? 0 : kExitNoReport;
}

}  // namespace orvane::reliability
