// The decode targets' input: a payload, then the kCursorReadSlack + 1 bytes
// that an earlier, longer message left behind it in the inbound buffer (the
// bridge stores every message into the same buffer, so the bytes the cursor
// may read past length are never zeros set aside for it). An input shorter
// than the tail is all tail: the payload is empty.
#ifndef ORVANE_FUZZ_STALE_INPUT_H
#define ORVANE_FUZZ_STALE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channel/message_buffer.h"

namespace orvane::fuzz {

constexpr std::size_t kStaleTailBytes = static_cast<std::size_t>(kCursorReadSlack) + 1;

inline std::size_t PayloadBytes(std::size_t inputSize) {
  return inputSize > kStaleTailBytes ? inputSize - kStaleTailBytes : 0;
}

// Stores the payload and puts the tail behind it, as storing the whole input
// and then its payload would leave them (written directly: the whole input may
// be longer than a payload can be). False, and nothing changed, for a payload
// longer than kPayloadCapacity.
inline bool StoreWithStaleTail(MessageBuffer& buffer, const std::uint8_t* data, std::size_t size) {
  const std::size_t payload = PayloadBytes(size);
  if (!buffer.Store(data, static_cast<std::uint32_t>(payload))) return false;
  unsigned char* tail = buffer.bytes + payload;
  std::memset(tail, 0, kStaleTailBytes);
  if (size > payload) std::memcpy(tail, data + payload, size - payload);
  return true;
}

// The tail set to zeros, to compare a decoding behind it with one behind the input's.
inline void ZeroStaleTail(MessageBuffer& buffer) {
  std::memset(buffer.bytes + PayloadSize(buffer), 0, kStaleTailBytes);
}

}  // namespace orvane::fuzz

#endif
