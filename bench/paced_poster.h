// The benchmarks' paced poster: the stamped 2-hand message posted under the
// channel's lock at a steady rate, some posts late on request, each stamped
// with the poster's clock once it holds the lock (bench/channel_poster.h), or
// messages of the benchmark's own, on handles of its own. The frame, wait and
// frame-at benchmarks and the relay's poster all post through it; the first
// two read their SECONDS argument through it too.
#ifndef ORVANE_BENCH_PACED_POSTER_H
#define ORVANE_BENCH_PACED_POSTER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tools/peer/peer.h"

namespace orvane::bench {

using Message = std::vector<unsigned char>;

struct Pace {
  int rateHz = 60;
  // This share of the posts (a fixed pseudo-random choice, the same in every
  // run) comes kLatePostUs after its due time.
  std::uint32_t latePercent = 0;
  std::uint64_t durationUs = 0;
};

// What is posted when, unless the stamped 2-hand message from now on.
struct Posts {
  // Post k is due at startUs + k / rateHz (0: the first at once).
  std::uint64_t startUs = 0;
  // Post k's message (envelope and payload), made before it is due and
  // posted as it is; unset, the stamped 2-hand message.
  std::function<Message(std::uint32_t post)> message;
};

constexpr std::uint64_t kLatePostUs = 3000;

struct PostRecord {
  std::uint64_t posts = 0;
  std::vector<std::uint64_t> lockWaitsUs;  // Take's duration, per post
  bool failed = false;
};

// Sleeps until shortly before dueUs, then spins to it: a sleep may overshoot
// by a timer tick.
void WaitUntil(std::uint64_t dueUs);

// Posts on an open channel at the pace until the duration has passed, each
// post's channel stamp the poster's clock in whole milliseconds once it holds
// the lock; stops at the first take or post that fails.
PostRecord PostPaced(peer::Peer& channel, const Pace& pace, const Posts& posts = {});

// A benchmark's optional SECONDS argument (argv[1]; default 2, at most 60) in
// microseconds, or 0 after printing the usage line of program.
std::uint64_t SecondsArgument(int argc, char** argv, const char* program);

// PostPaced on a thread of its own, on a channel it opens (the one the
// library under test joined).
class PacedPoster {
 public:
  explicit PacedPoster(const Pace& pace, Posts posts = {});
  PacedPoster(const PacedPoster&) = delete;
  PacedPoster& operator=(const PacedPoster&) = delete;
  ~PacedPoster();

  bool Done() const { return done_.load(std::memory_order_acquire); }
  PostRecord Finish();

 private:
  Pace pace_;
  Posts posts_;
  PostRecord record_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace orvane::bench

#endif
