// Two decoders against the straightforward walk, which reaches element i of an
// array by NextEntry from element i - 1: DecodeHandMessage, in one pass over the
// payload, and the rule-by-rule reference, which steps from each array element
// to the next with ElementAfter. Their outputs must be the walk's
// (tests/support/straight_walk.h) byte for byte on bent hand messages, on every
// cut of one, on the fuzz seeds and through nesting as deep as a payload allows.
// ElementAfter itself meets NextEntry in element_after_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "amf/amf0.h"
#include "channel/message_buffer.h"
#include "fuzz/seeds.h"
#include "hand/hand_decoder.h"
#include "hand/hand_message.h"
#include "tests/support/hex_text.h"
#include "tests/support/mixed_nesting.h"
#include "tests/support/random_amf0.h"
#include "tests/support/small_stack.h"
#include "tests/support/stale_storage.h"
#include "tests/support/straight_walk.h"
#include "wire_kit/amf0_writer.h"
#include "wire_kit/reference_decoder.h"

namespace orvane {
namespace {

using amf0_writer::Bytes;
using amf0_writer::Value;
using test::Hex;

constexpr unsigned char kSentinel = 0xA5;
constexpr int kMaxHands = 40;
// Room for every hand a random message declares, and more.
constexpr std::int32_t kSlots = kMaxHands + 4;
constexpr int kCorners = 8;

// One buffer for payload after payload, as the bridge's: the bytes the cursor
// may read behind a payload hold what earlier payloads left there.
using PayloadBuffer = test::StaleBuffer;

// ---- Both decoders on one payload ----

struct Outputs {
  HandRecord hands[kSlots];
  VolumeRecord volume;
  std::int32_t count;
  std::int32_t result;
};

struct Call {
  std::int32_t capacity;
  bool nullHands;  // only with a capacity of 0 or less
  bool nullVolume;
};

// The whole of Outputs starts as the sentinel, padding included.
std::unique_ptr<Outputs> Run(HandDecoder decode, const MessageBuffer& buffer, const Call& call) {
  auto out = std::make_unique<Outputs>();
  std::memset(out.get(), kSentinel, sizeof *out);
  out->count = call.capacity;
  out->result = decode(call.nullVolume ? nullptr : &out->volume, &buffer,
                       call.nullHands ? nullptr : out->hands, &out->count);
  return out;
}

// What a decode came to, so that a test can show its inputs reached every outcome.
enum Outcome { kRefused, kStoppedAtHand, kNoVolume, kVolumeKept, kVolumeWritten, kOutcomes };

Outcome OutcomeOf(const Outputs& out, const Call& call) {
  if (out.count == 0) return kRefused;
  const std::int32_t room = call.capacity > 0 ? call.capacity : 0;
  if (out.result < (out.count < room ? out.count : room)) return kStoppedAtHand;
  if (call.nullVolume) return kNoVolume;
  const unsigned char* v = reinterpret_cast<const unsigned char*>(&out.volume);
  for (std::size_t i = 0; i < sizeof out.volume; ++i) {
    if (v[i] != kSentinel) return kVolumeWritten;
  }
  return kVolumeKept;
}

struct NamedDecoder {
  const char* name;
  HandDecoder decode;
};

const NamedDecoder kDecoders[] = {{"DecodeHandMessage", DecodeHandMessage},
                                  {"ReferenceDecodeHandMessage", ReferenceDecodeHandMessage}};

// Reports the first difference between a decoder and the straightforward walk;
// counts the outcome.
bool SameDecoding(const MessageBuffer& buffer, const Bytes& bytes, const Call& call,
                  int* outcomes) {
  const auto straightforward = Run(walk::Decode, buffer, call);
  for (const NamedDecoder& decoder : kDecoders) {
    const auto out = Run(decoder.decode, buffer, call);
    if (std::memcmp(out.get(), straightforward.get(), sizeof *out) != 0) {
      ADD_FAILURE() << decoder.name << ", capacity " << call.capacity
                    << (call.nullHands ? ", hands null" : "")
                    << (call.nullVolume ? ", volume null" : "") << ": result " << out->result
                    << " count " << out->count << ", the straightforward walk gave "
                    << straightforward->result << " count " << straightforward->count
                    << " (records or volume may differ too) for " << Hex(bytes);
      return false;
    }
  }
  ++outcomes[OutcomeOf(*straightforward, call)];
  return true;
}

// ---- Hand messages bent out of shape ----

// Every choice drawn from the one random AMF0 engine.
class BentMessages {
 public:
  explicit BentMessages(std::uint32_t seed) : random_(seed) {
    for (int n = 0; n <= kMaxHands; ++n) {
      const std::vector<amf0_writer::Hand> hands(static_cast<std::size_t>(n));
      shapes_.push_back(amf0_writer::HandMessageTree(hands, amf0_writer::Corners()));
    }
  }

  // A message of 0 to kMaxHands hands with fresh numbers, bent.
  Bytes Next() {
    Value tree = shapes_[IndexBelow(shapes_.size())];
    std::vector<Value*> all;
    Collect(tree, all);
    for (Value* v : all) {
      // Identifiers among them: some fractional, some beyond the int32_t range.
      if (v->kind == Value::Kind::kNumber)
        v->number = Below(4) == 0 ? Coordinate() * 1e7 : Coordinate();
    }
    for (int i = Below(4); i > 0; --i) BendTree(tree);
    Bytes bytes = amf0_writer::Encode(tree);
    random_.ChangeSomeBytes(bytes, 4, false);
    random_.MaybeCut(bytes);
    if (bytes.size() > static_cast<std::size_t>(kPayloadCapacity)) bytes.resize(kPayloadCapacity);
    return bytes;
  }

  Call NextCall() {
    const std::int32_t capacity = Below(kSlots + 3) - 2;
    return {capacity, capacity <= 0 && Below(2) == 0, Below(8) == 0};
  }

 private:
  int Below(int n) { return random_.Below(n); }
  std::size_t IndexBelow(std::size_t size) { return random_.IndexBelow(size); }
  double Coordinate() { return random_.Between(-1000.0, 1000.0); }
  amf0_writer::Point RandomPoint() { return {Coordinate(), Coordinate(), Coordinate()}; }

  // Every value of the tree, root first.
  static void Collect(Value& v, std::vector<Value*>& all) {
    all.push_back(&v);
    for (amf0_writer::Entry& e : v.entries) Collect(e.value, all);
    for (Value& element : v.elements) Collect(element, all);
  }

  Value& AnyOf(std::vector<Value*>& all, bool (*fits)(const Value&)) {
    std::vector<Value*> fitting;
    for (Value* v : all) {
      if (fits(*v)) fitting.push_back(v);
    }
    return fitting.empty() ? *all[0] : *fitting[IndexBelow(fitting.size())];
  }

  static bool HasEntries(const Value& v) { return v.entries.size() >= 2; }
  static bool IsObject(const Value& v) { return v.kind == Value::Kind::kObject; }
  static bool IsStrictArray(const Value& v) { return v.kind == Value::Kind::kStrictArray; }
  static bool IsContainer(const Value& v) { return IsObject(v) || IsStrictArray(v); }

  Value WrongValue() {
    switch (Below(7)) {
      case 0:
        return amf0_writer::Number(Coordinate());
      case 1:
        return amf0_writer::Boolean(true);
      case 2:
        return amf0_writer::String("x");
      case 3:
        return amf0_writer::Object({});
      case 4:
        return amf0_writer::PointValue(RandomPoint());
      case 5:
        return amf0_writer::StrictArray({amf0_writer::PointValue(RandomPoint())});
      default:
        return amf0_writer::Raw({static_cast<unsigned char>(Below(2) == 0 ? 0x05 : 0x0B)});
    }
  }

  std::string BentKey(const std::string& key) {
    switch (Below(4)) {
      case 0:
        return key + "s";
      case 1:
        return key + std::string(1, '\0');
      case 2:
        return key.empty() ? key : key.substr(0, key.size() - 1);
      default: {
        std::string upper = key;
        if (!upper.empty()) upper[0] = static_cast<char>(upper[0] ^ 0x20);
        return upper;
      }
    }
  }

  // The count written one off from the elements that follow.
  Value CountOffByOne(const Value& array) {
    Bytes bytes = amf0_writer::Encode(array);
    const std::uint32_t declared = static_cast<std::uint32_t>(array.elements.size());
    const std::uint32_t bent = Below(2) == 0 ? declared + 1 : declared - 1;
    for (std::size_t i = 0; i < 4; ++i) {
      bytes[1 + i] = static_cast<unsigned char>(bent >> (24 - 8 * i));
    }
    return amf0_writer::Raw(bytes);
  }

  void BendTree(Value& root) {
    std::vector<Value*> all;
    Collect(root, all);
    switch (Below(8)) {
      case 0: {  // keys swapped
        Value& v = AnyOf(all, HasEntries);
        if (!HasEntries(v)) return;
        const std::size_t a = IndexBelow(v.entries.size());
        const std::size_t b = IndexBelow(v.entries.size());
        std::swap(v.entries[a].key, v.entries[b].key);
        return;
      }
      case 1: {  // a key that almost matches
        Value& v = AnyOf(all, HasEntries);
        if (v.entries.empty()) return;
        amf0_writer::Entry& e = v.entries[IndexBelow(v.entries.size())];
        e.key = BentKey(e.key);
        return;
      }
      case 2:  // a value of the wrong type
        if (all.size() > 1) *all[1 + IndexBelow(all.size() - 1)] = WrongValue();
        return;
      case 3:  // an ECMA array in place of an object
        AnyOf(all, IsObject).kind = Value::Kind::kEcmaArray;
        return;
      case 4: {  // a declared count off by one
        Value& v = AnyOf(all, IsStrictArray);
        if (IsStrictArray(v)) v = CountOffByOne(v);
        return;
      }
      case 5: {  // an element or entry dropped
        Value& v = AnyOf(all, IsContainer);
        if (!v.elements.empty())
          v.elements.erase(v.elements.begin() + Below(static_cast<int>(v.elements.size())));
        if (!v.entries.empty())
          v.entries.erase(v.entries.begin() + Below(static_cast<int>(v.entries.size())));
        return;
      }
      case 6: {  // one added: a copy, or a value no walk can pass
        Value& v = AnyOf(all, IsContainer);
        const Value added = Below(2) == 0 ? WrongValue() : amf0_writer::Raw({0x05});
        if (IsStrictArray(v)) {
          v.elements.insert(v.elements.begin() + Below(static_cast<int>(v.elements.size()) + 1),
                            added);
        } else {
          v.entries.insert(v.entries.begin() + Below(static_cast<int>(v.entries.size()) + 1),
                           amf0_writer::Entry{"w", added});
        }
        return;
      }
      default: {  // two entries in each other's places
        Value& v = AnyOf(all, HasEntries);
        if (!HasEntries(v)) return;
        std::swap(v.entries[IndexBelow(v.entries.size())], v.entries.back());
        return;
      }
    }
  }

  test::RandomAmf0 random_;
  // Well-formed messages of each hand count, to copy and bend.
  std::vector<Value> shapes_;
};

TEST(LinearDecoding, MatchesTheStraightforwardWalkOnBentHandMessages) {
  constexpr int kCallsPerMessage = 3;
  BentMessages messages(20240612u);
  PayloadBuffer payload;
  int outcomes[kOutcomes] = {};
  for (int i = 0; i < 5000; ++i) {
    SCOPED_TRACE(testing::Message() << "message " << i);
    const Bytes bytes = messages.Next();
    for (int k = 0; k < kCallsPerMessage; ++k) {
      if (!SameDecoding(payload.Load(bytes), bytes, messages.NextCall(), outcomes)) return;
    }
  }
  // The messages must reach every outcome, each many times.
  for (int outcome = 0; outcome < kOutcomes; ++outcome) {
    EXPECT_GT(outcomes[outcome], 200) << "outcome " << outcome;
  }
}

// Corner j at (j, 2j, 3j).
amf0_writer::Corners ScaledCorners() {
  amf0_writer::Corners corners;
  for (int j = 0; j < kCorners; ++j) {
    corners[static_cast<std::size_t>(j)] = {j * 1.0, j * 2.0, j * 3.0};
  }
  return corners;
}

TEST(LinearDecoding, MatchesTheStraightforwardWalkOnEveryCut) {
  std::vector<amf0_writer::Hand> hands;
  for (int k = 0; k < 5; ++k)
    hands.push_back({k + 0.5, {k + 1.0, k + 2.0, k + 3.0}, {0.1, 0.2, 0.3}});
  const amf0_writer::Corners corners = ScaledCorners();
  const Bytes whole = amf0_writer::HandMessage(hands, corners);
  const Call call = {3, false, false};
  PayloadBuffer payload;
  int outcomes[kOutcomes] = {};
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "cut at " << length);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const auto behindZeros =
        orvane::Run(DecodeHandMessage, payload.Load(cut, test::kStaleTails[0]), call);
    // In storage that held the whole message, its next bytes lie behind the
    // cut; or other stale bytes do. None of them may change the decoding.
    const auto check = [&](const MessageBuffer& buffer) {
      if (!SameDecoding(buffer, cut, call, outcomes)) return false;
      const auto out = orvane::Run(DecodeHandMessage, buffer, call);
      const bool same = std::memcmp(out.get(), behindZeros.get(), sizeof *out) == 0;
      EXPECT_TRUE(same) << "the bytes behind the cut changed the decoding of " << Hex(cut);
      return same;
    };
    if (!check(payload.Load(cut, whole))) return;
    for (const test::StaleTail& tail : test::kStaleTails) {
      SCOPED_TRACE(tail);
      if (!check(payload.Load(cut, tail))) return;
    }
  }
  // A cut before "TrackingVolume" refuses the frame; one inside it ends the
  // corner walk early or keeps the volume out.
  EXPECT_GT(outcomes[kRefused], 0);
  EXPECT_GT(outcomes[kVolumeKept], 0);
  EXPECT_GT(outcomes[kVolumeWritten], 0);
}

// The decode fuzzers' seed corpus, made here by the same code that writes it
// for them.
TEST(LinearDecoding, MatchesTheStraightforwardWalkOnFuzzSeeds) {
  const std::vector<seeds::Seed> corpus = seeds::DecodeSeeds();
  ASSERT_FALSE(corpus.empty());
  const Call kCalls[] = {{kSlots, false, false}, {1, false, false}, {0, true, true}};
  PayloadBuffer payload;
  int outcomes[kOutcomes] = {};
  for (const seeds::Seed& seed : corpus) {
    SCOPED_TRACE(seed.name);
    ASSERT_LE(seed.bytes.size(), static_cast<std::size_t>(kPayloadCapacity));
    for (const test::StaleTail& tail : test::kStaleTails) {
      SCOPED_TRACE(tail);
      for (const Call& call : kCalls) {
        if (!SameDecoding(payload.Load(seed.bytes, tail), seed.bytes, call, outcomes)) return;
      }
    }
    // A cut seed in storage that held its whole message.
    if (!seed.behind.empty()) {
      Bytes whole = seed.bytes;
      whole.insert(whole.end(), seed.behind.begin(), seed.behind.end());
      for (const Call& call : kCalls) {
        if (!SameDecoding(payload.Load(seed.bytes, whole), seed.bytes, call, outcomes)) return;
      }
    }
  }
  // The seeds are bent to reach each way a decode can end.
  EXPECT_GT(outcomes[kRefused], 0);
  EXPECT_GT(outcomes[kStoppedAtHand], 0);
  EXPECT_GT(outcomes[kNoVolume], 0);
  EXPECT_GT(outcomes[kVolumeKept], 0);
  EXPECT_GT(outcomes[kVolumeWritten], 0);
}

// ---- Nesting as deep as a payload allows ----

// Object heads (marker, key "a") nested up to bytes, not closed.
Bytes OpenObjects(std::size_t bytes) {
  amf0_writer::Writer out;
  while (out.Data().size() + 4 <= bytes) out.ObjectBegin().Key("a");
  return out.Data();
}

// Objects, ECMA arrays and strict arrays of one, nested levels deep and closed,
// with inner at the centre.
Bytes ClosedNesting(int levels, const Bytes& inner) {
  amf0_writer::Writer out;
  for (int level = 0; level < levels; ++level) test::OpenMixedLevel(out, level, 1);
  out.Raw(inner);
  for (int level = levels - 1; level >= 0; --level) {
    if (level % 3 != 2) out.ObjectEnd();
  }
  return out.Data();
}

const Bytes kNumber = {0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
const Bytes kNull = {0x05};

Value DeepValue(int levels, const Bytes& inner) {
  return amf0_writer::Raw(ClosedNesting(levels, inner));
}

void AddDeepEntry(Value& object, Value deep) { object.entries.push_back({"w", std::move(deep)}); }

TEST(LinearDecoding, MatchesTheStraightforwardWalkThroughDeepNesting) {
  // Closed, an object, an ECMA array and a strict array take 23 bytes: this
  // many levels fit beside a message of two hands.
  constexpr int kClosedLevels = 8000;
  const std::vector<amf0_writer::Hand> hands = {{3, {1, 2, 3}, {4, 5, 6}},
                                                {4, {7, 8, 9}, {1, 2, 3}}};
  const amf0_writer::Corners corners = ScaledCorners();
  const Value shape = amf0_writer::HandMessageTree(hands, corners);
  const Bytes whole = amf0_writer::Encode(shape);

  const struct {
    const char* name;
    void (*bend)(Value&);
    Outcome outcome;
  } kCases[] = {
      {"deep entry after a position's z",
       [](Value& m) {
         AddDeepEntry(m.At("Hand").At("HandPos")[0], DeepValue(kClosedLevels, kNumber));
       },
       kVolumeWritten},
      {"deep identifier",
       [](Value& m) { m.At("Hand").At("HandIDs")[1] = DeepValue(kClosedLevels, kNumber); },
       kStoppedAtHand},
      {"deep normalised position that cannot be walked",
       [](Value& m) { m.At("Hand").At("HandPosNormalized")[0] = DeepValue(kClosedLevels, kNull); },
       kRefused},
      {"deep entry after a corner's z",
       [](Value& m) {
         AddDeepEntry(m.At("Hand").At("TrackingVolume")[7], DeepValue(kClosedLevels, kNumber));
       },
       kVolumeWritten},
      {"deep corner entry that cannot be counted",
       [](Value& m) {
         AddDeepEntry(m.At("Hand").At("TrackingVolume")[2], DeepValue(kClosedLevels, kNull));
       },
       kVolumeWritten},
  };
  PayloadBuffer payload;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Value tree = shape;
    c.bend(tree);
    const Bytes bytes = amf0_writer::Encode(tree);
    ASSERT_LE(bytes.size(), static_cast<std::size_t>(kPayloadCapacity));
    int outcomes[kOutcomes] = {};
    int withoutVolume[kOutcomes] = {};
    test::RunOnSmallStack([&] {
      if (SameDecoding(payload.Load(bytes), bytes, Call{kSlots, false, false}, outcomes)) {
        SameDecoding(payload.Load(bytes), bytes, Call{1, false, true}, withoutVolume);
      }
    });
    EXPECT_EQ(outcomes[c.outcome], 1);
  }

  // Object heads after the first position's z, up to the payload's end: more
  // than 16000 levels open where the message ends.
  {
    SCOPED_TRACE("open object heads up to the end of the payload");
    Value tree = shape;
    AddDeepEntry(tree.At("Hand").At("HandPos")[0], amf0_writer::Raw({}));
    Bytes bytes = amf0_writer::Encode(tree);
    const unsigned char kDeepKey[] = {0x00, 0x01, 'w'};
    const auto value =
        std::search(bytes.begin(), bytes.end(), std::begin(kDeepKey), std::end(kDeepKey)) +
        sizeof kDeepKey;
    bytes.erase(value, bytes.end());
    const Bytes heads = OpenObjects(kPayloadCapacity - bytes.size());
    bytes.insert(bytes.end(), heads.begin(), heads.end());
    ASSERT_GT(heads.size() / 4, 16000u);
    int outcomes[kOutcomes] = {};
    test::RunOnSmallStack([&] {
      SameDecoding(payload.Load(bytes), bytes, Call{kSlots, false, false}, outcomes);
    });
    EXPECT_EQ(outcomes[kRefused], 1);
  }
}

}  // namespace
}  // namespace orvane
