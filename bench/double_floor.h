// The floor of decoding a hand message: every double of the payload read and
// byte-swapped, at offsets found beforehand. Shared by the native benchmarks
// and the plain timing program that runs under Wine.
#ifndef ORVANE_BENCH_DOUBLE_FLOOR_H
#define ORVANE_BENCH_DOUBLE_FLOOR_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "amf/amf0.h"
#include "amf/message_buffer.h"

namespace orvane::bench {

namespace floor_detail {

inline std::int32_t KeyLength(const unsigned char* p) { return p[0] << CHAR_BIT | p[1]; }

// The offset past the value at pos of a well-formed payload, collecting the
// offset of each number's eight bytes. Set-up only: recursion is fine here.
inline std::int32_t Walk(const MessageBuffer& m, std::int32_t pos, std::vector<std::int32_t>& out) {
  const unsigned char* b = m.bytes;
  switch (b[pos]) {
    case 0:
      out.push_back(pos + 1);
      return pos + 9;
    case 1:
      return pos + 2;
    case 2:
      return pos + 3 + KeyLength(b + pos + 1);
    case 3:
    case 8: {
      std::int32_t p = pos + (b[pos] == 3 ? 1 : 5);
      for (;;) {
        const std::int32_t k = KeyLength(b + p);
        p += 2 + k;
        if (k == 0 && b[p] == 9) return p + 1;
        p = Walk(m, p, out);
      }
    }
    case 10: {
      const std::int32_t n = ReadBigEndian32(b + pos + 1);
      std::int32_t p = pos + 5;
      for (std::int32_t i = 0; i < n; ++i) p = Walk(m, p, out);
      return p;
    }
    default:
      return m.length;
  }
}

}  // namespace floor_detail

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
