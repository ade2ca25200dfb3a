/*
 * Starts the buffer as a valid empty object, then swaps in whole payloads.
 */
#include "channel/message_buffer.h"

#include <cassert>
#include <cstring>

#include "amf/amf0.h"

namespace orvane {

MessageBuffer::MessageBuffer() : length(0) { Reset(); }

void MessageBuffer::Reset() {
  std::memcpy(bytes, amf0::kEmptyObject, sizeof amf0::kEmptyObject);
  length = amf0::kEmptyObjectBytes;
}

bool MessageBuffer::Store(const unsigned char* source, std::uint32_t byteCount) {
  // A length of -1 arrives as 4294967295 and stops here.
  if (byteCount > static_cast<std::uint32_t>(kPayloadCapacity)) return false;
  assert((source != nullptr || byteCount == 0) && "a payload to copy");
  // Null may come with zero bytes, and memcpy forbids null even then.
  if (byteCount > 0) std::memcpy(bytes, source, byteCount);
  length = static_cast<std::int32_t>(byteCount);
  return true;
}

}  // namespace orvane
