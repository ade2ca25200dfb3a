#include "tools/common/frame_stream.h"

#include <algorithm>
#include <cmath>

namespace orvane::health {

namespace {

constexpr double kMicrosecondsPerSecond = 1e6;

// The poster's clock is 32 bits of milliseconds: the step is the difference
// read as signed, which stays right across the wrap.
std::int64_t StampStep(std::uint32_t from, std::uint32_t to) {
  const std::uint32_t forward = to - from;
  return forward <= 0x7FFFFFFFu ? static_cast<std::int64_t>(forward)
                                : -static_cast<std::int64_t>(from - to);
}

// The summed distance from each hand of frame to the hand with its id in
// before; negative when one of them is missing there or a distance is not a
// number.
double Distance(const std::vector<HandPoint>& frame, const std::vector<HandPoint>& before) {
  double sum = 0.0;
  for (const HandPoint& hand : frame) {
    const auto match = std::find_if(before.begin(), before.end(),
                                    [&](const HandPoint& other) { return other.id == hand.id; });
    if (match == before.end()) return -1.0;
    sum += std::hypot(hand.x - match->x, hand.y - match->y, hand.z - match->z);
  }
  return std::isfinite(sum) ? sum : -1.0;
}

}  // namespace

void FrameStream::Add(const FrameFacts& frame) {
  raisedNow_.clear();
  if (any_ && frame.sequence <= last_.sequence) {
    // What was counted and warned of stays; the series starts again.
    any_ = false;
    steps_.clear();
    countTurns_ = 0;
    stampTurns_ = 0;
    recentHands_.clear();
    jumps_.clear();
    framesPerSecond_ = 0.0;
  }
  WatchJumps(frame);
  if (!any_) {
    any_ = true;
    last_ = frame;
    windowSequence_ = frame.sequence;
    windowUs_ = frame.receivedUs;
    return;
  }
  const std::int64_t step = StampStep(last_.timestamp, frame.timestamp);
  CountRate(frame);
  CountMissed(frame, step);
  WatchTurns(frame, step);
  countBefore_ = last_.handCount;
  stepBefore_ = step;
  last_ = frame;
}

void FrameStream::CountRate(const FrameFacts& frame) {
  if (frame.receivedUs < windowUs_) return;
  const std::uint64_t spanUs = frame.receivedUs - windowUs_;
  if (spanUs < kRateWindowUs) return;
  framesPerSecond_ = static_cast<double>(frame.sequence - windowSequence_) *
                     kMicrosecondsPerSecond / static_cast<double>(spanUs);
  windowSequence_ = frame.sequence;
  windowUs_ = frame.receivedUs;
}

double FrameStream::PeriodMs() const {
  if (steps_.size() < kFewestSteps) return 0.0;
  std::vector<std::int64_t> sorted = steps_;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  return static_cast<double>(*middle);
}

void FrameStream::CountMissed(const FrameFacts& frame, std::int64_t step) {
  if (step <= 0) {
    if (step < 0) {
      Warn(kBackwards, "the poster's time stamps went backwards (from " +
                           std::to_string(last_.timestamp) + " to " +
                           std::to_string(frame.timestamp) + " ms)");
    }
    return;
  }
  const std::uint64_t apart = frame.sequence - last_.sequence;
  // Only neighbours in the sequence tell the poster's period.
  if (apart == 1) {
    if (steps_.size() == kStepHistory) steps_.erase(steps_.begin());
    steps_.push_back(step);
  }
  const double period = PeriodMs();
  if (!(period > 0.0)) return;
  const auto periods = static_cast<std::uint64_t>(std::llround(static_cast<double>(step) / period));
  if (periods > apart) missed_ += periods - apart;
}

void FrameStream::WatchTurns(const FrameFacts& frame, std::int64_t step) {
  // a, b, a, b: each count differs from the one before and equals the one
  // before that.
  const bool countTurn =
      frame.handCount != last_.handCount && (countTurns_ == 0 || frame.handCount == countBefore_);
  countTurns_ = countTurn ? countTurns_ + 1 : 0;
  if (countTurns_ + 1 >= kTurnsForTwoPosters) {
    Warn(kCountTurns, "hand counts alternate between " + std::to_string(last_.handCount) + " and " +
                          std::to_string(frame.handCount) + ": two posters on one channel?");
  }
  // Forward, back, forward: two series of stamps taking turns.
  const bool stampTurn = step != 0 && (stampTurns_ == 0 || (step < 0) != (stepBefore_ < 0));
  stampTurns_ = stampTurn ? stampTurns_ + 1 : 0;
  if (stampTurns_ + 1 >= kTurnsForTwoPosters && step < 0) {
    Warn(kStampTurns, "the time stamps alternate between two series: two posters on one channel?");
  }
}

void FrameStream::WatchJumps(const FrameFacts& frame) {
  bool jump = false;
  if (!frame.hands.empty() && !recentHands_.empty()) {
    const double toLast = Distance(frame.hands, recentHands_.front());
    for (std::size_t back = 1; back < recentHands_.size() && toLast > 0.0; ++back) {
      const double toEarlier = Distance(frame.hands, recentHands_[back]);
      if (toEarlier >= 0.0 && toEarlier * kJumpFactor < toLast) jump = true;
    }
  }
  recentHands_.push_front(frame.hands);
  if (recentHands_.size() > 1 + kJumpLookBack) recentHands_.pop_back();
  jumps_.push_back(jump);
  if (jumps_.size() > kJumpWindow) jumps_.pop_front();
  if (static_cast<std::size_t>(std::count(jumps_.begin(), jumps_.end(), true)) >=
      kJumpsForTwoPosters) {
    Warn(kJumps,
         "the hands jump between two paths from frame to frame: two posters on one channel?");
  }
}

void FrameStream::Warn(Oddity kind, const std::string& text) {
  if (wordedAt_[kind] == 0) {
    warnings_.push_back(text);
    wordedAt_[kind] = warnings_.size();
  }
  const std::string& worded = warnings_[wordedAt_[kind] - 1];
  if (std::find(raisedNow_.begin(), raisedNow_.end(), worded) == raisedNow_.end())
    raisedNow_.push_back(worded);
}

}  // namespace orvane::health
