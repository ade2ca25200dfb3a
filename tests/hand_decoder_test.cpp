#include "hand/hand_decoder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "amf/amf0.h"
#include "tests/support/stale_storage.h"
#include "wire_kit/amf0_writer.h"
#include "wire_kit/reference_decoder.h"

namespace orvane {
namespace {

using amf0_writer::Value;

constexpr std::int32_t kMaxId = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinId = std::numeric_limits<std::int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every output byte starts as this; a byte the decoder must not write keeps it.
constexpr unsigned char kSentinel = 0xA5;
// More records than any capacity in the table, so records past it are seen.
constexpr std::int32_t kSlots = 6;

// The message ends with the end marks of "Hand" and of the root.
constexpr std::size_t kOuterEndMarks = 6;
constexpr auto kEndMarkBytes = static_cast<std::size_t>(amf0::kEndMarkBytes);
constexpr auto kNumberBytes = static_cast<std::size_t>(amf0::kNumberBytes);
// What follows the first three bytes of "TrackingVolume" (its marker and two
// bytes of its count): the rest of the count, eight corners of 40 bytes, and the
// outer end marks.
constexpr std::size_t kAfterVolumeType = 2 + 8 * 40 + kOuterEndMarks;

// Expected corners: kVolumeUntouched, kAllCorners, or the corner j at which
// the walk ends early (j to 7 read as 0.0).
constexpr int kVolumeUntouched = -1;
constexpr int kAllCorners = 8;

// A hand as the message carries it, and the id its record must hold.
struct Sample {
  amf0_writer::Hand hand;
  std::int32_t id;
};

// Distinct values in every field of every hand, so a swapped field shows.
amf0_writer::Hand MakeHand(double id, int k) {
  const double base = 10.0 * (k + 1);
  return {id, {base + 1, base + 2, base + 3}, {k + 0.125, k + 0.25, k + 0.375}};
}

amf0_writer::Point Corner(int j) { return {-100.5 - 3 * j, 200.25 + 3 * j, 0.0625 * (j + 1)}; }

amf0_writer::Corners TestCorners() {
  amf0_writer::Corners corners;
  for (int j = 0; j < kAllCorners; ++j) corners[static_cast<std::size_t>(j)] = Corner(j);
  return corners;
}

std::vector<Sample> ThreeHands() {
  return {{MakeHand(11, 0), 11}, {MakeHand(-12, 1), -12}, {MakeHand(13, 2), 13}};
}

std::vector<Sample> TruncatedIds() {
  return {{MakeHand(7, 0), 7}, {MakeHand(9.9, 1), 9}, {MakeHand(-3.9, 2), -3}};
}

std::vector<Sample> OutOfRangeIds() {
  return {{MakeHand(kNaN, 0), 0},
          {MakeHand(kInf, 1), kMaxId},
          {MakeHand(-kInf, 2), kMinId},
          {MakeHand(1e12, 3), kMaxId},
          {MakeHand(-1e12, 4), kMinId}};
}

Value& HandOf(Value& message) { return message.At("Hand"); }
Value& ArrayOf(Value& message, const char* key) { return HandOf(message).At(key); }
Value& CornersOf(Value& message) { return ArrayOf(message, "TrackingVolume"); }

// Keys "x", "z", "y" in the third hand's position.
void ThirdPositionKeysXZY(Value& message) {
  Value& point = ArrayOf(message, "HandPos")[2];
  std::swap(point.entries[1].key, point.entries[2].key);
}

enum class Source { kNoBuffer, kNewBuffer, kMessage };

struct Message {
  Source source;
  std::vector<Sample> samples;
  void (*reshape)(Value&);  // applied to the tree before encoding, if set
  std::size_t cut;          // bytes dropped from the end of the encoding
};

Message NoBuffer() { return {Source::kNoBuffer, {}, nullptr, 0}; }
Message NewBuffer() { return {Source::kNewBuffer, {}, nullptr, 0}; }
Message Hands(std::vector<Sample> samples, void (*reshape)(Value&) = nullptr) {
  return {Source::kMessage, std::move(samples), reshape, 0};
}
Message Three(void (*reshape)(Value&) = nullptr) { return Hands(ThreeHands(), reshape); }
Message ThreeCut(std::size_t cut) { return {Source::kMessage, ThreeHands(), nullptr, cut}; }

amf0_writer::Bytes Encode(const Message& message) {
  std::vector<amf0_writer::Hand> hands;
  for (const Sample& sample : message.samples) hands.push_back(sample.hand);
  Value tree = amf0_writer::HandMessageTree(hands, TestCorners());
  if (message.reshape != nullptr) message.reshape(tree);
  amf0_writer::Bytes bytes = amf0_writer::Encode(tree);
  bytes.resize(bytes.size() - message.cut);
  return bytes;
}

struct Call {
  std::int32_t capacity;
  bool nullHands;
  bool nullVolume;
};

Call Capacity(std::int32_t capacity) { return {capacity, false, false}; }
Call NullHands(std::int32_t capacity) { return {capacity, true, false}; }
Call NullVolume() { return {4, false, true}; }

struct Expect {
  std::int32_t result;
  std::int32_t count;
  int corners;
};

Expect Refused() { return {0, 0, kVolumeUntouched}; }

struct Case {
  const char* name;
  Message message;
  Call call;
  Expect expect;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// clang-format off
const Case kCases[] = {
    // The frame is all or nothing.
    {"NullBuffer", NoBuffer(), Capacity(4), Refused()},
    {"NewBufferHoldsEmptyObject", NewBuffer(), Capacity(4), Refused()},
    {"RootKeyLowerCase", Three([](Value& m) { m.entries[0].key = "hand"; }), Capacity(4),
     Refused()},
    {"RootKeyWithExtraLetter", Three([](Value& m) { m.entries[0].key = "Hands"; }),
     Capacity(4), Refused()},
    {"RootKeyWithTrailingNul",
     Three([](Value& m) { m.entries[0].key = std::string("Hand\0", 5); }), Capacity(4),
     Refused()},
    {"HandAsEcmaArray", Three([](Value& m) { HandOf(m).kind = Value::Kind::kEcmaArray; }),
     Capacity(4), Refused()},
    {"HandNotFirst",
     Three([](Value& m) { m.entries.insert(m.entries.begin(), {"Time", amf0_writer::Number(5)}); }),
     Capacity(4), Refused()},
    {"ArraysOutOfOrder",
     Three([](Value& m) { std::swap(HandOf(m).entries[0], HandOf(m).entries[1]); }),
     Capacity(4), Refused()},
    {"NoTrackingVolume", Three([](Value& m) { HandOf(m).entries.pop_back(); }), Capacity(4),
     Refused()},
    {"NoTrackingVolumeVolumeNull", Three([](Value& m) { HandOf(m).entries.pop_back(); }),
     NullVolume(), Refused()},
    {"CountsThreeThreeTwo",
     Three([](Value& m) { ArrayOf(m, "HandPosNormalized").elements.pop_back(); }),
     Capacity(4), Refused()},
    {"NoHandsKeepsVolume", Hands({}), Capacity(4), Refused()},
    // "HandIDs" is found by stepping over "HandPos", which a null (marker 5) stops.
    {"PositionArrayCannotBeSteppedOver",
     Three([](Value& m) {
       ArrayOf(m, "HandPos")[1].entries.push_back({"w", amf0_writer::Raw({0x05})});
     }),
     Capacity(4), Refused()},

    // Hands up to the first bad one; a bad hand keeps the volume out.
    {"ThirdPositionKeysXZY",
     Three(ThirdPositionKeysXZY),
     Capacity(4), {2, 3, kVolumeUntouched}},
    {"BadHandBeyondCapacity",
     Three(ThirdPositionKeysXZY),
     Capacity(1), {1, 3, kVolumeUntouched}},
    {"IdAsStringAtHandZero",
     Three([](Value& m) { ArrayOf(m, "HandIDs")[0] = amf0_writer::String("11"); }), Capacity(4),
     {0, 3, kVolumeUntouched}},
    {"PositionWithTwoEntries",
     Three([](Value& m) { ArrayOf(m, "HandPos")[1].entries.pop_back(); }), Capacity(4),
     {1, 3, kVolumeUntouched}},
    {"PositionKeyWithTrailingNul",
     Three([](Value& m) { ArrayOf(m, "HandPos")[0].entries[0].key = std::string("x\0", 2); }),
     Capacity(4), {0, 3, kVolumeUntouched}},
    {"NormalizedAsEcmaArray",
     Three([](Value& m) {
       ArrayOf(m, "HandPosNormalized")[1].kind = Value::Kind::kEcmaArray;
     }),
     Capacity(4), {1, 3, kVolumeUntouched}},

    // Capacity and null outputs.
    {"AllDecoded", Three(), Capacity(4), {3, 3, kAllCorners}},
    {"CapacityBelowCount", Three(), Capacity(1), {1, 3, kAllCorners}},
    {"CapacityZeroNullHands", Three(), NullHands(0), {0, 3, kAllCorners}},
    {"CapacityNegativeNullHands", Three(), NullHands(-5), {0, 3, kAllCorners}},
    {"CapacityZeroKeepsHands", Three(), Capacity(0), {0, 3, kAllCorners}},
    {"VolumeNull", Three(), NullVolume(), {3, 3, kVolumeUntouched}},

    // The corner walk.
    {"SevenCorners", Three([](Value& m) { CornersOf(m).elements.pop_back(); }), Capacity(4),
     {3, 3, kVolumeUntouched}},
    {"NineCorners",
     Three([](Value& m) {
       CornersOf(m).elements.push_back(amf0_writer::PointValue({9e9, 9e9, 9e9}));
     }),
     Capacity(4), {3, 3, kAllCorners}},
    {"CornerThreeWithTwoEntries", Three([](Value& m) { CornersOf(m)[3].entries.pop_back(); }),
     Capacity(4), {3, 3, 3}},
    {"CornerZeroWithTwoEntries", Three([](Value& m) { CornersOf(m)[0].entries.pop_back(); }),
     Capacity(4), {3, 3, 0}},
    // x, y and z are fine, but the null after them leaves the corner uncountable.
    {"CornerWithUncountableFourthEntry",
     Three([](Value& m) { CornersOf(m)[5].entries.push_back({"w", amf0_writer::Raw({0x05})}); }),
     Capacity(4), {3, 3, 5}},
    {"CornerFirstKeyCapitalX", Three([](Value& m) { CornersOf(m)[5].entries[0].key = "X"; }),
     Capacity(4), {3, 3, kVolumeUntouched}},
    {"CornerAsEcmaArray",
     Three([](Value& m) { CornersOf(m)[2].kind = Value::Kind::kEcmaArray; }), Capacity(4),
     {3, 3, kVolumeUntouched}},
    {"CornerAsNumber", Three([](Value& m) { CornersOf(m)[4] = amf0_writer::Number(4); }),
     Capacity(4), {3, 3, kVolumeUntouched}},
    {"CutAfterEighthCorner", ThreeCut(kOuterEndMarks), Capacity(4), {3, 3, kAllCorners}},
    // TypeAt wants three bytes of "TrackingVolume", the corner walk nine.
    {"CutThreeBytesIntoTrackingVolumeVolumeNull", ThreeCut(kAfterVolumeType), NullVolume(),
     {3, 3, kVolumeUntouched}},
    {"CutThreeBytesIntoTrackingVolume", ThreeCut(kAfterVolumeType), Capacity(4),
     {3, 3, kVolumeUntouched}},
    {"CutTwoBytesIntoTrackingVolumeVolumeNull", ThreeCut(kAfterVolumeType + 1), NullVolume(),
     Refused()},
    // Cut inside corner 7's "z" entry: its count fails, which ends the walk early.
    {"CutInsideEighthCorner", ThreeCut(kOuterEndMarks + kEndMarkBytes + kNumberBytes),
     Capacity(4), {3, 3, 7}},

    // Shapes that decode in full.
    {"RootAsEcmaArray", Three([](Value& m) { m.kind = Value::Kind::kEcmaArray; }),
     Capacity(4), {3, 3, kAllCorners}},
    {"EntriesAfterHandAndTrackingVolume",
     Three([](Value& m) {
       m.entries.push_back({"Time", amf0_writer::Number(5)});
       HandOf(m).entries.push_back({"Extra", amf0_writer::Boolean(true)});
     }),
     Capacity(4), {3, 3, kAllCorners}},
    {"PositionWithFourthEntry",
     Three([](Value& m) {
       ArrayOf(m, "HandPos")[1].entries.push_back({"w", amf0_writer::Number(4)});
     }),
     Capacity(4), {3, 3, kAllCorners}},
    {"IdsTruncatedTowardZero", Hands(TruncatedIds()), Capacity(4), {3, 3, kAllCorners}},
    {"IdsOutOfRange", Hands(OutOfRangeIds()), Capacity(5), {5, 5, kAllCorners}},
};
// clang-format on

// Output records filled with the sentinel.
struct Outputs {
  HandRecord hands[kSlots];
  VolumeRecord volume;

  Outputs() {
    std::memset(hands, kSentinel, sizeof hands);
    std::memset(&volume, kSentinel, sizeof volume);
  }
};

bool Untouched(const void* bytes, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] != kSentinel) return false;
  }
  return true;
}

void ExpectRecord(const HandRecord& record, const Sample& sample) {
  EXPECT_EQ(record.id, sample.id);
  EXPECT_TRUE(Untouched(record.reserved, sizeof record.reserved));
  EXPECT_EQ(record.posX, sample.hand.pos.x);
  EXPECT_EQ(record.posY, sample.hand.pos.y);
  EXPECT_EQ(record.posZ, sample.hand.pos.z);
  EXPECT_EQ(record.normX, sample.hand.norm.x);
  EXPECT_EQ(record.normY, sample.hand.norm.y);
  EXPECT_EQ(record.normZ, sample.hand.norm.z);
}

void ExpectVolume(const VolumeRecord& volume, int corners) {
  if (corners == kVolumeUntouched) {
    EXPECT_TRUE(Untouched(&volume, sizeof volume));
    return;
  }
  for (int j = 0; j < kAllCorners; ++j) {
    SCOPED_TRACE(testing::Message() << "corner " << j);
    const amf0_writer::Point expected = j < corners ? Corner(j) : amf0_writer::Point{0.0, 0.0, 0.0};
    EXPECT_EQ(volume.corners[j][0], expected.x);
    EXPECT_EQ(volume.corners[j][1], expected.y);
    EXPECT_EQ(volume.corners[j][2], expected.z);
  }
}

class DecodeTable : public testing::TestWithParam<Case> {};

// The one-pass decoder and the rule-by-rule reference it is held to, alike.
const struct {
  const char* name;
  HandDecoder decode;
} kDecoders[] = {{"DecodeHandMessage", DecodeHandMessage},
                 {"ReferenceDecodeHandMessage", ReferenceDecodeHandMessage}};

TEST_P(DecodeTable, WritesExactlyWhatTheOutcomeAllows) {
  const Case& c = GetParam();
  ASSERT_LE(c.call.capacity, kSlots);

  // The message in storage that held it whole before (for the cut ones) and
  // behind each kind of stale bytes; or a new buffer as constructed.
  std::vector<std::unique_ptr<test::StaleBuffer>> storages;
  std::vector<const MessageBuffer*> buffers;
  const auto fresh = std::make_unique<MessageBuffer>();
  if (c.message.source == Source::kMessage) {
    const amf0_writer::Bytes bytes = Encode(c.message);
    Message whole = c.message;
    whole.cut = 0;
    storages.push_back(std::make_unique<test::StaleBuffer>());
    buffers.push_back(&storages.back()->Load(bytes, Encode(whole)));
    for (const test::StaleTail& tail : test::kStaleTails) {
      storages.push_back(std::make_unique<test::StaleBuffer>());
      buffers.push_back(&storages.back()->Load(bytes, tail));
    }
  } else {
    buffers.push_back(c.message.source == Source::kNoBuffer ? nullptr : fresh.get());
  }

  // Every decode, of either decoder in any storage, again and again, writes
  // the same bytes as the first.
  std::unique_ptr<Outputs> first;
  for (std::size_t storage = 0; storage < buffers.size(); ++storage) {
    for (const auto& decoder : kDecoders) {
      SCOPED_TRACE(testing::Message() << decoder.name << ", storage " << storage);
      auto out = std::make_unique<Outputs>();
      std::int32_t count = c.call.capacity;
      const std::int32_t result =
          decoder.decode(c.call.nullVolume ? nullptr : &out->volume, buffers[storage],
                         c.call.nullHands ? nullptr : out->hands, &count);

      EXPECT_EQ(result, c.expect.result);
      EXPECT_EQ(count, c.expect.count);
      for (std::int32_t k = 0; k < kSlots; ++k) {
        SCOPED_TRACE(testing::Message() << "record " << k);
        if (k < c.expect.result) {
          ExpectRecord(out->hands[k], c.message.samples[static_cast<std::size_t>(k)]);
        } else {
          EXPECT_TRUE(Untouched(&out->hands[k], sizeof out->hands[k]));
        }
      }
      if (!c.call.nullVolume) ExpectVolume(out->volume, c.expect.corners);
      if (first == nullptr) {
        first = std::move(out);
      } else {
        EXPECT_EQ(std::memcmp(out.get(), first.get(), sizeof *out), 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, DecodeTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

TEST(HandIdFromNumber, TruncatesTowardZeroAndClampsEveryDouble) {
  const struct {
    double value;
    std::int32_t id;
  } kIds[] = {
      {0.0, 0},
      {-0.0, 0},
      {0.99, 0},
      {-0.99, 0},
      {std::numeric_limits<double>::denorm_min(), 0},
      {1.0, 1},
      {-1.0, -1},
      {1.5, 1},
      {-7.75, -7},
      {1073741824.5, 1073741824},
      {-1073741823.25, -1073741823},
      {2147483647.0, kMaxId},
      {2147483647.99, kMaxId},
      {2147483648.0, kMaxId},
      {-2147483648.0, kMinId},
      {-2147483647.5, -2147483647},
      {-2147483648.99, kMinId},
      {-2147483649.0, kMinId},
      {1e300, kMaxId},
      {-1e300, kMinId},
      {kInf, kMaxId},
      {-kInf, kMinId},
      {kNaN, 0},
      {-kNaN, 0},
  };
  for (const auto& c : kIds) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(HandIdFromNumber(c.value), c.id);
  }
}

// A message padded (by a string entry of the root after "Hand") to this many bytes.
amf0_writer::Bytes PaddedMessage(std::size_t bytes) {
  Value tree = amf0_writer::HandMessageTree({MakeHand(11, 0), MakeHand(-12, 1), MakeHand(13, 2)},
                                            TestCorners());
  const std::size_t unpadded = amf0_writer::Encode(tree).size();
  constexpr std::size_t kPadEntryBytes = 2 + 3 + 3;  // key length, "Pad", string head
  tree.entries.push_back(
      {"Pad", amf0_writer::String(std::string(bytes - unpadded - kPadEntryBytes, 'p'))});
  return amf0_writer::Encode(tree);
}

// The largest payload decodes in full; one byte more is refused by the buffer,
// which then decodes what it held before.
TEST(HandDecoder, DecodesAPayloadOfTheWholeCapacity) {
  const amf0_writer::Bytes largest = PaddedMessage(kPayloadCapacity);
  ASSERT_EQ(largest.size(), static_cast<std::size_t>(kPayloadCapacity));
  auto buffer = std::make_unique<MessageBuffer>();
  ASSERT_TRUE(buffer->Store(largest.data(), static_cast<std::uint32_t>(largest.size())));
  Outputs out;
  std::int32_t count = kSlots;
  EXPECT_EQ(DecodeHandMessage(&out.volume, buffer.get(), out.hands, &count), 3);
  EXPECT_EQ(count, 3);
  ExpectVolume(out.volume, kAllCorners);

  const amf0_writer::Bytes tooLong = PaddedMessage(kPayloadCapacity + 1);
  ASSERT_EQ(tooLong.size(), static_cast<std::size_t>(kPayloadCapacity) + 1);
  const amf0_writer::Bytes empty(std::begin(amf0::kEmptyObject), std::end(amf0::kEmptyObject));
  ASSERT_TRUE(buffer->Store(empty.data(), static_cast<std::uint32_t>(empty.size())));
  EXPECT_FALSE(buffer->Store(tooLong.data(), static_cast<std::uint32_t>(tooLong.size())));
  Outputs after;
  count = kSlots;
  EXPECT_EQ(DecodeHandMessage(&after.volume, buffer.get(), after.hands, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(Untouched(&after, sizeof after));
}

}  // namespace
}  // namespace orvane
