// The AMF0 cursor over hand-made payloads with known offsets: each walk's
// table of cases, each payload stored behind every stale tail; and the tests'
// writer that the payloads are built from.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "amf/amf0.h"
#include "channel/message_buffer.h"
#include "tests/support/cursor_payload.h"
#include "tests/support/stale_storage.h"
#include "tests/support/walker_of.h"
#include "wire_kit/amf0_writer.h"

namespace orvane {
namespace {

using amf0_writer::Bytes;
using amf0_writer::Writer;
using test::KeyBuffer;
using test::Payload;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// Byte groups of the fixtures: a 32-bit count of 1, and the numbers 1.0 and 2.0
// (marker and eight bytes).
#define COUNT_1 0x00, 0x00, 0x00, 0x01
#define NUMBER_1 0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0
#define NUMBER_2 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0

// Runs check(c, payload) on every case of a table, its payload stored behind
// each of the stale tails in turn (payload.Slack() tells which).
template <typename Case, std::size_t N, typename Check>
void EachCaseBehindEachTail(const Case (&cases)[N], Check check) {
  for (const test::StaleTail& tail : test::kStaleTails) {
    SCOPED_TRACE(tail);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Payload payload(*c.payload, tail);
      check(c, payload);
    }
  }
}

// ---- Hand-made payloads; the comments give each part's offset. ----

// clang-format off
const Bytes kEmptyObject(std::begin(amf0::kEmptyObject), std::end(amf0::kEmptyObject));

// {"a": 1.0, "b": true}
const Bytes kNumberBool = {
    0x03,              // 0
    0x00, 0x01, 'a',   // 1
    NUMBER_1,          // 4
    0x00, 0x01, 'b',   // 13
    0x01, 0x01,        // 16
    0x00, 0x00, 0x09,  // 18, 21 bytes
};

// {"a": 1.0, "b": 2.0}
const Bytes kTwoNumbers = {
    0x03,              // 0
    0x00, 0x01, 'a',   // 1
    NUMBER_1,          // 4
    0x00, 0x01, 'b',   // 13
    NUMBER_2,          // 16
    0x00, 0x00, 0x09,  // 25, 28 bytes
};

// {"o": {"a": 1.0}, "b": 2.0}: the inner end mark lies at a readable position.
const Bytes kNested = {
    0x03,              // 0
    0x00, 0x01, 'o',   // 1
    0x03,              // 4
    0x00, 0x01, 'a',   // 5
    NUMBER_1,          // 8
    0x00, 0x00, 0x09,  // 17
    0x00, 0x01, 'b',   // 20
    NUMBER_2,          // 23
    0x00, 0x00, 0x09,  // 32, 35 bytes
};

// {"e": {}, "b": 2.0}: an empty object at a readable position.
const Bytes kEmptyInside = {
    0x03,                    // 0
    0x00, 0x01, 'e',         // 1
    0x03, 0x00, 0x00, 0x09,  // 4
    0x00, 0x01, 'b',         // 8
    NUMBER_2,                // 11
    0x00, 0x00, 0x09,        // 20, 23 bytes
};

// {"a": true} in exactly nine bytes, and the same cut one byte short.
const Bytes kNineBytes = {0x03, 0x00, 0x01, 'a', 0x01, 0x01, 0x00, 0x00, 0x09};
const Bytes kEightBytes = {0x03, 0x00, 0x01, 'a', 0x01, 0x01, 0x00, 0x00};

// A key of three raw bytes, one of them NUL: handed out unchanged.
const Bytes kRawKey = {0x03, 0x00, 0x03, 0x00, 0xFF, 'A', 0x01, 0x01, 0x00, 0x00, 0x09};

// 03, empty key, key "a", a number, the end mark: an empty key not followed by 9.
const Bytes kEmptyKeyFirst = {
    0x03,              // 0
    0x00, 0x00,        // 1
    0x00, 0x01, 'a',   // 3
    NUMBER_1,          // 6
    0x00, 0x00, 0x09,  // 15, 18 bytes
};

// {"a": null, "b": 2.0}
const Bytes kNullValue = {
    0x03,              // 0
    0x00, 0x01, 'a',   // 1
    0x05,              // 4
    0x00, 0x01, 'b',   // 5
    NUMBER_2,          // 8
    0x00, 0x00, 0x09,  // 17, 20 bytes
};

// {"a": <FF>} and {"a": <9>}, padded to readable length.
const Bytes kUnknownValue = {0x03, 0x00, 0x01, 'a', 0xFF, 0x00, 0x00, 0x09, 0x00, 0x00};
const Bytes kEndMarkerValue = {0x03, 0x00, 0x01, 'a', 0x09, 0x00, 0x00, 0x09, 0x00, 0x00};

// An ECMA array that declares 7 entries and holds "a" and "b".
const Bytes kEcma = {
    0x08, 0x00, 0x00, 0x00, 0x07,  // 0
    0x00, 0x01, 'a',               // 5
    NUMBER_1,                      // 8
    0x00, 0x01, 'b',               // 17
    NUMBER_2,                      // 20
    0x00, 0x00, 0x09,              // 29, 32 bytes
};
const Bytes kEcmaNegative = {0x08, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x01, 'a',
                             0x01, 0x01, 0x00, 0x00, 0x09};
// clang-format on

// {"s": <strict array with the count given>, "z": 2.0}, the array at 4.
Bytes ArrayInObject(std::initializer_list<unsigned char> count, const Bytes& elements) {
  return Writer()
      .ObjectBegin()
      .Key("s")
      .Raw({amf0::kStrictArray})
      .Raw(count)
      .Raw(elements)
      .Key("z")
      .Number(2.0)
      .ObjectEnd()
      .Data();
}
const Bytes kStrict0 = ArrayInObject({0x00, 0x00, 0x00, 0x00}, {});     // "z" at 9, 24 bytes
const Bytes kStrictFFFF = ArrayInObject({0xFF, 0xFF, 0xFF, 0xFF}, {});  // same offsets
const Bytes kStrict1 = ArrayInObject({COUNT_1}, {NUMBER_1});  // element 9, "z" 18, 33 bytes

// [1.0, 1.0, 1.0]: elements at 5, 14, 23; 32 bytes.
const Bytes kStrict3 = {0x0A, 0x00, 0x00, 0x00, 0x03, NUMBER_1, NUMBER_1, NUMBER_1};

// A strict array of two holding one number: the second would begin at length 14.
const Bytes kStrictSecondAtEnd = {0x0A, 0x00, 0x00, 0x00, 0x02, NUMBER_1};
// An ECMA array of nine bytes whose first key ends the payload: its value would begin at length.
const Bytes kEcmaValueAtEnd = {0x08, COUNT_1, 0x00, 0x02, 'a', 'b'};

// Twelve numbers: element i at 5 + 9 i; 113 bytes.
Bytes TwelveNumbers() {
  Writer out;
  out.StrictArrayBegin(12);
  for (int i = 0; i < 12; ++i) out.Number(i);
  return out.Data();
}
const Bytes kStrict12 = TwelveNumbers();

// [null, ...] and [a string running 255 bytes past the payload, ...], padded.
const Bytes kStrictNull = {0x0A, 0x00, 0x00, 0x00, 0x02, 0x05, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kStrictLongString = {0x0A, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0xFF, 0, 0, 0, 0, 0, 0};
// [[1.0 cut after its marker]]: the inner array ends at 19, past the 11 bytes.
const Bytes kStrictPastEnd = {0x0A, COUNT_1, 0x0A, COUNT_1, 0x00};
// {"a": <string running past the payload>}
const Bytes kObjectPastEnd = {0x03, 0x00, 0x01, 'a', 0x02, 0x00, 0xFF};

Bytes Key(std::size_t keyBytes) { return Writer().Key(std::string(keyBytes, 'k')).Data(); }
// {"kkk...": 2.0}: 254 and 255 key bytes; the value at 257 or 258.
const Bytes kKey254 = Writer().ObjectBegin().Raw(Key(254)).Number(2.0).ObjectEnd().Data();
const Bytes kKey255 = Writer().ObjectBegin().Raw(Key(255)).Number(2.0).ObjectEnd().Data();

// A strict array with the count given and n booleans: each element takes the
// least an element can, so no count above 32766 can be walked in 65536 bytes.
Bytes Booleans(std::uint32_t count, std::int32_t n) {
  Writer out;
  out.StrictArrayBegin(count);
  for (std::int32_t i = 0; i < n; ++i) out.Boolean(true);
  return out.Data();
}
const Bytes kBooleans32765 = Booleans(32765, 32765);  // 65535 bytes
// 65536 bytes, the last element a boolean marker alone: it ends at 65537.
const Bytes kBooleans32766 = Writer().Raw(Booleans(32766, 32765)).Raw({0x01}).Data();
const Bytes kBooleans32767 = Writer().Raw(Booleans(32767, 32765)).Raw({0x01}).Data();
const Bytes kBooleans65536 = Booleans(0x10000, 4);
const Bytes kBooleansMax = Booleans(0x7FFFFFFF, 4);
const Bytes kBooleansNegative = Booleans(0x80000000, 4);

// ---- SkipValue ----

struct SkipCase {
  const char* name;
  const Bytes* payload;
  std::int32_t pos;
  std::int32_t end;
};

const Bytes kNumber = {NUMBER_1};
const Bytes kBoolean = {0x01, 0x00};
const Bytes kString3 = {0x02, 0x00, 0x03, 'x', 'y', 'z'};
const Bytes kStringMarkerOnly = {0x02};
const Bytes kStrictMarkerOnly = {0x0A};
const Bytes kObjectNoEnd = {0x03, 0x00, 0x00};
const Bytes kObjectCut = {0x03, 0x00, 0x01, 'a', 0x01, 0x01};
const Bytes kMarker4 = {0x04}, kMarker5 = {0x05}, kMarker6 = {0x06}, kMarker7 = {0x07},
            kMarker9 = {0x09}, kMarker11 = {0x0B}, kMarker255 = {0xFF};

const SkipCase kSkipCases[] = {
    {"empty object", &kEmptyObject, 0, 4},
    {"number", &kNumber, 0, 9},
    {"boolean", &kBoolean, 0, 2},
    {"string", &kString3, 0, 6},
    // The length bytes are read past the payload (zeros there in this table).
    {"string marker alone", &kStringMarkerOnly, 0, 3},
    {"strict marker alone", &kStrictMarkerOnly, 0, 5},
    {"marker 4", &kMarker4, 0, -1},
    {"marker 5", &kMarker5, 0, -1},
    {"marker 6", &kMarker6, 0, -1},
    {"marker 7", &kMarker7, 0, -1},
    {"marker 9", &kMarker9, 0, -1},
    {"marker 11", &kMarker11, 0, -1},
    {"marker 255", &kMarker255, 0, -1},
    {"21-byte object", &kNumberBool, 0, 21},
    {"28-byte object", &kTwoNumbers, 0, 28},
    {"28-byte object, value b", &kTwoNumbers, 16, 25},
    {"nested object", &kNested, 0, 35},
    {"nested object, inner", &kNested, 4, 20},
    {"empty object inside", &kEmptyInside, 4, 8},
    {"empty key first", &kEmptyKeyFirst, 0, 18},
    {"null value", &kNullValue, 0, -1},
    {"unknown value", &kUnknownValue, 0, -1},
    {"end marker as value", &kEndMarkerValue, 0, -1},
    {"ECMA ignores its count", &kEcma, 0, 32},
    {"ECMA negative count", &kEcmaNegative, 0, 13},
    {"object without end mark", &kObjectNoEnd, 0, -1},
    {"object cut after a value", &kObjectCut, 0, -1},
    {"key of 254", &kKey254, 0, 269},
    {"key of 255", &kKey255, 0, 270},
    {"strict count 0", &kStrict0, 4, 9},
    {"strict count FFFFFFFF", &kStrictFFFF, 4, 9},
    {"strict count 1", &kStrict1, 4, 18},
    {"object around strict count 0", &kStrict0, 0, 24},
    {"strict of 3", &kStrict3, 0, 32},
    {"strict with null", &kStrictNull, 0, -1},
    {"strict, second element would begin at length", &kStrictSecondAtEnd, 0, -1},
    {"strict with long string", &kStrictLongString, 0, -1},
    {"strict, last element past the end", &kStrictPastEnd, 0, 19},
    {"strict, inner", &kStrictPastEnd, 5, 19},
    {"object, value past the end", &kObjectPastEnd, 0, -1},
    {"string past the end", &kObjectPastEnd, 4, 262},
    {"32765 booleans", &kBooleans32765, 0, 65535},
    {"32766 elements, last past the end", &kBooleans32766, 0, 65537},
    {"count 32767 in 65536 bytes", &kBooleans32767, 0, -1},
    {"count 65536", &kBooleans65536, 0, -1},
    {"count INT32_MAX", &kBooleansMax, 0, -1},
    {"count INT32_MIN", &kBooleansNegative, 0, 5},
    // Callers never pass these; they must fail without reading.
    {"pos at length", &kTwoNumbers, 28, -1},
    {"pos -1", &kTwoNumbers, -1, -1},
    {"pos INT32_MIN", &kTwoNumbers, kMin, -1},
    {"pos INT32_MAX", &kTwoNumbers, kMax, -1},
};

TEST(AmfCursorSkipValue, Table) {
  // An end past length stands for a value that runs off the payload, and each
  // caller refuses it; how far past is read from the storage behind the
  // payload. Such an end is exact behind zeros; behind stale bytes it is still
  // unusable (past length, or -1). Every other result holds behind any bytes.
  EachCaseBehindEachTail(kSkipCases, [](const SkipCase& c, Payload& payload) {
    const MessageBuffer& buffer = payload.Skipping();
    const std::int32_t end = WalkerOf(buffer).SkipValue(c.pos);
    if (c.end <= buffer.length || test::IsZeroTail(payload.Slack())) {
      EXPECT_EQ(end, c.end);
    } else {
      EXPECT_TRUE(end == -1 || end > buffer.length) << end;
    }
  });
}

// ---- FirstEntry and NextEntry ----

struct FirstCase {
  const char* name;
  const Bytes* payload;
  std::int32_t pos;
  std::int32_t value;
  std::string key;
};

const FirstCase kFirstCases[] = {
    {"empty object, too short", &kEmptyObject, 0, -1, ""},
    {"empty object at a readable position", &kEmptyInside, 4, -1, ""},
    {"21-byte object", &kNumberBool, 0, 4, "a"},
    {"nested object", &kNested, 0, 4, "o"},
    {"nested object, inner", &kNested, 4, 8, "a"},
    {"nine bytes", &kNineBytes, 0, 4, "a"},
    {"eight bytes", &kEightBytes, 0, -1, ""},
    {"raw key bytes", &kRawKey, 0, 6, std::string{'\0', '\xFF', 'A'}},
    {"key of 254", &kKey254, 0, 257, std::string(254, 'k')},
    {"key of 255", &kKey255, 0, -1, ""},
    {"empty key first", &kEmptyKeyFirst, 0, -1, ""},
    {"null value", &kNullValue, 0, 4, "a"},
    {"unknown value", &kUnknownValue, 0, 4, "a"},
    {"end marker as value", &kEndMarkerValue, 0, -1, ""},
    {"ECMA", &kEcma, 0, 8, "a"},
    {"ECMA, first value would begin at length", &kEcmaValueAtEnd, 0, -1, ""},
    {"strict count 0", &kStrict0, 4, -1, ""},
    {"strict count FFFFFFFF", &kStrictFFFF, 4, -1, ""},
    {"strict count 1", &kStrict1, 4, 9, "0"},
    {"strict of 3", &kStrict3, 0, 5, "0"},
    {"a number", &kStrict3, 5, -1, ""},
    {"a boolean", &kNumberBool, 16, -1, ""},
    {"pos -1", &kStrict3, -1, -1, ""},
    {"pos + 9 = length + 1", &kStrict12, 113 - 8, -1, ""},
    {"pos INT32_MIN", &kStrict3, kMin, -1, ""},
    {"pos INT32_MAX - 8", &kStrict3, kMax - 8, -1, ""},
    {"pos INT32_MAX", &kStrict3, kMax, -1, ""},
};

TEST(AmfCursorFirstEntry, Table) {
  EachCaseBehindEachTail(kFirstCases, [](const FirstCase& c, Payload& payload) {
    const MessageBuffer& buffer = payload.Exact();
    KeyBuffer key;
    EXPECT_EQ(WalkerOf(buffer).FirstEntry(c.pos, key.bytes), c.value);
    EXPECT_TRUE(key.Holds(c.key)) << key.Text();
    EXPECT_EQ(WalkerOf(buffer).FirstEntry(c.pos, nullptr), c.value);
  });
}

struct NextCase {
  const char* name;
  const Bytes* payload;
  std::int32_t container;
  std::int32_t valuePos;
  std::int32_t value;
  std::string key;
};

const NextCase kNextCases[] = {
    {"21-byte object: b's head not readable", &kNumberBool, 0, 4, -1, ""},
    {"28-byte object", &kTwoNumbers, 0, 4, 16, "b"},
    {"28-byte object, last entry", &kTwoNumbers, 0, 16, -1, ""},
    {"nested object", &kNested, 0, 4, 23, "b"},
    {"nested object, inner end mark", &kNested, 4, 8, -1, ""},
    {"valuePos outside the container", &kNested, 4, 4, 23, "b"},
    {"empty object inside", &kEmptyInside, 0, 4, 11, "b"},
    {"null value", &kNullValue, 0, 4, -1, ""},
    {"ECMA", &kEcma, 0, 8, 20, "b"},
    {"ECMA, last entry", &kEcma, 0, 20, -1, ""},
    {"container is a number", &kStrict3, 5, 14, -1, ""},
    {"strict of 3, first", &kStrict3, 0, 5, 14, "1"},
    {"strict of 3, second", &kStrict3, 0, 14, 23, "2"},
    {"strict of 3, last", &kStrict3, 0, 23, -1, ""},
    {"strict of 3, inside an element", &kStrict3, 0, 6, -1, ""},
    {"strict of 12, tenth", &kStrict12, 0, 86, 95, "10"},
    {"strict of 12, eleventh", &kStrict12, 0, 95, 104, "11"},
    // The element at valuePos cannot be skipped: its index stays.
    {"strict, null at valuePos", &kStrictNull, 0, 5, -1, "1"},
    {"strict, string past the end", &kStrictLongString, 0, 5, 263, "1"},
    {"strict count 0", &kStrict0, 4, 9, -1, ""},
    {"strict count FFFFFFFF", &kStrictFFFF, 4, 9, -1, ""},
    {"container -1", &kStrict3, -1, 5, -1, ""},
    {"container INT32_MIN", &kStrict3, kMin, 5, -1, ""},
    {"container INT32_MAX", &kStrict3, kMax, 5, -1, ""},
    {"valuePos -1", &kStrict3, 0, -1, -1, ""},
    {"valuePos + 9 = length + 1", &kStrict3, 0, 24, -1, ""},
    {"valuePos INT32_MAX - 8", &kStrict3, 0, kMax - 8, -1, ""},
    {"valuePos INT32_MAX", &kTwoNumbers, 0, kMax, -1, ""},
};

TEST(AmfCursorNextEntry, Table) {
  EachCaseBehindEachTail(kNextCases, [](const NextCase& c, Payload& payload) {
    const MessageBuffer& buffer = payload.Skipping();
    KeyBuffer key;
    EXPECT_EQ(WalkerOf(buffer).NextEntry(c.container, c.valuePos, key.bytes), c.value);
    EXPECT_TRUE(key.Holds(c.key)) << key.Text();
    EXPECT_EQ(WalkerOf(buffer).NextEntry(c.container, c.valuePos, nullptr), c.value);
  });
}

TEST(AmfCursorNextEntry, StrictArrayOfOneHasNoNextEntry) {
  Payload payload(kStrict1);
  const MessageBuffer& buffer = payload.Skipping();
  for (std::int32_t valuePos = -1; valuePos <= buffer.length; ++valuePos) {
    KeyBuffer key;
    EXPECT_EQ(WalkerOf(buffer).NextEntry(4, valuePos, key.bytes), -1) << valuePos;
    EXPECT_TRUE(key.Holds("")) << valuePos;
  }
}

// ---- EntryCount ----

struct CountCase {
  const char* name;
  const Bytes* payload;
  std::int32_t pos;
  bool ok;
  std::int32_t count;
};

const CountCase kCountCases[] = {
    {"empty object, too short", &kEmptyObject, 0, false, 0},
    {"empty object inside", &kEmptyInside, 4, true, 0},
    {"object around an empty one", &kEmptyInside, 0, true, 2},
    {"21-byte object", &kNumberBool, 0, true, 2},
    {"nested object", &kNested, 0, true, 2},
    {"nested object, inner", &kNested, 4, true, 1},
    {"nine bytes", &kNineBytes, 0, true, 1},
    {"eight bytes", &kEightBytes, 0, false, 0},
    {"key of 255", &kKey255, 0, true, 1},
    {"empty key first", &kEmptyKeyFirst, 0, true, 1},
    {"null value", &kNullValue, 0, false, 0},
    {"unknown value", &kUnknownValue, 0, false, 0},
    {"object, value past the end", &kObjectPastEnd, 0, false, 0},
    {"ECMA count taken as stored", &kEcma, 0, true, 7},
    {"ECMA negative count", &kEcmaNegative, 0, true, -2},
    {"strict count 0", &kStrict0, 4, true, 0},
    {"strict count FFFFFFFF", &kStrictFFFF, 4, true, -1},
    {"strict count 1", &kStrict1, 4, true, 1},
    {"strict of 3", &kStrict3, 0, true, 3},
    {"strict with null", &kStrictNull, 0, true, 2},
    {"count INT32_MIN", &kBooleansNegative, 0, true, kMin},
    {"a number", &kStrict3, 5, false, 0},
    {"pos -1", &kStrict3, -1, false, 0},
    {"pos + 9 = length + 1", &kStrict3, 24, false, 0},
    {"pos INT32_MIN", &kStrict3, kMin, false, 0},
    {"pos INT32_MAX - 8", &kStrict3, kMax - 8, false, 0},
    {"pos INT32_MAX", &kStrict3, kMax, false, 0},
};

TEST(AmfCursorEntryCount, Table) {
  EachCaseBehindEachTail(kCountCases, [](const CountCase& c, Payload& payload) {
    const MessageBuffer& buffer = payload.Skipping();
    std::int32_t count = 12345;
    EXPECT_EQ(WalkerOf(buffer).EntryCount(c.pos, &count), c.ok);
    EXPECT_EQ(count, c.count);
    EXPECT_FALSE(WalkerOf(buffer).EntryCount(c.pos, nullptr));
  });
}

// ---- ReadNumber, TypeAt, RootOffset, ReadBigEndian32 ----

std::uint64_t Bits(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// [number with the bits 0123456789ABCDEF] ending exactly at length 14.
const Bytes kDistinctBytes = {0x0A, COUNT_1, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const Bytes kMinusTwoAndAHalf = {0x00, 0xC0, 0x04, 0, 0, 0, 0, 0, 0};
const Bytes kMinusZero = {0x00, 0x80, 0, 0, 0, 0, 0, 0, 0};
// The number 2.0 cut one byte short; the storage behind it is zero.
const Bytes kNumberCut = {0x00, 0x40, 0x00, 0, 0, 0, 0, 0};

struct NumberCase {
  const char* name;
  const Bytes* payload;
  std::int32_t pos;
  bool ok;
  std::uint64_t bits;
};

const NumberCase kNumberCases[] = {
    {"pos + 9 = length", &kDistinctBytes, 5, true, 0x0123456789ABCDEFu},
    {"pos + 9 = length + 1", &kDistinctBytes, 6, false, 0},
    {"cut one byte short", &kNumberCut, 0, false, 0},
    {"-2.5", &kMinusTwoAndAHalf, 0, true, Bits(-2.5)},
    {"-0.0", &kMinusZero, 0, true, Bits(-0.0)},
    {"marker other than 0", &kDistinctBytes, 0, false, 0},
    {"boolean", &kNumberBool, 16, false, 0},
    {"pos -1", &kStrict3, -1, false, 0},
    {"pos INT32_MIN", &kStrict3, kMin, false, 0},
    {"pos INT32_MAX - 8", &kStrict3, kMax - 8, false, 0},
    {"pos INT32_MAX", &kStrict3, kMax, false, 0},
};

TEST(AmfCursorReadNumber, Table) {
  EachCaseBehindEachTail(kNumberCases, [](const NumberCase& c, Payload& payload) {
    const MessageBuffer& buffer = payload.Exact();
    double number = 1234.5;
    EXPECT_EQ(WalkerOf(buffer).ReadNumber(c.pos, &number), c.ok);
    // A failure leaves +0.0, whose bits are all zero.
    EXPECT_EQ(Bits(number), c.bits);
    EXPECT_FALSE(WalkerOf(buffer).ReadNumber(c.pos, nullptr));
  });
}

const Bytes kMarkers = {0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0A, 0xFF, 0x0B, 0x0C};

struct TypeCase {
  const char* name;
  const Bytes* payload;
  std::int32_t pos;
  std::int32_t type;
};

const TypeCase kTypeCases[] = {
    {"empty object", &kEmptyObject, 0, 3},
    {"pos + 3 = length", &kEmptyObject, 1, 0},
    {"pos + 3 = length + 1", &kEmptyObject, 2, -1},
    {"first byte", &kMarkers, 0, 0},
    {"marker FF at pos + 3 = length", &kMarkers, 7, 255},
    {"pos + 3 = length + 1, behind FF", &kMarkers, 8, -1},
    {"three bytes", &kString3, 3, 'x'},
    {"pos -1", &kMarkers, -1, -1},
    {"pos INT32_MIN", &kMarkers, kMin, -1},
    {"pos INT32_MAX - 2", &kMarkers, kMax - 2, -1},
    {"pos INT32_MAX", &kMarkers, kMax, -1},
    {"past a string that runs past the end", &kStrictLongString, 263, -1},
};

TEST(AmfCursorTypeAt, Table) {
  EachCaseBehindEachTail(kTypeCases, [](const TypeCase& c, Payload& payload) {
    EXPECT_EQ(WalkerOf(payload.Exact()).TypeAt(c.pos), c.type);
  });
}

TEST(AmfCursorTypeAt, NeedsNoMinimumLength) {
  Payload payload({0xFF, 0x00, 0x00});
  EXPECT_EQ(WalkerOf(payload.Exact()).TypeAt(0), 255);
  EXPECT_EQ(WalkerOf(payload.Exact()).TypeAt(1), -1);
}

TEST(AmfCursorRootOffset, NeedsFiveBytes) {
  const struct {
    Bytes payload;
    std::int32_t root;
  } cases[] = {{{}, -1}, {{0x03}, -1}, {kEmptyObject, -1}, {{0x03, 0x00, 0x00, 0x09, 0x00}, 0}};
  for (const auto& c : cases) {
    Payload payload(c.payload);
    EXPECT_EQ(WalkerOf(payload.Exact()).RootOffset(), c.root) << c.payload.size();
  }
}

TEST(AmfCursorRootOffset, NewBufferHoldsTheEmptyObject) {
  auto buffer = std::make_unique<MessageBuffer>();
  EXPECT_EQ(WalkerOf(*buffer).RootOffset(), -1);
  EXPECT_EQ(WalkerOf(*buffer).TypeAt(0), amf0::kObject);
  EXPECT_EQ(WalkerOf(*buffer).SkipValue(0), 4);
}

TEST(AmfCursorReadBigEndian32, Signed) {
  const struct {
    unsigned char bytes[4];
    std::int32_t value;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x07}, 7},        {{0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {{0x7F, 0xFF, 0xFF, 0xFF}, kMax},     {{0x80, 0x00, 0x00, 0x00}, kMin},
      {{0xFF, 0xFF, 0xFF, 0xFF}, -1},       {{0xFF, 0xFF, 0xFF, 0xFE}, -2},
      {{0x80, 0x00, 0x00, 0x01}, kMin + 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadBigEndian32(c.bytes), c.value) << c.value;
}

// Store refuses such lengths; a buffer that holds one anyway is read as empty.
TEST(AmfCursor, LengthOutsideThePayloadRangeReadsAsEmpty) {
  for (std::int32_t length : {-1, kMin, kPayloadCapacity + 1, kBufferStorage, kMax}) {
    SCOPED_TRACE(length);
    Payload payload(kTwoNumbers);
    payload.SetLength(length);
    const MessageBuffer& buffer = payload.Exact();
    KeyBuffer key;
    double number = 1.0;
    std::int32_t count = 1;
    EXPECT_EQ(WalkerOf(buffer).RootOffset(), -1);
    EXPECT_EQ(WalkerOf(buffer).TypeAt(0), -1);
    EXPECT_FALSE(WalkerOf(buffer).ReadNumber(4, &number));
    EXPECT_EQ(WalkerOf(buffer).FirstEntry(0, key.bytes), -1);
    EXPECT_EQ(WalkerOf(buffer).NextEntry(0, 4, key.bytes), -1);
    EXPECT_FALSE(WalkerOf(buffer).EntryCount(0, &count));
    EXPECT_EQ(WalkerOf(buffer).SkipValue(0), -1);
  }
}

// The tests' writer, whose encodings every fixture here is built from: each
// kind as the cursor reads it, and skipped whole.
TEST(Amf0Writer, EncodesEachKindAsTheCursorReadsIt) {
  namespace w = amf0_writer;
  const struct {
    const char* name;
    w::Value value;
    Bytes bytes;
    std::int32_t skipped;
  } kEncodings[] = {
      {"number", w::Number(1.0), {0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, 9},
      {"boolean", w::Boolean(true), {0x01, 0x01}, 2},
      {"string", w::String("hi"), {0x02, 0x00, 0x02, 'h', 'i'}, 5},
      {"object",
       w::Object({{"a", w::Boolean(false)}}),
       {0x03, 0x00, 0x01, 'a', 0x01, 0x00, 0x00, 0x00, 0x09},
       9},
      {"ECMA array",
       w::EcmaArray({{"k", w::Boolean(true)}}),
       {0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'k', 0x01, 0x01, 0x00, 0x00, 0x09},
       13},
      {"strict array",
       w::StrictArray({w::Boolean(true), w::String("")}),
       {0x0A, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00},
       10},
      {"raw", w::Raw({0x05, 0xFF}), {0x05, 0xFF}, -1},
  };
  for (const auto& c : kEncodings) {
    SCOPED_TRACE(c.name);
    const Bytes encoded = w::Encode(c.value);
    EXPECT_EQ(encoded, c.bytes);
    Payload payload(encoded);
    EXPECT_EQ(payload.Skipping().length, static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(WalkerOf(payload.Skipping()).SkipValue(0), c.skipped);
  }
}

}  // namespace
}  // namespace orvane
