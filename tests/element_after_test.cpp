// ElementAfter, the step from one element of a strict array to the next
// without a walk from the first: the same answers, keys included, as NextEntry
// at every element of random strict arrays, and a table of edge cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "channel/message_buffer.h"
#include "tests/support/hex_text.h"
#include "tests/support/random_amf0.h"
#include "tests/support/stale_storage.h"
#include "tests/support/walker_of.h"
#include "wire_kit/amf0_writer.h"

namespace orvane {
namespace {

using amf0_writer::Bytes;
using test::Hex;
using PayloadBuffer = test::StaleBuffer;

constexpr std::int32_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// Fills and compares the whole key buffer, so a write past the key shows too.
struct KeyOut {
  char text[kKeyBufferBytes];
  KeyOut() { std::memset(text, 0x5A, sizeof text); }
  bool operator==(const KeyOut& other) const {
    return std::memcmp(text, other.text, sizeof text) == 0;
  }
};

// Walks the array by NextEntry from its first element and asks ElementAfter at
// every element reached, keys and results both; returns the steps that found
// an element.
int CompareAlongTheWalk(PayloadBuffer& payload, const Bytes& bytes, std::int32_t arrayPos) {
  const MessageBuffer& b = payload.Load(bytes);
  int found = 0;
  std::int32_t element = WalkerOf(b).FirstEntry(arrayPos, nullptr);
  for (std::int32_t index = 0; element != -1; ++index) {
    KeyOut byWalk;
    KeyOut byStep;
    const std::int32_t next = WalkerOf(b).NextEntry(arrayPos, element, byWalk.text);
    const std::int32_t stepped = WalkerOf(b).ElementAfter(arrayPos, index, element, byStep.text);
    if (stepped != next || !(byStep == byWalk) ||
        WalkerOf(b).ElementAfter(arrayPos, index, element, nullptr) != next) {
      ADD_FAILURE() << "element " << index << " at " << element << " of the array at " << arrayPos
                    << ": ElementAfter gave " << stepped << " '" << byStep.text << "', NextEntry "
                    << next << " '" << byWalk.text << "' in " << Hex(bytes);
      return -1;
    }
    if (next != -1) ++found;
    element = next;
  }
  return found;
}

TEST(ElementAfter, MatchesNextEntryAtEveryElementOfRandomArrays) {
  test::RandomAmf0 arrays(20240613u);
  PayloadBuffer payload;
  int found = 0;
  for (int i = 0; i < 20000; ++i) {
    std::int32_t arrayPos = 0;
    const Bytes bytes = arrays.StrictArrayPayload(&arrayPos);
    const int steps = CompareAlongTheWalk(payload, bytes, arrayPos);
    if (steps < 0) return;
    found += steps;
  }
  EXPECT_GT(found, 20000);
}

// 10, count, then the elements; the count as given.
Bytes StrictArray(std::uint32_t count, const Bytes& elements) {
  amf0_writer::Writer out;
  out.StrictArrayBegin(count).Raw(elements);
  return out.Data();
}

Bytes Numbers(int n) {
  amf0_writer::Writer out;
  for (int i = 0; i < n; ++i) out.Number(i);
  return out.Data();
}

TEST(ElementAfter, Table) {
  constexpr std::int32_t kFirst = 5;
  constexpr std::int32_t kSecond = kFirst + 9;
  const struct {
    const char* name;
    Bytes bytes;
    std::int32_t arrayPos;
    std::int32_t index;
    std::int32_t valuePos;
    std::int32_t result;
    const char* key;
  } kCases[] = {
      {"first of three", StrictArray(3, Numbers(3)), 0, 0, kFirst, kSecond, "1"},
      {"second of three", StrictArray(3, Numbers(3)), 0, 1, kSecond, kSecond + 9, "2"},
      {"last of three", StrictArray(3, Numbers(3)), 0, 2, kSecond + 9, -1, ""},
      {"only element", StrictArray(1, Numbers(1)), 0, 0, kFirst, -1, ""},
      {"count past the elements", StrictArray(3, Numbers(2)), 0, 1, kSecond, kSecond + 9, "2"},
      {"negative count", StrictArray(0xFFFFFFFFu, Numbers(2)), 0, 0, kFirst, -1, ""},
      {"largest count", StrictArray(kMaxCount, Numbers(2)), 0, 0, kFirst, kSecond, "1"},
      {"index past the count", StrictArray(2, Numbers(3)), 0, 5, kSecond, -1, ""},
      {"negative index", StrictArray(3, Numbers(3)), 0, -1, kFirst, -1, ""},
      {"element no walk passes", StrictArray(2, {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0, 0, kFirst,
       -1, "1"},
      {"element running past the payload", StrictArray(3, {0x02, 0x00, 0x20, 0, 0, 0, 0, 0, 0, 0}),
       0, 0, kFirst, kFirst + 3 + 0x20, "1"},
      {"value not readable", StrictArray(3, Numbers(2)), 0, 1, kSecond + 1, -1, ""},
      {"negative value", StrictArray(3, Numbers(3)), 0, 0, -1, -1, ""},
      {"container not readable", StrictArray(3, Numbers(3)), 24, 0, kFirst, -1, ""},
      {"object container",
       amf0_writer::Encode(
           amf0_writer::Object({{"a", amf0_writer::Number(1)}, {"b", amf0_writer::Number(2)}})),
       0, 0, 4, -1, ""},
  };
  PayloadBuffer payload;
  for (const test::StaleTail& tail : test::kStaleTails) {
    SCOPED_TRACE(tail);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      const MessageBuffer& b = payload.Load(c.bytes, tail);
      KeyOut key;
      EXPECT_EQ(WalkerOf(b).ElementAfter(c.arrayPos, c.index, c.valuePos, key.text), c.result);
      EXPECT_STREQ(key.text, c.key);
      EXPECT_EQ(WalkerOf(b).ElementAfter(c.arrayPos, c.index, c.valuePos, nullptr), c.result);
    }
  }
}

}  // namespace
}  // namespace orvane
