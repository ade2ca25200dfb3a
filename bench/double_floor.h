// The floor of decoding a hand message: every double of the payload read and
// byte-swapped, at offsets found beforehand. Shared by the native benchmarks
// and the plain timing program that runs under Wine.
#ifndef ORVANE_BENCH_DOUBLE_FLOOR_H
#define ORVANE_BENCH_DOUBLE_FLOOR_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "amf/amf0.h"
#include "channel/message_buffer.h"

namespace orvane::bench {

namespace floor_detail {

using namespace amf0;

// The offset past the value at pos of a well-formed payload, collecting the
// offset of each number's eight bytes. Set-up only: recursion is fine here.
inline std::int32_t Walk(const MessageBuffer& m, std::int32_t pos, std::vector<std::int32_t>& out) {
  const unsigned char* b = m.bytes;
  switch (b[pos]) {
    case kNumber:
      out.push_back(pos + kMarkerBytes);
      return pos + kNumberBytes;
    case kBoolean:
      return pos + kBooleanBytes;
    case kString:
      return pos + kStringHeadBytes + LoadBigEndian16(b + pos + kMarkerBytes);
    case kObject:
    case kEcmaArray: {
      std::int32_t p = pos + (b[pos] == kObject ? kMarkerBytes : kArrayHeadBytes);
      for (;;) {
        const std::int32_t k = LoadBigEndian16(b + p);
        p += kLengthBytes + k;
        if (k == 0 && b[p] == kObjectEnd) return p + kMarkerBytes;
        p = Walk(m, p, out);
      }
    }
    case kStrictArray: {
      const std::int32_t n = ReadBigEndian32(b + pos + kMarkerBytes);
      std::int32_t p = pos + kArrayHeadBytes;
      for (std::int32_t i = 0; i < n; ++i) p = Walk(m, p, out);
      return p;
    }
    default:
      return m.length;
  }
}

}  // namespace floor_detail

// What DoubleOffsets finds in a hand message: 7 doubles a hand (the id, two
// points) and 24 for the corners.
inline std::size_t DoubleCount(std::size_t hands) { return hands * 7 + 24; }

inline std::vector<std::int32_t> DoubleOffsets(const MessageBuffer& m) {
  std::vector<std::int32_t> offsets;
  floor_detail::Walk(m, 0, offsets);
  return offsets;
}

inline void ReadDoubles(const MessageBuffer& m, const std::int32_t* offsets, std::int32_t count,
                        double* out) {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint64_t bits = amf0::LoadBigEndian64(m.bytes + offsets[i]);
    std::memcpy(&out[i], &bits, sizeof bits);
  }
}

}  // namespace orvane::bench

#endif
