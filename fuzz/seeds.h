// The seed inputs of the fuzz targets, also replayed by the tests: hand
// messages, well formed and bent, for fuzz_decode and fuzz_differential;
// sections in fuzz_segment's input layout (see fuzz_segment.cpp); call
// sequences for fuzz_exports; hands and volumes for fuzz_roundtrip.
#ifndef ORVANE_FUZZ_SEEDS_H
#define ORVANE_FUZZ_SEEDS_H

#include <vector>

#include "wire_kit/amf0_writer.h"

namespace orvane::seeds {

struct Seed {
  const char* name;
  amf0_writer::Bytes bytes;
  // What an earlier message left behind a payload seed: the rest of the whole
  // message for a cut one; none given for the others.
  amf0_writer::Bytes behind = {};
};

// Payloads, each at most kPayloadCapacity bytes.
std::vector<Seed> DecodeSeeds();
// The decode targets' inputs: each payload with the kCursorReadSlack + 1 bytes
// behind it (fuzz/stale_input.h), its own or an end mark and an array marker.
std::vector<Seed> StaleDecodeSeeds();
std::vector<Seed> SegmentSeeds();
// fuzz_exports' and fuzz_roundtrip's inputs (see their sources).
std::vector<Seed> ExportsSeeds();
std::vector<Seed> RoundTripSeeds();
// Recording files (docs/recording-format.md) for fuzz_recording: whole ones,
// and ones cut, lying about a length or a count, or out of order.
std::vector<Seed> RecordingSeeds();

}  // namespace orvane::seeds

#endif
