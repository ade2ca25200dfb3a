#include "tools/monitor/frame.h"

#include <cmath>
#include <cstring>

namespace orvane::monitor {

bool SameFrame(const Frame& a, const Frame& b) {
  if (a.written != b.written || a.declared != b.declared || a.hasVolume != b.hasVolume)
    return false;
  const std::size_t handBytes = sizeof(HandRecord) * static_cast<std::size_t>(a.written);
  if (std::memcmp(a.hands, b.hands, handBytes) != 0) return false;
  if (!a.hasVolume) return true;
  // Byte for byte on purpose: a repeated NaN or -0.0 is the same frame again.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  return std::memcmp(&a.volume, &b.volume, sizeof a.volume) == 0;
}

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

}  // namespace orvane::monitor
