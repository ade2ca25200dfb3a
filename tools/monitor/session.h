// The monitor's use of the library: starting it (again, while it fails),
// polling it once per tick, telling new frames from repeated ones, counting
// them per second, and stopping it. Times are seconds on a steady clock, given
// by the caller, so that a run can be replayed with made-up times.
#ifndef ORVANE_TOOLS_MONITOR_SESSION_H
#define ORVANE_TOOLS_MONITOR_SESSION_H

#include <cstdint>
#include <string>

#include "tools/monitor/frame.h"

namespace orvane::monitor {

using StartFn = std::int32_t(ORVANE_CALL*)(void);
using StopFn = void(ORVANE_CALL*)(void);
using GetDataFn = std::int32_t(ORVANE_CALL*)(HandRecord*, VolumeRecord*, std::int32_t*);

// The three exports, however they were found.
struct LibraryApi {
  StartFn start = nullptr;
  GetDataFn getData = nullptr;
  StopFn stop = nullptr;
};

// A failed start is tried again this often: after -2 the library polls a bridge
// that is not listed under the tracker's name, so only a fresh start joins.
constexpr double kStartRetrySeconds = 1.0;
// With no new frame for longer than this the tracker counts as not publishing.
constexpr double kStaleSeconds = 1.0;
// The frame rate is counted over windows of this length.
constexpr double kRateWindowSeconds = 1.0;

enum class State {
  kNotStarted,        // before the first tick
  kOutOfMemory,       // Orvane_Start gave -1
  kChannelNotJoined,  // Orvane_Start gave -2
  kStartFailed,       // Orvane_Start gave something else
  kNoTracker,         // started; no new frame lately, or the last one held no hands
  kPublishing,
};

class Session {
 public:
  explicit Session(const LibraryApi& api) : api_(api) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One step: starts the library when it is not started and a try is due,
  // then polls it once. True when the poll brought a new frame.
  bool Tick(double now);
  // Stops the library when it was started; every way out of the monitor ends here.
  void Finish();

  State StateAt(double now) const;
  std::string StatusAt(double now) const;
  // The latest new frame; null before the first.
  const Frame* Latest() const { return newFrames_ > 0 ? &latest_ : nullptr; }
  std::uint64_t NewFrames() const { return newFrames_; }
  // New frames per second over the last whole window; 0 before it ends.
  double FramesPerSecond() const { return framesPerSecond_; }
  std::int32_t StartResult() const { return startResult_; }

 private:
  void TryStart(double now);
  // Polls into frame; false when the library did not decode this time.
  bool Poll(Frame& frame);
  void CountFrameRate(double now, bool fresh);

  LibraryApi api_;
  bool startCalled_ = false;
  std::int32_t startResult_ = ORVANE_NOT_JOINED;
  double nextStartAt_ = 0.0;

  bool decodedAny_ = false;
  Frame lastDecoded_;  // the latest poll that decoded, new or not
  Frame latest_;       // the latest new frame
  std::uint64_t newFrames_ = 0;
  double lastNewAt_ = 0.0;

  bool windowOpen_ = false;
  double windowStart_ = 0.0;
  std::uint64_t windowFrames_ = 0;
  double framesPerSecond_ = 0.0;
};

}  // namespace orvane::monitor

#endif
