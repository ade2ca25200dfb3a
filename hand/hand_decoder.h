// Decoding of the tracker's hand message into the caller's records.
#ifndef ORVANE_HAND_HAND_DECODER_H
#define ORVANE_HAND_HAND_DECODER_H

#include <cstdint>

#include "channel/message_buffer.h"
#include "orvane/records.h"

namespace orvane {

// count: in, the capacity of hands; out, 0 for a refused frame, else the number
// of hands the message declares. Returns the number of records written.
std::int32_t DecodeHandMessage(VolumeRecord* volume, const MessageBuffer* buffer, HandRecord* hands,
                               std::int32_t* count);

// Truncation toward zero, defined for every double: NaN gives 0, values beyond
// the int32_t range give its nearest end.
std::int32_t HandIdFromNumber(double value);

}  // namespace orvane

#endif
