// The straightforward walk of a hand message, which reaches element i of an
// array by NextEntry from element i - 1 and checks every rule where it is
// first met: what DecodeHandMessage and the rule-by-rule reference must equal
// byte for byte (linear_decoding_test).
#ifndef ORVANE_TESTS_SUPPORT_STRAIGHT_WALK_H
#define ORVANE_TESTS_SUPPORT_STRAIGHT_WALK_H

#include <cstdint>

#include "channel/message_buffer.h"
#include "hand/hand_message.h"

namespace orvane::walk {

// Called as DecodeHandMessage is (a HandDecoder).
std::int32_t Decode(VolumeRecord* volume, const MessageBuffer* b, HandRecord* hands,
                    std::int32_t* count);

}  // namespace orvane::walk

#endif
