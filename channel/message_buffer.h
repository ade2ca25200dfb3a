// The channel's inbound buffer: a private copy of one AMF0 payload, and the
// AMF0 cursor over it.
//
// The channel owns the storage: it fills it (construction, Reset and Store in
// channel/message_buffer.cpp) while it holds the channel's lock. The cursor is
// the const members below: stateless, each call takes offsets into bytes and
// checks every read against length; -1 (or false) is failure, and a failed
// call hands out the empty key. The library's decoder needs only EntryCount
// and SkipValue (amf/message_buffer_cursor.cpp); the walking members are the
// reference decoder's and the tests' (wire_kit/message_buffer_walk.cpp), and
// the library links none of them.
//
//   char key[kKeyBufferBytes];
//   std::int32_t root = buffer.RootOffset();              // -1: nothing to walk
//   for (std::int32_t value = buffer.FirstEntry(root, key); value != -1;
//        value = buffer.NextEntry(root, value, key)) {
//     double number = 0.0;
//     if (buffer.ReadNumber(value, &number)) { /* the entry key holds a number */ }
//     if (buffer.TypeAt(value) == amf0::kStrictArray) { /* walk it the same way */ }
//   }
#ifndef ORVANE_CHANNEL_MESSAGE_BUFFER_H
#define ORVANE_CHANNEL_MESSAGE_BUFFER_H

#include <cstdint>

namespace orvane {

constexpr std::int32_t kPayloadCapacity = 65536;
// The cursor may read a value's header bytes up to offset length + 3 without
// testing them: a strict array's count behind a marker at length - 1.
constexpr std::int32_t kCursorReadSlack = 3;
// 16 bytes of slack behind the largest payload.
constexpr std::int32_t kBufferStorage = 65552;
static_assert(kBufferStorage > kPayloadCapacity + kCursorReadSlack,
              "the cursor's reads past length stay in the storage");
// Every key the cursor hands out fits a buffer of this many bytes, NUL included.
constexpr std::int32_t kKeyBufferBytes = 255;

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

  // The cursor's walking members (wire_kit/message_buffer_walk.cpp).
  std::int32_t RootOffset() const;
  std::int32_t TypeAt(std::int32_t pos) const;
  bool ReadNumber(std::int32_t pos, double* out) const;
  std::int32_t FirstEntry(std::int32_t pos, char* keyOut) const;
  std::int32_t NextEntry(std::int32_t containerPos, std::int32_t valuePos, char* keyOut) const;
  // NextEntry on the strict array at arrayPos, for a valuePos that the caller
  // reached as element index by FirstEntry and this step: only that element is
  // skipped, not the ones before it. Any other valuePos gives no defined result;
  // any other container fails.
  std::int32_t ElementAfter(std::int32_t arrayPos, std::int32_t index, std::int32_t valuePos,
                            char* keyOut) const;

  // The cursor's members that the library links (amf/message_buffer_cursor.cpp).
  bool EntryCount(std::int32_t pos, std::int32_t* out) const;
  std::int32_t SkipValue(std::int32_t pos) const;
};

// The payload's length as the cursor and the decoder read it: every bound
// relies on length staying within the payload capacity, so a buffer whose
// length breaks that reads as empty.
inline std::int32_t PayloadSize(const MessageBuffer& buffer) {
  if (buffer.length < 0 || buffer.length > kPayloadCapacity) return 0;
  return buffer.length;
}

}  // namespace orvane

#endif
