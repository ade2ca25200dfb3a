// What the cursor tests read through: one payload in storage of its own, and a
// key buffer of exactly the size callers supply.
#ifndef ORVANE_TESTS_SUPPORT_CURSOR_PAYLOAD_H
#define ORVANE_TESTS_SUPPORT_CURSOR_PAYLOAD_H

#include <cstdint>
#include <cstring>
#include <string>

#include "channel/message_buffer.h"
#include "tests/support/stale_storage.h"
#include "wire_kit/amf0_walker.h"
#include "wire_kit/amf0_writer.h"

namespace orvane::test {

// One payload in a MessageBuffer of its own, stored where an earlier message
// left tail behind it (zeros unless told). Under AddressSanitizer the storage
// is poisoned so that a read where the cursor must not read fails the test:
// Exact() allows no byte at or past length, Skipping() the header bytes up to
// length + 3 that SkipValue reads.
class Payload {
 public:
  explicit Payload(const amf0_writer::Bytes& data, const StaleTail& tail = kStaleTails[0]) {
    storage_.Load(data, tail);
  }

  const MessageBuffer& Exact() { return storage_.Exact(); }
  const MessageBuffer& Skipping() { return storage_.Skipping(); }
  void SetLength(std::int32_t length) { storage_.SetLength(length); }
  StaleTail Slack() const { return storage_.Slack(); }

 private:
  StaleBuffer storage_;
};

// Filled so that a missing NUL shows.
struct KeyBuffer {
  char bytes[kKeyBufferBytes];
  KeyBuffer() { std::memset(bytes, 'X', sizeof bytes); }
  // The key's bytes and its NUL; the empty string after a failure.
  bool Holds(const std::string& key) const {
    return key.size() < sizeof bytes && std::memcmp(bytes, key.data(), key.size()) == 0 &&
           bytes[key.size()] == '\0';
  }
  std::string Text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
};

}  // namespace orvane::test

#endif
