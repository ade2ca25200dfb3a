// The shape of the tracker's hand message that both decoders read, and how a
// hand reaches its record.
#ifndef ORVANE_HAND_HAND_MESSAGE_H
#define ORVANE_HAND_HAND_MESSAGE_H

#include <cstdint>

#include "orvane/records.h"

namespace orvane::hand {

// A point's entries "x", "y" and "z", in this order.
enum Axis { kX, kY, kZ, kAxisCount };
using Point = double[kAxisCount];

constexpr std::int32_t kCornerCount =
    static_cast<std::int32_t>(sizeof(VolumeRecord::corners) / sizeof(VolumeRecord::corners[0]));
static_assert(sizeof(VolumeRecord::corners[0]) / sizeof(double) == kAxisCount,
              "a corner holds one coordinate per axis");

// Field by field: bytes 4 to 7 of the record belong to the caller.
inline void StoreHand(HandRecord& record, std::int32_t id, const Point& pos, const Point& norm) {
  record.id = id;
  record.posX = pos[kX];
  record.posY = pos[kY];
  record.posZ = pos[kZ];
  record.normX = norm[kX];
  record.normY = norm[kY];
  record.normZ = norm[kZ];
}

}  // namespace orvane::hand

#endif
