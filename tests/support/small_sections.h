// Sections that a peer may create smaller than this library does, and what the
// library makes of each: both platforms map whole pages, and only a view that
// reaches the list region's end is taken.
#ifndef ORVANE_TESTS_SUPPORT_SMALL_SECTIONS_H
#define ORVANE_TESTS_SUPPORT_SMALL_SECTIONS_H

#include <cstdint>

namespace orvane::test {

struct SmallSection {
  std::uint32_t bytes;
  std::uint32_t viewBytes;  // what the view spans; 0 where the section is refused
};

// clang-format off
inline constexpr SmallSection kSmallSections[] = {
    {100, 0},
    {4096, 0},
    {61440, 0},  // fifteen whole pages end before the list region does
    {61441, 65536},
    {64528, 65536},  // the size the runtime itself creates
    {65000, 65536},
};
// clang-format on

}  // namespace orvane::test

#endif
