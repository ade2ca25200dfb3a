#include "api/look_schedule.h"

namespace orvane {

namespace {

// Gaps longer than this are pauses of the tracker, not its frame period.
constexpr std::uint64_t kLongestPeriodUs = 200000;
// A post known to within this (and a quarter of the period) tells the rhythm;
// one that may have come anywhere in a longer span tells nothing of it.
constexpr std::uint64_t kNarrowBoundUs = 2 * kLookIntervalUs;
// A post known to within this lies between two near-frame looks.
constexpr std::uint64_t kFineBoundUs = 2 * kNearFrameIntervalUs;
// A post further from the rhythm than an eighth of the period (within the
// looks' own granularity and a quarter of the period) is off it: late or
// early. While the rhythm is new, a third of the period: the first gaps are
// measured by the coarse plain looks.
constexpr std::uint64_t kToleranceDivisor = 8;
constexpr std::uint64_t kWidestToleranceDivisor = 4;
constexpr std::uint64_t kNewRhythmToleranceDivisor = 3;
constexpr std::uint64_t kNewRhythmFits = 4;
// After this many posts in a row off the rhythm, it is learnt anew: one or two
// late posts in a row move nothing, a new rate or a restart soon does.
constexpr std::uint64_t kRelearnMisfits = 3;
// The period is the mean gap over at most this many periods of posts on the
// rhythm: long enough that one post's jitter hardly moves it.
constexpr std::uint64_t kSpanPeriods = 64;
// After this many periods without a frame the tracker counts as silent, and
// the wait looks at the plain interval rather than at the fast one.
constexpr std::uint64_t kSilentPeriods = 4;
// Looks per period for a fast tracker.
constexpr std::uint64_t kLooksPerPeriod = 4;
// The looks begin this fraction of a period before the next post is due,
// within these bounds: room for the tracker's early jitter, the phase's own
// error and a sleep that ends late.
constexpr std::uint64_t kMarginDivisor = 16;
constexpr std::uint64_t kShortestMarginUs = 100;
constexpr std::uint64_t kLongestMarginUs = 2 * kNearFrameIntervalUs;

// A sleep asks for at least this much: a shorter request would spin.
constexpr std::uint64_t kShortestRequestUs = 50;
// Each sleep moves the estimate of the overrun by this fraction of the
// difference: one preempted sleep must not cut the next ones short.
constexpr std::uint64_t kLateDivisor = 8;

std::uint64_t Clamp(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
  if (value < low) return low;
  return value > high ? high : value;
}

// The whole periods nearest to span, for span >= 0.
std::uint64_t NearestPeriods(std::uint64_t spanUs, std::uint64_t periodUs) {
  return (spanUs + periodUs / 2) / periodUs;
}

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
    // No post happens while a look holds the channel: this one came after the
    // last look that did not find it.
    const bool bounded = lookEndUs_ != 0 && lookEndUs_ <= receivedUs;
    NewFrame(sequence, bounded ? lookEndUs_ : 0, receivedUs);
  }
  if (lookEndUs > lookEndUs_) lookEndUs_ = lookEndUs;
}

std::uint64_t LookSchedule::AfterLook(std::uint64_t sequence, std::uint64_t receivedUs,
                                      std::uint64_t lookEndUs, std::uint64_t leftUs) {
  Looked(sequence, receivedUs, lookEndUs);
  const std::uint64_t delayUs = DelayUs(lookEndUs);
  return correction_.RequestUs(leftUs < delayUs ? leftUs : delayUs);
}

std::uint64_t LookSchedule::ToleranceUs() const {
  if (fits_ < kNewRhythmFits) return periodUs_ / kNewRhythmToleranceDivisor;
  const std::uint64_t tolerance = periodUs_ / kToleranceDivisor;
  const std::uint64_t widest = periodUs_ / kWidestToleranceDivisor;
  if (tolerance >= kFineBoundUs) return tolerance;
  return kFineBoundUs < widest ? kFineBoundUs : widest;
}

std::uint64_t LookSchedule::NextDueUs() const {
  if (periodUs_ == 0) return 0;
  // The first rhythm point after the latest post, counting a post up to the
  // tolerance late as on the point before: a late post does not move the next.
  const std::uint64_t reach = latestPostUs_ + ToleranceUs();
  if (reach < anchorUs_) return anchorUs_;
  return anchorUs_ + ((reach - anchorUs_) / periodUs_ + 1) * periodUs_;
}

void LookSchedule::NewFrame(std::uint64_t sequence, std::uint64_t earliestUs,
                            std::uint64_t latestUs) {
  const std::uint64_t dueUs = NextDueUs();
  // A new start of the library's numbering: nothing before it counts.
  if (sequence < sequence_) Reset();
  sequence_ = sequence;
  latestPostUs_ = latestUs;
  previousTakenUs_ = takenUs_;
  takenUs_ = latestUs;
  const std::uint64_t widthUs = earliestUs == 0 ? latestUs : latestUs - earliestUs;
  const bool narrow = earliestUs != 0 && widthUs <= kNarrowBoundUs &&
                      (periodUs_ == 0 || widthUs <= kFineBoundUs || widthUs <= periodUs_ / 4);
  if (!narrow) {
    if (periodUs_ == 0 || earliestUs == 0) return;
    if (latestUs >= dueUs) {
      // Taken after it was due: counted as the rhythm's latest point before
      // its receipt, which tells nothing new.
      latestPostUs_ = dueUs + (latestUs - dueUs) / periodUs_ * periodUs_;
      return;
    }
    // Taken at the end of a sleep that ended before the post was due: it
    // came early, off the rhythm, and the post due is still to come.
    latestPostUs_ = earliestUs;
    if (Misfit()) measuredSequence_ = 0;
    return;
  }
  const std::uint64_t postedUs = earliestUs + widthUs / 2;
  latestPostUs_ = postedUs;
  if (periodUs_ == 0) {
    Learn(sequence, postedUs);
  } else {
    Fit(postedUs, widthUs <= kFineBoundUs);
  }
}

// Without a rhythm: the gap between two consecutive frames, both posts known
// closely, starts one (a frame between them, taken or not, could make it a
// multiple of the period).
void LookSchedule::Learn(std::uint64_t sequence, std::uint64_t postedUs) {
  const bool gapKnown = measuredSequence_ != 0 && sequence == measuredSequence_ + 1 &&
                        postedUs > measuredPostUs_ &&
                        postedUs - measuredPostUs_ <= kLongestPeriodUs;
  if (gapKnown) {
    periodUs_ = postedUs - measuredPostUs_;
    anchorUs_ = postedUs;
    misfits_ = 0;
    fits_ = 0;
    measuredFine_ = false;
    return;
  }
  measuredSequence_ = sequence;
  measuredPostUs_ = postedUs;
}

// With a rhythm: a post near a rhythm point refines the period (the mean gap
// since the span's first post on the rhythm) and the phase; one far from it
// moves neither.
void LookSchedule::Fit(std::uint64_t postedUs, bool fine) {
  const std::uint64_t tolerance = ToleranceUs();
  const bool after = postedUs >= anchorUs_;
  const std::uint64_t spanUs = after ? postedUs - anchorUs_ : anchorUs_ - postedUs;
  const std::uint64_t periods = NearestPeriods(spanUs, periodUs_);
  const std::uint64_t pointUs =
      after ? anchorUs_ + periods * periodUs_ : anchorUs_ - periods * periodUs_;
  const std::uint64_t offUs = postedUs > pointUs ? postedUs - pointUs : pointUs - postedUs;
  // Near a rhythm point but less than half a period after the frame before:
  // two frames in one period, as from a tracker that has become faster.
  const bool crowded = previousTakenUs_ != 0 && postedUs > previousTakenUs_ &&
                       postedUs - previousTakenUs_ < periodUs_ / 2;
  if (offUs > tolerance || !after || crowded) {
    if (Misfit()) {
      measuredSequence_ = sequence_;
      measuredPostUs_ = postedUs;
    }
    return;
  }
  misfits_ = 0;
  ++fits_;
  // The span begins at the first post on this rhythm known finely
  // (measuredPostUs_) and is kept to kSpanPeriods by moving its start along
  // the rhythm.
  if (fine && !measuredFine_) {
    measuredPostUs_ = postedUs;
    measuredFine_ = true;
  }
  std::uint64_t spanPeriods = NearestPeriods(postedUs - measuredPostUs_, periodUs_);
  if (spanPeriods > kSpanPeriods) {
    measuredPostUs_ += (spanPeriods - kSpanPeriods) * periodUs_;
    spanPeriods = kSpanPeriods;
  }
  if (spanPeriods != 0 && postedUs > measuredPostUs_) {
    const std::uint64_t meanUs = (postedUs - measuredPostUs_) / spanPeriods;
    if (meanUs != 0 && meanUs <= kLongestPeriodUs) periodUs_ = meanUs;
  }
  // Halfway to this post: one post's jitter moves the phase by half of it.
  anchorUs_ =
      postedUs >= pointUs ? pointUs + (postedUs - pointUs) / 2 : pointUs - (pointUs - postedUs) / 2;
}

// Counts a post off the rhythm; true when that many in a row made it unknown.
bool LookSchedule::Misfit() {
  if (++misfits_ < kRelearnMisfits) return false;
  periodUs_ = 0;
  return true;
}

std::uint64_t LookSchedule::LookIntervalUs(std::uint64_t now) const {
  const std::uint64_t dueUs = NextDueUs();
  if (periodUs_ == 0 || now > dueUs + kSilentPeriods * periodUs_) return kLookIntervalUs;
  return Clamp(periodUs_ / kLooksPerPeriod, kMinLookIntervalUs, kNearFrameIntervalUs);
}

std::uint64_t LookSchedule::DelayUs(std::uint64_t now) const {
  const std::uint64_t interval = LookIntervalUs(now);
  if (periodUs_ == 0) return interval;
  // Until shortly before the next post is due, one sleep replaces the looks.
  const std::uint64_t margin =
      Clamp(periodUs_ / kMarginDivisor, kShortestMarginUs, kLongestMarginUs);
  const std::uint64_t dueUs = NextDueUs();
  const std::uint64_t quietEndUs = dueUs > margin ? dueUs - margin : 0;
  return now < quietEndUs && quietEndUs - now > interval ? quietEndUs - now : interval;
}

}  // namespace orvane
