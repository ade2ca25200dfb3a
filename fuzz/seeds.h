// The seed inputs of the fuzz targets, also replayed by the tests: hand
// messages, well formed and bent, for fuzz_decode and fuzz_differential;
// sections in fuzz_segment's input layout (see fuzz_segment.cpp).
#ifndef ORVANE_FUZZ_SEEDS_H
#define ORVANE_FUZZ_SEEDS_H

#include <vector>

#include "tools/amf0_writer.h"

namespace orvane::seeds {

struct Seed {
  const char* name;
  amf0_writer::Bytes bytes;
};

// Payloads, each at most kPayloadCapacity bytes.
std::vector<Seed> DecodeSeeds();
std::vector<Seed> SegmentSeeds();

}  // namespace orvane::seeds

#endif
