// The poster of the relay's benchmark (scripts/bench_relay): posts the stamped
// 2-hand message at RATE per second for SECONDS, each stamped with the
// platform's monotonic clock at the post (microseconds, the first hand's x), so
// that a client of the relay reads post -> receipt from the hand itself.
// Natively the clock is CLOCK_MONOTONIC; under Wine, the performance counter
// (Wine's monotonic clock). Prints "posts N" at the end.
//
//   orvane_relay_poster RATE SECONDS
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/channel_poster.h"
#include "platform/platform.h"

namespace orvane::bench {
namespace {

constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;
// Sleeps end this long before a post, then the poster spins: a sleep may overshoot.
constexpr std::uint64_t kSpinBeforePostUs = 2000;

std::uint64_t Now() { return platform::MonotonicMicroseconds(); }

void SleepUntil(std::uint64_t dueUs) {
  const std::uint64_t now = Now();
  if (dueUs > now + kSpinBeforePostUs) {
    std::this_thread::sleep_for(std::chrono::microseconds(dueUs - now - kSpinBeforePostUs));
  }
  while (Now() < dueUs) {
  }
}

int Run(int rate, double seconds) {
  peer::Peer channel;
  StampedMessage message;
  if (!channel.OpenOrCreate() || !MakeStampedMessage(message)) {
    std::fprintf(stderr, "orvane_relay_poster: no channel\n");
    return 1;
  }
  const std::uint64_t periodUs = kMicrosecondsPerSecond / static_cast<std::uint64_t>(rate);
  const std::uint64_t startUs = Now();
  const auto posts = static_cast<std::uint64_t>(seconds * rate);
  std::uint64_t placed = 0;
  for (std::uint64_t k = 1; k <= posts; ++k) {
    SleepUntil(startUs + k * periodUs);
    if (!peer::IsOwned(channel.Take())) continue;
    const std::uint64_t taken = Now();
    Stamp(message, taken);
    if (channel.Post(message.bytes,
                     static_cast<std::uint32_t>(taken / kMicrosecondsPerMillisecond))) {
      ++placed;
    }
    channel.Give();
  }
  std::printf("posts %llu\n", static_cast<unsigned long long>(placed));
  return 0;
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
  const int rate = argc > 1 ? std::atoi(argv[1]) : 60;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  if (rate < 1 || rate > 10000 || !(seconds > 0.0 && seconds <= 600.0)) {
    std::fprintf(stderr, "usage: orvane_relay_poster RATE SECONDS\n");
    return 2;
  }
  return orvane::bench::Run(rate, seconds);
}
