#include "amf/message_buffer.h"

#include <cstring>

namespace orvane {

namespace {
// The AMF0 object without properties: object marker, empty key, object end.
constexpr unsigned char kEmptyObject[] = {0x03, 0x00, 0x00, 0x09};
}  // namespace

MessageBuffer::MessageBuffer() : length(0) { Reset(); }

void MessageBuffer::Reset() {
  std::memcpy(bytes, kEmptyObject, sizeof kEmptyObject);
  length = static_cast<std::int32_t>(sizeof kEmptyObject);
}

bool MessageBuffer::Store(const unsigned char* source, std::uint32_t byteCount) {
  if (byteCount > static_cast<std::uint32_t>(kPayloadCapacity)) return false;
  if (byteCount > 0) std::memcpy(bytes, source, byteCount);
  length = static_cast<std::int32_t>(byteCount);
  return true;
}

}  // namespace orvane
