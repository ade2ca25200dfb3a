// The AMF0 walk over a message buffer's payload, as the tests and fuzz
// targets take it: the buffer's view as the decoder reads it.
#ifndef ORVANE_TESTS_SUPPORT_WALKER_OF_H
#define ORVANE_TESTS_SUPPORT_WALKER_OF_H

#include "channel/message_buffer.h"
#include "wire_kit/amf0_walker.h"

namespace orvane {

inline amf0::Walker WalkerOf(const MessageBuffer& buffer) {
  return amf0::Walker(PayloadView(buffer));
}

}  // namespace orvane

#endif
