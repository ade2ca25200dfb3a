// One frame that Orvane_GetFrame handed, as the monitor keeps it.
#ifndef ORVANE_TOOLS_MONITOR_FRAME_H
#define ORVANE_TOOLS_MONITOR_FRAME_H

#include <cstdint>

#include "orvane.h"

namespace orvane::monitor {

constexpr std::int32_t kHandCapacity = 16;
constexpr int kCornerCount = 8;
constexpr int kX = 0;
constexpr int kY = 1;
constexpr int kZ = 2;

// The library leaves the volume alone when a message does not deliver it: the
// record is filled with this byte before each call (all-ones doubles are NaNs
// that no tracker sends) to tell the two cases apart.
constexpr unsigned char kUnwrittenVolumeByte = 0xFF;

struct Frame {
  std::int32_t written = 0;   // records at the front of hands, 0 to kHandCapacity
  std::int32_t declared = 0;  // hands that the message declares
  bool hasVolume = false;
  HandRecord hands[kHandCapacity] = {};
  VolumeRecord volume = {};
  OrvaneFrameInfo info = {};  // the facts of the call that handed it
};

// A message that was pending when the library joined, with no post since: it
// may be a dead poster's last, its age is unknown, and it is no sign of life.
inline bool Posted(const Frame& frame) { return frame.info.state != ORVANE_STATE_STALE; }

// ORVANE_STATE_* by name: "not started", "not joined", "lock busy",
// "no message", "frame", "cleared", "stale"; "unknown" for anything else.
const char* StateName(std::int32_t state);

// Smallest and largest corner coordinate per axis.
struct Bounds {
  double low[3];
  double high[3];
};

// False when the frame has no volume or a corner coordinate is not finite.
bool VolumeBounds(const Frame& frame, Bounds& out);

}  // namespace orvane::monitor

#endif
