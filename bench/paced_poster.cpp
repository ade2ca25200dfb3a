#include "bench/paced_poster.h"

#include <chrono>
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
  if (dueUs > now + kSpinBeforePostUs) {
    std::this_thread::sleep_for(std::chrono::microseconds(dueUs - now - kSpinBeforePostUs));
  }
  while (Now() < dueUs) {
  }
}

PostRecord PostPaced(peer::Peer& channel, const Pace& pace) {
  PostRecord record;
  StampedMessage message;
  if (pace.rateHz <= 0 || !MakeStampedMessage(message)) {
    record.failed = true;
    return record;
  }
  const std::uint64_t periodUs = kMicrosecondsPerSecond / static_cast<std::uint64_t>(pace.rateHz);
  record.lockWaitsUs.reserve(static_cast<std::size_t>(pace.durationUs / periodUs + 1));
  LateChoice late(pace.latePercent);
  const std::uint64_t start = Now();
  for (std::uint64_t due = start; due < start + pace.durationUs; due += periodUs) {
    WaitUntil(late.Next() ? due + kLatePostUs : due);
    const std::uint64_t asked = Now();
    if (!peer::IsOwned(channel.Take())) {
      record.failed = true;
      return record;
    }
    const std::uint64_t taken = Now();
    Stamp(message, taken);
    const bool placed = channel.Post(
        message.bytes, static_cast<std::uint32_t>(taken / kMicrosecondsPerMillisecond));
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

PacedPoster::PacedPoster(const Pace& pace) : pace_(pace) {
  thread_ = std::thread([this] {
    peer::Peer channel;
    if (channel.Open()) {
      record_ = PostPaced(channel, pace_);
    } else {
      record_.failed = true;
    }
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
