/*
 * Gives the tools a millisecond timestamp and waits that sleep in short slices, so that a stop
 * request is noticed within about one slice.
 */
#include "tools/channel/clock.h"

#include <thread>

#include "tools/console/console.h"

namespace orvane::channel {

namespace {
// The longest a paced wait goes without looking for a stop request.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(20);
}  // namespace

std::uint32_t MonotonicMs() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  // The cast keeps the low 32 bits, so the value starts again from 0 after about 49.7 days.
  return static_cast<std::uint32_t>(ms.count());
}

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool SleepUntil(Clock::time_point deadline) {
  for (;;) {
    if (console::StopRequested()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return true;
    // With 50 ms left the sleeps are 20, 20 and 10 ms, with a stop check before each.
    std::this_thread::sleep_until(deadline - now > kStopCheckInterval ? now + kStopCheckInterval
                                                                      : deadline);
  }
}

}  // namespace orvane::channel
