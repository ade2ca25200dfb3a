// Under AddressSanitizer, the storage of a MessageBuffer past the bytes that a
// walk may read is marked unreadable, so that a stray read fails the test.
// Without the sanitizer these do nothing.
#ifndef ORVANE_TESTS_SUPPORT_POISONED_STORAGE_H
#define ORVANE_TESTS_SUPPORT_POISONED_STORAGE_H

#include <cstddef>
#include <cstdint>

#include "channel/message_buffer.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_TEST_ASAN 1
#endif
#endif
#ifdef ORVANE_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace orvane::test {

inline void UnpoisonStorage(MessageBuffer& buffer) {
#ifdef ORVANE_TEST_ASAN
  ASAN_UNPOISON_MEMORY_REGION(buffer.bytes, sizeof buffer.bytes);
#else
  (void)buffer;
#endif
}

// Everything from offset on; an offset outside the storage poisons nothing.
inline void PoisonStorageFrom(MessageBuffer& buffer, std::int64_t offset) {
  UnpoisonStorage(buffer);
#ifdef ORVANE_TEST_ASAN
  if (offset < 0 || offset > kBufferStorage) offset = kBufferStorage;
  ASAN_POISON_MEMORY_REGION(buffer.bytes + offset,
                            static_cast<std::size_t>(kBufferStorage - offset));
#else
  (void)offset;
#endif
}

}  // namespace orvane::test

#endif
