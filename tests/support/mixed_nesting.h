// The deep tests nest objects, ECMA arrays and strict arrays in turn, so that
// every kind of container is passed on the way in and out.
#ifndef ORVANE_TESTS_SUPPORT_MIXED_NESTING_H
#define ORVANE_TESTS_SUPPORT_MIXED_NESTING_H

#include <cstdint>

#include "wire_kit/amf0_writer.h"

namespace orvane::test {

// Opens the container of this level up to where its first value goes: an
// object or an ECMA array of one with key "k", or a strict array of strictCount.
inline void OpenMixedLevel(amf0_writer::Writer& out, int level, std::uint32_t strictCount) {
  switch (level % 3) {
    case 0:
      out.ObjectBegin().Key("k");
      break;
    case 1:
      out.EcmaArrayBegin(1).Key("k");
      break;
    default:
      out.StrictArrayBegin(strictCount);
      break;
  }
}

}  // namespace orvane::test

#endif
