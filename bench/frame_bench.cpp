// The frame calls against a poster thread that posts the stamped 2-hand
// message at a steady rate under the channel's lock, on handles of its own:
// post -> return of Orvane_WaitForFrame, the share of posts the consumer sees,
// the poster's wait for the lock beside a waiting and beside a polling
// consumer, and the waiting consumer's own CPU time. Built natively and for
// Windows (run under Wine). Prints one "name value" line per figure.
//
//   orvane_frame_bench [SECONDS]   seconds of posting at each rate (default 2)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_os.h"
#include "bench/channel_poster.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "platform/platform.h"
#include "tests/support/library_probe.h"

namespace orvane::bench {
namespace {

constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;
// The poster sleeps until this long before a post, then spins: a sleep may
// overshoot by a timer tick.
constexpr std::uint64_t kSpinBeforePostUs = 2000;
constexpr std::uint32_t kWaitTimeoutMs = 100;
constexpr int kRates[] = {60, 250, 1000};
// The rate at which the poster's waits for the lock are compared.
constexpr int kLockRate = 1000;

std::uint64_t Now() { return platform::MonotonicMicroseconds(); }

void WaitUntil(std::uint64_t dueUs) {
  const std::uint64_t now = Now();
  if (dueUs > now + kSpinBeforePostUs) {
    std::this_thread::sleep_for(std::chrono::microseconds(dueUs - now - kSpinBeforePostUs));
  }
  while (Now() < dueUs) {
  }
}

struct PostRecord {
  std::uint64_t posts = 0;
  std::vector<std::uint64_t> lockWaitsUs;  // Take's duration, per post
  bool failed = false;
};

// Posts at rateHz for durationUs on a thread of its own, each message
// stamped with the poster's clock once it holds the lock.
class PacedPoster {
 public:
  PacedPoster(int rateHz, std::uint64_t durationUs)
      : periodUs_(kMicrosecondsPerSecond / static_cast<std::uint64_t>(rateHz)),
        durationUs_(durationUs) {
    record_.lockWaitsUs.reserve(static_cast<std::size_t>(durationUs / periodUs_ + 1));
    thread_ = std::thread([this] { Run(); });
  }
  PacedPoster(const PacedPoster&) = delete;
  PacedPoster& operator=(const PacedPoster&) = delete;

  bool Done() const { return done_.load(std::memory_order_acquire); }
  PostRecord Finish() {
    thread_.join();
    return std::move(record_);
  }

 private:
  void Run() {
    peer::Peer channel;
    StampedMessage message;
    if (channel.Open() && MakeStampedMessage(message))
      PostAll(channel, message);
    else
      record_.failed = true;
    done_.store(true, std::memory_order_release);
  }

  void PostAll(peer::Peer& channel, StampedMessage& message) {
    const std::uint64_t end = Now() + durationUs_;
    for (std::uint64_t due = Now(); due < end; due += periodUs_) {
      WaitUntil(due);
      const std::uint64_t asked = Now();
      if (!peer::IsOwned(channel.Take())) {
        record_.failed = true;
        return;
      }
      const std::uint64_t taken = Now();
      Stamp(message, taken);
      const bool placed = channel.Post(
          message.bytes, static_cast<std::uint32_t>(taken / kMicrosecondsPerMillisecond));
      channel.Give();
      if (!placed) {
        record_.failed = true;
        return;
      }
      record_.lockWaitsUs.push_back(taken - asked);
      ++record_.posts;
    }
  }

  std::uint64_t periodUs_;
  std::uint64_t durationUs_;
  PostRecord record_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Consumed {
  std::vector<std::uint64_t> latenciesUs;  // post -> return of the wait
  std::uint64_t frames = 0;                // sequence increments
  std::uint64_t cpuUs = 0;                 // the consumer thread's own
  std::uint64_t wallUs = 0;
};

// Hands the caller the latest frame; its sequence.
std::uint64_t TakeLatest() {
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  std::int32_t count = kPostedHands;
  OrvaneFrameInfo info{};
  info.size = sizeof info;
  Orvane_GetFrame(hands, &volume, &count, &info);
  return info.sequence;
}

// The stamp of the frame the last look took, before a call may take a newer one.
bool TakenStamp(std::uint64_t& stampUs) {
  HandRecord hands[kPostedHands];
  std::int32_t count = kPostedHands;
  const MessageBuffer* const inbound = LibraryProbe::Bridge()->Payload();
  if (DecodeHandMessage(nullptr, inbound, hands, &count) != kPostedHands) return false;
  stampUs = StampOf(hands[0]);
  return true;
}

// The loop of orvane.h: wait for a frame, then take it with Orvane_GetFrame.
// firstSequence: the latest frame's before the poster started.
Consumed WaitForFrames(const PacedPoster& poster, std::uint64_t firstSequence) {
  Consumed consumed;
  const std::uint64_t cpuStart = ThreadCpuMicroseconds();
  const std::uint64_t wallStart = Now();
  while (!poster.Done()) {
    if (Orvane_WaitForFrame(kWaitTimeoutMs) != ORVANE_WAIT_FRAME) continue;
    const std::uint64_t returned = Now();
    std::uint64_t stampUs = 0;
    if (TakenStamp(stampUs))
      consumed.latenciesUs.push_back(returned > stampUs ? returned - stampUs : 0);
    TakeLatest();
  }
  consumed.cpuUs = ThreadCpuMicroseconds() - cpuStart;
  consumed.wallUs = Now() - wallStart;
  consumed.frames = TakeLatest() - firstSequence;
  return consumed;
}

void PollForFrames(const PacedPoster& poster) {
  HandRecord hands[kPostedHands];
  VolumeRecord volume;
  while (!poster.Done()) {
    std::int32_t count = kPostedHands;
    Orvane_GetData(hands, &volume, &count);
  }
}

// Nearest rank: the smallest value with at least share of the values at or below it.
std::uint64_t Percentile(std::vector<std::uint64_t> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void Print(const char* name, int rate, double value) {
  std::printf("%s/%d %.3f\n", name, rate, value);
}

bool RunWaiting(int rate, std::uint64_t durationUs) {
  const std::uint64_t firstSequence = TakeLatest();
  PacedPoster poster(rate, durationUs);
  const Consumed consumed = WaitForFrames(poster, firstSequence);
  const PostRecord posted = poster.Finish();
  if (posted.failed || posted.posts == 0) return false;
  Print("latency_p50_us", rate, static_cast<double>(Percentile(consumed.latenciesUs, 0.50)));
  Print("latency_p99_us", rate, static_cast<double>(Percentile(consumed.latenciesUs, 0.99)));
  Print("latency_max_us", rate, static_cast<double>(Percentile(consumed.latenciesUs, 1.0)));
  Print("latency_samples", rate, static_cast<double>(consumed.latenciesUs.size()));
  Print("posts", rate, static_cast<double>(posted.posts));
  Print("frames_seen", rate, static_cast<double>(consumed.frames));
  Print("seen_percent", rate,
        100.0 * static_cast<double>(consumed.frames) / static_cast<double>(posted.posts));
  Print("consumer_cpu_percent", rate,
        100.0 * static_cast<double>(consumed.cpuUs) / static_cast<double>(consumed.wallUs));
  Print("lock_wait_p99_us_waiting", rate,
        static_cast<double>(Percentile(posted.lockWaitsUs, 0.99)));
  Print("lock_wait_max_us_waiting", rate, static_cast<double>(Percentile(posted.lockWaitsUs, 1.0)));
  return true;
}

bool RunPolling(int rate, std::uint64_t durationUs) {
  PacedPoster poster(rate, durationUs);
  PollForFrames(poster);
  const PostRecord posted = poster.Finish();
  if (posted.failed || posted.posts == 0) return false;
  Print("lock_wait_p99_us_polling", rate,
        static_cast<double>(Percentile(posted.lockWaitsUs, 0.99)));
  Print("lock_wait_max_us_polling", rate, static_cast<double>(Percentile(posted.lockWaitsUs, 1.0)));
  return true;
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
  using namespace orvane::bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  if (!(seconds > 0.0 && seconds <= 60.0)) {
    std::fprintf(stderr, "usage: orvane_frame_bench [SECONDS]\n");
    return 2;
  }
  const auto durationUs = static_cast<std::uint64_t>(seconds * 1e6);
  // Natively the channel's objects outlive processes: start on a fresh one.
  orvane::peer::RemoveChannelObjects();
  if (Orvane_Start() != ORVANE_STARTED) {
    std::fprintf(stderr, "frame_bench: Orvane_Start did not join a fresh channel\n");
    return 1;
  }
  bool ran = true;
  // Each rate as an application that starts with the tracker already at it:
  // a restart forgets the frame period learnt at the rate before.
  for (int rate : kRates) {
    Orvane_Stop();
    if (Orvane_Start() != ORVANE_STARTED) return 1;
    ran = ran && RunWaiting(rate, durationUs);
  }
  ran = ran && RunPolling(kLockRate, durationUs);
  Orvane_Stop();
  orvane::peer::RemoveChannelObjects();
  if (!ran) {
    std::fprintf(stderr, "frame_bench: the poster could not post\n");
    return 1;
  }
  return 0;
}
