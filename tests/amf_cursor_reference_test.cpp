// The AMF0 cursor against a plainly recursive reference walk
// (tests/support/reference_cursor.h) on random payloads, at every position in
// and around each.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "amf/amf0.h"
#include "channel/message_buffer.h"
#include "tests/support/cursor_payload.h"
#include "tests/support/hex_text.h"
#include "tests/support/random_amf0.h"
#include "tests/support/reference_cursor.h"
#include "tests/support/stale_storage.h"
#include "tests/support/walker_of.h"
#include "wire_kit/amf0_writer.h"

namespace orvane {
namespace {

using amf0_writer::Bytes;
using test::Hex;
using test::KeyBuffer;
using test::Payload;
using test::ReferenceCursor;

// Compares every operation that walks, at every position in and around the
// payload; returns false after reporting the first difference.
bool MatchesReference(const Bytes& bytes, const test::StaleTail& tail, int* successes) {
  // The failure messages below do not say which tail was in use; the trace adds it.
  SCOPED_TRACE(tail);
  Payload payload(bytes, tail);
  // A walk can read a string's length or an array's count from behind the payload, so the
  // reference gets the same slack bytes. Without them the two could differ on a value that runs
  // past the end.
  const ReferenceCursor reference(bytes, payload.Slack());
  const std::int32_t length = static_cast<std::int32_t>(bytes.size());
  std::string expectedKey;
  KeyBuffer key;

  const MessageBuffer& skipping = payload.Skipping();
  for (std::int32_t pos = 0; pos < length; ++pos) {
    const std::int32_t end = reference.Skip(pos);
    if (WalkerOf(skipping).SkipValue(pos) != end) {
      ADD_FAILURE() << "SkipValue(" << pos << ") of " << Hex(bytes) << "want " << end;
      return false;
    }
    if (end >= 0) ++*successes;
  }
  // Unlike the loop above, this one also tries the positions just outside the payload, -1 and
  // length, which must be refused.
  for (std::int32_t pos = -1; pos <= length; ++pos) {
    std::int32_t expected = 0;
    std::int32_t count = 0;
    const bool ok = reference.Count(pos, &expected);
    // The count is compared on failure too: both start at 0, so a refused position must leave the
    // same count as the reference does.
    if (WalkerOf(skipping).EntryCount(pos, &count) != ok || count != expected) {
      ADD_FAILURE() << "EntryCount(" << pos << ") of " << Hex(bytes) << "want " << expected;
      return false;
    }
  }
  for (std::int32_t container = -1; container <= length; ++container) {
    const std::int32_t type = WalkerOf(skipping).TypeAt(container);
    // Trying every valuePos for every container is quadratic in the length, so positions that hold
    // no container are passed over. Position 0 stays in whatever its type, which keeps the refusal
    // of a non-container covered.
    if (type != amf0::kObject && type != amf0::kEcmaArray && type != amf0::kStrictArray &&
        container != 0) {
      continue;
    }
    for (std::int32_t valuePos = -1; valuePos <= length; ++valuePos) {
      const std::int32_t expected = reference.Next(container, valuePos, &expectedKey);
      const std::int32_t value = WalkerOf(skipping).NextEntry(container, valuePos, key.bytes);
      // The key is checked even when the result is -1, since a strict array can hand out an index
      // although its element cannot be skipped. Passing nullptr for the key must not change the
      // result.
      if (value != expected || !key.Holds(expectedKey) ||
          WalkerOf(skipping).NextEntry(container, valuePos, nullptr) != expected) {
        ADD_FAILURE() << "NextEntry(" << container << ", " << valuePos << ") of " << Hex(bytes)
                      << "gave " << value << " '" << key.Text() << "', want " << expected << " '"
                      << expectedKey << "'";
        return false;
      }
      if (expected >= 0) ++*successes;
    }
  }

  // FirstEntry finds the first value without skipping it, so it runs on the Exact buffer; the
  // walks above may skip values and use the Skipping one.
  const MessageBuffer& exact = payload.Exact();
  for (std::int32_t pos = -1; pos <= length; ++pos) {
    const std::int32_t expected = reference.First(pos, &expectedKey);
    if (WalkerOf(exact).FirstEntry(pos, key.bytes) != expected || !key.Holds(expectedKey) ||
        WalkerOf(exact).FirstEntry(pos, nullptr) != expected) {
      ADD_FAILURE() << "FirstEntry(" << pos << ") of " << Hex(bytes) << "want " << expected;
      return false;
    }
  }
  return true;
}

TEST(AmfCursorReference, RandomPayloads) {
  test::RandomAmf0 payloads(20240611u);
  int successes = 0;
  for (int i = 0; i < 4000; ++i) {
    const test::StaleTail& tail =
        test::kStaleTails[static_cast<std::size_t>(i) % test::kStaleTailCount];
    // The first difference has already been reported, so the remaining payloads are not tried.
    if (!MatchesReference(payloads.CursorPayload(), tail, &successes)) return;
  }
  // The payloads must reach well into the walks, not fail on their first byte.
  EXPECT_GT(successes, 10000);
}

}  // namespace
}  // namespace orvane
