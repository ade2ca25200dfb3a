// The AMF0 wire format as the cursor and the decoder read it: markers, the
// sizes of the parts of a value, and the spans that the reads need.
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

constexpr std::int32_t kMarkerBytes = 1;
constexpr std::int32_t kLengthBytes = 2;  // a string's length, an entry's key length
constexpr std::int32_t kCountBytes = 4;   // an ECMA or strict array's count
constexpr std::int32_t kDoubleBytes = 8;
constexpr std::int32_t kNumberBytes = kMarkerBytes + kDoubleBytes;
constexpr std::int32_t kBooleanBytes = kMarkerBytes + 1;
constexpr std::int32_t kStringHeadBytes = kMarkerBytes + kLengthBytes;
constexpr std::int32_t kArrayHeadBytes = kMarkerBytes + kCountBytes;
// An entry head with an empty key, then the object-end marker.
constexpr std::int32_t kEndMarkBytes = kLengthBytes + kMarkerBytes;

// FirstEntry, NextEntry, EntryCount and ReadNumber want this many payload
// bytes from pos on, whatever the value there is.
constexpr std::int32_t kReadableSpan = kNumberBytes;
// TypeAt wants this many.
constexpr std::int32_t kTypeSpan = 3;
// A payload shorter than this has no root value worth walking.
constexpr std::int32_t kMinRootLength = 5;

}  // namespace orvane::amf0

namespace orvane {

// p[0] is the most significant byte; the result is the signed reading.
std::int32_t ReadBigEndian32(const unsigned char* p);

}  // namespace orvane

#endif
