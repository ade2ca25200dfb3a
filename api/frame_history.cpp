#include "api/frame_history.h"

#include <algorithm>

#include "orvane.h"

namespace orvane {

namespace {

constexpr std::int64_t kMicrosecondsPerMillisecond = 1000;
// A stamp counts whole milliseconds: its post lies somewhere within the
// millisecond, taken to be its middle.
constexpr std::int64_t kHalfStampUs = kMicrosecondsPerMillisecond / 2;

std::int64_t Scaled(double factor, std::int64_t value) {
  return static_cast<std::int64_t>(factor * static_cast<double>(value));
}

// The median of a few gaps (the lower of the middle two for an even count:
// a frame not taken makes a gap of two periods or more, never a shorter
// one), sorting them in place.
std::int64_t Median(std::int64_t* values, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && values[j - 1] > values[j]; --j) {
      const std::int64_t swapped = values[j];
      values[j] = values[j - 1];
      values[j - 1] = swapped;
    }
  }
  return values[(count - 1) / 2];
}

const HandRecord* HandWithId(const HistoryFrame& frame, std::int32_t id) {
  for (std::int32_t i = 0; i < frame.stored; ++i) {
    if (frame.hands[i].id == id) return &frame.hands[i];
  }
  return nullptr;
}

double Between(double from, double to, double weight) { return from + (to - from) * weight; }

}  // namespace

bool StampClock::Add(std::uint32_t stamp, std::uint64_t earliestUs, std::uint64_t latestUs) {
  bool follows = true;
  std::int64_t stampUs = 0;
  if (frames_ != 0) {
    // Modular: a stamp that went back shows as a step of nearly 2^32.
    const std::uint32_t stepMs = stamp - lastStamp_;
    if (stepMs > kLongestStampGapMs) {
      Reset();
      follows = false;
    } else {
      stampUs = lastStampUs_ + static_cast<std::int64_t>(stepMs) * kMicrosecondsPerMillisecond;
    }
  }
  lastStamp_ = stamp;
  lastStampUs_ = stampUs;
  ++frames_;
  const bool hasLower = earliestUs != 0 && earliestUs <= latestUs;
  const std::int64_t upperUs = static_cast<std::int64_t>(latestUs) - stampUs;
  const std::int64_t lowerUs = static_cast<std::int64_t>(earliestUs) - stampUs;
  if (currentFrames_ == 0) current_ = Envelope{upperUs, stampUs, lowerUs, stampUs, hasLower};
  Widen(current_, stampUs, upperUs, hasLower, lowerUs);
  if (++currentFrames_ == kBlockFrames) CloseBlock();
  Refit();
  return follows;
}

void StampClock::Widen(Envelope& e, std::int64_t stampUs, std::int64_t upperUs, bool hasLower,
                       std::int64_t lowerUs) const {
  if (upperUs < e.upperUs) {
    e.upperUs = upperUs;
    e.upperStampUs = stampUs;
  }
  if (hasLower && (!e.hasLower || lowerUs > e.lowerUs)) {
    e.lowerUs = lowerUs;
    e.lowerStampUs = stampUs;
    e.hasLower = true;
  }
}

void StampClock::CloseBlock() {
  if (blockCount_ == kBlocks) {
    for (int i = 1; i < kBlocks; ++i) blocks_[i - 1] = blocks_[i];
    --blockCount_;
  }
  blocks_[blockCount_++] = current_;
  currentFrames_ = 0;
}

// The drift: the slope from the first full window's upper envelope to the
// latest's, once they lie kDriftSpanUs apart (the envelopes' own noise, a
// few hundred microseconds, is then a few ppm). Then the envelopes carried
// along it to the newest stamp.
void StampClock::Refit() {
  if (blockCount_ == kBlocks) {
    Envelope window = blocks_[0];
    for (int i = 1; i < kBlocks; ++i) {
      if (blocks_[i].upperUs < window.upperUs) window = blocks_[i];
    }
    if (!hasReference_) {
      reference_ = window;
      hasReference_ = true;
    }
    const std::int64_t spanUs = window.upperStampUs - reference_.upperStampUs;
    if (spanUs >= kDriftSpanUs) {
      drift_ =
          static_cast<double>(window.upperUs - reference_.upperUs) / static_cast<double>(spanUs);
      if (drift_ > kMaxDrift) drift_ = kMaxDrift;
      if (drift_ < -kMaxDrift) drift_ = -kMaxDrift;
    }
  }
  const auto carried = [this](std::int64_t valueUs, std::int64_t stampUs) {
    return valueUs + Scaled(drift_, lastStampUs_ - stampUs);
  };
  std::int64_t upperUs = carried(current_.upperUs, current_.upperStampUs);
  bool hasLower = current_.hasLower;
  std::int64_t lowerUs = carried(current_.lowerUs, current_.lowerStampUs);
  for (int i = 0; i < blockCount_; ++i) {
    const Envelope& e = blocks_[i];
    upperUs = std::min(upperUs, carried(e.upperUs, e.upperStampUs));
    if (e.hasLower && (!hasLower || carried(e.lowerUs, e.lowerStampUs) > lowerUs)) {
      lowerUs = carried(e.lowerUs, e.lowerStampUs);
      hasLower = true;
    }
  }
  // Bounds that cross (a look's clock read late) tell nothing below.
  if (hasLower && lowerUs <= upperUs) {
    offsetUs_ = lowerUs + (upperUs - lowerUs) / 2;
  } else {
    offsetUs_ = upperUs + kHalfStampUs;
  }
}

std::int64_t StampClock::StampUs(std::uint32_t stamp) const {
  const auto stepMs = static_cast<std::int32_t>(stamp - lastStamp_);
  return lastStampUs_ + static_cast<std::int64_t>(stepMs) * kMicrosecondsPerMillisecond;
}

std::int64_t StampClock::TimeOf(std::int64_t stampUs) const {
  return stampUs + offsetUs_ + Scaled(drift_, stampUs - lastStampUs_);
}

HistoryFrame& FrameHistory::Incoming() {
  if (count_ == kHistoryFrames) --count_;
  HistoryFrame& frame = frames_[next_];
  if (count_ == 0) {
    frame.volume = VolumeRecord{};
  } else {
    frame.volume = Frame(0).volume;
  }
  frame.declared = 0;
  frame.stored = 0;
  return frame;
}

void FrameHistory::Commit(std::uint32_t stamp, std::uint64_t earliestUs, std::uint64_t latestUs,
                          std::uint64_t periodUs) {
  // A stamp that does not follow the ones before begins the history anew:
  // the frames before it are on another clock.
  if (!clock_.Add(stamp, earliestUs, latestUs)) count_ = 0;
  frames_[next_].stampUs = clock_.StampUs(stamp);
  next_ = (next_ + 1) % kHistoryFrames;
  ++count_;
  rhythmPeriodUs_ = periodUs;
}

const HistoryFrame& FrameHistory::Frame(int age) const {
  return frames_[(next_ - 1 - age + 2 * kHistoryFrames) % kHistoryFrames];
}

std::int64_t FrameHistory::TimeOf(const HistoryFrame& frame) const {
  return clock_.TimeOf(frame.stampUs);
}

std::uint64_t FrameHistory::NewestTimeUs() const {
  const std::int64_t timeUs = TimeOf(Frame(0));
  return timeUs > 0 ? static_cast<std::uint64_t>(timeUs) : 0;
}

std::int64_t FrameHistory::PeriodUs() const {
  const std::int64_t stampsUs = StampPeriodUs();
  const auto rhythmUs = static_cast<std::int64_t>(rhythmPeriodUs_);
  // The rhythm is finer than whole-millisecond stamps, but it is learnt from
  // when looks found the posts, which a loaded machine stretches: one longer
  // than the stamps allow is not the tracker's.
  if (rhythmUs != 0 && (stampsUs == 0 || rhythmUs <= stampsUs + kMicrosecondsPerMillisecond))
    return rhythmUs;
  return stampsUs;
}

std::int64_t FrameHistory::StampPeriodUs() const {
  if (count_ < 3) return 0;
  std::int64_t gaps[kHistoryFrames - 1];
  for (int age = 0; age + 1 < count_; ++age)
    gaps[age] = Frame(age).stampUs - Frame(age + 1).stampUs;
  return Median(gaps, count_ - 1);
}

FrameAt FrameHistory::Hold(const HistoryFrame& frame, std::int32_t held, HandRecord* hands,
                           std::int32_t capacity, VolumeRecord* volume) const {
  FrameAt at{};
  at.declared = frame.declared;
  at.timing = held != 0 ? ORVANE_TIMING_HELD : ORVANE_TIMING_MEASURED;
  at.held = held;
  const std::int64_t timeUs = TimeOf(frame);
  at.atUs = timeUs > 0 ? static_cast<std::uint64_t>(timeUs) : 0;
  for (std::int32_t i = 0; i < frame.stored && i < capacity; ++i)
    hands[at.written++] = frame.hands[i];
  if (volume != nullptr) *volume = frame.volume;
  return at;
}

// The hands of `to`, each moved along its line from `from` (weight 0 at
// from, 1 at to); a hand that from lacks stays where to has it.
FrameAt FrameHistory::Blend(const HistoryFrame& from, const HistoryFrame& to, double weight,
                            std::int32_t timing, HandRecord* hands, std::int32_t capacity,
                            VolumeRecord* volume) const {
  FrameAt at{};
  at.declared = to.declared;
  at.timing = timing;
  for (std::int32_t i = 0; i < to.stored && i < capacity; ++i) {
    HandRecord hand = to.hands[i];
    const HandRecord* before = HandWithId(from, hand.id);
    if (before == nullptr) {
      at.held |= ORVANE_HELD_NEW_HAND;
    } else {
      hand.posX = Between(before->posX, hand.posX, weight);
      hand.posY = Between(before->posY, hand.posY, weight);
      hand.posZ = Between(before->posZ, hand.posZ, weight);
      hand.normX = Between(before->normX, hand.normX, weight);
      hand.normY = Between(before->normY, hand.normY, weight);
      hand.normZ = Between(before->normZ, hand.normZ, weight);
    }
    hands[at.written++] = hand;
  }
  if (volume != nullptr) *volume = to.volume;
  return at;
}

FrameAt FrameHistory::At(std::uint64_t atUs, std::uint64_t nowUs, bool cleared, HandRecord* hands,
                         std::int32_t capacity, VolumeRecord* volume) const {
  if (count_ == 0) return FrameAt{};
  const auto timeUs = static_cast<std::int64_t>(atUs);
  const std::int64_t periodUs = PeriodUs();
  const HistoryFrame& newest = Frame(0);
  const std::int64_t newestUs = TimeOf(newest);
  const auto missing = [periodUs](std::int64_t gapUs) {
    return gapUs <= 0 || 2 * gapUs > kMissingHalfPeriods * periodUs;
  };
  if (timeUs >= newestUs) {
    if (timeUs == newestUs) return Hold(newest, 0, hands, capacity, volume);
    if (cleared) return Hold(newest, ORVANE_HELD_CLEARED, hands, capacity, volume);
    if (count_ < 2 || periodUs == 0)
      return Hold(newest, ORVANE_HELD_RATE_UNKNOWN, hands, capacity, volume);
    if (static_cast<std::int64_t>(nowUs) > newestUs + kSilentPeriods * periodUs) {
      return Hold(newest, ORVANE_HELD_SILENCE, hands, capacity, volume);
    }
    const HistoryFrame& before = Frame(1);
    const std::int64_t gapUs = newestUs - TimeOf(before);
    if (missing(gapUs)) return Hold(newest, ORVANE_HELD_MISSING_FRAME, hands, capacity, volume);
    const std::int64_t limitUs =
        periodUs < kLongestExtrapolationUs ? periodUs : kLongestExtrapolationUs;
    const std::int64_t byUs = timeUs - newestUs < limitUs ? timeUs - newestUs : limitUs;
    const double weight = 1.0 + static_cast<double>(byUs) / static_cast<double>(gapUs);
    FrameAt at = Blend(before, newest, weight, ORVANE_TIMING_EXTRAPOLATED, hands, capacity, volume);
    at.atUs = static_cast<std::uint64_t>(newestUs + byUs);
    at.extrapolatedUs = byUs;
    return at;
  }
  for (int age = 0; age + 1 < count_; ++age) {
    const HistoryFrame& later = Frame(age);
    const HistoryFrame& earlier = Frame(age + 1);
    const std::int64_t earlierUs = TimeOf(earlier);
    if (timeUs < earlierUs) continue;
    if (timeUs == earlierUs) return Hold(earlier, 0, hands, capacity, volume);
    if (periodUs == 0) return Hold(earlier, ORVANE_HELD_RATE_UNKNOWN, hands, capacity, volume);
    const std::int64_t gapUs = TimeOf(later) - earlierUs;
    if (missing(gapUs)) return Hold(earlier, ORVANE_HELD_MISSING_FRAME, hands, capacity, volume);
    const double weight = static_cast<double>(timeUs - earlierUs) / static_cast<double>(gapUs);
    FrameAt at = Blend(earlier, later, weight, ORVANE_TIMING_INTERPOLATED, hands, capacity, volume);
    at.atUs = atUs;
    return at;
  }
  return Hold(Frame(count_ - 1), ORVANE_HELD_TOO_OLD, hands, capacity, volume);
}

}  // namespace orvane
