// The listener list and the envelope, on a section held in plain memory of
// exactly the bytes the library may touch, so that any stray access shows.
#include "channel/segment.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "amf/amf0.h"
#include "channel/connection_bridge.h"
#include "hand/hand_decoder.h"
#include "tests/support/bridge_probe.h"
#include "tests/support/walker_of.h"
#include "tools/peer/message.h"

namespace orvane {
namespace {

using namespace segment;

constexpr const auto& kOurs = segment::kListenerName;
constexpr unsigned char kGarbage = 0xEE;

class SegmentTest : public ::testing::Test {
 protected:
  SegmentTest() : section(kListEnd, 0) {
    BridgeProbe::LendView(bridge, section.data(), static_cast<std::uint32_t>(section.size()));
  }
  ~SegmentTest() override { BridgeProbe::EndLoan(bridge); }

  // Writes names one after another from the start of the list, then a NUL, and
  // fills the rest of the region with garbage a terminated list must ignore.
  void SetList(const std::vector<std::string>& names) {
    // For a:x and b:y the names take 4 bytes each, the closing NUL stands at kListOffset + 8 and
    // garbage starts at + 9. The names with their NULs must fit the region; nothing here checks
    // it.
    std::int32_t off = kListOffset;
    for (const std::string& name : names) {
      std::memcpy(section.data() + off, name.data(), name.size());
      off += static_cast<std::int32_t>(name.size());
      section.data()[off++] = 0;
    }
    // Names that fill the region to its last byte leave no room for the closing NUL, and then the
    // region's end closes the list.
    if (off < kListEnd) section.data()[off++] = 0;
    std::memset(section.data() + off, kGarbage, static_cast<std::size_t>(kListEnd - off));
  }

  std::vector<std::string> Names() { return peer::ListedNames(section.data()); }

  std::vector<unsigned char> section;
  ConnectionBridge bridge;
};

// One call on a prepared list: result is what it must return, after the names that must then be
// listed, in that order.
struct ListCase {
  const char* what;
  std::vector<std::string> before;
  bool add;  // else remove
  std::string name;
  int result;
  std::vector<std::string> after;
};

TEST_F(SegmentTest, ListOperations) {
  // clang-format off
  const std::vector<ListCase> cases = {
      {"add to empty list", {}, true, kOurs, 1, {kOurs}},
      {"add behind others", {"a:x", "b:y"}, true, kOurs, 1, {"a:x", "b:y", kOurs}},
      {"re-add", {"a:x", kOurs}, true, kOurs, 1, {"a:x", kOurs}},
      {"prefix of listed is another name", {kOurs}, true, "localhost:Tracker", 1,
       {kOurs, "localhost:Tracker"}},
      {"listed prefix is another name", {"localhost:Tracker"}, true, kOurs, 1,
       {"localhost:Tracker", kOurs}},
      {"case differs", {"localhost:trackeroutput"}, true, kOurs, 1,
       {"localhost:trackeroutput", kOurs}},
      {"remove first", {kOurs, "a:x", "b:y"}, false, kOurs, 1, {"a:x", "b:y"}},
      {"remove middle", {"a:x", kOurs, "b:y"}, false, kOurs, 1, {"a:x", "b:y"}},
      {"remove last", {"a:x", "b:y", kOurs}, false, kOurs, 1, {"a:x", "b:y"}},
      {"remove absent", {"a:x", "b:y"}, false, kOurs, 0, {"a:x", "b:y"}},
      {"remove from empty", {}, false, kOurs, 0, {}},
      {"remove by prefix", {kOurs}, false, "localhost:Tracker", 0, {kOurs}},
      {"remove by longer name", {"localhost:Tracker"}, false, kOurs, 0, {"localhost:Tracker"}},
      {"remove in other case", {kOurs}, false, "localhost:TRACKEROUTPUT", 0, {kOurs}},
  };
  // clang-format on
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetList(c.before);
    const std::vector<unsigned char> before = section;
    const int result =
        c.add ? bridge.AddListener(c.name.c_str()) : bridge.RemoveListener(c.name.c_str());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Names(), c.after);
    // A re-add returns 1 yet must not write: there before equals after, so the whole section,
    // garbage included, is compared with its copy.
    const bool writes = c.result == 1 && !(c.add && c.before == c.after);
    if (!writes) {
      EXPECT_TRUE(section == before) << "the section must stay as it was";
      continue;
    }
    // Behind the list every byte of the region is zero: an add wipes what stood
    // behind the old end, a remove zeroes the bytes it moved away from.
    std::int32_t end = kListOffset;
    // For a:x, b:y and kOurs this is 4 + 4 + 24 = 32 bytes past kListOffset. SetList left garbage
    // behind the old list, so zeros from here on prove that the add wrote them.
    for (const std::string& n : c.after) end += static_cast<std::int32_t>(n.size()) + 1;
    if (c.add) {
      for (std::int32_t i = end; i < kListEnd; ++i)
        ASSERT_EQ(section.data()[i], 0) << "offset " << i;
    } else {
      // Removing kOurs frees 23 + 1 = 24 bytes, so the last 24 of the region must be zero. The
      // bytes between the list's end and those are not checked.
      const std::int32_t removed = static_cast<std::int32_t>(c.name.size()) + 1;
      for (std::int32_t i = kListEnd - removed; i < kListEnd; ++i) {
        ASSERT_EQ(section.data()[i], 0) << "offset " << i;
      }
    }
  }
}

// A filler name that makes the list's first free offset land where we want it.
std::string FillerFor(std::int32_t firstFree) {
  // The characters and their NUL end right before firstFree: kListOffset + 10 gives nine
  // characters and a NUL at + 9. A firstFree at or below kListOffset would make the size wrap
  // round.
  return std::string(static_cast<std::size_t>(firstFree - kListOffset - 1), 'f');
}

TEST_F(SegmentTest, AddAcceptsANameWhoseNulLandsOnTheLastByteOnly) {
  const std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(kOurs));
  // The free space starts 24 bytes before kListEnd: 23 for the name and one for its NUL on the
  // last byte. No room is left for a closing NUL, and the add must still succeed.
  SetList({FillerFor(kListEnd - 1 - nameLength)});
  EXPECT_EQ(bridge.AddListener(kOurs), 1);
  EXPECT_EQ(Names().back(), kOurs);
  EXPECT_EQ(section[kListEnd - 1], 0);

  // One byte less of room: the NUL would fall on kListEnd, outside the region, so the add must
  // refuse and write nothing.
  SetList({FillerFor(kListEnd - nameLength)});
  const std::vector<unsigned char> before = section;
  EXPECT_EQ(bridge.AddListener(kOurs), 0);
  EXPECT_TRUE(section == before);
}

TEST_F(SegmentTest, RemoveOfTheNameThatEndsTheRegion) {
  const std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(kOurs));
  // Filler and kOurs fill the region exactly, so no closing NUL follows and the remove must stop
  // at the region's end.
  SetList({FillerFor(kListEnd - 1 - nameLength), kOurs});
  EXPECT_EQ(bridge.RemoveListener(kOurs), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{FillerFor(kListEnd - 1 - nameLength)});
}

TEST_F(SegmentTest, UnterminatedListIsFullAndNeverMatches) {
  // Other processes could leave the region without a single NUL.
  std::memset(&section[kListOffset], 'a', kListEnd - kListOffset);
  const std::vector<unsigned char> before = section;
  // Without a NUL there is neither a free place nor a finished name, so even a region full of the
  // letter a does not list the name a.
  EXPECT_EQ(bridge.AddListener("a"), 0);
  EXPECT_EQ(bridge.RemoveListener("a"), 0);
  EXPECT_TRUE(section == before);

  // A last name whose NUL would lie past the region does not match either.
  SetList({"b:y"});
  // The list keeps b:y with its NUL at + 3; from + 4 to the end stand letters with no NUL. The
  // name removed next equals those letters one for one, and just the missing NUL keeps it from
  // matching.
  std::memset(&section[kListOffset + 4], 'a', kListEnd - kListOffset - 4);
  EXPECT_EQ(bridge.RemoveListener(std::string(kListEnd - kListOffset - 4, 'a').c_str()), 0);
  EXPECT_EQ(bridge.AddListener(kOurs), 0);
}

// The message as it stands from offset 16, and the messageLength to claim.
struct EnvelopeCase {
  const char* what;
  std::vector<unsigned char> message;
  std::uint32_t messageLength;  // 0xFFFFFFFE: the message's own size
  int result;
  std::string name;            // expected in the name buffer; "<untouched>" for no write
  std::int32_t payloadOffset;  // when result is 1
};

// Stands for the message's size in the table; it differs from 0xFFFFFFFF, which one case claims as
// a real length.
constexpr std::uint32_t kOwnSize = 0xFFFFFFFE;

// Each string has a 3-byte head, a marker and a two-byte length, so the call for ours below gives
// 3 + 23 + 3 + 9 + 3 + 7 + 10 = 58 bytes.
std::vector<unsigned char> Envelope(const std::string& name, const std::string& domain,
                                    const std::string& method, std::size_t payloadBytes) {
  std::vector<unsigned char> m;
  peer::AppendEnvelopeString(m, name);
  peer::AppendEnvelopeString(m, domain);
  peer::AppendEnvelopeString(m, method);
  m.resize(m.size() + payloadBytes, 0x05);
  return m;
}

// The message grown with payload bytes to `bytes` in all.
std::vector<unsigned char> GrownTo(std::vector<unsigned char> m, std::size_t bytes) {
  m.resize(bytes, 0x05);
  return m;
}

// Changes a copy, so calls can be nested and the cases can share one message; at must lie inside
// m.
std::vector<unsigned char> WithByte(std::vector<unsigned char> m, std::size_t at,
                                    unsigned char value) {
  m[at] = value;
  return m;
}

TEST_F(SegmentTest, ReadEnvelope) {
  const auto ours = Envelope(kOurs, "localhost", "onHands", 10);
  const std::int32_t oursPayload = 57 + 7;  // 16 + 3 + 23 + 3 + 9 + 3 + 7
  // Longer than the name buffer: the copy is cut to 259 characters, but the payload offset counts
  // all 300, 16 + 311 = 327.
  const std::string name300(300, 'n');
  // The expected name shows how far the parse got: untouched when the length or the first head is
  // refused, empty when the name itself runs past the message, and kOurs when the fault comes
  // later. Cut-offs count from the message's start: with domain localhost and method m it has 42
  // bytes, so a claim of 41 loses the method's one byte, 37 the domain's last byte and 28 the last
  // byte of the domain's head.
  const std::vector<EnvelopeCase> cases = {
      {"addressed to us", ours, kOwnSize, 1, kOurs, oursPayload},
      {"no message pending", ours, 0, 0, "<untouched>", 0},
      {"first marker wrong", WithByte(ours, 0, 0x03), kOwnSize, 0, "<untouched>", 0},
      {"second marker wrong", WithByte(ours, 3 + 23, 0x00), kOwnSize, 0, kOurs, 0},
      {"third marker wrong", WithByte(ours, 3 + 23 + 3 + 9, 0x0A), kOwnSize, 0, kOurs, 0},
      {"long name cut to the buffer", Envelope(name300, "d", "m", 0), kOwnSize, 1,
       name300.substr(0, 259), 16 + 3 + 300 + 3 + 1 + 3 + 1},
      {"empty name", Envelope("", "", "", 4), kOwnSize, 1, "", 16 + 9},
      {"payload of zero bytes ends the message", Envelope(kOurs, "localhost", "m", 0), kOwnSize, 1,
       kOurs, 58},
      {"empty method name's head ends the message", Envelope(kOurs, "localhost", "", 0), kOwnSize,
       1, kOurs, 57},
      {"message fills its area", GrownTo(ours, static_cast<std::size_t>(kMessageAreaBytes)),
       kOwnSize, 1, kOurs, oursPayload},
      {"method runs one byte past the message", Envelope(kOurs, "localhost", "m", 0),
       3 + 23 + 3 + 9 + 3, 0, kOurs, 0},
      {"domain runs past the message", Envelope(kOurs, "localhost", "m", 0), 3 + 23 + 3 + 8, 0,
       kOurs, 0},
      {"head of the domain cut off", Envelope(kOurs, "localhost", "m", 0), 3 + 23 + 2, 0, kOurs, 0},
      {"name runs past the message", WithByte(WithByte(ours, 1, 0xFF), 2, 0xFF), kOwnSize, 0, "",
       0},
      {"message longer than its area", ours, static_cast<std::uint32_t>(kMessageAreaBytes) + 1, 0,
       "<untouched>", 0},
      {"message length with its top bit set", ours, 0xFFFFFFFF, 0, "<untouched>", 0},
      {"one byte message", ours, 1, 0, "<untouched>", 0},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(section.begin(), section.end(), 0);
    std::memcpy(&section[kMessageAreaOffset], c.message.data(), c.message.size());
    // Stored apart from the bytes, so a case can claim a length its message does not have.
    segment::StoreLittleEndian32(&section[kMessageLengthOffset],
                                 c.messageLength == kOwnSize
                                     ? static_cast<std::uint32_t>(c.message.size())
                                     : c.messageLength);
    char name[kEnvelopeNameBytes];
    std::strcpy(name, "<untouched>");
    std::int32_t payloadOffset = -7;
    EXPECT_EQ(bridge.ReadEnvelope(name, kEnvelopeNameBytes, &payloadOffset), c.result);
    EXPECT_EQ(std::string(name), c.name);
    EXPECT_EQ(payloadOffset, c.result == 1 ? c.payloadOffset : -7);
    // The offset pointer may be null, and the first read takes nothing away: the second gives the
    // same result.
    EXPECT_EQ(bridge.ReadEnvelope(name, kEnvelopeNameBytes, nullptr), c.result);
  }
}

TEST_F(SegmentTest, PayloadFollowsTheEnvelope) {
  // Method name of k bytes: the payload starts at 57 + k and spans
  // messageLength - 41 - k bytes.
  for (std::size_t k : {0u, 1u, 7u, 200u}) {
    SCOPED_TRACE(k);
    // With k = 7 the message has 41 + 7 + 33 = 81 bytes; the payload starts at 64, and 81 - 48 =
    // 33 bytes are left for it.
    const auto message = Envelope(kOurs, "localhost", std::string(k, 'm'), 33);
    peer::PlaceMessage(section.data(), message, 99);
    std::int32_t payloadOffset = 0;
    ASSERT_EQ(bridge.ReadEnvelope(std::vector<char>(kEnvelopeNameBytes).data(), kEnvelopeNameBytes,
                                  &payloadOffset),
              1);
    EXPECT_EQ(payloadOffset, static_cast<std::int32_t>(57 + k));
    const unsigned char* payload = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(bridge.GetInboundPayload(&payload, &length, payloadOffset), 1);
    EXPECT_EQ(payload, section.data() + 57 + k);
    EXPECT_EQ(length,
              static_cast<std::int32_t>(message.size()) - 41 - static_cast<std::int32_t>(k));
    EXPECT_EQ(length, 33);
  }
}

TEST_F(SegmentTest, GetInboundPayloadEdges) {
  // The address of the vector object itself, neither null nor inside the section's bytes, so a
  // write to payload would show.
  const unsigned char* const untouched = reinterpret_cast<const unsigned char*>(&section);
  const unsigned char* payload = untouched;
  std::int32_t length = -99;
  EXPECT_EQ(bridge.GetInboundPayload(&payload, &length, 64), 0) << "no message pending";
  EXPECT_EQ(payload, untouched);
  EXPECT_EQ(length, -99);

  segment::StoreLittleEndian32(&section[kMessageLengthOffset], 100);
  EXPECT_EQ(bridge.GetInboundPayload(&payload, &length, 120), 1) << "offset beyond the message";
  // The message ends at 16 + 100 = 116, and 116 - 120 = -4. A return of 1 thus does not promise a
  // payload: callers must look at the sign of length.
  EXPECT_EQ(length, -4);
  EXPECT_GE(payload, section.data());
  EXPECT_LE(payload, section.data() + kMessageAreaEnd);
  EXPECT_EQ(bridge.GetInboundPayload(&payload, &length, 0x7FFFFFFF), 1);
  EXPECT_LT(length, 0);
  EXPECT_LE(payload, section.data() + kMessageAreaEnd);

  EXPECT_EQ(bridge.GetInboundPayload(&payload, &length, 3), 0) << "no payload inside the header";
  segment::StoreLittleEndian32(&section[kMessageLengthOffset], kMessageAreaBytes + 1);
  EXPECT_EQ(bridge.GetInboundPayload(&payload, &length, 64), 0) << "message longer than its area";
}

TEST_F(SegmentTest, ClearMessageFreesTheSlotAndKeepsTheBytes) {
  const auto message = Envelope(kOurs, "localhost", "m", 8);
  peer::PlaceMessage(section.data(), message, 4242);
  bridge.ClearMessage();
  EXPECT_EQ(segment::LoadLittleEndian32(&section[kTimestampOffset]), 0u);
  EXPECT_EQ(peer::PendingLength(section.data()), 0u);
  EXPECT_EQ(0, std::memcmp(&section[kMessageAreaOffset], message.data(), message.size()));
  char name[kEnvelopeNameBytes];
  // The envelope bytes are still there, as the comparison shows, so it is the cleared length that
  // makes this read return 0.
  EXPECT_EQ(bridge.ReadEnvelope(name, kEnvelopeNameBytes, nullptr), 0);
}

// What the buffer holds, as the decoder reads it: the empty object when new
// and after Reset (a frame of no hands, nothing written); a stored payload in
// full; and after a refused Store whatever it held before.
TEST(MessageBufferTest, NewResetAndRefusedBuffersDecodeAsTheEmptyObject) {
  const auto decodesAsEmpty = [](const MessageBuffer& buffer) {
    HandRecord hand;
    std::memset(&hand, kGarbage, sizeof hand);
    std::int32_t count = 1;
    const bool empty = DecodeHandMessage(nullptr, &buffer, &hand, &count) == 0 && count == 0 &&
                       WalkerOf(buffer).SkipValue(0) == buffer.length && buffer.length == 4;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&hand);
    for (std::size_t i = 0; i < sizeof hand; ++i) {
      if (bytes[i] != kGarbage) return false;
    }
    return empty;
  };
  std::vector<unsigned char> source(kPayloadCapacity + 1, 0x42);
  auto buffer = std::make_unique<MessageBuffer>();
  EXPECT_TRUE(decodesAsEmpty(*buffer)) << "new";
  const auto& empty = amf0::kEmptyObject;
  EXPECT_EQ(0, std::memcmp(buffer->bytes, empty, 4));

  EXPECT_TRUE(buffer->Store(source.data(), kPayloadCapacity));
  EXPECT_EQ(buffer->length, kPayloadCapacity);
  EXPECT_EQ(buffer->bytes[kPayloadCapacity - 1], 0x42);

  buffer->Reset();
  EXPECT_TRUE(decodesAsEmpty(*buffer)) << "after Reset";
  EXPECT_FALSE(buffer->Store(source.data(), kPayloadCapacity + 1));
  EXPECT_FALSE(buffer->Store(source.data(), static_cast<std::uint32_t>(-1)));
  EXPECT_TRUE(decodesAsEmpty(*buffer)) << "after refused stores";
  EXPECT_EQ(buffer->bytes[0], 0x03);

  EXPECT_TRUE(buffer->Store(source.data(), 0));
  EXPECT_EQ(buffer->length, 0);
  EXPECT_EQ(buffer->bytes[0], 0x03) << "bytes behind length keep what they held";
}

// A new bridge is off the channel: it cannot poll, leaves nothing to close,
// and would open the names every other process on the channel uses.
TEST(BridgeHandlesTest, NewBridgeIsOffTheChannelAndClosesNothing) {
  ConnectionBridge bridge;
  ASSERT_NE(bridge.Payload(), nullptr);
  std::int32_t count = 3;
  EXPECT_EQ(DecodeHandMessage(nullptr, bridge.Payload(), nullptr, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(WalkerOf(*bridge.Payload()).SkipValue(0), 4)
      << "the inbound buffer holds the empty object";
  EXPECT_STREQ(bridge.ListenerName(), "");
  // Spelled out on purpose: the names every other process on the channel uses.
  EXPECT_STREQ(BridgeProbe::SegmentName(bridge), "MacromediaFMOmega");
  EXPECT_STREQ(BridgeProbe::MutexName(bridge), "MacromediaMutexOmega");
  EXPECT_EQ(bridge.Poll(), 0) << "no mutex: it cannot look";
  EXPECT_EQ(bridge.IsSegmentMapped(), 0);
  BridgeProbe::CloseSegment(bridge);
  BridgeProbe::CloseChannelMutex(bridge);
  bridge.Unregister();
  EXPECT_EQ(BridgeProbe::MutexHandle(bridge), nullptr);
  EXPECT_EQ(BridgeProbe::MappingHandle(bridge), nullptr);
  EXPECT_EQ(bridge.Latest().sequence, 0u) << "nothing taken";
}

TEST(BridgeHandlesTest, RegisterRefusesNamesWithoutOpeningAnything) {
  ConnectionBridge bridge;
  const std::string tooLong(246, 'x');  // "localhost:" + 246 would not fit 255
  for (const char* name : {static_cast<const char*>(nullptr), "", tooLong.c_str()}) {
    EXPECT_EQ(bridge.Register(name), 0);
    EXPECT_EQ(BridgeProbe::MutexHandle(bridge), nullptr);
    EXPECT_STREQ(bridge.ListenerName(), "");
  }
}

}  // namespace
}  // namespace orvane
