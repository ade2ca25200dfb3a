// What the frames' facts tell about the poster, as the monitor sees them one
// by one: the tracker's frame rate from the library's sequence and receive
// times, frames the library never took (estimated from gaps in the poster's
// time stamps), and a stream that one tracker would not send (stamps going
// backwards, two posters taking turns on one channel: their hand counts
// alternate, their stamps do, or, at the same rate and hand count, the hands
// jump between two paths from frame to frame).
#ifndef ORVANE_TOOLS_COMMON_FRAME_STREAM_H
#define ORVANE_TOOLS_COMMON_FRAME_STREAM_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace orvane::health {

// The rate is measured over windows of at least this length.
constexpr std::uint64_t kRateWindowUs = 1000000;
// Stamp steps kept for the expected period, and the fewest it is taken from.
constexpr std::size_t kStepHistory = 32;
constexpr std::size_t kFewestSteps = 5;
// Frames that must take turns before two posters are suspected.
constexpr std::size_t kTurnsForTwoPosters = 8;
// A frame whose hands lie this many times nearer to those of a frame before
// the last one than to the last one's continues another path: a jump. One
// tracker's hands move smoothly and never jump; two posters' frames, taken in
// turns, jump at nearly every change of poster.
constexpr double kJumpFactor = 4.0;
// Frames before the last one that a jump may continue.
constexpr std::size_t kJumpLookBack = 2;
// Jumps among the latest kJumpWindow frames that make two posters suspected.
constexpr std::size_t kJumpWindow = 16;
constexpr std::size_t kJumpsForTwoPosters = 6;

// A hand's id and position, as the message gave them.
struct HandPoint {
  std::int32_t id = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct FrameFacts {
  std::uint64_t sequence = 0;
  std::uint32_t timestamp = 0;  // the poster's, in its milliseconds
  std::uint64_t receivedUs = 0;
  std::int32_t handCount = 0;    // as the message declares
  std::vector<HandPoint> hands;  // those the monitor took
};

class FrameStream {
 public:
  // The next frame handed to the monitor; a sequence that does not grow
  // (the library was started again) begins afresh.
  void Add(const FrameFacts& frame);

  // Frames per second over the latest whole window; 0 before one has passed.
  double FramesPerSecond() const { return framesPerSecond_; }
  // The median stamp step between consecutive frames, in ms; 0 while unknown.
  double PeriodMs() const;
  // Frames the poster stamped that the library did not take: a gap of k
  // periods between frames n sequence numbers apart holds k - n of them.
  std::uint64_t Missed() const { return missed_; }
  // Each kind of oddity once, in the order first seen.
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // The oddities that the latest frame showed (again), each once.
  const std::vector<std::string>& RaisedNow() const { return raisedNow_; }

 private:
  enum Oddity { kBackwards, kCountTurns, kStampTurns, kJumps, kOddities };
  void CountRate(const FrameFacts& frame);
  void CountMissed(const FrameFacts& frame, std::int64_t step);
  void WatchTurns(const FrameFacts& frame, std::int64_t step);
  void WatchJumps(const FrameFacts& frame);
  void Warn(Oddity kind, const std::string& text);

  bool any_ = false;
  FrameFacts last_;

  std::uint64_t windowSequence_ = 0;
  std::uint64_t windowUs_ = 0;
  double framesPerSecond_ = 0.0;

  std::vector<std::int64_t> steps_;  // the latest, at most kStepHistory
  std::uint64_t missed_ = 0;

  // Runs of frames that take turns: hand counts a, b, a, b... and stamp steps
  // forward, back, forward...
  std::size_t countTurns_ = 0;
  std::size_t stampTurns_ = 0;
  std::int32_t countBefore_ = 0;  // the hand count of the frame before last_
  std::int64_t stepBefore_ = 0;   // the stamp step into last_
  // The hands of the latest frames, the newest first (at most 1 + kJumpLookBack),
  // and whether each of the latest kJumpWindow frames jumped.
  std::deque<std::vector<HandPoint>> recentHands_;
  std::deque<bool> jumps_;
  // Each kind's warning as first worded: its place in warnings_ plus one, 0 before.
  std::size_t wordedAt_[kOddities] = {};
  std::vector<std::string> warnings_;
  std::vector<std::string> raisedNow_;
};

}  // namespace orvane::health

#endif
