#include "api/look_schedule.h"

namespace orvane {

namespace {

// Gaps longer than this are pauses of the tracker, not its frame period.
constexpr std::uint64_t kLongestPeriodUs = 200000;
// After this many periods without a frame the tracker counts as silent, and
// the wait looks at the plain interval rather than at the fast one.
constexpr std::uint64_t kSilentPeriods = 4;
// The period estimate rises by this fraction of a longer gap: one late or
// missed frame must not make the wait sleep past the next one.
constexpr std::uint64_t kRiseDivisor = 4;
// Looks per period for a fast tracker.
constexpr std::uint64_t kLooksPerPeriod = 4;
// The looks begin this fraction of a period before the next frame is due:
// room for the tracker's own jitter.
constexpr std::uint64_t kMarginDivisor = 32;

// A sleep asks for at least this much: a shorter request would spin.
constexpr std::uint64_t kShortestRequestUs = 50;
// Each sleep moves the estimate of the overrun by this fraction of the
// difference: one preempted sleep must not cut the next ones short.
constexpr std::uint64_t kLateDivisor = 8;

}  // namespace

std::uint64_t SleepCorrection::RequestUs(std::uint64_t wantedUs) const {
  if (wantedUs <= kShortestRequestUs) return wantedUs;
  if (wantedUs - kShortestRequestUs <= lateUs_) return kShortestRequestUs;
  return wantedUs - lateUs_;
}

void SleepCorrection::Slept(std::uint64_t requestedUs, std::uint64_t sleptUs) {
  const std::uint64_t late = sleptUs > requestedUs ? sleptUs - requestedUs : 0;
  if (late >= lateUs_) {
    lateUs_ += (late - lateUs_) / kLateDivisor;
  } else {
    lateUs_ -= (lateUs_ - late) / kLateDivisor;
  }
}

void LookSchedule::Looked(std::uint64_t sequence, std::uint64_t receivedUs,
                          std::uint64_t lookEndUs) {
  if (sequence != sequence_) {
    const bool boundedBefore = lookEndUs_ != 0 && lookEndUs_ <= receivedUs;
    NewFrame(sequence, boundedBefore ? lookEndUs_ : receivedUs, receivedUs);
    // It came during the quiet sleep: the tracker may have sped up, and its
    // frames in between were lost. Looks come at half the period until the
    // gaps say otherwise.
    if (quietBefore_) periodUs_ /= 2;
  }
  quietBefore_ = false;
  if (lookEndUs > lookEndUs_) lookEndUs_ = lookEndUs;
}

void LookSchedule::NewFrame(std::uint64_t sequence, std::uint64_t postedUs,
                            std::uint64_t receivedUs) {
  // A first frame or a new start has nothing to measure a period against; a
  // frame that may have come anywhere in a long sleep tells nothing of it.
  const bool narrow = periodUs_ == 0 || receivedUs - postedUs <= periodUs_ / 2;
  const bool measurable = narrow && sequence_ != 0 && sequence > sequence_ && postedUs > postedUs_;
  const std::uint64_t gapUs = measurable ? (postedUs - postedUs_) / (sequence - sequence_) : 0;
  sequence_ = sequence;
  postedUs_ = postedUs;
  if (gapUs == 0 || gapUs > kLongestPeriodUs) return;
  if (periodUs_ == 0 || gapUs < periodUs_) {
    periodUs_ = gapUs;
  } else {
    periodUs_ += (gapUs - periodUs_) / kRiseDivisor;
  }
}

std::uint64_t LookSchedule::LookIntervalUs(std::uint64_t now) const {
  if (periodUs_ == 0 || now < postedUs_ || now - postedUs_ > kSilentPeriods * periodUs_) {
    return kLookIntervalUs;
  }
  const std::uint64_t interval = periodUs_ / kLooksPerPeriod;
  if (interval < kMinLookIntervalUs) return kMinLookIntervalUs;
  return interval < kNearFrameIntervalUs ? interval : kNearFrameIntervalUs;
}

std::uint64_t LookSchedule::DelayUs(std::uint64_t now) {
  const std::uint64_t interval = LookIntervalUs(now);
  if (periodUs_ == 0) return interval;
  // The next frame is due about one period after the latest was posted; until
  // shortly before that, one sleep replaces the looks.
  const std::uint64_t quietEndUs = postedUs_ + (periodUs_ - periodUs_ / kMarginDivisor);
  quietBefore_ = now < quietEndUs && quietEndUs - now > interval;
  return now < quietEndUs ? quietEndUs - now : interval;
}

}  // namespace orvane
