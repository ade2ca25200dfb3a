// The relay's one thread on the library: Orvane_WaitForFrame and
// Orvane_GetFrame through the tools' session (start, retry, the health
// model), each step turned into a RelayFrame.
#ifndef ORVANE_TOOLS_RELAY_FRAME_LOOP_H
#define ORVANE_TOOLS_RELAY_FRAME_LOOP_H

#include <cstdint>
#include <map>
#include <string>

#include "tools/common/one_euro_filter.h"
#include "tools/common/session.h"
#include "tools/relay/relay_frame.h"

namespace orvane::relay {

// The longest wait for a frame: a stop request is seen this often.
constexpr std::uint32_t kWaitSliceMs = 100;
// The status is told again at least this often, so that a silence counts up
// and a client that missed one hears it (less than a second, by a slice).
constexpr double kStatusEverySeconds = 0.9;

// The words without their numbers: a silence growing longer is no change of
// the status.
std::string WithoutDigits(std::string text);

// What a step asks the relay to publish.
struct StepOutcome {
  bool frame = false;   // a frame or a change of state: the frame encodings
  bool status = false;  // the health changed, or is due again
};

class FrameLoop {
 public:
  explicit FrameLoop(const health::LibraryApi& api) : api_(api), session_(api) {}
  // From now on the hands' positions pass through the 1-euro filter.
  void Smooth(const smoothing::Parameters& parameters) {
    smoothing_ = parameters;
    smooth_ = true;
    smoother_.Reset();
  }
  // One wait of at most kWaitSliceMs; out is filled whenever the outcome asks
  // for anything.
  StepOutcome Step(double now, RelayFrame& out);
  // For a stream at a rate of its own: one look, then the hands one tracker
  // period ago (Orvane_GetFrameAt, interpolated), so that each tick's frame
  // lies on the tracker's path; a frame each call while the tracker publishes,
  // state messages as Step's otherwise.
  StepOutcome StepAt(double now, RelayFrame& out);
  // Stops the library: the channel's listener list is as before the start.
  void Finish() { session_.Finish(); }
  bool Started() const { return session_.Started(); }
  // What the tracker is doing, in the health model's words.
  std::string Status() const { return session_.Status(); }
  double FramesPerSecond() const { return session_.FramesPerSecond(); }
  bool RateKnown() const { return session_.RateKnown(); }
  std::vector<std::string> Warnings() const { return session_.Health().Warnings(); }

 private:
  struct Motion {
    double position[kAxes];
    double velocity[kAxes];
    std::uint64_t atUs;
  };
  StepOutcome Decide(double now, bool fresh);
  // The hands one tracker period before the session's look; null without.
  const health::Frame* Timed();
  void Fill(bool fresh, const health::Frame* latest, const OrvaneFrameInfo& info, RelayFrame& out);
  void Move(RelayHand& hand, std::uint64_t atUs, std::map<std::int32_t, Motion>& now) const;

  health::LibraryApi api_;
  health::Session session_;
  health::Frame timed_;  // StepAt's frame
  bool smooth_ = false;
  smoothing::Parameters smoothing_;
  smoothing::HandSmoother smoother_;
  std::string shownStateKey_;
  std::string shownStatusKey_;
  double statusAt_ = 0.0;
  bool statusShown_ = false;
  std::map<std::int32_t, Motion> motion_;  // the present hands' latest positions
};

}  // namespace orvane::relay

#endif
