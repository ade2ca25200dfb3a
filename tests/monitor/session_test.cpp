// The session against a scripted stand-in for the three exports, with made-up
// times: starting and retrying, new frames against repeated ones, the rate and
// the states.
#include "tools/monitor/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orvane::monitor {
namespace {

// Has to be a number that no scripted reply uses as its real count.
constexpr std::int32_t kUntouched = -12345;

// One scripted answer of FakeGetData. The result and the count are separate because the session
// reads them separately: how many hands were written, and how many the message declares. A default
// Reply returns 0 and writes nothing.
struct Reply {
  std::int32_t result = 0;
  std::int32_t count = kUntouched;  // kUntouched: the caller's count stays
  std::vector<HandRecord> hands;    // written up to the result and the capacity
  std::optional<VolumeRecord> volume;
};

// Script and call log in one. The two counters run on past the end of their lists and are clamped
// on use, so startResults must hold at least one entry; an empty replies list is handled in
// FakeGetData.
struct FakeLibrary {
  std::vector<std::int32_t> startResults{ORVANE_STARTED};
  std::vector<Reply> replies;  // the last one repeats
  std::size_t startsDone = 0;
  std::size_t repliesDone = 0;
  std::vector<std::string> calls;
  std::vector<std::int32_t> capacities;
};

// The exports are plain functions without a context argument, so they reach the current test's
// script through this pointer. The fixture sets it before a test and clears it after.
FakeLibrary* fake = nullptr;

std::int32_t ORVANE_CALL FakeStart() {
  fake->calls.push_back("start");
  // With three scripted results, calls one to three take them in turn and a fourth gets the third
  // again.
  return fake->startResults[std::min(fake->startsDone++, fake->startResults.size() - 1)];
}

void ORVANE_CALL FakeStop() { fake->calls.push_back("stop"); }

std::int32_t ORVANE_CALL FakeGetData(HandRecord* hands, VolumeRecord* volume, std::int32_t* count) {
  fake->calls.push_back("get");
  // Logged before the reply overwrites the count, as on entry it holds the caller's capacity.
  fake->capacities.push_back(*count);
  if (fake->replies.empty()) return 0;
  const Reply& reply = fake->replies[std::min(fake->repliesDone++, fake->replies.size() - 1)];
  // Must be worked out before the count is replaced below. A negative result writes nothing, and a
  // result of 99 is cut to the capacity, so the caller's array is not overrun.
  const std::size_t writable = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(reply.result, 0)), static_cast<std::size_t>(*count));
  for (std::size_t i = 0; i < writable && i < reply.hands.size(); ++i) hands[i] = reply.hands[i];
  if (reply.count != kUntouched) *count = reply.count;
  if (reply.volume && volume != nullptr) *volume = *reply.volume;
  return reply.result;
}

// The three coordinates are different multiples of x, so a mixed-up axis shows: Hand(9, 3) has
// posZ 9.
HandRecord Hand(std::int32_t id, double x) {
  HandRecord hand{};
  hand.id = id;
  hand.posX = x;
  hand.posY = 2 * x;
  hand.posZ = 3 * x;
  hand.normX = 0.25;
  hand.normY = 0.5;
  hand.normZ = 0.75;
  return hand;
}

// The bits of the corner number choose the signs, one bit per axis. Corner 0 is -size on all axes
// and corner 7 is +size on all.
VolumeRecord Box(double size) {
  VolumeRecord volume{};
  for (int j = 0; j < kCornerCount; ++j) {
    for (int axis = kX; axis <= kZ; ++axis)
      volume.corners[j][axis] = (j >> axis & 1) ? size : -size;
  }
  return volume;
}

Reply Hands(std::vector<HandRecord> hands, double box = 100) {
  Reply reply;
  // The size is read before the vector is moved from. Tests that need a result or count at odds
  // with the hands change it afterwards.
  reply.result = static_cast<std::int32_t>(hands.size());
  reply.count = reply.result;
  reply.hands = std::move(hands);
  reply.volume = Box(box);
  return reply;
}

// The empty object before any message, or a message the library refused.
Reply NoHands() {
  // The written count of 0 is all that sets this reply apart from Busy(); both return 0.
  Reply reply;
  reply.count = 0;
  return reply;
}

// The lock was busy: nothing decoded, nothing written.
Reply Busy() { return Reply(); }

class SessionTest : public ::testing::Test {
 protected:
  // The framework builds a new fixture for each test, so the script and log start empty.
  void SetUp() override { fake = &library; }
  void TearDown() override { fake = nullptr; }

  LibraryApi Api() const {
    LibraryApi api;
    api.start = FakeStart;
    api.getData = FakeGetData;
    api.stop = FakeStop;
    return api;
  }

  FakeLibrary library;
};

using Calls = std::vector<std::string>;

// A retry is due once a full second has passed since the last attempt: nothing at 0.5, stop and
// start at 1.0. The attempt at 2.0 succeeds, and the same Tick goes on to poll.
TEST_F(SessionTest, AFailedStartIsRetriedOncePerSecondAfterAStop) {
  library.startResults = {ORVANE_NOT_JOINED, ORVANE_NOT_JOINED, ORVANE_STARTED};
  library.replies = {NoHands()};
  Session session(Api());
  session.Tick(0.0);
  EXPECT_EQ(library.calls, (Calls{"start"})) << "a library that did not join is not polled";
  EXPECT_EQ(session.StateAt(0.0), State::kChannelNotJoined);
  EXPECT_EQ(session.StatusAt(0.0),
            "library failed to start: could not join the channel (another process holds its lock); "
            "retrying");
  session.Tick(0.5);
  EXPECT_EQ(library.calls, (Calls{"start"}));
  session.Tick(1.0);
  EXPECT_EQ(library.calls, (Calls{"start", "stop", "start"}));
  session.Tick(2.0);
  EXPECT_EQ(library.calls, (Calls{"start", "stop", "start", "stop", "start", "get"}));
  EXPECT_EQ(session.StateAt(2.0), State::kNoTracker);
  EXPECT_EQ(session.StatusAt(2.0), "started; no tracker publishing (no frame yet)");
  session.Tick(3.5);
  EXPECT_EQ(library.calls.back(), "get");
  EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "start"), 3);
}

TEST_F(SessionTest, EachFailedStartHasItsStatus) {
  const struct {
    std::int32_t result;
    State state;
    const char* status;
  } cases[] = {
      {ORVANE_OUT_OF_MEMORY, State::kOutOfMemory,
       "library failed to start: out of memory; retrying"},
      {ORVANE_NOT_JOINED, State::kChannelNotJoined,
       "library failed to start: could not join the channel (another process holds its lock); "
       "retrying"},
      {7, State::kStartFailed, "library failed to start: unexpected result 7; retrying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // Assigned in place, so fake still points at the right object while script, counters and log
    // start over.
    library = FakeLibrary();
    library.startResults = {c.result};
    Session session(Api());
    EXPECT_EQ(session.StateAt(0.0), State::kNotStarted);
    EXPECT_FALSE(session.Tick(0.0));
    EXPECT_EQ(session.StateAt(0.0), c.state);
    EXPECT_EQ(session.StatusAt(0.0), c.status);
    EXPECT_TRUE(library.capacities.empty());
  }
}

TEST_F(SessionTest, RepeatedAndUndecodedPollsAreNotNewFrames) {
  const Reply a = Hands({Hand(1, 10)});
  const Reply b = Hands({Hand(1, 11)});
  // A poll is compared with the latest frame, not with all earlier ones: the final a is new
  // because b came between. Busy() does not break the comparison, so the a after it is still a
  // repeat. New frames are polls one, five and seven.
  library.replies = {a, a, Busy(), a, b, b, a};
  const bool expected[] = {true, false, false, false, true, false, true};
  Session session(Api());
  double now = 0.0;
  for (bool fresh : expected) {
    SCOPED_TRACE(now);
    EXPECT_EQ(session.Tick(now), fresh);
    now += 0.1;
  }
  EXPECT_EQ(session.NewFrames(), 3u);
  ASSERT_NE(session.Latest(), nullptr);
  EXPECT_EQ(session.Latest()->hands[0].posX, 10.0);
  // The replies overwrite the count with 1, so the session has to set the full capacity again
  // before each poll.
  for (std::int32_t capacity : library.capacities) EXPECT_EQ(capacity, kHandCapacity);
}

// An empty message ends publishing at once, without the one-second wait, yet Latest() keeps the
// old frame. Unlike a busy poll, it also makes the same hands count as new afterwards.
TEST_F(SessionTest, MessagesWithoutHandsAreNoFrames) {
  const Reply a = Hands({Hand(4, 1)});
  library.replies = {NoHands(), NoHands(), a, NoHands(), a};
  Session session(Api());
  EXPECT_FALSE(session.Tick(0.0));
  EXPECT_FALSE(session.Tick(0.1));
  EXPECT_EQ(session.Latest(), nullptr);
  EXPECT_TRUE(session.Tick(0.2));
  EXPECT_EQ(session.StateAt(0.2), State::kPublishing);
  EXPECT_FALSE(session.Tick(0.3));
  EXPECT_EQ(session.StateAt(0.3), State::kNoTracker) << "the latest message holds no hands";
  EXPECT_EQ(session.StatusAt(0.3),
            "started; no tracker publishing (the latest message holds no hands)");
  ASSERT_NE(session.Latest(), nullptr);
  EXPECT_EQ(session.Latest()->hands[0].id, 4) << "the last frame stays on show";
  EXPECT_TRUE(session.Tick(0.4)) << "the same hands after another message are new";
  EXPECT_EQ(session.NewFrames(), 2u);
}

// Exactly one second without a new frame still counts as publishing; the state changes beyond
// that. The repeat at 1.0 does not restart the clock, so the status at 1.5 reports 1.5 s.
TEST_F(SessionTest, PublishingEndsAfterASecondWithoutANewFrame) {
  library.replies = {Hands({Hand(1, 1)})};
  Session session(Api());
  ASSERT_TRUE(session.Tick(0.0));
  EXPECT_EQ(session.StatusAt(0.0), "tracker publishing");
  EXPECT_FALSE(session.Tick(1.0));
  EXPECT_EQ(session.StateAt(1.0), State::kPublishing);
  EXPECT_FALSE(session.Tick(1.5));
  EXPECT_EQ(session.StateAt(1.5), State::kNoTracker);
  EXPECT_EQ(session.StatusAt(1.5), "started; no tracker publishing (no new frame for 1.5 s)");
}

TEST_F(SessionTest, FramesPerSecondCountsNewFramesOnly) {
  // Polls every 1/8 s; during the first second every other poll brings new
  // content, during the second none does.
  for (int i = 0; i <= 16; ++i) library.replies.push_back(Hands({Hand(1, std::min(i / 2, 3))}));
  Session session(Api());
  for (int i = 0; i <= 16; ++i) {
    // Eighths are exact in binary, so poll 8 falls on 1.0 with no rounding. The scripted x runs 0,
    // 0, 1, 1, 2, 2, 3, 3 and then stays at 3, so polls 0, 2, 4 and 6 are new: four in the first
    // second.
    const double now = i * 0.125;
    session.Tick(now);
    if (i < 8) {
      EXPECT_EQ(session.FramesPerSecond(), 0.0) << "no whole window yet at " << now;
    } else if (i == 8) {
      EXPECT_EQ(session.FramesPerSecond(), 4.0);
    }
  }
  // The second window held no new frame, so the rate falls to 0 while the total stays at 4.
  EXPECT_EQ(session.FramesPerSecond(), 0.0);
  EXPECT_EQ(session.NewFrames(), 4u);
}

// The written number follows the result, capped at the capacity, and the declared number follows
// the count. The last reply declares 21 rather than 20 so that it cannot be mistaken for the
// second.
TEST_F(SessionTest, WhatAFrameHolds) {
  std::vector<HandRecord> many;
  for (int i = 0; i < 20; ++i) many.push_back(Hand(i, i));
  Reply declaredMore = Hands(many);  // 20 declared; the library writes the capacity
  declaredMore.result = kHandCapacity;
  Reply noVolume = Hands({Hand(8, 8)});
  noVolume.volume.reset();
  Reply tooMany = Hands(many);  // a library that claims more than it could write
  tooMany.result = 99;
  tooMany.count = 21;
  library.replies = {Hands({Hand(3, 1), Hand(5, 2), Hand(9, 3)}, 50), declaredMore, noVolume,
                     tooMany};
  Session session(Api());

  ASSERT_TRUE(session.Tick(0.0));
  const Frame* frame = session.Latest();
  EXPECT_EQ(frame->written, 3);
  EXPECT_EQ(frame->declared, 3);
  EXPECT_EQ(frame->hands[2].id, 9);
  EXPECT_EQ(frame->hands[2].posZ, 9.0);
  ASSERT_TRUE(frame->hasVolume);
  EXPECT_EQ(frame->volume.corners[7][kZ], 50.0);
  EXPECT_EQ(frame->volume.corners[0][kX], -50.0);

  ASSERT_TRUE(session.Tick(0.1));
  EXPECT_EQ(session.Latest()->written, kHandCapacity);
  EXPECT_EQ(session.Latest()->declared, 20);

  ASSERT_TRUE(session.Tick(0.2));
  // The volume of the frame before must not be carried over.
  EXPECT_FALSE(session.Latest()->hasVolume);
  EXPECT_EQ(session.Latest()->hands[0].id, 8);

  ASSERT_TRUE(session.Tick(0.3));
  EXPECT_EQ(session.Latest()->written, kHandCapacity);
  EXPECT_EQ(session.Latest()->declared, 21);
}

// A start that failed still needs its stop, and a second Finish adds none. Both sessions share one
// log, so the final list also shows that the first session made no call when it was destroyed.
TEST_F(SessionTest, FinishStopsAStartedLibraryOnce) {
  {
    Session session(Api());
    session.Finish();
    EXPECT_TRUE(library.calls.empty()) << "never started, never stopped";
  }
  library.startResults = {ORVANE_OUT_OF_MEMORY};
  Session session(Api());
  session.Tick(0.0);
  session.Finish();
  session.Finish();
  EXPECT_EQ(library.calls, (Calls{"start", "stop"}));
}

}  // namespace
}  // namespace orvane::monitor
