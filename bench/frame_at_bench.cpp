// The hands at the moment an application draws, against the simulator's
// analytic truth. A thread posts the simulator's frames (two hands) at 60 Hz,
// stamped as orvane-channel simulate stamps them; the main thread reads at 90,
// 144 and 240 Hz, each read giving the latest frame (Orvane_GetFrame, today's
// behaviour), Orvane_GetFrameAt one tracker period behind (interpolated) and
// Orvane_GetFrameAt now (extrapolated); each hand's distance from the path at
// the time the read stands for is its error. Then, without a channel, the
// 1-euro filter's defaults on noisy frames read at 144 Hz: the jitter left
// and the lag added. Then the cost of Orvane_GetFrameAt against
// Orvane_GetFrame. Built natively and for Windows (run under Wine). Prints one
// "name value" line per figure.
//
//   orvane_frame_at_bench [SECONDS]   seconds of reading at each rate (default 2)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "api/frame_history.h"
#include "bench/paced_poster.h"
#include "hand/hand_message.h"
#include "orvane.h"
#include "platform/platform.h"
#include "tools/channel/simulated_tracker.h"
#include "tools/common/one_euro_filter.h"
#include "tools/peer/peer.h"

namespace orvane::bench {
namespace {

namespace sim = channel::simulated;

constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
constexpr double kTrackerHz = 60.0;
constexpr std::int32_t kHands = 2;
constexpr int kReadRates[] = {90, 144, 240};
// Reads from the first this long are left out: the rate and the clock
// mapping are being learnt.
constexpr std::uint64_t kSettleUs = 300000;

std::uint64_t Now() { return platform::MonotonicMicroseconds(); }

double TrackerPeriodUs() { return kMicrosecondsPerSecond / kTrackerHz; }

// The simulator's frames at 60 Hz from startUs to endUs: frame k is due, and
// measured, at startUs + k periods.
class SimulatedPoster {
 public:
  SimulatedPoster(std::uint64_t startUs, std::uint64_t endUs)
      : poster_(Pace{static_cast<int>(kTrackerHz), 0, endUs - startUs}, Posts{startUs, Frame}) {}
  bool Finish() { return !poster_.Finish().failed; }

 private:
  static Message Frame(std::uint32_t frame) {
    return peer::BuildMessage(segment::kListenerName, hand::kMethodName,
                              sim::FramePayload(frame, kHands));
  }
  PacedPoster poster_;
};

double Distance(const HandRecord& hand, const amf0_writer::Point& truth) {
  const double dx = hand.posX - truth.x;
  const double dy = hand.posY - truth.y;
  const double dz = hand.posZ - truth.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Each hand's error from the path at atUs, in mm.
void AddErrors(const HandRecord* hands, std::int32_t got, std::uint64_t startUs, std::uint64_t atUs,
               std::vector<double>& errors) {
  const double frame =
      (static_cast<double>(atUs) - static_cast<double>(startUs)) / TrackerPeriodUs();
  for (std::int32_t i = 0; i < got; ++i) {
    errors.push_back(Distance(hands[i], sim::PathAt(frame, hands[i].id - 1)));
  }
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
  return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void Print(const char* name, int rate, double value) {
  std::printf("%s/%d %.4f\n", name, rate, value);
}

void PrintErrors(const char* name, int rate, const std::vector<double>& errors) {
  char key[64];
  std::snprintf(key, sizeof key, "%s_p50_mm", name);
  Print(key, rate, Percentile(errors, 0.50));
  std::snprintf(key, sizeof key, "%s_p99_mm", name);
  Print(key, rate, Percentile(errors, 0.99));
  std::snprintf(key, sizeof key, "%s_max_mm", name);
  Print(key, rate, Percentile(errors, 1.0));
}

bool RunErrors(int rate, std::uint64_t durationUs) {
  const std::uint64_t startUs = Now() + 20000;
  const std::uint64_t endUs = startUs + durationUs;
  SimulatedPoster poster(startUs, endUs + 20000);
  std::vector<double> latest;
  std::vector<double> behind;
  std::vector<double> ahead;
  std::uint64_t interpolated = 0;
  std::uint64_t extrapolated = 0;
  std::uint64_t reads = 0;
  const double readPeriodUs = static_cast<double>(kMicrosecondsPerSecond) / rate;
  const auto behindUs = static_cast<std::uint64_t>(TrackerPeriodUs());
  for (std::uint64_t j = 0;; ++j) {
    const auto dueUs = startUs + static_cast<std::uint64_t>(static_cast<double>(j) * readPeriodUs);
    if (dueUs >= endUs) break;
    WaitUntil(dueUs);
    const std::uint64_t now = Now();
    HandRecord hands[kHands];
    VolumeRecord volume;
    OrvaneFrameInfo info{};
    info.size = sizeof info;
    std::int32_t count = kHands;
    const std::int32_t gotLatest = Orvane_GetFrame(hands, &volume, &count, &info);
    const bool settled = now >= startUs + kSettleUs;
    if (settled) AddErrors(hands, gotLatest, startUs, now, latest);
    count = kHands;
    const std::int32_t gotBehind = Orvane_GetFrameAt(now - behindUs, hands, &volume, &count, &info);
    if (settled) {
      AddErrors(hands, gotBehind, startUs, now - behindUs, behind);
      interpolated += info.timing == ORVANE_TIMING_INTERPOLATED ? 1 : 0;
    }
    count = kHands;
    const std::int32_t gotAhead = Orvane_GetFrameAt(now, hands, &volume, &count, &info);
    if (settled) {
      AddErrors(hands, gotAhead, startUs, now, ahead);
      extrapolated += info.timing == ORVANE_TIMING_EXTRAPOLATED ? 1 : 0;
      ++reads;
    }
  }
  if (!poster.Finish() || reads == 0) return false;
  PrintErrors("latest", rate, latest);
  PrintErrors("interpolated", rate, behind);
  PrintErrors("extrapolated", rate, ahead);
  Print("interpolated_percent", rate,
        100.0 * static_cast<double>(interpolated) / static_cast<double>(reads));
  Print("extrapolated_percent", rate,
        100.0 * static_cast<double>(extrapolated) / static_cast<double>(reads));
  Print("reads", rate, static_cast<double>(reads));
  return true;
}

// The filter on noisy frames read at 144 Hz one period behind, with no
// channel: exact times, so the only error is the noise and the filter's.
// Jitter: the RMS of the output's second difference (its high-frequency
// energy, in mm); lag: the shift of the path that the output is nearest to.
struct Series {
  std::vector<double> timesUs;
  std::vector<double> x;
};

double JitterMm(const Series& s) {
  double sum = 0.0;
  for (std::size_t i = 2; i < s.x.size(); ++i) {
    const double d = s.x[i] - 2 * s.x[i - 1] + s.x[i - 2];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(s.x.size() - 2));
}

double LagMs(const Series& s) {
  double bestMs = 0.0;
  double best = 1e300;
  for (double lagMs = 0.0; lagMs <= 100.0; lagMs += 0.25) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.x.size(); ++i) {
      const double frame = (s.timesUs[i] - lagMs * 1000.0) / TrackerPeriodUs();
      const double d = s.x[i] - sim::PathAt(frame, 0).x;
      sum += d * d;
    }
    if (sum < best) {
      best = sum;
      bestMs = lagMs;
    }
  }
  return bestMs;
}

void RunSmoothing(double noiseMm) {
  constexpr int kReadHz = 144;
  constexpr int kFrames = 1200;                         // 20 s, two cycles of the path
  const auto owned = std::make_unique<FrameHistory>();  // too large for the stack
  FrameHistory& history = *owned;
  smoothing::HandSmoother smoother;
  smoother.Reset();
  const smoothing::Parameters parameters;
  Series raw;
  Series smooth;
  const double readPeriodUs = static_cast<double>(kMicrosecondsPerSecond) / kReadHz;
  int next = 0;
  constexpr std::uint64_t kBaseUs = 1000000;
  for (int j = 0;; ++j) {
    const double nowUs = j * readPeriodUs;
    if (nowUs >= kFrames * TrackerPeriodUs()) break;
    for (; next * TrackerPeriodUs() <= nowUs; ++next) {
      const double postUs = next * TrackerPeriodUs();
      HistoryFrame& frame = history.Incoming();
      const amf0_writer::Hand hand = sim::FrameHand(static_cast<std::uint32_t>(next), 0, noiseMm);
      frame.hands[0] = HandRecord{static_cast<std::int32_t>(hand.id),
                                  {},
                                  hand.pos.x,
                                  hand.pos.y,
                                  hand.pos.z,
                                  hand.norm.x,
                                  hand.norm.y,
                                  hand.norm.z};
      frame.stored = 1;
      frame.declared = 1;
      history.Commit(static_cast<std::uint32_t>(postUs / 1000.0), 0,
                     kBaseUs + static_cast<std::uint64_t>(postUs),
                     static_cast<std::uint64_t>(TrackerPeriodUs()));
    }
    const double atUs = nowUs - TrackerPeriodUs();
    if (atUs < 0) continue;
    HandRecord hand{};
    const FrameAt at =
        history.At(kBaseUs + static_cast<std::uint64_t>(atUs),
                   kBaseUs + static_cast<std::uint64_t>(nowUs), false, &hand, 1, nullptr);
    if (at.written != 1) continue;
    const double truthUs = static_cast<double>(at.atUs - kBaseUs);
    raw.timesUs.push_back(truthUs);
    raw.x.push_back(hand.posX);
    smoother.Smooth(&hand, 1, nowUs / 1e6, parameters);
    smooth.timesUs.push_back(truthUs);
    smooth.x.push_back(hand.posX);
  }
  const int noise = static_cast<int>(noiseMm);
  Print("smoothing_jitter_raw_mm_noise", noise, JitterMm(raw));
  Print("smoothing_jitter_filtered_mm_noise", noise, JitterMm(smooth));
  Print("smoothing_lag_raw_ms_noise", noise, LagMs(raw));
  Print("smoothing_lag_filtered_ms_noise", noise, LagMs(smooth));
}

// Calls of each kind in alternating blocks, with the tracker posting at
// 60 Hz: the median nanoseconds per call over the blocks (and their least
// and most). Orvane_GetFrameAt asks for the block's start: an application
// reads its clock once per drawn frame.
void RunCost() {
  constexpr int kBlocks = 21;
  constexpr int kCallsPerBlock = 2000;
  const std::uint64_t startUs = Now() + 10000;
  SimulatedPoster poster(startUs, startUs + 2 * kMicrosecondsPerSecond);
  WaitUntil(startUs + 100000);
  std::vector<double> frameNs;
  std::vector<double> frameAtNs;
  HandRecord hands[kHands];
  VolumeRecord volume;
  OrvaneFrameInfo info{};
  info.size = sizeof info;
  for (int block = 0; block < kBlocks; ++block) {
    for (int kind = 0; kind < 2; ++kind) {
      const std::uint64_t from = Now();
      for (int call = 0; call < kCallsPerBlock; ++call) {
        std::int32_t count = kHands;
        if (kind == 0) {
          Orvane_GetFrame(hands, &volume, &count, &info);
        } else {
          Orvane_GetFrameAt(from, hands, &volume, &count, &info);
        }
      }
      const double ns = static_cast<double>(Now() - from) * 1000.0 / kCallsPerBlock;
      (kind == 0 ? frameNs : frameAtNs).push_back(ns);
    }
  }
  poster.Finish();
  Print("cost_getframe_ns", 0, Percentile(frameNs, 0.5));
  Print("cost_getframe_min_ns", 0, Percentile(frameNs, 0.0));
  Print("cost_getframe_max_ns", 0, Percentile(frameNs, 1.0));
  Print("cost_getframeat_ns", 0, Percentile(frameAtNs, 0.5));
  Print("cost_getframeat_min_ns", 0, Percentile(frameAtNs, 0.0));
  Print("cost_getframeat_max_ns", 0, Percentile(frameAtNs, 1.0));
}

}  // namespace
}  // namespace orvane::bench

int main(int argc, char** argv) {
  using namespace orvane::bench;
  const std::uint64_t durationUs = SecondsArgument(argc, argv, "orvane_frame_at_bench");
  if (durationUs == 0) return 2;
  orvane::peer::RemoveChannelObjects();
  bool ran = true;
  for (const int rate : kReadRates) {
    // Each rate as an application that starts with the tracker posting.
    if (Orvane_Start() != ORVANE_STARTED) return 1;
    ran = ran && RunErrors(rate, durationUs);
    Orvane_Stop();
  }
  if (Orvane_Start() != ORVANE_STARTED) return 1;
  RunCost();
  Orvane_Stop();
  orvane::peer::RemoveChannelObjects();
  RunSmoothing(1.0);
  RunSmoothing(3.0);
  if (!ran) {
    std::fprintf(stderr, "frame_at_bench: the poster could not post\n");
    return 1;
  }
  return 0;
}
