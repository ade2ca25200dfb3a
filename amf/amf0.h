// The AMF0 markers and helpers that the cursor reads.
#ifndef ORVANE_AMF_AMF0_H
#define ORVANE_AMF_AMF0_H

#include <cstdint>

namespace orvane::amf0 {

constexpr unsigned char kNumber = 0;
constexpr unsigned char kBoolean = 1;
constexpr unsigned char kString = 2;
constexpr unsigned char kObject = 3;
constexpr unsigned char kEcmaArray = 8;
constexpr unsigned char kObjectEnd = 9;
constexpr unsigned char kStrictArray = 10;

}  // namespace orvane::amf0

namespace orvane {

// p[0] is the most significant byte; the result is the signed reading.
std::int32_t ReadBigEndian32(const unsigned char* p);

}  // namespace orvane

#endif
