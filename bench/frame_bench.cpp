// The frame calls against a poster thread that posts the stamped 2-hand
// message at a steady rate under the channel's lock, on handles of its own:
// post -> return of Orvane_WaitForFrame, the share of posts the consumer sees,
// the poster's wait for the lock beside a waiting and beside a polling
// consumer, and the waiting consumer's own CPU time. Built natively and for
// Windows (run under Wine). Prints one "name value" line per figure.
//
//   orvane_frame_bench [SECONDS]   seconds of posting at each rate (default 2)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_os.h"
#include "bench/channel_poster.h"
#include "bench/paced_poster.h"
#include "hand/hand_decoder.h"
#include "orvane.h"
#include "platform/platform.h"
#include "tests/support/library_probe.h"

namespace orvane::bench {
namespace {

constexpr std::uint32_t kWaitTimeoutMs = 100;
constexpr int kRates[] = {60, 250, 1000};
// The rate at which the poster's waits for the lock are compared.
constexpr int kLockRate = 1000;

std::uint64_t Now() { return platform::MonotonicMicroseconds(); }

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
  PacedPoster poster(Pace{rate, 0, durationUs});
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
  PacedPoster poster(Pace{rate, 0, durationUs});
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
  const std::uint64_t durationUs = SecondsArgument(argc, argv, "orvane_frame_bench");
  if (durationUs == 0) return 2;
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
