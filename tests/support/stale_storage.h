// Payloads stored as the library stores them. The bridge copies every message
// into the same inbound buffer, so the kCursorReadSlack + 1 bytes behind a
// payload, which the cursor may read, hold the tail of an earlier, longer
// message, never zeros set aside for the cursor. StaleBuffer stores each test
// payload over such an earlier message; under AddressSanitizer the storage past
// those bytes (or past length itself, for walks that may read nothing there)
// is poisoned.
#ifndef ORVANE_TESTS_SUPPORT_STALE_STORAGE_H
#define ORVANE_TESTS_SUPPORT_STALE_STORAGE_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>

#include "channel/message_buffer.h"
#include "tests/support/poisoned_storage.h"
#include "tests/support/stale_tail.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::test {

// What an earlier message may leave right behind a payload: zeros; an end mark
// and a strict array marker (a positive count); all ones (a negative count,
// the longest string); a count of one.
inline constexpr StaleTail kStaleTails[] = {{{0x00, 0x00, 0x00, 0x00}},
                                            {{0x00, 0x00, 0x09, 0x0A}},
                                            {{0xFF, 0xFF, 0xFF, 0xFF}},
                                            {{0x00, 0x00, 0x00, 0x01}}};
inline constexpr std::size_t kStaleTailCount = sizeof kStaleTails / sizeof kStaleTails[0];

inline bool IsZeroTail(const StaleTail& tail) {
  return std::memcmp(tail.bytes, kStaleTails[0].bytes, kSlackBytes) == 0;
}

inline std::ostream& operator<<(std::ostream& out, const StaleTail& tail) {
  static const char kDigits[] = "0123456789ABCDEF";
  out << "stale tail";
  for (unsigned char b : tail.bytes) out << ' ' << kDigits[b >> 4] << kDigits[b & 0x0F];
  return out;
}

class StaleBuffer {
 public:
  // The storage starts out as if a long message of end marks and array markers
  // had been stored before.
  StaleBuffer() : buffer_(std::make_unique<MessageBuffer>()) {
    for (std::int32_t i = 0; i < kBufferStorage; ++i) {
      buffer_->bytes[i] = kStaleTails[1].bytes[static_cast<std::size_t>(i) % kSlackBytes];
    }
  }
  ~StaleBuffer() { UnpoisonStorage(*buffer_); }
  StaleBuffer(const StaleBuffer&) = delete;
  StaleBuffer& operator=(const StaleBuffer&) = delete;

  // payload over whatever the storage held: the earlier loads' bytes.
  const MessageBuffer& Load(const amf0_writer::Bytes& payload) {
    Store(payload);
    return Skipping();
  }
  // payload in storage that held earlier (longer or not) just before.
  const MessageBuffer& Load(const amf0_writer::Bytes& payload, const amf0_writer::Bytes& earlier) {
    Store(earlier);
    return Load(payload);
  }
  // payload behind an earlier message that left tail in the read slack.
  // (Behind the largest payload the storage was never a message's: the bytes
  // are written directly.)
  const MessageBuffer& Load(const amf0_writer::Bytes& payload, const StaleTail& tail) {
    Store(payload);
    std::memcpy(buffer_->bytes + buffer_->length, tail.bytes, kSlackBytes);
    return Skipping();
  }

  // The storage past length poisoned: the walk may read no byte behind the payload.
  const MessageBuffer& Exact() {
    PoisonStorageFrom(*buffer_, buffer_->length);
    return *buffer_;
  }
  // The storage past the read slack poisoned.
  const MessageBuffer& Skipping() {
    PoisonStorageFrom(*buffer_, std::int64_t{buffer_->length} + kCursorReadSlack + 1);
    return *buffer_;
  }
  void SetLength(std::int32_t length) { buffer_->length = length; }

  // The bytes in the read slack now, as a model of the storage reads them.
  StaleTail Slack() const {
    StaleTail tail{};
    if (buffer_->length >= 0 && buffer_->length <= kPayloadCapacity) {
      std::memcpy(tail.bytes, buffer_->bytes + buffer_->length, kSlackBytes);
    }
    return tail;
  }

 private:
  void Store(const amf0_writer::Bytes& bytes) {
    UnpoisonStorage(*buffer_);
    EXPECT_TRUE(amf0_writer::Load(bytes, *buffer_)) << bytes.size() << " bytes";
  }

  std::unique_ptr<MessageBuffer> buffer_;
};

}  // namespace orvane::test

#endif
