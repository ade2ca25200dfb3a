// Decoding of the tracker's hand message into the caller's records.
#ifndef ORVANE_HAND_HAND_DECODER_H
#define ORVANE_HAND_HAND_DECODER_H

#include <cstdint>
#include <cstring>

#include "channel/message_buffer.h"
#include "hand/hand_message.h"
#include "orvane/records.h"

namespace orvane {

// count: in, the capacity of hands; out, 0 for a refused frame, else the number
// of hands the message declares. Returns the number of records written.
std::int32_t DecodeHandMessage(VolumeRecord* volume, const MessageBuffer* buffer, HandRecord* hands,
                               std::int32_t* count);

// Truncation toward zero, defined for every double: NaN gives 0, values beyond
// the int32_t range give its nearest end. The decoder applies the same rule to
// the id's bits (hand::IdFromBits); the reference decoder and the tests take it
// from here.
inline std::int32_t HandIdFromNumber(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return hand::IdFromBits(bits);
}

}  // namespace orvane

#endif
