// The bridge against the real named objects, with other processes on the channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "amf/amf0.h"
#include "channel/connection_bridge.h"
#include "channel/segment.h"
#include "tests/support/bridge_probe.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/peer_actions.h"
#include "tests/support/small_sections.h"
#include "tools/peer/peer.h"

namespace orvane::test {
namespace {

// Registers a ConnectionBridge on the shared channel and checks what it lists, takes and leaves
// behind, while other processes post messages, hold the mutex or create the section. Peer
// processes act through RunPeerToEnd, HoldingPeer and ChildProcess. A peer::Peer inside the test
// reads the shared state independently of the bridge, and BridgeProbe shows the bridge's handles
// and view size. Most message checks go through PostThenPoll, which compares the bridge's inbound
// buffer with the expected bytes. An observer is opened only once a section exists.
constexpr const auto& kOurs = segment::kListenerName;

using Names = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

// Payloads with different tags differ in this one byte and have the same length, so a comparison
// of whole payloads tells which post the bridge took, where a length alone would not.
Bytes Payload(unsigned char tag) { return {0x03, 0x00, 0x01, 'n', 0x01, tag, 0x00, 0x00, 0x09}; }

int PostTo(const std::string& name, const Bytes& payload) {
  return RunPeerToEnd({"post", name, ToHex(payload)});
}

// Copies the bytes out, so that the result can be compared and printed without depending on a
// buffer that the next Poll may overwrite.
Bytes Inbound(const ConnectionBridge& bridge) {
  const MessageBuffer& inbound = *bridge.Payload();
  return Bytes(inbound.bytes, inbound.bytes + inbound.length);
}

// What inbound holds from Register until the first message is taken; tests expect it wherever a
// poll must have taken nothing.
const Bytes kEmptyObject(std::begin(amf0::kEmptyObject), std::end(amf0::kEmptyObject));

// A peer posts payload to name, then the bridge polls once: the poll must
// succeed and leave inbound holding what the bridge took (payload when the
// name is its own, else what it held before).
testing::AssertionResult PostThenPoll(ConnectionBridge& bridge, const std::string& name,
                                      const Bytes& payload, const Bytes& inbound) {
  // The peer's exit code is checked first; otherwise a post that never happened would look like a
  // message the bridge rightly ignored.
  const int posted = PostTo(name, payload);
  if (posted != 0) return testing::AssertionFailure() << "the peer's post ended with " << posted;
  const std::int32_t polled = bridge.Poll();
  // 1 is expected for a foreign name too: Poll reports that the channel could be read, not that a
  // message was taken.
  if (polled != 1) return testing::AssertionFailure() << "Poll() gave " << polled;
  if (Inbound(bridge) != inbound) {
    return testing::AssertionFailure()
           << "inbound holds " << testing::PrintToString(Inbound(bridge)) << ", not "
           << testing::PrintToString(inbound);
  }
  return testing::AssertionSuccess();
}

using BridgeTest = ChannelTest;

// The longest own name that "localhost:" and a NUL leave room for in 256
// bytes is listed whole; one longer is refused (segment_test).
TEST_F(BridgeTest, RegisterCreatesTheChannelAndListsItsNameFirst) {
  // "localhost:" has 10 characters, so 10 + 245 + 1 for the NUL fills the 256 bytes exactly.
  for (const std::string& own : {std::string(segment::kListenerOwnName), std::string(245, 'x')}) {
    SCOPED_TRACE(own.size());
    // Each round starts without the channel's objects, so that the second name also has to create
    // the section and ends up alone in the list.
    RemoveChannelObjects();
    const std::string listed = "localhost:" + own;
    ConnectionBridge bridge;
    ASSERT_EQ(bridge.Register(own.c_str()), 1);
    EXPECT_EQ(bridge.ListenerName(), listed);
    peer::Peer observer;
    ASSERT_TRUE(observer.Open());
    EXPECT_EQ(observer.ViewBytes(), segment::kCreatedSectionBytes);
    EXPECT_EQ(observer.ListedNames(), Names{listed});
    EXPECT_EQ(observer.PendingLength(), 0u);
    EXPECT_EQ(Inbound(bridge), kEmptyObject);
    EXPECT_EQ(bridge.Poll(), 1) << "no message pending";
    EXPECT_EQ(Inbound(bridge), kEmptyObject);
    bridge.Unregister();
  }
}

TEST_F(BridgeTest, EveryPollCopiesThePendingMessageAndLeavesItPending) {
  ConnectionBridge bridge;
  ASSERT_EQ(bridge.Register(segment::kListenerOwnName), 1);
  peer::Peer observer;
  ASSERT_TRUE(observer.Open());

  ASSERT_EQ(PostTo(kOurs, Payload(1)), 0);
  // Read through the observer, because the bridge's own return value cannot show whether a poll
  // altered the shared message.
  const std::uint32_t pending = observer.PendingLength();
  ASSERT_GT(pending, 0u);
  for (int poll = 0; poll < 3; ++poll) {
    EXPECT_EQ(bridge.Poll(), 1);
    EXPECT_EQ(Inbound(bridge), Payload(1));
    EXPECT_EQ(observer.PendingLength(), pending);
  }
  // Payload(1) is still pending here, so this also shows that a new post replaces an untaken
  // message and that the bridge then picks up the new one.
  EXPECT_TRUE(PostThenPoll(bridge, kOurs, Payload(2), Payload(2)));
}

TEST_F(BridgeTest, MessagesToOtherNamesAreNotTaken) {
  ConnectionBridge bridge;
  ASSERT_EQ(bridge.Register(segment::kListenerOwnName), 1);
  // Near misses: different case, a shorter name, one letter more, the fallback name, and another
  // host before the colon. A match by prefix, without regard to case or without the host would
  // take one of them.
  for (const char* other :
       {"localhost:trackeroutput", "localhost:Tracker", "localhost:TrackerOutputs",
        segment::kFallbackListenerName, "otherhost:TrackerOutput"}) {
    SCOPED_TRACE(other);
    // Inbound stays the empty object in all rounds, since no earlier round may have put anything
    // there.
    ASSERT_TRUE(PostThenPoll(bridge, other, Payload(3), kEmptyObject));
  }
}

TEST_F(BridgeTest, AbandonedMutexDoesNotWedgeTheBridge) {
  ConnectionBridge bridge;
  ASSERT_EQ(bridge.Register(segment::kListenerOwnName), 1);
  // Posted before the mutex is abandoned, so that there is a message the failed poll could wrongly
  // take.
  ASSERT_EQ(PostTo(kOurs, Payload(4)), 0);
  ASSERT_EQ(RunPeerToEnd({"abandon-mutex"}), 0);

  // Windows gives ownership to the waiter even when it reports the mutex as abandoned, so the
  // bridge must release it although it returns 0. If it kept it, the hold-mutex peer below could
  // not get it.
  EXPECT_EQ(bridge.Poll(), 0) << "an abandoned mutex counts as not acquired";
  EXPECT_EQ(Inbound(bridge), kEmptyObject);
  // Ownership was handed back: another process gets the mutex at once.
  EXPECT_EQ(RunPeerToEnd({"hold-mutex", "0"}), 0);
  EXPECT_EQ(bridge.Poll(), 1);
  // The message outlived the abandoned mutex: the failed poll delayed it but did not lose it.
  EXPECT_EQ(Inbound(bridge), Payload(4));
}

TEST_F(BridgeTest, PeerKilledHoldingTheMutexIsRecoveredWithinOneCall) {
  ConnectionBridge bridge;
  ASSERT_EQ(bridge.Register(segment::kListenerOwnName), 1);
  ChildProcess holder;
  ASSERT_TRUE(holder.StartAction({"hold-mutex-forever"}));
  // Without this wait the first poll could run before the holder owns the mutex, and succeed.
  ASSERT_TRUE(holder.WaitReady(kPeerTimeoutMs));
  EXPECT_EQ(bridge.Poll(), 0) << "held by a live peer: times out";
  holder.Kill();
  // Both polls give 0 for different reasons: the first times out, this one is told of the
  // abandonment. Only this second failure is the cost of recovery; the next poll works.
  EXPECT_EQ(bridge.Poll(), 0) << "abandoned by the killed peer";
  EXPECT_EQ(bridge.Poll(), 1);
}

// A bridge whose Register met a held mutex keeps its mutex handle and joins as
// TrackerInput on the first poll that finds a section: one a peer had created
// before, or one created later.
TEST_F(BridgeTest, HalfOpenBridgeJoinsAsTrackerInputOnceASectionExists) {
  for (const bool sectionBefore : {false, true}) {
    SCOPED_TRACE(sectionBefore ? "section created before" : "section created later");
    HalfOpenChannel channel;
    ASSERT_TRUE(channel.Start(sectionBefore));
    ConnectionBridge bridge;
    // The channel's holder still has the mutex, so Register fails before any name is listed. LetGo
    // below has to come before the polls, or they would time out as well.
    EXPECT_EQ(bridge.Register(segment::kListenerOwnName), 0);
    EXPECT_STREQ(bridge.ListenerName(), "");
    EXPECT_NE(BridgeProbe::MutexHandle(bridge), nullptr) << "the handle stays for later polls";
    EXPECT_EQ(bridge.IsSegmentMapped(), 0);
    ASSERT_EQ(channel.holder->LetGo(), 0);

    if (!sectionBefore) {
      // A missing section is no failure: Poll gives 1 and the bridge stays unnamed, ready to join
      // later.
      EXPECT_EQ(bridge.Poll(), 1) << "no section yet: nothing read";
      EXPECT_STREQ(bridge.ListenerName(), "");
      ASSERT_TRUE(channel.CreateSection());
    }
    EXPECT_EQ(bridge.Poll(), 1);
    EXPECT_STREQ(bridge.ListenerName(), segment::kFallbackListenerName);
    {
      peer::Peer observer;
      ASSERT_TRUE(observer.Open());
      EXPECT_EQ(observer.ListedNames(), Names{segment::kFallbackListenerName});
    }

    // This check has to precede the fallback one, which leaves Payload(6) in inbound. The bridge
    // was asked to register this name, but answers only to the one it finally joined under.
    ASSERT_TRUE(PostThenPoll(bridge, kOurs, Payload(5), kEmptyObject)) << "no longer its name";
    ASSERT_TRUE(PostThenPoll(bridge, segment::kFallbackListenerName, Payload(6), Payload(6)));
    bridge.Unregister();
  }
}

TEST_F(BridgeTest, SectionCreatedSmallerByAPeer) {
  for (const SmallSection& c : kSmallSections) {
    SCOPED_TRACE(c.bytes);
    // A viewBytes of 0 in the table marks a size that the bridge must refuse; for the others it is
    // the size of the view expected.
    const int registered = c.viewBytes != 0 ? 1 : 0;
    RemoveChannelObjects();
    // The creator lives to the end of the round and keeps its section in existence, so that
    // Register meets this size instead of creating a section of its own.
    HoldingPeer creator({"create-section", std::to_string(c.bytes)});
    ASSERT_TRUE(creator.Holding());
    ConnectionBridge bridge;
    EXPECT_EQ(bridge.Register(segment::kListenerOwnName), registered);
    EXPECT_EQ(bridge.IsSegmentMapped(), registered);
    EXPECT_EQ(BridgeProbe::ViewBytes(bridge), c.viewBytes);
    if (registered == 0) {
      EXPECT_EQ(BridgeProbe::MappingHandle(bridge), nullptr) << "a refused section is released";
      // Polling meets the refused section again; it must still give 1 and must not keep a mapping
      // handle from the attempt.
      EXPECT_EQ(bridge.Poll(), 1);
      EXPECT_EQ(BridgeProbe::MappingHandle(bridge), nullptr);
      EXPECT_STREQ(bridge.ListenerName(), "");
      continue;
    }
    peer::Peer observer;
    ASSERT_TRUE(observer.Open());
    EXPECT_EQ(observer.ListedNames(), Names{kOurs});
    ASSERT_TRUE(PostThenPoll(bridge, kOurs, Payload(7), Payload(7)));
    bridge.Unregister();
  }
}

TEST_F(BridgeTest, UnregisterRemovesItsNameAndClearsOnlyItsOwnMessage) {
  // Declared outside the block so that it stays open across both bridges and can read the channel
  // after each has left.
  peer::Peer observer;
  {
    ConnectionBridge bridge;
    ASSERT_EQ(bridge.Register(segment::kListenerOwnName), 1);
    ASSERT_TRUE(observer.Open());
    ASSERT_EQ(PostTo(kOurs, Payload(8)), 0);
    bridge.Unregister();
    EXPECT_EQ(observer.ListedNames(), Names{});
    // The pending message was addressed to the leaving bridge, so its length and timestamp are
    // both reset; the second half expects both to survive for a message to another name.
    EXPECT_EQ(observer.PendingLength(), 0u);
    EXPECT_EQ(observer.Timestamp(), 0u);
    EXPECT_EQ(BridgeProbe::MutexHandle(bridge), nullptr);
    EXPECT_EQ(bridge.IsSegmentMapped(), 0);
    bridge.Unregister();  // a second one finds nothing to do
  }
  ConnectionBridge bridge;
  ASSERT_EQ(bridge.Register(segment::kListenerOwnName), 1);
  ASSERT_EQ(PostTo("localhost:Other", Payload(9)), 0);
  const std::uint32_t pending = observer.PendingLength();
  bridge.Unregister();
  EXPECT_EQ(observer.PendingLength(), pending);
  EXPECT_NE(observer.Timestamp(), 0u);
}

TEST_F(BridgeTest, TwoProcessesWithOneNameShareOneEntry) {
  // Registers first, so that the bridge finds its name already listed and must not add it again.
  HoldingPeer other({"register", segment::kListenerOwnName});
  ASSERT_TRUE(other.Holding());
  ConnectionBridge bridge;
  ASSERT_EQ(bridge.Register(segment::kListenerOwnName), 1);
  peer::Peer observer;
  ASSERT_TRUE(observer.Open());
  EXPECT_EQ(observer.ListedNames(), Names{kOurs});
  ASSERT_TRUE(PostThenPoll(bridge, kOurs, Payload(10), Payload(10)));
  bridge.Unregister();
  EXPECT_EQ(observer.ListedNames(), Names{}) << "the first to leave removes the entry for both";
  // The peer must still end with 0 although its entry is already gone.
  EXPECT_EQ(other.LetGo(), 0);
}

}  // namespace
}  // namespace orvane::test
