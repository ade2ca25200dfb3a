// The poster of the relay's benchmark (scripts/bench_relay): posts the stamped
// 2-hand message at RATE per second for SECONDS, each stamped with the
// platform's monotonic clock at the post (microseconds, the first hand's x), so
// that a client of the relay reads post -> receipt from the hand itself.
// Natively the clock is CLOCK_MONOTONIC; under Wine, the performance counter
// (Wine's monotonic clock). Prints "posts N" at the end.
//
//   orvane_relay_poster RATE SECONDS
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/paced_poster.h"

namespace orvane::bench {
namespace {

int Run(int rate, double seconds) {
  peer::Peer channel;
  if (!channel.OpenOrCreate()) {
    std::fprintf(stderr, "orvane_relay_poster: no channel\n");
    return 1;
  }
  const PostRecord posted =
      PostPaced(channel, Pace{rate, 0, static_cast<std::uint64_t>(seconds * 1e6)});
  std::printf("posts %llu\n", static_cast<unsigned long long>(posted.posts));
  return posted.failed ? 1 : 0;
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
