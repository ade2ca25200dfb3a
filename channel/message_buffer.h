// The channel's inbound buffer: a private copy of one AMF0 payload, plain
// storage that the channel fills (construction, Reset and Store in
// channel/message_buffer.cpp) while it holds the channel's lock. Its payload
// is read through a byte view (PayloadView) by the AMF0 reader of
// amf/amf0_reader.h; the storage behind length covers the reader's slack.
#ifndef ORVANE_CHANNEL_MESSAGE_BUFFER_H
#define ORVANE_CHANNEL_MESSAGE_BUFFER_H

#include <cstdint>

#include "amf/amf0_reader.h"

namespace orvane {

// The buffer holds as much as the reader reads.
constexpr std::int32_t kPayloadCapacity = amf0::kMaxViewBytes;
// 16 bytes of slack behind the largest payload.
constexpr std::int32_t kBufferStorage = 65552;
static_assert(kBufferStorage > kPayloadCapacity + kCursorReadSlack,
              "the cursor's reads past length stay in the storage");

struct MessageBuffer {
  unsigned char bytes[kBufferStorage];
  std::int32_t length;

  MessageBuffer();
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  // Holds the empty AMF0 object 03 00 00 09 afterwards.
  void Reset();
  // Refuses more than kPayloadCapacity bytes (a negative count, taken as
  // unsigned, included) and then changes nothing.
  bool Store(const unsigned char* source, std::uint32_t byteCount);
};

// The payload's length as the cursor and the decoder read it: a buffer whose
// length breaks the payload capacity reads as empty.
inline std::int32_t PayloadSize(const MessageBuffer& buffer) {
  return amf0::ReadableSize(buffer.length);
}

// The payload as the AMF0 reader reads it.
inline amf0::ByteView PayloadView(const MessageBuffer& buffer) {
  return {buffer.bytes, PayloadSize(buffer)};
}

}  // namespace orvane

#endif
