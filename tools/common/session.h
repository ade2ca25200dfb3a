// The tools' use of the library (the monitor's, the relay's): starting it
// (again, while it fails), waiting for frames and taking them with their facts
// (sequence, stamp, age, state), each look fed to the health model, and
// stopping it. Times are seconds on a steady clock, given by the caller, so
// that a run can be replayed with made-up times.
#ifndef ORVANE_TOOLS_COMMON_SESSION_H
#define ORVANE_TOOLS_COMMON_SESSION_H

#include <cstdint>
#include <string>

#include "tools/common/frame.h"
#include "tools/common/tracker_health.h"

namespace orvane::health {

using StartFn = std::int32_t(ORVANE_CALL*)(void);
using StopFn = void(ORVANE_CALL*)(void);
using GetDataFn = std::int32_t(ORVANE_CALL*)(HandRecord*, VolumeRecord*, std::int32_t*);
using GetFrameFn = std::int32_t(ORVANE_CALL*)(HandRecord*, VolumeRecord*, std::int32_t*,
                                              OrvaneFrameInfo*);
using WaitForFrameFn = std::int32_t(ORVANE_CALL*)(std::uint32_t);
using GetVersionFn = std::uint32_t(ORVANE_CALL*)(void);
using GetFrameAtFn = std::int32_t(ORVANE_CALL*)(std::uint64_t, HandRecord*, VolumeRecord*,
                                                std::int32_t*, OrvaneFrameInfo*);

// The exports, however they were found.
struct LibraryApi {
  StartFn start = nullptr;
  StopFn stop = nullptr;
  GetDataFn getData = nullptr;
  GetFrameFn getFrame = nullptr;
  WaitForFrameFn waitForFrame = nullptr;
  GetVersionFn getVersion = nullptr;
  GetFrameAtFn getFrameAt = nullptr;  // optional: the relay's fixed rate uses it
};

// A failed start is tried again this often: after -2 the library polls a bridge
// that is not listed under the tracker's name, so only a fresh start joins.
constexpr double kStartRetrySeconds = 1.0;

class Session {
 public:
  explicit Session(const LibraryApi& api) : api_(api) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One step: starts the library when it is not started and a try is due;
  // once started, waits up to waitMs for a frame and takes what the library
  // has. True when that handed a frame that no call had handed before.
  bool Step(double now, std::uint32_t waitMs);
  // Stops the library when it was started; every way out of the monitor ends here.
  void Finish();

  // Orvane_Start gave 0.
  bool Started() const { return startCalled_ && startResult_ == ORVANE_STARTED; }
  std::int32_t StartResult() const { return startResult_; }
  // The state of the latest take (ORVANE_STATE_*); not started before one.
  std::int32_t LibraryState() const { return info_.state; }
  // The facts of the latest take: the latest frame's sequence, stamp and age.
  const OrvaneFrameInfo& Info() const { return info_; }
  // The health model's silence (tracker_health.h).
  bool Silent() const { return health_.Silent(); }
  // What the state means for the tracker, or why the library is not started.
  std::string Status() const;
  // "frame (4): tracker publishing": the state by name and number, then Status().
  std::string StateLine() const;

  // The latest frame handed; null before the first.
  const Frame* Latest() const { return frames_ > 0 ? &latest_ : nullptr; }
  // Frames handed to the monitor so far.
  std::uint64_t Frames() const { return frames_; }
  // Of those, the ones posted since the library joined: all but a stale one.
  std::uint64_t PostedFrames() const { return posted_; }
  // The tracker's rate, from the sequence; 0 while silent.
  double FramesPerSecond() const;
  // Whether FramesPerSecond is a rate: it is counted over whole seconds, and
  // is 0 before the first has passed; a silent tracker's 0 is one.
  bool RateKnown() const { return FramesPerSecond() > 0.0 || Silent(); }
  const FrameStream& Stream() const { return health_.Stream(); }
  const TrackerHealth& Health() const { return health_; }
  // The hands found and lost at the latest step.
  const HandChanges& Changes() const { return changes_; }

 private:
  void TryStart(double now);
  // Takes what the library has into frame and info_; true for a new frame.
  bool Take(Frame& frame);
  void Observe(double now, bool fresh);

  LibraryApi api_;
  bool startCalled_ = false;
  std::int32_t startResult_ = ORVANE_NOT_JOINED;
  double nextStartAt_ = 0.0;

  OrvaneFrameInfo info_ = {
      sizeof(OrvaneFrameInfo), ORVANE_STATE_NOT_STARTED, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Frame latest_;
  std::uint64_t frames_ = 0;
  std::uint64_t posted_ = 0;
  TrackerHealth health_;
  HandChanges changes_;
};

}  // namespace orvane::health

#endif
