// The relay's one thread on the library: Orvane_WaitForFrame and
// Orvane_GetFrame through the monitor's session (start, retry, silence), each
// step turned into a RelayFrame with the found / lost rule applied.
#ifndef ORVANE_TOOLS_RELAY_FRAME_LOOP_H
#define ORVANE_TOOLS_RELAY_FRAME_LOOP_H

#include <cstdint>
#include <string>

#include "tools/common/one_euro_filter.h"
#include "tools/monitor/session.h"
#include "tools/relay/hand_presence.h"
#include "tools/relay/relay_frame.h"

namespace orvane::relay {

// The longest wait for a frame: a stop request is seen this often.
constexpr std::uint32_t kWaitSliceMs = 100;

// ORVANE_STATE_* by name, ORVANE_STATE_STALE included.
const char* StateName(std::int32_t state);

class FrameLoop {
 public:
  explicit FrameLoop(const monitor::LibraryApi& api) : api_(api), session_(api) {}
  // From now on the hands' positions pass through the 1-euro filter.
  void Smooth(const smoothing::Parameters& parameters) {
    smoothing_ = parameters;
    smooth_ = true;
    smoother_.Reset();
  }
  // One wait of at most kWaitSliceMs; true with out filled when a frame came
  // or the state changed (which may lose hands without a frame).
  bool Step(double now, RelayFrame& out);
  // For a stream at a rate of its own: one look, then the hands one tracker
  // period ago (Orvane_GetFrameAt, interpolated), so that each tick's frame
  // lies on the tracker's path; true with out filled once the library holds
  // a frame (or the state changed).
  bool StepAt(double now, RelayFrame& out);
  // Stops the library: the channel's listener list is as before the start.
  void Finish() { session_.Finish(); }
  bool Started() const { return session_.Started(); }
  // What the tracker is doing, in words.
  std::string Status() const;
  double FramesPerSecond() const { return session_.FramesPerSecond(); }

 private:
  void Fill(bool fresh, const monitor::Frame* latest, const OrvaneFrameInfo& info, RelayFrame& out);

  monitor::LibraryApi api_;
  monitor::Session session_;
  monitor::Frame timed_;  // StepAt's frame
  HandPresence presence_;
  std::string shownStatusKey_;
  bool smooth_ = false;
  smoothing::Parameters smoothing_;
  smoothing::HandSmoother smoother_;
};

}  // namespace orvane::relay

#endif
