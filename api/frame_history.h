// The hands at a time the caller asks for: the last few frames taken, each
// with the poster's stamp and the time the library took it; the poster's
// stamps mapped onto the library's clock; and from them the hands between two
// frames (interpolated) or a little after the newest (extrapolated).
//
// Pure code: no channel, no clock. The library feeds it the frames it takes
// and asks it at the caller's requested time.
#ifndef ORVANE_API_FRAME_HISTORY_H
#define ORVANE_API_FRAME_HISTORY_H

#include <cstdint>

#include "orvane/records.h"

namespace orvane {

// Frames kept, and hands kept per frame (a frame with more hands is handed
// with its first kHistoryHands).
constexpr int kHistoryFrames = 8;
constexpr std::int32_t kHistoryHands = 64;

// The poster's stamps (whole milliseconds of its own clock) on the library's
// clock: time = stamp + offset + drift * (stamp - newest stamp). Each frame
// bounds its post: no later than its receipt and, when known, no earlier than
// the look before the one that took it (a wait's or a call's). So the offset
// lies above the highest of earliest - stamp and below the lowest of latest -
// stamp: a look that came late raises one sample, never the envelope. With
// both envelopes the offset is their middle; with the upper one alone, the
// post is taken to lie in the middle of its stamp's millisecond. The
// envelopes are kept per block of frames, over a window of a few seconds;
// the drift is the upper one's slope since the first full window.
class StampClock {
 public:
  void Reset() { *this = StampClock(); }
  // A new frame's stamp and the bounds of its post (microseconds, our
  // clock; earliestUs 0 when unknown). False when the stamp does not follow
  // the ones before (it went back, or jumped by more than kLongestStampGapMs):
  // the mapping starts anew from it.
  bool Add(std::uint32_t stamp, std::uint64_t earliestUs, std::uint64_t latestUs);
  bool Known() const { return frames_ != 0; }
  // A recent stamp in microseconds of the poster's clock, counted from the
  // first stamp since the mapping began; exact while stamps follow each other.
  std::int64_t StampUs(std::uint32_t stamp) const;
  // The time on our clock at which a stamp's post happened (StampUs's value).
  std::int64_t TimeOf(std::int64_t stampUs) const;
  // How much faster our clock runs than the poster's (0.0001: 100 ppm).
  double Drift() const { return drift_; }

  static constexpr std::uint32_t kLongestStampGapMs = 10000;
  static constexpr int kBlockFrames = 16;
  static constexpr int kBlocks = 8;
  static constexpr std::int64_t kDriftSpanUs = 4000000;
  // Two clocks of one machine drift by far less; a larger slope is noise.
  static constexpr double kMaxDrift = 200e-6;

 private:
  struct Envelope {
    std::int64_t upperUs;       // the lowest latest - stamp in the block
    std::int64_t upperStampUs;  // the stamp it came with
    std::int64_t lowerUs;       // the highest earliest - stamp, when hasLower
    std::int64_t lowerStampUs;
    bool hasLower;
  };
  void Widen(Envelope& e, std::int64_t stampUs, std::int64_t upperUs, bool hasLower,
             std::int64_t lowerUs) const;
  void CloseBlock();
  void Refit();

  std::uint32_t lastStamp_ = 0;
  std::int64_t lastStampUs_ = 0;
  std::int64_t frames_ = 0;
  Envelope blocks_[kBlocks] = {};
  int blockCount_ = 0;  // completed blocks held, the newest last
  Envelope current_ = {};
  int currentFrames_ = 0;
  Envelope reference_ = {};  // the first full window's
  bool hasReference_ = false;
  double drift_ = 0.0;
  std::int64_t offsetUs_ = 0;  // at lastStampUs_
};

// One frame as the history keeps it.
struct HistoryFrame {
  std::int64_t stampUs;   // StampClock::StampUs of its stamp
  std::int32_t declared;  // hands the message declares
  std::int32_t stored;    // hands held, at most kHistoryHands
  HandRecord hands[kHistoryHands];
  VolumeRecord volume;
};

// What FrameHistory::At did. Timing and the reasons for holding are
// orvane.h's ORVANE_TIMING_* and ORVANE_HELD_*.
struct FrameAt {
  std::int32_t written;   // records written
  std::int32_t declared;  // hands the frame handed declares (0 without one)
  std::int32_t timing;
  std::int32_t held;
  std::uint64_t atUs;  // the time the records stand for, 0 without a frame
  std::int64_t extrapolatedUs;
};

class FrameHistory {
 public:
  // A new history holds no frame; the library allocates one per start.
  // The slot the next frame is decoded into: the oldest frame's, which is
  // gone from the history from now on. It holds the newest frame's volume,
  // which a message without one leaves in place (as a caller's record keeps
  // it when Orvane_GetFrame finds none).
  HistoryFrame& Incoming();
  // The frame in Incoming() is whole: its stamp and the bounds of its post
  // (see StampClock). periodUs: the tracker's frame period as the wait's
  // rhythm knows it, 0 when unknown (the history then takes the stamps'
  // median gap, as it does when the rhythm is longer than they allow).
  void Commit(std::uint32_t stamp, std::uint64_t earliestUs, std::uint64_t latestUs,
              std::uint64_t periodUs);
  int Count() const { return count_; }
  // The newest frame's time on our clock; Count() is not 0.
  std::uint64_t NewestTimeUs() const;

  // The hands at atUs (our clock) into hands[0 .. capacity-1], and the
  // volume, when volume is not null, of the frame whose hands they are. nowUs
  // is the time of the call; cleared: the channel holds no message now.
  FrameAt At(std::uint64_t atUs, std::uint64_t nowUs, bool cleared, HandRecord* hands,
             std::int32_t capacity, VolumeRecord* volume) const;

  // The tracker's frame period, 0 while unknown.
  std::int64_t PeriodUs() const;
  const StampClock& Clock() const { return clock_; }

  // Extrapolation goes at most one frame period past the newest frame, and
  // never further than this.
  static constexpr std::int64_t kLongestExtrapolationUs = 50000;
  // Two frames further apart than this many half periods have a frame
  // missing between them: they are not interpolated across.
  static constexpr std::int64_t kMissingHalfPeriods = 3;
  // The newest frame older than this many periods at the call: the tracker
  // fell silent, and nothing is extrapolated from it.
  static constexpr std::int64_t kSilentPeriods = 3;

 private:
  const HistoryFrame& Frame(int age) const;  // 0 the newest
  // The median gap between the frames' stamps; 0 with fewer than three.
  std::int64_t StampPeriodUs() const;
  std::int64_t TimeOf(const HistoryFrame& frame) const;
  FrameAt Hold(const HistoryFrame& frame, std::int32_t held, HandRecord* hands,
               std::int32_t capacity, VolumeRecord* volume) const;
  FrameAt Blend(const HistoryFrame& from, const HistoryFrame& to, double weight,
                std::int32_t timing, HandRecord* hands, std::int32_t capacity,
                VolumeRecord* volume) const;

  // Every member starts at zero: the library's one history is then no part
  // of the DLL's file (it lies in its zero-filled data).
  HistoryFrame frames_[kHistoryFrames] = {};
  int next_ = 0;  // the slot of the next frame; the newest is the one before
  int count_ = 0;
  std::uint64_t rhythmPeriodUs_ = 0;
  StampClock clock_;
};

}  // namespace orvane

#endif
