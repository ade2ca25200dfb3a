// The schema of the tracker's hand message, the one place that names its keys:
// the library's decoder, the reference decoder, the message writer, the
// simulator and the fuzz seeds all take them from here. And how a hand
// reaches its record.
//
// The tracker posts the method kMethodName with one AMF0 object:
//   { kRootKey: { kHandPosKey: [point per hand],
//                 kHandIdsKey: [number per hand],
//                 kHandPosNormalizedKey: [point per hand],
//                 kTrackingVolumeKey: [kCornerCount points] } }
// the four arrays in this order (HandArray), a point an object of kAxisKeys'
// numbers.
#ifndef ORVANE_HAND_HAND_MESSAGE_H
#define ORVANE_HAND_HAND_MESSAGE_H

#include <cstdint>
#include <limits>

#include "orvane/records.h"

namespace orvane::hand {

// The method that the tracker's messages name in their envelope.
constexpr char kMethodName[] = "onHandData";

// The root's entry that holds the four arrays.
constexpr char kRootKey[] = "Hand";
// The arrays of kRootKey's object, in the order they follow each other, and
// their keys.
enum HandArray { kHandPos, kHandIds, kHandPosNormalized, kTrackingVolume, kHandArrayCount };
constexpr char kHandPosKey[] = "HandPos";
constexpr char kHandIdsKey[] = "HandIDs";
constexpr char kHandPosNormalizedKey[] = "HandPosNormalized";
constexpr char kTrackingVolumeKey[] = "TrackingVolume";

// A point's entries, one-letter keys in this order.
enum Axis { kX, kY, kZ, kAxisCount };
constexpr char kAxisKeys[kAxisCount][2] = {"x", "y", "z"};
using Point = double[kAxisCount];

constexpr std::int32_t kCornerCount =
    static_cast<std::int32_t>(sizeof(VolumeRecord::corners) / sizeof(VolumeRecord::corners[0]));
static_assert(sizeof(VolumeRecord::corners[0]) / sizeof(double) == kAxisCount,
              "a corner holds one coordinate per axis");

// Truncation toward zero, worked on the IEEE 754 bits: exact for every double,
// and on 32-bit x86 without a trip through the x87 unit and its rounding mode.
inline std::int32_t IdFromBits(std::uint64_t bits) {
  constexpr int kMantissaBits = 52;
  constexpr int kExponentBias = 1023;
  constexpr int kInfiniteExponent = 1024;
  constexpr int kSignBit = 63;
  constexpr int kIdBits = 31;  // magnitudes below 2^31 fit
  constexpr std::uint64_t kExponentMask = 0x7FF;
  constexpr std::uint64_t kImplicitOne = std::uint64_t{1} << kMantissaBits;
  constexpr std::uint64_t kMantissaMask = kImplicitOne - 1;
  const int exponent = static_cast<int>(bits >> kMantissaBits & kExponentMask) - kExponentBias;
  const bool negative = (bits >> kSignBit) != 0;
  if (exponent < 0) return 0;  // below 1 in magnitude: zeros and subnormals too
  if (exponent == kInfiniteExponent && (bits & kMantissaMask) != 0) return 0;  // NaN
  if (exponent >= kIdBits) {
    return negative ? std::numeric_limits<std::int32_t>::min()
                    : std::numeric_limits<std::int32_t>::max();
  }
  const auto magnitude = static_cast<std::int32_t>(((bits & kMantissaMask) | kImplicitOne) >>
                                                   (kMantissaBits - exponent));
  return negative ? -magnitude : magnitude;
}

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
