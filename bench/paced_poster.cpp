/*
 * Runs a posting loop on a schedule fixed at its start: each turn waits for the due time, takes
 * the channel's lock, stamps and posts the message, gives the lock back and records how long the
 * take lasted. PacedPoster runs that loop on a thread with a Peer of its own, and record_ belongs
 * to that thread until Finish has joined it.
 */
#include "bench/paced_poster.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bench/channel_poster.h"
#include "platform/platform.h"

namespace orvane::bench {

namespace {

constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;
// The poster sleeps until this long before a post, then spins.
constexpr std::uint64_t kSpinBeforePostUs = 2000;
// Which posts are late: the same pseudo-random sequence in every run.
constexpr std::uint32_t kLateSeed = 12345;

std::uint64_t Now() { return platform::MonotonicMicroseconds(); }

class LateChoice {
 public:
  explicit LateChoice(std::uint32_t percent) : percent_(percent) {}
  bool Next() {
    // Drawn from the high bits, because the low bits of such a generator repeat after short
    // periods. The remainder is 0 to 99, so 0 percent picks no post and 100 picks all.
    random_ = random_ * 1103515245u + 12345u;
    return (random_ >> 16) % 100 < percent_;
  }

 private:
  std::uint32_t percent_;
  std::uint32_t random_ = kLateSeed;
};

}  // namespace

void WaitUntil(std::uint64_t dueUs) {
  const std::uint64_t now = Now();
  // Adding to now, not subtracting from dueUs, keeps a due time already past from wrapping around.
  // Due in 5000 us, this sleeps 3000 and spins the rest.
  if (dueUs > now + kSpinBeforePostUs) {
    std::this_thread::sleep_for(std::chrono::microseconds(dueUs - now - kSpinBeforePostUs));
  }
  while (Now() < dueUs) {
  }
}

PostRecord PostPaced(peer::Peer& channel, const Pace& pace, const Posts& posts) {
  PostRecord record;
  StampedMessage message;
  const bool stamped = !posts.message;
  if (pace.rateHz <= 0 || (stamped && !MakeStampedMessage(message))) {
    record.failed = true;
    return record;
  }
  const auto rate = static_cast<std::uint64_t>(pace.rateHz);
  record.lockWaitsUs.reserve(
      static_cast<std::size_t>(pace.durationUs * rate / kMicrosecondsPerSecond + 1));
  LateChoice late(pace.latePercent);
  const std::uint64_t start = posts.startUs != 0 ? posts.startUs : Now();
  for (std::uint32_t post = 0;; ++post) {
    // From the start, so that a rate that does not divide a second drifts not.
    const std::uint64_t due = start + post * kMicrosecondsPerSecond / rate;
    // The end is exclusive: 60 Hz over 2 s gives posts 0 to 119, as post 120 would be due at
    // 2000000 us.
    if (due >= start + pace.durationUs) break;
    if (!stamped) message.bytes = posts.message(post);
    WaitUntil(late.Next() ? due + kLatePostUs : due);
    const std::uint64_t asked = Now();
    if (!peer::IsOwned(channel.Take())) {
      record.failed = true;
      return record;
    }
    const std::uint64_t taken = Now();
    if (stamped) Stamp(message, taken);
    const bool placed = channel.Post(
        message.bytes, static_cast<std::uint32_t>(taken / kMicrosecondsPerMillisecond));
    // Given back before placed is looked at, so a failed post does not leave the lock held.
    channel.Give();
    if (!placed) {
      record.failed = true;
      return record;
    }
    record.lockWaitsUs.push_back(taken - asked);
    ++record.posts;
  }
  return record;
}

std::uint64_t SecondsArgument(int argc, char** argv, const char* program) {
  constexpr double kDefaultSeconds = 2.0;
  constexpr double kMostSeconds = 60.0;
  const double seconds = argc > 1 ? std::atof(argv[1]) : kDefaultSeconds;
  if (!(seconds > 0.0 && seconds <= kMostSeconds)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", program);
    return 0;
  }
  return static_cast<std::uint64_t>(seconds * static_cast<double>(kMicrosecondsPerSecond));
}

PacedPoster::PacedPoster(const Pace& pace, Posts posts) : pace_(pace), posts_(std::move(posts)) {
  thread_ = std::thread([this] {
    peer::Peer channel;
    if (channel.Open()) {
      record_ = PostPaced(channel, pace_, posts_);
    } else {
      record_.failed = true;
    }
    // Set on failure too, or a consumer looping on Done() would never end.
    done_.store(true, std::memory_order_release);
  });
}

PacedPoster::~PacedPoster() {
  if (thread_.joinable()) thread_.join();
}

PostRecord PacedPoster::Finish() {
  if (thread_.joinable()) thread_.join();
  return std::move(record_);
}

}  // namespace orvane::bench
