// The hand message decoded rule by rule over an AMF0 walk of its own (none of
// the library's cursor, identifier conversion or record storing): every value
// reached from the first entry and the step to the next element, every point
// counted and read. Slower than DecodeHandMessage and never linked into the
// library; the tests, the fuzz targets and the benchmarks hold
// DecodeHandMessage to it byte for byte.
#ifndef ORVANE_WIRE_KIT_REFERENCE_DECODER_H
#define ORVANE_WIRE_KIT_REFERENCE_DECODER_H

#include <cstdint>

#include "channel/message_buffer.h"
#include "orvane/records.h"

namespace orvane {

// The same parameters, result and writes as DecodeHandMessage.
std::int32_t ReferenceDecodeHandMessage(VolumeRecord* volume, const MessageBuffer* buffer,
                                        HandRecord* hands, std::int32_t* count);

// Either decoder, for the code that holds one to the other.
using HandDecoder = decltype(&ReferenceDecodeHandMessage);

}  // namespace orvane

#endif
