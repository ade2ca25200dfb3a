#include "tools/common/frame.h"

#include <cmath>

namespace orvane::health {

bool VolumeBounds(const Frame& frame, Bounds& out) {
  if (!frame.hasVolume) return false;
  for (int axis = kX; axis <= kZ; ++axis) {
    out.low[axis] = frame.volume.corners[0][axis];
    out.high[axis] = frame.volume.corners[0][axis];
  }
  for (const auto& corner : frame.volume.corners) {
    for (int axis = kX; axis <= kZ; ++axis) {
      if (!std::isfinite(corner[axis])) return false;
      out.low[axis] = std::fmin(out.low[axis], corner[axis]);
      out.high[axis] = std::fmax(out.high[axis], corner[axis]);
    }
  }
  return true;
}

}  // namespace orvane::health
