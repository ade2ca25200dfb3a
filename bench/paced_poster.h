// The benchmarks' paced poster: the stamped 2-hand message posted under the
// channel's lock at a steady rate, some posts late on request, each stamped
// with the poster's clock once it holds the lock (bench/channel_poster.h), on
// handles of its own. The frame benchmark, the wait benchmark and the relay's
// poster all post through it.
#ifndef ORVANE_BENCH_PACED_POSTER_H
#define ORVANE_BENCH_PACED_POSTER_H

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "tools/peer/peer.h"

namespace orvane::bench {

struct Pace {
  int rateHz = 60;
  // This share of the posts (a fixed pseudo-random choice, the same in every
  // run) comes kLatePostUs after its due time.
  std::uint32_t latePercent = 0;
  std::uint64_t durationUs = 0;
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

// Posts on an open channel at the pace, the first post at once, until the
// duration has passed; stops at the first take or post that fails.
PostRecord PostPaced(peer::Peer& channel, const Pace& pace);

// PostPaced on a thread of its own, on a channel it opens (the one the
// library under test joined).
class PacedPoster {
 public:
  explicit PacedPoster(const Pace& pace);
  PacedPoster(const PacedPoster&) = delete;
  PacedPoster& operator=(const PacedPoster&) = delete;
  ~PacedPoster();

  bool Done() const { return done_.load(std::memory_order_acquire); }
  PostRecord Finish();

 private:
  Pace pace_;
  PostRecord record_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace orvane::bench

#endif
