// Reads of the mapped section without the channel's mutex. The same on every
// platform that maps the section into this process (Win32 and the POSIX
// stand-in both do): each 32-bit word is loaded once, whole, by an atomic
// load that the compiler may neither split, repeat nor move out of the loop.
#include <cstring>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

constexpr std::uint32_t kWordBytes = 4;

std::uint32_t LoadWord(const unsigned char* shared) {
  return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(shared), __ATOMIC_RELAXED);
}

}  // namespace

std::uint32_t UnlockedLoad32(const unsigned char* shared) {
  const std::uint32_t word = LoadWord(shared);
  unsigned char bytes[kWordBytes];
  std::memcpy(bytes, &word, kWordBytes);
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool UnlockedBytesEqual(const unsigned char* shared, const unsigned char* own,
                        std::uint32_t count) {
  std::uint32_t at = 0;
  for (; count - at >= kWordBytes; at += kWordBytes) {
    const std::uint32_t word = LoadWord(shared + at);
    if (std::memcmp(&word, own + at, kWordBytes) != 0) return false;
  }
  for (; at < count; ++at) {
    if (__atomic_load_n(shared + at, __ATOMIC_RELAXED) != own[at]) return false;
  }
  return true;
}

}  // namespace orvane::platform
