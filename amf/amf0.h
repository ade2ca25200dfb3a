// The AMF0 wire format as the cursor and the decoder read it: markers, the
// sizes of the parts of a value, and the spans that the reads need.
#ifndef ORVANE_AMF_AMF0_H
#define ORVANE_AMF_AMF0_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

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
// The AMF0 object without properties: object marker, empty key, object end.
// A new message buffer holds it; a payload no longer than it holds no hands.
constexpr unsigned char kEmptyObject[] = {kObject, 0x00, 0x00, kObjectEnd};
constexpr std::int32_t kEmptyObjectBytes = sizeof kEmptyObject;

// A payload shorter than this has no root value worth walking.
constexpr std::int32_t kMinRootLength = 5;

// 0 <= pos and pos + span <= size, without forming pos + span: every read of
// the cursor and the decoder is bounded so.
inline bool Spans(std::int32_t pos, std::int32_t span, std::int32_t size) {
  return pos >= 0 && span <= size && pos <= size - span;
}

// AMF0 writes lengths, counts and numbers most significant byte first; these
// are the only readers and writers of that order. The library only reads: the
// stores serve the envelope's poster side and the tools' writer.
inline std::int32_t LoadBigEndian16(const unsigned char* p) {
  return static_cast<std::int32_t>(p[0]) << CHAR_BIT | static_cast<std::int32_t>(p[1]);
}
// Every double of a message is read here; where the compiler offers it, one
// byte swap of a little-endian load.
inline std::uint64_t LoadBigEndian64(const unsigned char* p) {
  std::uint64_t bits = 0;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(&bits, p, sizeof bits);
  return __builtin_bswap64(bits);
#else
  for (std::int32_t i = 0; i < kDoubleBytes; ++i) bits = bits << CHAR_BIT | p[i];
  return bits;
#endif
}
template <typename Unsigned>
inline void StoreBigEndian(unsigned char* p, Unsigned value) {
  for (std::size_t i = sizeof value; i > 0; --i) {
    p[i - 1] = static_cast<unsigned char>(value);
    value = static_cast<Unsigned>(value >> CHAR_BIT);
  }
}

}  // namespace orvane::amf0

namespace orvane {

// An array's count: p[0] is the most significant byte; the result is the
// signed reading.
inline std::int32_t ReadBigEndian32(const unsigned char* p) {
  const std::uint32_t bits =
      static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
      static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
  constexpr auto kMaxPositive =
      static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  if (bits <= kMaxPositive) return static_cast<std::int32_t>(bits);
  // Two's complement by arithmetic: converting an out-of-range unsigned value
  // is left to the implementation before C++20.
  return -static_cast<std::int32_t>(~bits) - 1;
}

}  // namespace orvane

#endif
