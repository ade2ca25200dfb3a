/*
 * Names the library's states and reduces a volume's corners to a box along the axes, whatever
 * order the corners come in.
 */
#include "tools/monitor/frame.h"

#include <cmath>

namespace orvane::monitor {

const char* StateName(std::int32_t state) {
  switch (state) {
    case ORVANE_STATE_NOT_STARTED:
      return "not started";
    case ORVANE_STATE_NOT_JOINED:
      return "not joined";
    case ORVANE_STATE_LOCK_BUSY:
      return "lock busy";
    case ORVANE_STATE_NO_MESSAGE:
      return "no message";
    case ORVANE_STATE_FRAME:
      return "frame";
    case ORVANE_STATE_CLEARED:
      return "cleared";
    case ORVANE_STATE_STALE:
      return "stale";
    default:
      return "unknown";
  }
}

bool VolumeBounds(const Frame& frame, Bounds& out) {
  if (!frame.hasVolume) return false;
  // Corner 0 seeds both bounds; the loop below visits it again and so tests it for finiteness too.
  for (int axis = kX; axis <= kZ; ++axis) {
    out.low[axis] = frame.volume.corners[0][axis];
    out.high[axis] = frame.volume.corners[0][axis];
  }
  for (const auto& corner : frame.volume.corners) {
    for (int axis = kX; axis <= kZ; ++axis) {
      // Tested before fmin and fmax, which pass over a NaN and would hide it; out may already be
      // partly written.
      if (!std::isfinite(corner[axis])) return false;
      out.low[axis] = std::fmin(out.low[axis], corner[axis]);
      out.high[axis] = std::fmax(out.high[axis], corner[axis]);
    }
  }
  return true;
}

}  // namespace orvane::monitor
