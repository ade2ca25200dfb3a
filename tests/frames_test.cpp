// The frame calls as a caller sees them, on the real channel: which messages
// are the next frame, the state each outcome reports, the wait, and
// Orvane_GetData unchanged beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "amf/amf0.h"
#include "orvane.h"
#include "platform/platform.h"
#include "tests/support/bridge_probe.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/library_probe.h"
#include "tests/support/peer_actions.h"
#include "tools/peer/peer.h"
#include "wire_kit/amf0_writer.h"
#include "wire_kit/reference_decoder.h"

namespace orvane::test {
namespace {

constexpr const auto& kOurs = segment::kListenerName;
// The high bit set: the stamp is handed on as the unsigned value stored.
constexpr std::uint32_t kStamp = 0xFEDCBA98u;
constexpr std::int32_t kRoom = 4;
constexpr unsigned char kCanary = 0xA5;
// Upper bounds that only keep a broken run finite on a loaded machine.
constexpr long long kGenerousUs = 5000000;
constexpr std::uint64_t kPlausibleAgeUs = 600000000;

using Bytes = std::vector<unsigned char>;

// What one call gave the caller; records it did not write keep the canary.
struct Delivery {
  std::int32_t result;
  std::int32_t count;
  HandRecord hands[kRoom];
  VolumeRecord volume;
};

Delivery Untouched() {
  Delivery delivery;
  delivery.result = 0;
  delivery.count = kRoom;
  std::memset(delivery.hands, kCanary, sizeof delivery.hands);
  std::memset(&delivery.volume, kCanary, sizeof delivery.volume);
  return delivery;
}

// What Orvane_GetData must give on a pending payload: the reference decoder's
// result, count and writes.
Delivery Decoded(const Bytes& payload) {
  Delivery delivery = Untouched();
  auto buffer = std::make_unique<MessageBuffer>();
  EXPECT_TRUE(amf0_writer::Load(payload, *buffer));
  delivery.result =
      ReferenceDecodeHandMessage(&delivery.volume, buffer.get(), delivery.hands, &delivery.count);
  return delivery;
}

void ExpectSame(const Delivery& got, const Delivery& expected) {
  EXPECT_EQ(got.result, expected.result);
  EXPECT_EQ(got.count, expected.count);
  EXPECT_EQ(std::memcmp(got.hands, expected.hands, sizeof got.hands), 0) << "hand records";
  EXPECT_EQ(std::memcmp(&got.volume, &expected.volume, sizeof got.volume), 0) << "volume";
}

Delivery GetData() {
  Delivery delivery = Untouched();
  delivery.result = Orvane_GetData(delivery.hands, &delivery.volume, &delivery.count);
  return delivery;
}

struct FrameCall {
  Delivery delivery;
  OrvaneFrameInfo info;
};

FrameCall GetFrame(bool withInfo = true) {
  FrameCall call{Untouched(), {}};
  call.info.size = sizeof call.info;
  call.delivery.result = Orvane_GetFrame(call.delivery.hands, &call.delivery.volume,
                                         &call.delivery.count, withInfo ? &call.info : nullptr);
  return call;
}

void ExpectInfo(const OrvaneFrameInfo& info, std::int32_t state, std::uint64_t sequence,
                std::int32_t isNew) {
  EXPECT_EQ(info.size, sizeof info);
  EXPECT_EQ(info.state, state);
  EXPECT_EQ(info.sequence, sequence);
  EXPECT_EQ(info.isNew, isNew);
}

// Without a message taken, the stamp and the times are 0.
void ExpectNoMessageFacts(const OrvaneFrameInfo& info) {
  EXPECT_EQ(info.timestamp, 0u);
  EXPECT_EQ(info.receivedUs, 0u);
  EXPECT_EQ(info.ageUs, 0u);
}

long long MicrosecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
}

constexpr long long kMicrosecondsPerMillisecond = 1000;

class FramesTest : public ChannelTest {
 protected:
  void TearDown() override {
    Orvane_Stop();
    ChannelTest::TearDown();
  }

  // Posts as the tracker does, from this process.
  void Post(const Bytes& payload, std::uint32_t stamp, const std::string& to = kOurs) {
    ASSERT_TRUE(poster.OpenOrCreate());
    ASSERT_EQ(poster.Send(peer::BuildMessage(to, "onHands", payload), stamp),
              peer::PostOutcome::kPosted);
  }

  peer::Peer poster;
};

// From a message taken as frame 1, each row changes the channel once; the next
// call decodes the message the library then holds.
TEST_F(FramesTest, EachDistinctMessageIsTheNextFrame) {
  const Bytes base = FrameMessage(1, 2);
  Bytes oneByte = base;
  // The lowest byte of the last corner's z, before three object ends.
  oneByte[oneByte.size() - 10] ^= 1;
  // Only the length or only the last byte tells these from base.
  const Bytes prefix(base.begin(), base.end() - 1);
  Bytes lastByte = base;
  lastByte.back() ^= 1;
  struct Change {
    const char* what;
    bool clear;  // the poster clears its message instead of posting
    const char* to;
    Bytes payload;
    std::uint32_t stamp;
    bool nextFrame;
    std::int32_t state;
    // The poster then posts base again with its stamp: the frame held, since
    // the section changed in between but the message did not.
    bool baseAgain = false;
  };
  const Change changes[] = {
      {"the same bytes and stamp again", false, kOurs, base, kStamp, false, ORVANE_STATE_FRAME},
      {"the stamp alone changed", false, kOurs, base, kStamp + 1, true, ORVANE_STATE_FRAME},
      {"one payload byte changed", false, kOurs, oneByte, kStamp, true, ORVANE_STATE_FRAME},
      {"the length changed", false, kOurs, FrameMessage(1, 3), kStamp, true, ORVANE_STATE_FRAME},
      {"a prefix of it, the same stamp", false, kOurs, prefix, kStamp, true, ORVANE_STATE_FRAME},
      {"the last payload byte alone changed", false, kOurs, lastByte, kStamp, true,
       ORVANE_STATE_FRAME},
      {"cleared by its poster", true, kOurs, {}, 0, false, ORVANE_STATE_CLEARED},
      {"addressed to another name", false, "localhost:Other", FrameMessage(2, 2), kStamp + 2, false,
       ORVANE_STATE_FRAME},
      {"cleared, then the same again", true, kOurs, {}, 0, false, ORVANE_STATE_CLEARED, true},
      {"another name's, then the same again", false, "localhost:Other", FrameMessage(2, 2),
       kStamp + 2, false, ORVANE_STATE_FRAME, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
    Post(base, kStamp);
    const FrameCall first = GetFrame();
    ExpectInfo(first.info, ORVANE_STATE_FRAME, 1, 1);

    if (change.clear) {
      ASSERT_TRUE(poster.ClearPendingFor(kOurs));
    } else {
      Post(change.payload, change.stamp, change.to);
    }
    const FrameCall next = GetFrame();
    ExpectInfo(next.info, change.state, change.nextFrame ? 2 : 1, change.nextFrame ? 1 : 0);
    EXPECT_EQ(next.info.timestamp, change.nextFrame ? change.stamp : kStamp);
    if (!change.nextFrame) {
      EXPECT_EQ(next.info.receivedUs, first.info.receivedUs);
    }
    ExpectSame(next.delivery, Decoded(change.nextFrame ? change.payload : base));
    if (change.baseAgain) {
      Post(base, kStamp);
      const FrameCall again = GetFrame();
      ExpectInfo(again.info, ORVANE_STATE_FRAME, 1, 0);
      EXPECT_EQ(again.info.receivedUs, first.info.receivedUs);
      ExpectSame(again.delivery, Decoded(base));
    }
    Orvane_Stop();
  }
}

TEST_F(FramesTest, BeforeStartAndAfterStopNothingIsTouched) {
  for (const bool startedBefore : {false, true}) {
    SCOPED_TRACE(startedBefore ? "after a stop" : "never started");
    if (startedBefore) {
      ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
      Post(FrameMessage(1, 2), kStamp);
      ASSERT_EQ(GetFrame().info.sequence, 1u);
      Orvane_Stop();
    }
    const FrameCall call = GetFrame();
    ExpectSame(call.delivery, Untouched());
    ExpectInfo(call.info, ORVANE_STATE_NOT_STARTED, 0, 0);
    ExpectNoMessageFacts(call.info);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_WaitForFrame(10000), ORVANE_WAIT_NOT_STARTED);
    EXPECT_LT(MicrosecondsSince(start), kGenerousUs) << "at once, not after the timeout";
  }
}

// The stamp as stored, the time taken on the library's clock, and an age that
// grows while the frame stays the same.
TEST_F(FramesTest, AMessageTakenIsAFrameWithItsStampAndTimes) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  const FrameCall none = GetFrame();
  ExpectInfo(none.info, ORVANE_STATE_NO_MESSAGE, 0, 0);
  ExpectNoMessageFacts(none.info);
  ExpectSame(none.delivery,
             Decoded(Bytes(std::begin(amf0::kEmptyObject), std::end(amf0::kEmptyObject))));

  const Bytes payload = FrameMessage(3, 2);
  Post(payload, kStamp);
  const std::uint64_t before = platform::MonotonicMicroseconds();
  const FrameCall first = GetFrame();
  const std::uint64_t after = platform::MonotonicMicroseconds();
  ExpectInfo(first.info, ORVANE_STATE_FRAME, 1, 1);
  EXPECT_EQ(first.info.timestamp, kStamp);
  EXPECT_GE(first.info.receivedUs, before);
  EXPECT_LE(first.info.receivedUs, after);
  EXPECT_LE(first.info.ageUs, after - first.info.receivedUs);
  ExpectSame(first.delivery, Decoded(payload));

  // The library's clock moves on by a millisecond before the next call.
  while (platform::MonotonicMicroseconds() < after + kMicrosecondsPerMillisecond) {
  }
  const FrameCall second = GetFrame();
  ExpectInfo(second.info, ORVANE_STATE_FRAME, 1, 0);
  EXPECT_EQ(second.info.timestamp, kStamp);
  EXPECT_EQ(second.info.receivedUs, first.info.receivedUs) << "the same frame";
  EXPECT_GE(second.info.ageUs, first.info.ageUs + kMicrosecondsPerMillisecond);
  EXPECT_LT(second.info.ageUs, kPlausibleAgeUs);
  ExpectSame(second.delivery, Decoded(payload));

  // Without a count nothing is looked at: a newer post is not taken, and the
  // facts are those of the frame already held.
  Post(FrameMessage(4, 2), kStamp + 1);
  OrvaneFrameInfo held{};
  held.size = sizeof held;
  EXPECT_EQ(Orvane_GetFrame(nullptr, nullptr, nullptr, &held), 0);
  ExpectInfo(held, ORVANE_STATE_FRAME, 1, 0);
  EXPECT_EQ(held.timestamp, kStamp);
}

TEST_F(FramesTest, ALockHeldElsewhereIsLockBusyAndKeepsTheCount) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  const Bytes payload = FrameMessage(4, 2);
  Post(payload, kStamp);
  const FrameCall first = GetFrame();
  ASSERT_EQ(first.info.sequence, 1u);

  HoldingPeer holder({"hold-mutex"});
  ASSERT_TRUE(holder.Holding());
  const FrameCall busy = GetFrame();
  ExpectSame(busy.delivery, Untouched());
  ExpectInfo(busy.info, ORVANE_STATE_LOCK_BUSY, 1, 0);
  EXPECT_EQ(busy.info.timestamp, kStamp) << "the latest message taken";
  EXPECT_EQ(busy.info.receivedUs, first.info.receivedUs);
  ASSERT_EQ(holder.LetGo(), 0);

  const FrameCall again = GetFrame();
  ExpectInfo(again.info, ORVANE_STATE_FRAME, 1, 0);
  ExpectSame(again.delivery, Decoded(payload));
}

// Orvane_Start met a held mutex (-2); with no section the bridge is not on the
// channel, and it joins as TrackerInput once one exists.
TEST_F(FramesTest, AHalfOpenStartIsNotJoinedUntilASectionExists) {
  HalfOpenChannel channel;
  ASSERT_TRUE(channel.Start(false));
  ASSERT_EQ(Orvane_Start(), ORVANE_NOT_JOINED);
  ASSERT_EQ(channel.holder->LetGo(), 0);

  const FrameCall notJoined = GetFrame();
  ExpectSame(notJoined.delivery, Untouched());
  ExpectInfo(notJoined.info, ORVANE_STATE_NOT_JOINED, 0, 0);
  ExpectNoMessageFacts(notJoined.info);
  EXPECT_EQ(Orvane_WaitForFrame(0), ORVANE_WAIT_TIMED_OUT);

  OrvaneFrameInfo held{};
  held.size = sizeof held;
  EXPECT_EQ(Orvane_GetFrame(nullptr, nullptr, nullptr, &held), 0);
  ExpectInfo(held, ORVANE_STATE_NOT_JOINED, 0, 0);  // count NULL: nothing looked at

  ASSERT_TRUE(channel.CreateSection());
  const FrameCall joined = GetFrame();
  ExpectInfo(joined.info, ORVANE_STATE_NO_MESSAGE, 0, 0);
  EXPECT_EQ(joined.delivery.count, 0) << "the empty object was decoded";
}

// A caller built against a shorter struct: every field that lies wholly within
// its size is written, nothing at or beyond a field that does not.
TEST_F(FramesTest, OnlyTheFieldsWithinSizeAreWritten) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  Post(FrameMessage(5, 1), kStamp);
  OrvaneFrameInfo expected = GetFrame().info;
  expected.isNew = 0;  // handed by that call

  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t bytes;
  };
  const Field fields[] = {
      {"state", offsetof(OrvaneFrameInfo, state), sizeof expected.state},
      {"sequence", offsetof(OrvaneFrameInfo, sequence), sizeof expected.sequence},
      {"isNew", offsetof(OrvaneFrameInfo, isNew), sizeof expected.isNew},
      {"timestamp", offsetof(OrvaneFrameInfo, timestamp), sizeof expected.timestamp},
      {"receivedUs", offsetof(OrvaneFrameInfo, receivedUs), sizeof expected.receivedUs},
  };
  for (const std::uint32_t size : {0u, 4u, 8u, 12u, 16u, 20u, 22u, 24u, 31u, 32u, 39u, 40u, 48u}) {
    SCOPED_TRACE(size);
    struct {
      OrvaneFrameInfo info;
      unsigned char beyond[8];
    } caller;
    std::memset(&caller, kCanary, sizeof caller);
    caller.info.size = size;
    HandRecord hands[kRoom];
    std::int32_t count = kRoom;
    EXPECT_EQ(Orvane_GetFrame(hands, nullptr, &count, &caller.info), 1);

    unsigned char got[sizeof caller];
    std::memcpy(got, &caller, sizeof caller);
    unsigned char want[sizeof expected];
    std::memcpy(want, &expected, sizeof expected);
    EXPECT_EQ(caller.info.size, size);
    for (const Field& field : fields) {
      SCOPED_TRACE(field.name);
      const bool within = field.offset + field.bytes <= size;
      for (std::size_t i = field.offset; i < field.offset + field.bytes; ++i) {
        EXPECT_EQ(got[i], within ? want[i] : kCanary) << "byte " << i;
      }
    }
    const std::size_t ageEnd = offsetof(OrvaneFrameInfo, ageUs) + sizeof expected.ageUs;
    if (ageEnd <= size) {
      EXPECT_GE(caller.info.ageUs, expected.ageUs);
      EXPECT_LT(caller.info.ageUs, kPlausibleAgeUs);
    } else {
      for (std::size_t i = offsetof(OrvaneFrameInfo, ageUs); i < ageEnd; ++i) {
        EXPECT_EQ(got[i], kCanary) << "ageUs byte " << i;
      }
    }
    for (const unsigned char byte : caller.beyond) EXPECT_EQ(byte, kCanary);
  }
}

// Each row is a run of calls on one freshly posted message. Every call that
// decodes gives what Orvane_GetData alone gives on it, and hands the frame:
// a wait finds it only before the first of them, and only the first is new.
TEST_F(FramesTest, GetDataGivesTheSameWithTheFrameCallsBetween) {
  enum class Step { kGetData, kGetFrame, kGetFrameWithoutInfo, kWait };
  using Steps = std::vector<Step>;
  const Steps runs[] = {
      {Step::kGetData, Step::kWait, Step::kGetFrame, Step::kGetData},
      {Step::kGetFrameWithoutInfo, Step::kWait, Step::kGetData, Step::kGetFrame},
      {Step::kWait, Step::kGetData, Step::kGetFrame, Step::kWait, Step::kGetFrameWithoutInfo},
      {Step::kWait, Step::kGetFrame, Step::kGetData, Step::kWait},
  };
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  int frame = 0;
  for (const Steps& run : runs) {
    ++frame;
    SCOPED_TRACE(frame);
    const Bytes payload = FrameMessage(frame, frame % 3 + 1);
    const Delivery expected = Decoded(payload);
    Post(payload, kStamp + static_cast<std::uint32_t>(frame));
    bool handed = false;
    for (const Step step : run) {
      SCOPED_TRACE(static_cast<int>(step));
      if (step == Step::kWait) {
        EXPECT_EQ(Orvane_WaitForFrame(0), handed ? ORVANE_WAIT_TIMED_OUT : ORVANE_WAIT_FRAME);
        continue;
      }
      if (step == Step::kGetData) {
        ExpectSame(GetData(), expected);
      } else {
        const FrameCall call = GetFrame(step == Step::kGetFrame);
        ExpectSame(call.delivery, expected);
        if (step == Step::kGetFrame) {
          ExpectInfo(call.info, ORVANE_STATE_FRAME, static_cast<std::uint64_t>(frame),
                     handed ? 0 : 1);
        }
      }
      handed = true;
    }
  }
}

TEST_F(FramesTest, WaitWithoutAPostTimesOutNotBeforeItsTimeout) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  for (const std::uint32_t timeoutMs : {0u, 1u, 150u}) {
    SCOPED_TRACE(timeoutMs);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_WaitForFrame(timeoutMs), ORVANE_WAIT_TIMED_OUT);
    const long long elapsed = MicrosecondsSince(start);
    EXPECT_GE(elapsed, timeoutMs * kMicrosecondsPerMillisecond);
    EXPECT_LT(elapsed, timeoutMs * kMicrosecondsPerMillisecond + kGenerousUs);
  }
}

// A frame not yet handed ends a wait at once; once handed, neither it nor the
// same message posted again ends one.
TEST_F(FramesTest, WaitEndsAtOnceForAFrameNotYetHanded) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  const Bytes payload = FrameMessage(6, 2);
  Post(payload, kStamp);
  for (int wait = 0; wait < 2; ++wait) {
    SCOPED_TRACE(wait);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_WaitForFrame(kPeerTimeoutMs), ORVANE_WAIT_FRAME);
    EXPECT_LT(MicrosecondsSince(start), kGenerousUs) << "not after the timeout";
  }
  EXPECT_EQ(GetFrame().info.isNew, 1) << "a wait does not hand the frame";
  constexpr std::uint32_t kTimeoutMs = 50;
  for (const bool postedAgain : {false, true}) {
    SCOPED_TRACE(postedAgain ? "the same message posted again" : "handed");
    if (postedAgain) Post(payload, kStamp);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Orvane_WaitForFrame(kTimeoutMs), ORVANE_WAIT_TIMED_OUT);
    EXPECT_GE(MicrosecondsSince(start), kTimeoutMs * kMicrosecondsPerMillisecond);
  }
}

TEST_F(FramesTest, WaitEndsWhenAPeerPosts) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  const Bytes payload = FrameMessage(7, 3);
  ChildProcess peerPoster;
  ASSERT_TRUE(peerPoster.StartAction({"post-when-let-go", kOurs, ToHex(payload)}));
  ASSERT_TRUE(peerPoster.WaitReady(kPeerTimeoutMs));
  EXPECT_EQ(Orvane_WaitForFrame(0), ORVANE_WAIT_TIMED_OUT) << "nothing posted yet";

  ASSERT_TRUE(peerPoster.LetGo());
  EXPECT_EQ(Orvane_WaitForFrame(kPeerTimeoutMs), ORVANE_WAIT_FRAME);
  const FrameCall call = GetFrame();
  ExpectInfo(call.info, ORVANE_STATE_FRAME, 1, 1);
  ExpectSame(call.delivery, Decoded(payload));
  EXPECT_EQ(peerPoster.Wait(kPeerTimeoutMs), 0);
}

// Each look waits for the lock no longer than the time left. Were it the
// library's 1000 ms lock wait (kMutexWaitMs), a held lock would stretch a
// 200 ms wait to at least 1000 ms: the upper bound lies between the two.
TEST_F(FramesTest, AHeldLockEndsAWaitAtItsTimeoutNotAtTheLockWait) {
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  HoldingPeer holder({"hold-mutex"});
  ASSERT_TRUE(holder.Holding());
  constexpr std::uint32_t kTimeoutMs = 200;
  constexpr long long kBelowTheLockWaitUs = 900000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Orvane_WaitForFrame(kTimeoutMs), ORVANE_WAIT_TIMED_OUT);
  const long long elapsed = MicrosecondsSince(start);
  EXPECT_GE(elapsed, kTimeoutMs * kMicrosecondsPerMillisecond);
  EXPECT_LT(elapsed, kBelowTheLockWaitUs);
  EXPECT_EQ(holder.LetGo(), 0);
}

// A wait announced a frame; the poster writes a newer one and another process
// then holds the lock, so no look without the lock can answer. The frame calls
// hand the announced frame at once (not after the one-second lock wait), and
// the wait does not announce it again; a newer post is handed in its place
// once the lock is free.
TEST_F(FramesTest, TheAnnouncedFrameIsHandedWhileTheLockIsHeld) {
  constexpr long long kWellBelowTheLockWaitUs = 500000;
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  const Bytes first = FrameMessage(8, 2);
  for (const bool withInfo : {true, false}) {
    SCOPED_TRACE(withInfo ? "Orvane_GetFrame" : "Orvane_GetData");
    Post(first, withInfo ? kStamp : kStamp + 1);
    ASSERT_EQ(Orvane_WaitForFrame(kPeerTimeoutMs), ORVANE_WAIT_FRAME);
    Post(FrameMessage(9, 1), kStamp + 10);
    HoldingPeer holder({"hold-mutex"});
    ASSERT_TRUE(holder.Holding());
    const auto start = std::chrono::steady_clock::now();
    const Delivery handed = withInfo ? GetFrame().delivery : GetData();
    EXPECT_LT(MicrosecondsSince(start), kWellBelowTheLockWaitUs);
    ExpectSame(handed, Decoded(first));
    EXPECT_EQ(Orvane_WaitForFrame(0), ORVANE_WAIT_TIMED_OUT) << "handed: not announced again";
    // Once handed, the next call without a wait waits for the lock as before.
    const FrameCall busy = GetFrame();
    EXPECT_EQ(busy.info.state, ORVANE_STATE_LOCK_BUSY);
    ASSERT_EQ(holder.LetGo(), 0);
  }
  OrvaneFrameInfo info{};
  info.size = sizeof info;
  EXPECT_EQ(Orvane_GetFrame(nullptr, nullptr, nullptr, &info), 0);
  ExpectInfo(info, ORVANE_STATE_FRAME, 2, 0);

  // Announced, then replaced before it is asked for: the newer one is handed.
  Post(first, kStamp + 2);
  ASSERT_EQ(Orvane_WaitForFrame(kPeerTimeoutMs), ORVANE_WAIT_FRAME);
  const Bytes second = FrameMessage(9, 3);
  Post(second, kStamp + 3);
  const FrameCall newer = GetFrame();
  ExpectInfo(newer.info, ORVANE_STATE_FRAME, 4, 1);
  EXPECT_EQ(newer.info.timestamp, kStamp + 3);
  ExpectSame(newer.delivery, Decoded(second));
}

// A poster killed after its post leaves its message on the channel (natively
// the section outlives it; under Windows this test's own handle keeps it).
// A library started afterwards hands it as STALE, never announces it, and
// reports the poster's next write as a frame as usual.
TEST_F(FramesTest, AMessagePendingAtJoinIsStaleUntilThePosterWritesAgain) {
  ASSERT_TRUE(poster.OpenOrCreate());
  const Bytes leftOver = FrameMessage(10, 2);
  {
    ChildProcess dying;
    ASSERT_TRUE(dying.StartAction({"post-and-stay", kOurs, ToHex(leftOver)}));
    ASSERT_TRUE(dying.WaitReady(kPeerTimeoutMs));
    dying.Kill();
  }
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  EXPECT_EQ(Orvane_WaitForFrame(50), ORVANE_WAIT_TIMED_OUT) << "not announced";
  const FrameCall stale = GetFrame();
  ExpectInfo(stale.info, ORVANE_STATE_STALE, 1, 1);
  ExpectSame(stale.delivery, Decoded(leftOver));
  // A stale frame ages from its first look as any other.
  const std::uint64_t seen = platform::MonotonicMicroseconds();
  while (platform::MonotonicMicroseconds() < seen + kMicrosecondsPerMillisecond) {
  }
  const FrameCall older = GetFrame();
  ExpectInfo(older.info, ORVANE_STATE_STALE, 1, 0);
  EXPECT_EQ(older.info.receivedUs, stale.info.receivedUs);
  EXPECT_GE(older.info.ageUs, stale.info.ageUs + kMicrosecondsPerMillisecond);
  EXPECT_LT(older.info.ageUs, kPlausibleAgeUs);
  EXPECT_EQ(Orvane_WaitForFrame(50), ORVANE_WAIT_TIMED_OUT);

  const Bytes fresh = FrameMessage(11, 1);
  Post(fresh, kStamp);
  EXPECT_EQ(Orvane_WaitForFrame(kPeerTimeoutMs), ORVANE_WAIT_FRAME);
  const FrameCall live = GetFrame();
  ExpectInfo(live.info, ORVANE_STATE_FRAME, 2, 1);
  ExpectSame(live.delivery, Decoded(fresh));
  Orvane_Stop();

  // Pending at join, then cleared by its poster: cleared, not stale.
  Post(leftOver, kStamp);
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  EXPECT_EQ(GetFrame().info.state, ORVANE_STATE_STALE);
  ASSERT_TRUE(poster.ClearPendingFor(kOurs));
  EXPECT_EQ(GetFrame().info.state, ORVANE_STATE_CLEARED);
}

// The sequence counts in 64 bits: past 2^32 it goes on, and the wait still
// sees the next frame as beyond the one handed. The count is checked before
// any wait, so a counter that wraps fails at once, not at the wait's timeout.
TEST_F(FramesTest, TheSequenceCountsPastTwoToThe32) {
  constexpr std::uint64_t kBeforeWrap = 0xFFFFFFFFu;
  ASSERT_EQ(Orvane_Start(), ORVANE_STARTED);
  Post(FrameMessage(12, 1), kStamp);
  ASSERT_EQ(GetFrame().info.sequence, 1u);
  BridgeProbe::SetSequence(*LibraryProbe::Bridge(), kBeforeWrap);
  Post(FrameMessage(13, 1), kStamp + 1);
  const FrameCall past = GetFrame();
  ExpectInfo(past.info, ORVANE_STATE_FRAME, kBeforeWrap + 1, 1);
  ASSERT_EQ(past.info.sequence, kBeforeWrap + 1) << "no wait for a counter that wrapped";
  Post(FrameMessage(14, 1), kStamp + 2);
  ASSERT_EQ(Orvane_WaitForFrame(kPeerTimeoutMs), ORVANE_WAIT_FRAME);
  ExpectInfo(GetFrame().info, ORVANE_STATE_FRAME, kBeforeWrap + 2, 1);
}

TEST(VersionTest, GetVersionIsTheHeadersVersion) {
  EXPECT_EQ(Orvane_GetVersion(), static_cast<std::uint32_t>(ORVANE_VERSION));
}

}  // namespace
}  // namespace orvane::test
