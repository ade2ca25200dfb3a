// The checks every fuzz target makes: a broken rule stops the run at once, and
// libFuzzer keeps the input that broke it.
#ifndef ORVANE_FUZZ_FUZZ_CHECKS_H
#define ORVANE_FUZZ_FUZZ_CHECKS_H

#include <cstddef>
#include <cstring>

namespace orvane::fuzz {

inline void Require(bool condition) {
  if (!condition) __builtin_trap();
}

inline bool AllBytesAre(const void* p, std::size_t byteCount, unsigned char fill) {
  const auto* bytes = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < byteCount; ++i) {
    if (bytes[i] != fill) return false;
  }
  return true;
}

// Also for blocks of no bytes, which have no address.
inline bool SameBytes(const void* a, const void* b, std::size_t byteCount) {
  return byteCount == 0 || std::memcmp(a, b, byteCount) == 0;
}

}  // namespace orvane::fuzz

#endif
