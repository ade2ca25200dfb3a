// What a consumer of the frames can know about the tracker, in one model that
// every tool renders (the monitor's views, the relay's streams): the library's
// state and its words, the silence since the last post, which hands came and
// went (hand_presence.h), and warnings of a stream that one tracker would not
// send (frame_stream.h: a second poster). Fed one look at the library at a
// time; tests/cases/hand_presence.json holds the cases it must meet, which the
// C# core meets too.
#ifndef ORVANE_TOOLS_COMMON_TRACKER_HEALTH_H
#define ORVANE_TOOLS_COMMON_TRACKER_HEALTH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvane.h"
#include "tools/common/frame_stream.h"
#include "tools/common/hand_presence.h"

namespace orvane::health {

// More than this since the last post and the tracker is silent: it has no
// hand present until it posts again.
constexpr double kSilenceSeconds = 1.0;
// A warning stays in the current list this long after the frames last showed it.
constexpr double kWarningHoldSeconds = 5.0;
// Different warnings kept at once.
constexpr std::size_t kMostHeldWarnings = 8;

// ORVANE_STATE_* by name: "not started", "not joined", "lock busy",
// "no message", "frame", "cleared", "stale"; "unknown" for anything else.
const char* StateName(std::int32_t state);

// The words for a tracker silent this long: "tracker silent for 3.2 s".
std::string SilenceWords(double seconds);

// What a state means for the tracker, in the words every tool uses.
std::string StateWords(std::int32_t state);

// One look at the library.
struct Look {
  double at = 0.0;  // seconds on the consumer's steady clock
  std::int32_t state = ORVANE_STATE_NOT_STARTED;
  bool isNew = false;  // it handed a frame no look had before
  // The library's age of its latest message at this look, when it has one
  // (ageKnown); a floor under the silence that the consumer's clock gives.
  bool ageKnown = false;
  double ageSeconds = 0.0;
  std::uint64_t receivedUs = 0;   // the latest message's, on the library's clock
  std::vector<std::int32_t> ids;  // the latest frame's hands, in its order
  std::int32_t declared = 0;      // hands its message declares
  std::int32_t written = 0;       // of those, the ones handed
  // The facts of a new post (isNew, not stale) for the second-poster watch;
  // null when the caller has none.
  const FrameFacts* facts = nullptr;
};

class TrackerHealth {
 public:
  // Applies the look; the hands found and lost at it.
  HandChanges Observe(const Look& look);

  std::int32_t State() const { return state_; }
  // More than kSilenceSeconds since the latest post; never before the first.
  bool Silent() const { return SilenceSeconds() > kSilenceSeconds; }
  // Seconds since the latest post at the latest look; 0 before the first.
  double SilenceSeconds() const;
  // What the state means now; a silence in place of a state that has a frame.
  std::string Words() const;
  // The ids present after the latest look, in the frame's order.
  const std::vector<std::int32_t>& Present() const { return present_; }
  // Microseconds since id was found, by the library's clock; 0 when not present.
  std::uint64_t VisibleUs(std::int32_t id, std::uint64_t atUs) const {
    return presence_.VisibleUs(id, atUs);
  }
  // The warnings that hold now (shown again within kWarningHoldSeconds), in
  // the order first raised.
  std::vector<std::string> Warnings() const;
  // Every warning ever raised, each kind once.
  const std::vector<std::string>& EverWarned() const { return stream_.Warnings(); }
  const FrameStream& Stream() const { return stream_; }

 private:
  struct Raised {
    std::string text;
    double lastAt;
  };
  void Raise(const std::string& text, double at);

  std::int32_t state_ = ORVANE_STATE_NOT_STARTED;
  bool posted_ = false;    // a post was seen
  double postedAt_ = 0.0;  // when, on the consumer's clock
  double at_ = 0.0;        // the latest look
  double ageFloor_ = 0.0;  // the library's age at the latest look, when known
  std::vector<std::int32_t> present_;
  HandPresence presence_;
  FrameStream stream_;
  std::vector<Raised> raised_;
};

// The warning for a message that declares more hands than a frame carries.
std::string TooManyHandsWords(std::int32_t declared, std::int32_t carried);

}  // namespace orvane::health

#endif
