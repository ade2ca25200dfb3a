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
// A rhythm is learnt only from posts known to within a quarter of their gap.
constexpr std::uint64_t kWidthsPerGap = 4;
// Frames that come faster than this are learnt by the shortest looks: the
// plain ones could not tell their posts apart.
constexpr std::uint64_t kFastGapUs = kWidthsPerGap * kLookIntervalUs;
// The posts a rhythm is learnt from lie on it to within how closely each is
// known, or a sixteenth of the period.
constexpr std::uint64_t kLearntPhaseDivisor = 16;
// A post further from the rhythm than an eighth of the period (within the
// looks' own granularity and a quarter of the period) is off it: late or
// early. While the rhythm is new, within the plain looks' granularity: it was
// learnt from them.
constexpr std::uint64_t kToleranceDivisor = 8;
constexpr std::uint64_t kWidestToleranceDivisor = 4;
constexpr std::uint64_t kNewRhythmFits = 4;
// A post off the rhythm adds this to the evidence against it, one on it
// takes one away; at kRelearnEvidence it is learnt anew. Three posts off it in
// a row do that, and so does a tracker twice as fast (every other post off),
// while one late post in ten never does.
constexpr std::uint64_t kMisfitEvidence = 2;
constexpr std::uint64_t kRelearnEvidence = 3 * kMisfitEvidence;
// The period is the mean gap over at most this many periods of posts on the
// rhythm: long enough that one post's jitter hardly moves it.
constexpr std::uint64_t kSpanPeriods = 64;
// A post on the rhythm moves the phase by this fraction of its offset (a
// half while the rhythm is new): a jittered post hardly moves it.
constexpr std::uint64_t kNewPhaseDivisor = 2;
constexpr std::uint64_t kPhaseDivisor = 8;
// After this many periods without a frame the tracker counts as silent, and
// the wait looks at the plain interval rather than at the fast one.
constexpr std::uint64_t kSilentPeriods = 4;
// Looks per period for a fast tracker.
constexpr std::uint64_t kLooksPerPeriod = 4;
// A fast tracker's post found by one look is known only to within a period;
// every this many posts (every post while the rhythm is new), the looks begin
// before the post is due, as for a slow tracker, to measure it and keep the
// rhythm true.
constexpr std::uint64_t kMeasureEvery = 8;
constexpr std::uint64_t kMeasuredFits = 16;
// Frames looked for at the near-frame interval while no rhythm is known.
constexpr std::uint64_t kLearningFrames = 64;
// A slow tracker's looks begin this fraction of a period before the next
// post is due, within these bounds: room for the tracker's early jitter, the
// phase's own error and a sleep that ends late.
constexpr std::uint64_t kMarginDivisor = 16;
constexpr std::uint64_t kShortestMarginUs = 100;
constexpr std::uint64_t kLongestMarginUs = kNearFrameIntervalUs;

constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;
// A plain sleep is asked for at most this: a wait is never longer.
constexpr std::uint32_t kLongestPlainSleepMs = 100000;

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

// The median of a few values (the mean of the middle two for an even count),
// sorting them in place.
std::uint64_t Median(std::uint64_t* values, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && values[j - 1] > values[j]; --j) {
      const std::uint64_t swapped = values[j];
      values[j] = values[j - 1];
      values[j - 1] = swapped;
    }
  }
  const std::uint64_t upper = values[count / 2];
  if (count % 2 != 0) return upper;
  const std::uint64_t lower = values[count / 2 - 1];
  return lower + (upper - lower) / 2;
}

}  // namespace

std::uint32_t LockWaitMs(std::uint64_t leftUs) {
  const std::uint64_t leftMs = leftUs / kMicrosecondsPerMillisecond;
  return leftMs < kLongestLockWaitMs ? static_cast<std::uint32_t>(leftMs) : kLongestLockWaitMs;
}

std::uint32_t SleepChoice::PlainMilliseconds(std::uint64_t requestUs) const {
  if (state_ != State::kPlain && state_ != State::kTrial) return 0;
  // The nearest whole milliseconds, and at least one: a plain sleep of none
  // would only yield. Rounded down, a sleep to a post's due time would end
  // before it nearly always, and the look that takes the post would come a
  // millisecond after it.
  const std::uint64_t ms =
      (requestUs + kMicrosecondsPerMillisecond / 2) / kMicrosecondsPerMillisecond;
  if (ms == 0) return 1;
  return ms < kLongestPlainSleepMs ? static_cast<std::uint32_t>(ms) : kLongestPlainSleepMs;
}

void SleepChoice::Slept(std::uint64_t requestedUs, std::uint32_t plainMs, std::uint64_t sleptUs) {
  const bool counts = state_ == State::kFine ? plainMs == 0 && requestedUs <= kShortRequestUs
                                             : state_ == State::kTrial && plainMs == 1;
  if (!counts) return;
  sleptUs_[count_++] = sleptUs;
  if (count_ < kTrialSleeps) return;
  count_ = 0;
  const std::uint64_t medianUs = Median(sleptUs_, kTrialSleeps);
  if (state_ == State::kFine) {
    state_ = medianUs >= kCoarseUs ? State::kTrial : State::kFineForGood;
  } else {
    state_ = medianUs <= kMicrosecondsPerMillisecond + kPlainAllowanceUs ? State::kPlain
                                                                         : State::kFineForGood;
  }
}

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

void LookSchedule::Slept(std::uint64_t requestedUs, std::uint64_t sleptUs, std::uint32_t plainMs) {
  const std::uint64_t askedUs = plainMs != 0 ? plainMs * kMicrosecondsPerMillisecond : requestedUs;
  correction_.Slept(askedUs, sleptUs);
  choice_.Slept(requestedUs, plainMs, sleptUs);
}

std::uint64_t LookSchedule::AfterLook(std::uint64_t sequence, std::uint64_t receivedUs,
                                      std::uint64_t lookEndUs, std::uint64_t leftUs) {
  Looked(sequence, receivedUs, lookEndUs);
  const std::uint64_t delayUs = DelayUs(lookEndUs);
  return correction_.RequestUs(leftUs < delayUs ? leftUs : delayUs);
}

std::uint64_t LookSchedule::ToleranceUs() const {
  const std::uint64_t tolerance = periodUs_ / kToleranceDivisor;
  const std::uint64_t widest = periodUs_ / kWidestToleranceDivisor;
  const std::uint64_t granularity = fits_ < kNewRhythmFits ? kLookIntervalUs : kFineBoundUs;
  if (tolerance >= granularity) return tolerance;
  return granularity < widest ? granularity : widest;
}

std::uint64_t LookSchedule::MarginUs() const {
  return Clamp(periodUs_ / kMarginDivisor, kShortestMarginUs, kLongestMarginUs);
}

std::uint64_t LookSchedule::NextDueUs() const {
  if (periodUs_ == 0) return 0;
  // The first rhythm point after the latest post, counting a post up to the
  // tolerance late as on the point before: a late post does not move the
  // next. And a frame taken more than the looks' margin before a point (a late
  // post, however near the point) was not that point's post: an on-time post
  // soon after a late one is looked for from shortly before it, as any other.
  const std::uint64_t postReach = latestPostUs_ + ToleranceUs();
  const std::uint64_t takenReach = takenUs_ + MarginUs();
  const std::uint64_t reach = postReach < takenReach ? postReach : takenReach;
  if (reach < anchorUs_) return anchorUs_;
  return anchorUs_ + ((reach - anchorUs_) / periodUs_ + 1) * periodUs_;
}

void LookSchedule::NewFrame(std::uint64_t sequence, std::uint64_t earliestUs,
                            std::uint64_t latestUs) {
  const std::uint64_t dueUs = NextDueUs();
  // A new start of the library's numbering: nothing before it counts.
  if (sequence < sequence_) Reset();
  gapUs_ = takenUs_ != 0 && latestUs > takenUs_ ? latestUs - takenUs_ : 0;
  // A pause of the tracker begins its learning afresh.
  if (gapUs_ == 0 || gapUs_ > kLongestPeriodUs) learningFrames_ = 0;
  if (periodUs_ == 0) ++learningFrames_;
  sequence_ = sequence;
  latestEarliestUs_ = earliestUs;
  takenUs_ = latestUs;
  latestPostUs_ = latestUs;
  const std::uint64_t widthUs = earliestUs == 0 ? latestUs : latestUs - earliestUs;
  const bool narrow = earliestUs != 0 && widthUs <= kNarrowBoundUs &&
                      (periodUs_ == 0 || widthUs <= kFineBoundUs || widthUs <= periodUs_ / 4);
  if (!narrow) {
    recentCount_ = 0;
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
    Misfit();
    return;
  }
  const std::uint64_t postedUs = earliestUs + widthUs / 2;
  latestPostUs_ = postedUs;
  Remember(sequence, postedUs, widthUs);
  if (periodUs_ != 0) Fit(postedUs, widthUs <= kFineBoundUs);
  if (periodUs_ == 0) Learn();
}

// Keeps the latest posts known closely whose sequences follow each other: a
// frame between them, taken or not, would make a gap a multiple of the period.
void LookSchedule::Remember(std::uint64_t sequence, std::uint64_t postedUs, std::uint64_t widthUs) {
  if (recentCount_ != 0 && sequence != recent_[recentCount_ - 1].sequence + 1) recentCount_ = 0;
  if (recentCount_ == kLearnPosts) {
    for (int i = 1; i < kLearnPosts; ++i) recent_[i - 1] = recent_[i];
    --recentCount_;
  }
  recent_[recentCount_++] = Post{sequence, postedUs, widthUs};
}

// Without a rhythm: the median gap of the posts remembered is the period, and
// the median of their phases (each post carried forward to the latest by
// whole periods) the phase. One late or early post moves neither.
void LookSchedule::Learn() {
  if (recentCount_ < kLearnPosts) return;
  std::uint64_t gaps[kLearnPosts - 1];
  std::uint64_t widestUs = 0;
  for (int i = 0; i < kLearnPosts; ++i) {
    if (recent_[i].widthUs > widestUs) widestUs = recent_[i].widthUs;
    if (i != 0) gaps[i - 1] = recent_[i].postedUs - recent_[i - 1].postedUs;
  }
  const std::uint64_t periodUs = Median(gaps, kLearnPosts - 1);
  if (periodUs == 0 || periodUs > kLongestPeriodUs || periodUs < kWidthsPerGap * widestUs) return;
  // Every gap is the period, to within an eighth of it: a late post among
  // them, or posts replaced between them, make gaps that are not.
  for (const std::uint64_t gapUs : gaps) {
    const std::uint64_t offUs = gapUs > periodUs ? gapUs - periodUs : periodUs - gapUs;
    if (offUs > periodUs / kToleranceDivisor) return;
  }
  std::uint64_t phases[kLearnPosts];
  for (int i = 0; i < kLearnPosts; ++i) {
    phases[i] = recent_[i].postedUs + static_cast<std::uint64_t>(kLearnPosts - 1 - i) * periodUs;
  }
  const std::uint64_t anchorUs = Median(phases, kLearnPosts);
  // All but one of the posts lie on the rhythm found: posts that only seem
  // to follow each other (others between them replaced before any look took
  // them) do not, nor do two late ones among four, which the median would
  // put halfway.
  const std::uint64_t withinUs =
      widestUs > periodUs / kLearntPhaseDivisor ? widestUs : periodUs / kLearntPhaseDivisor;
  int onRhythm = 0;
  for (const std::uint64_t phaseUs : phases) {
    const std::uint64_t offUs = phaseUs > anchorUs ? phaseUs - anchorUs : anchorUs - phaseUs;
    if (offUs <= withinUs) ++onRhythm;
  }
  if (onRhythm < kLearnPosts - 1) return;
  periodUs_ = periodUs;
  anchorUs_ = anchorUs;
  learningFrames_ = 0;
  misfits_ = 0;
  fits_ = 0;
  spanStartUs_ = 0;
  spanStartFine_ = false;
}

// With a rhythm: a post near a rhythm point refines the period (the mean gap
// since the span's first post on the rhythm) and the phase; one far from it
// moves neither.
void LookSchedule::Fit(std::uint64_t postedUs, bool fine) {
  const bool after = postedUs >= anchorUs_;
  const std::uint64_t spanUs = after ? postedUs - anchorUs_ : anchorUs_ - postedUs;
  const std::uint64_t periods = NearestPeriods(spanUs, periodUs_);
  const std::uint64_t pointUs =
      after ? anchorUs_ + periods * periodUs_ : anchorUs_ - periods * periodUs_;
  const std::uint64_t offUs = postedUs > pointUs ? postedUs - pointUs : pointUs - postedUs;
  if (offUs > ToleranceUs() || !after) {
    Misfit();
    return;
  }
  misfits_ = misfits_ > 0 ? misfits_ - 1 : 0;
  ++fits_;
  // The span begins at the first post on this rhythm known finely (or
  // narrowly, until one is) and is kept to kSpanPeriods by moving its start
  // along the rhythm.
  if (spanStartUs_ == 0 || (fine && !spanStartFine_)) {
    spanStartUs_ = postedUs;
    spanStartFine_ = fine;
  }
  std::uint64_t spanPeriods = NearestPeriods(postedUs - spanStartUs_, periodUs_);
  if (spanPeriods > kSpanPeriods) {
    spanStartUs_ += (spanPeriods - kSpanPeriods) * periodUs_;
    spanPeriods = kSpanPeriods;
  }
  if (spanPeriods >= kNewRhythmFits && postedUs > spanStartUs_) {
    const std::uint64_t meanUs = (postedUs - spanStartUs_) / spanPeriods;
    if (meanUs != 0 && meanUs <= kLongestPeriodUs) periodUs_ = meanUs;
  }
  const std::uint64_t divisor = fits_ <= kNewRhythmFits ? kNewPhaseDivisor : kPhaseDivisor;
  anchorUs_ = postedUs >= pointUs ? pointUs + (postedUs - pointUs) / divisor
                                  : pointUs - (pointUs - postedUs) / divisor;
}

// Counts a post off the rhythm; enough of them make it unknown, to be learnt
// anew from the posts remembered.
void LookSchedule::Misfit() {
  misfits_ += kMisfitEvidence;
  if (misfits_ < kRelearnEvidence) return;
  periodUs_ = 0;
  misfits_ = 0;
}

std::uint64_t LookSchedule::LearningIntervalUs(std::uint64_t now) const {
  // While frames come, at the near-frame interval (the shortest one for a
  // fast tracker): the posts a rhythm is learnt from are then known closely.
  // A tracker that gives no rhythm within a few dozen frames (or none that
  // these looks can tell, as under a coarse timer) is looked at the plain
  // interval, which costs no more than a loop with a millisecond sleep.
  const bool coming = gapUs_ != 0 && now >= takenUs_ && now - takenUs_ < kLongestPeriodUs;
  if (!coming || learningFrames_ >= kLearningFrames) return kLookIntervalUs;
  return gapUs_ < kFastGapUs ? kMinLookIntervalUs : kNearFrameIntervalUs;
}

std::uint64_t LookSchedule::DelayUs(std::uint64_t now) const {
  if (periodUs_ == 0) return LearningIntervalUs(now);
  const std::uint64_t dueUs = NextDueUs();
  if (now > dueUs + kSilentPeriods * periodUs_) return kLookIntervalUs;
  // Until the looks begin, one sleep replaces them; from then on they come at
  // the near-frame interval until the post has come, however late.
  // With plain sleeps no look comes sooner than a millisecond after the one
  // before: a look before the post is due would only put the one that takes
  // it a millisecond after it, so the looks begin once it is due.
  std::uint64_t firstLookUs = dueUs + kLookAfterDueUs;
  const bool early =
      periodUs_ > kFastPeriodUs || fits_ < kMeasuredFits || (sequence_ + 1) % kMeasureEvery == 0;
  if (early && !choice_.Plain()) {
    const std::uint64_t margin = MarginUs();
    firstLookUs = dueUs > margin ? dueUs - margin : 0;
  }
  if (now < firstLookUs) return firstLookUs - now;
  return Clamp(periodUs_ / kLooksPerPeriod, kMinLookIntervalUs, kNearFrameIntervalUs);
}

}  // namespace orvane
