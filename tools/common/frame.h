// One frame that Orvane_GetFrame handed, as the tools keep it.
#ifndef ORVANE_TOOLS_COMMON_FRAME_H
#define ORVANE_TOOLS_COMMON_FRAME_H

#include <cstdint>

#include "orvane.h"

namespace orvane::health {

// The most hands a frame carries: the tools ask the library for this many,
// well above the simulator's 64. A message that declares more is shown with
// its first kHandCapacity hands and a warning (tracker_health.h).
constexpr std::int32_t kHandCapacity = 256;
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

// Smallest and largest corner coordinate per axis.
struct Bounds {
  double low[3];
  double high[3];
};

// False when the frame has no volume or a corner coordinate is not finite.
bool VolumeBounds(const Frame& frame, Bounds& out);

}  // namespace orvane::health

#endif
