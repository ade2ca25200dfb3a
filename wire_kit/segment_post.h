// The poster's half of the segment: building an envelope string and placing a
// message in the message area. The library only receives and links none of
// it; the peers, the tests and the fuzz targets post with it.
#ifndef ORVANE_WIRE_KIT_SEGMENT_POST_H
#define ORVANE_WIRE_KIT_SEGMENT_POST_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "amf/amf0.h"
#include "channel/segment.h"

namespace orvane::segment {

constexpr std::int32_t kMaxEnvelopeStringBytes = 0xFFFF;

// Writes marker, big-endian length and text at out; the bytes written.
inline std::int32_t WriteEnvelopeString(unsigned char* out, const char* text, std::int32_t length) {
  out[0] = amf0::kString;
  amf0::StoreBigEndian(out + amf0::kMarkerBytes, static_cast<std::uint16_t>(length));
  std::memcpy(out + amf0::kStringHeadBytes, text, static_cast<std::size_t>(length));
  return amf0::kStringHeadBytes + length;
}

// Puts a message (envelope and payload) into the message area and sets the
// header's fields; false, and nothing written, when it does not fit.
inline bool PlaceMessage(unsigned char* view, const unsigned char* message,
                         std::size_t messageLength, std::uint32_t timestamp) {
  if (messageLength > static_cast<std::size_t>(kMessageAreaBytes)) return false;
  std::memcpy(view + kMessageAreaOffset, message, messageLength);
  StoreLittleEndian32(view + kTimestampOffset, timestamp);
  StoreLittleEndian32(view + kMessageLengthOffset, static_cast<std::uint32_t>(messageLength));
  return true;
}

}  // namespace orvane::segment

#endif
