// Time for the tools: a monotonic clock, paced waits that a stop request cuts
// short.
#ifndef ORVANE_TOOLS_CHANNEL_CLOCK_H
#define ORVANE_TOOLS_CHANNEL_CLOCK_H

#include <chrono>
#include <cstdint>

namespace orvane::channel {

using Clock = std::chrono::steady_clock;

// The monotonic clock in milliseconds, truncated to 32 bits: the timestamp a
// poster stores with its message.
std::uint32_t MonotonicMs();

// Seconds as a clock duration; the callers have bounded them.
Clock::duration Seconds(double seconds);

// Sleeps until deadline. False when a stop was requested first.
bool SleepUntil(Clock::time_point deadline);

}  // namespace orvane::channel

#endif
