// The exports as a caller sees them, on the real channel.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "orvane.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/library_probe.h"
#include "tests/support/peer_actions.h"
#include "tools/peer/peer.h"

namespace orvane::test {
namespace {

constexpr const auto& kOurs = segment::kListenerName;
using Names = std::vector<std::string>;
// An upper bound on a wait that only a hung call would break, loaded machine or not.
constexpr long kGenerousMs = 30000;

// The bridge is global to the process, so one left by a failed assertion would carry over into the
// next test. Stopping without a start is harmless, which lets TearDown do it unconditionally.
class ExportsTest : public ChannelTest {
 protected:
  void TearDown() override {
    Orvane_Stop();
    ChannelTest::TearDown();
  }
};

// Uses the steady clock, so a change of the system time cannot distort the measured waits.
long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

TEST_F(ExportsTest, StopWithoutStartAndTwiceDoesNothing) {
  Orvane_Stop();
  EXPECT_EQ(orvane::LibraryProbe::Bridge(), nullptr);
  ASSERT_EQ(Orvane_Start(), 0);
  Orvane_Stop();
  Orvane_Stop();
  EXPECT_EQ(orvane::LibraryProbe::Bridge(), nullptr);
}

TEST_F(ExportsTest, SecondStartChangesNothing) {
  ASSERT_EQ(Orvane_Start(), 0);
  ConnectionBridge* first = orvane::LibraryProbe::Bridge();
  peer::Peer observer;
  ASSERT_TRUE(observer.Open());
  ASSERT_TRUE(peer::IsOwned(observer.Take()));
  observer.Unlist(kOurs);  // a second registration would show
  observer.Give();
  EXPECT_EQ(Orvane_Start(), 0);
  EXPECT_EQ(orvane::LibraryProbe::Bridge(), first);
  EXPECT_EQ(observer.ListedNames(), Names{});
}

TEST_F(ExportsTest, StartStopStartRegistersAgain) {
  ASSERT_EQ(Orvane_Start(), 0);
  // One observer reads the list after each step: our name, nothing, our name again.
  peer::Peer observer;
  ASSERT_TRUE(observer.Open());
  EXPECT_EQ(observer.ListedNames(), Names{kOurs});
  Orvane_Stop();
  EXPECT_EQ(observer.ListedNames(), Names{});
  ASSERT_EQ(Orvane_Start(), 0);
  EXPECT_EQ(observer.ListedNames(), Names{kOurs});
}

// After -2 the half-open bridge joins as TrackerInput on the first poll that
// finds a section; until then every call leaves the count alone.
TEST_F(ExportsTest, MutexHeldElsewhereGivesMinusTwoThenRecoversThroughPolling) {
  for (const bool sectionBefore : {true, false}) {
    SCOPED_TRACE(sectionBefore ? "section created before" : "section created later");
    HalfOpenChannel channel;
    ASSERT_TRUE(channel.Start(sectionBefore));

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_Start(), -2);
    EXPECT_GE(MillisecondsSince(start), 900) << "it waited for the mutex";
    EXPECT_LT(MillisecondsSince(start), kGenerousMs) << "and the wait ended";
    ASSERT_NE(orvane::LibraryProbe::Bridge(), nullptr) << "the bridge stays installed";

    // The mutex is still held elsewhere: a second start that tried to
    // register would wait for it and fail. It keeps the bridge, unregistered.
    const ConnectionBridge* const bridge = orvane::LibraryProbe::Bridge();
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_Start(), 0);
    EXPECT_LT(MillisecondsSince(start), kGenerousMs);
    EXPECT_EQ(orvane::LibraryProbe::Bridge(), bridge)
        << "the second start does not touch the channel";
    EXPECT_STREQ(orvane::LibraryProbe::Bridge()->ListenerName(), "");

    HandRecord hands[2];
    std::int32_t count = 77;
    EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 0);
    EXPECT_EQ(count, 77) << "mutex still held: nothing decoded";
    ASSERT_EQ(channel.holder->LetGo(), 0);

    if (!sectionBefore) {
      EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 0);
      EXPECT_EQ(count, 77) << "no section: not registered, nothing decoded";
      ASSERT_TRUE(channel.CreateSection());
    }
    EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 0);
    EXPECT_EQ(count, 0) << "joined as TrackerInput: the empty object was decoded";
    peer::Peer observer;
    ASSERT_TRUE(observer.Open());
    EXPECT_EQ(observer.ListedNames(), Names{segment::kFallbackListenerName});
    Orvane_Stop();
    EXPECT_EQ(observer.ListedNames(), Names{});
  }
}

TEST_F(ExportsTest, GetDataBeforeStartAndAfterStopKeepsTheCount) {
  HandRecord hands[1];
  std::int32_t count = 5;
  EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 0);
  EXPECT_EQ(count, 5);
  ASSERT_EQ(Orvane_Start(), 0);
  Orvane_Stop();
  EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 0);
  EXPECT_EQ(count, 5);
  // A null count is accepted too and gives 0.
  EXPECT_EQ(Orvane_GetData(hands, nullptr, nullptr), 0);
}

TEST_F(ExportsTest, StopClearsOnlyAMessageAddressedToUs) {
  ASSERT_EQ(Orvane_Start(), 0);
  peer::Peer observer;
  ASSERT_TRUE(observer.Open());
  // No Orvane_GetData follows the post, so whatever clears the message is the stop itself.
  ASSERT_EQ(RunPeerToEnd({"post", kOurs, "0300000009"}), 0);
  Orvane_Stop();
  EXPECT_EQ(observer.PendingLength(), 0u);
  EXPECT_EQ(observer.ListedNames(), Names{});

  ASSERT_EQ(Orvane_Start(), 0);
  ASSERT_EQ(RunPeerToEnd({"post", "localhost:Other", "0300000009"}), 0);
  // The length is read before the stop and compared afterwards, so the check does not depend on
  // how the message is laid out on the channel.
  const std::uint32_t pending = observer.PendingLength();
  Orvane_Stop();
  EXPECT_EQ(observer.PendingLength(), pending);
}

}  // namespace
}  // namespace orvane::test
