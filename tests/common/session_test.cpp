// The session against a scripted stand-in for the exports, with made-up
// times: starting and retrying, new frames against ones handed before, the
// library's states and ages.
#include "tools/common/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orvane::health {
namespace {

// A Session is stepped with a hand-written clock while its LibraryApi points at fake exports that
// replay a script. A test fills FakeLibrary with start results and replies, calls Step, then
// checks the calls made and what the session reports. The fakes are plain functions without a
// context argument, so they reach the script through the global fake, which the fixture sets
// before a test and clears after it. Replies carry their own ages and sequence numbers, so library
// time and the session's clock can be moved apart.
constexpr std::int32_t kUntouched = -12345;

// One scripted answer of getFrame. Left at its defaults it means nothing decoded: result 0, no
// message, and the caller's count, hands and volume untouched.
struct Reply {
  std::int32_t result = 0;
  std::int32_t count = kUntouched;  // kUntouched: the caller's count stays
  std::vector<HandRecord> hands;    // written up to the result and the capacity
  std::optional<VolumeRecord> volume;
  OrvaneFrameInfo info = {
      sizeof(OrvaneFrameInfo), ORVANE_STATE_NO_MESSAGE, 0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The script together with the record of its use. The two Done counters run on past the end of
// their lists, where the last entry is given again. startResults must hold at least one entry;
// replies may be empty.
struct FakeLibrary {
  std::vector<std::int32_t> startResults{ORVANE_STARTED};
  std::vector<Reply> replies;  // the last one repeats
  std::size_t startsDone = 0;
  std::size_t repliesDone = 0;
  std::vector<std::string> calls;
  std::vector<std::int32_t> capacities;
  std::vector<std::uint32_t> waits;
};

FakeLibrary* fake = nullptr;

std::int32_t ORVANE_CALL FakeStart() {
  fake->calls.push_back("start");
  // The index stops at the last entry: with three results, a fourth start would get index 2 again.
  return fake->startResults[std::min(fake->startsDone++, fake->startResults.size() - 1)];
}

void ORVANE_CALL FakeStop() { fake->calls.push_back("stop"); }

std::int32_t ORVANE_CALL FakeWait(std::uint32_t timeoutMs) {
  fake->calls.push_back("wait");
  fake->waits.push_back(timeoutMs);
  // Timing out must not keep the session from asking for a frame; the tests expect a "get"
  // straight after this "wait".
  return ORVANE_WAIT_TIMED_OUT;
}

std::int32_t ORVANE_CALL FakeGetFrame(HandRecord* hands, VolumeRecord* volume, std::int32_t* count,
                                      OrvaneFrameInfo* info) {
  fake->calls.push_back("get");
  // Noted before *count is overwritten below, so the tests see the capacity that the caller
  // offered.
  fake->capacities.push_back(*count);
  EXPECT_EQ(info->size, sizeof(OrvaneFrameInfo));
  if (fake->replies.empty()) return 0;
  const Reply& reply = fake->replies[std::min(fake->repliesDone++, fake->replies.size() - 1)];
  // A negative result writes no hands, and one above the caller's capacity is cut to it. A reply
  // can thus claim kHandCapacity + 50 hands without writing past the caller's array.
  const std::size_t writable = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(reply.result, 0)), static_cast<std::size_t>(*count));
  for (std::size_t i = 0; i < writable && i < reply.hands.size(); ++i) hands[i] = reply.hands[i];
  // The count is set apart from the result, so a reply can declare more hands than it writes.
  if (reply.count != kUntouched) *count = reply.count;
  if (reply.volume && volume != nullptr) *volume = *reply.volume;
  *info = reply.info;
  return reply.result;
}

// The position follows from x alone, as x, 2x and 3x, so one number tells hands apart and swapped
// axes show: Hand(9, 3) has z 9.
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

VolumeRecord Box(double size) {
  VolumeRecord volume{};
  for (int j = 0; j < kCornerCount; ++j) {
    // The shift binds before the &, so each axis reads its own bit of the corner's index. Corner 0
    // has no bit set and lies at -size on all axes, corner 7 at +size.
    for (int axis = kX; axis <= kZ; ++axis)
      volume.corners[j][axis] = (j >> axis & 1) ? size : -size;
  }
  return volume;
}

// Microseconds in a millisecond; the library's receivedUs and ageUs are in microseconds.
constexpr std::uint64_t kMs = 1000;

// Frame `sequence` handed now (isNew) or again, taken ageMs ago.
Reply Hands(std::vector<HandRecord> hands, std::uint64_t sequence, bool isNew = true,
            std::uint64_t ageMs = 1, double box = 100) {
  Reply reply;
  // The size has to be read before the hands are moved into the reply below.
  reply.result = static_cast<std::int32_t>(hands.size());
  reply.count = reply.result;
  reply.hands = std::move(hands);
  reply.volume = Box(box);
  reply.info.state = ORVANE_STATE_FRAME;
  reply.info.sequence = sequence;
  reply.info.isNew = isNew ? 1 : 0;
  // Stamp and receipt both advance 17 ms for each sequence number, so successive frames agree with
  // each other; frame 1 is stamped 1017.
  reply.info.timestamp = static_cast<std::uint32_t>(1000 + 17 * sequence);
  reply.info.receivedUs = 5000000 + 17 * kMs * sequence;
  reply.info.ageUs = ageMs * kMs;
  return reply;
}

// The lock was busy: nothing decoded, nothing written; the facts are the latest frame's.
Reply Busy(std::uint64_t sequence) {
  // isNew stays 0 here, so a busy reply must not count as a frame even though it carries a
  // sequence number.
  Reply reply;
  reply.info.state = ORVANE_STATE_LOCK_BUSY;
  reply.info.sequence = sequence;
  return reply;
}

class SessionTest : public ::testing::Test {
 protected:
  // fake points at the member itself, so a test can assign a fresh FakeLibrary to library between
  // cases and the fakes use it at once.
  void SetUp() override { fake = &library; }
  void TearDown() override { fake = nullptr; }

  LibraryApi Api() const {
    LibraryApi api;
    api.start = FakeStart;
    api.stop = FakeStop;
    api.getFrame = FakeGetFrame;
    api.waitForFrame = FakeWait;
    return api;
  }

  FakeLibrary library;
};

using Calls = std::vector<std::string>;

TEST_F(SessionTest, AFailedStartIsRetriedOncePerSecondAfterAStop) {
  library.startResults = {ORVANE_NOT_JOINED, ORVANE_NOT_JOINED, ORVANE_STARTED};
  library.replies = {Reply()};
  Session session(Api());
  session.Step(0.0, 50);
  EXPECT_EQ(library.calls, (Calls{"start"})) << "a library that did not join is not asked";
  EXPECT_FALSE(session.Started());
  EXPECT_EQ(session.StateLine(),
            "not started (0): library failed to start: could not join the channel (another "
            "process holds its lock); retrying");
  // Half a second after the failed attempt is too early: no call of any kind is made.
  session.Step(0.5, 50);
  EXPECT_EQ(library.calls, (Calls{"start"}));
  // Exactly one second is enough, and the failed start is stopped before the next one.
  session.Step(1.0, 50);
  EXPECT_EQ(library.calls, (Calls{"start", "stop", "start"}));
  session.Step(2.0, 50);
  // The start succeeds this time, and the same step goes on to wait and get.
  EXPECT_EQ(library.calls, (Calls{"start", "stop", "start", "stop", "start", "wait", "get"}));
  EXPECT_TRUE(session.Started());
  EXPECT_EQ(session.StateLine(), "no message (3): no tracker has posted since the library joined");
  session.Step(3.5, 50);
  EXPECT_EQ(library.calls.back(), "get");
  EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "start"), 3);
  EXPECT_EQ(library.waits, (std::vector<std::uint32_t>{50, 50})) << "the caller's wait, as given";
}

TEST_F(SessionTest, EachFailedStartHasItsStatus) {
  const struct {
    std::int32_t result;
    const char* status;
  } cases[] = {
      {ORVANE_OUT_OF_MEMORY, "library failed to start: out of memory; retrying"},
      {ORVANE_NOT_JOINED,
       "library failed to start: could not join the channel (another process holds its lock); "
       "retrying"},
      {7, "library failed to start: unexpected result 7; retrying"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    // Resets the script's counters and the recorded calls, so no case sees those of the one
    // before.
    library = FakeLibrary();
    library.startResults = {c.result};
    Session session(Api());
    EXPECT_EQ(session.Status(), "not started");
    EXPECT_FALSE(session.Step(0.0, 10));
    EXPECT_EQ(session.StartResult(), c.result);
    EXPECT_EQ(session.Status(), c.status);
    // An empty list shows that getFrame was not called after the failed start.
    EXPECT_TRUE(library.capacities.empty());
  }
}

TEST_F(SessionTest, EachStateOfTheLibraryHasItsLine) {
  // Built as an ordinary new frame with only the state changed, so the line must come from the
  // state and not from the hands.
  Reply cleared = Hands({Hand(1, 1)}, 3);
  cleared.info.state = ORVANE_STATE_CLEARED;
  Reply notJoined;
  notJoined.info.state = ORVANE_STATE_NOT_JOINED;
  Reply notStarted;
  notStarted.info.state = ORVANE_STATE_NOT_STARTED;
  Reply stale = Hands({Hand(1, 1)}, 1);
  stale.info.state = ORVANE_STATE_STALE;
  Reply strange;
  strange.info.state = 9;
  const struct {
    Reply reply;
    const char* line;
  } cases[] = {
      {notStarted, "not started (0): waiting for the first look at the channel"},
      {notJoined, "not joined (1): the library is not on the channel (yet)"},
      {Busy(0), "lock busy (2): another process held the channel's lock for the whole wait"},
      {Reply(), "no message (3): no tracker has posted since the library joined"},
      {Hands({Hand(1, 1)}, 1), "frame (4): tracker publishing"},
      {cleared,
       "cleared (5): the channel holds no message now: the tracker left, or another listener "
       "leaving the channel cleared it"},
      {stale,
       "stale (6): no post seen since joining (a message was pending when the library joined; "
       "its age is unknown, its poster may be gone)"},
      {strange, "unknown (9): the library gave a state this tool does not know"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    library = FakeLibrary();
    library.replies = {c.reply};
    Session session(Api());
    session.Step(0.0, 0);
    EXPECT_EQ(session.LibraryState(), c.reply.info.state);
    EXPECT_EQ(session.StateLine(), c.line);
  }
}

TEST_F(SessionTest, OnlyFramesNoCallHandedBeforeAreNew) {
  const Reply a = Hands({Hand(1, 10)}, 1);
  const Reply b = Hands({Hand(1, 11)}, 2);
  // a again (handed already), a busy lock, then b, then b again.
  library.replies = {a, Hands({Hand(1, 10)}, 1, false), Busy(1), b, Hands({Hand(1, 11)}, 2, false)};
  const bool expected[] = {true, false, false, true, false};
  Session session(Api());
  double now = 0.0;
  for (bool fresh : expected) {
    SCOPED_TRACE(now);
    EXPECT_EQ(session.Step(now, 5), fresh);
    now += 0.1;
  }
  // Five steps, but only sequences 1 and 2 were handed as new.
  EXPECT_EQ(session.Frames(), 2u);
  ASSERT_NE(session.Latest(), nullptr);
  EXPECT_EQ(session.Latest()->hands[0].posX, 11.0);
  EXPECT_EQ(session.Latest()->info.sequence, 2u);
  EXPECT_EQ(session.LibraryState(), ORVANE_STATE_FRAME);
  // The fake overwrites *count with 1 for the frames here, so the session must set it back to the
  // full capacity before each call.
  for (std::int32_t capacity : library.capacities) EXPECT_EQ(capacity, kHandCapacity);
}

// The library's age of the latest frame, not the monitor's clock, tells a
// tracker that stopped; the lock being busy meanwhile does not hide it.
TEST_F(SessionTest, ATrackerIsSilentOnceTheLibrarysAgeOfItsFrameExceedsASecond) {
  Reply busyLate = Busy(1);
  busyLate.info.ageUs = 3200 * kMs;
  // The ages 999 and 1001 ms lie on either side of the one-second limit.
  library.replies = {Hands({Hand(1, 1)}, 1, true, 999), Hands({Hand(1, 1)}, 1, false, 1001),
                     busyLate};
  Session session(Api());
  ASSERT_TRUE(session.Step(0.0, 0));
  EXPECT_FALSE(session.Silent());
  EXPECT_EQ(session.Status(), "tracker publishing");
  EXPECT_FALSE(session.Step(0.0, 0)) << "the monitor's own clock has not moved";
  EXPECT_TRUE(session.Silent());
  EXPECT_EQ(session.StateLine(), "frame (4): tracker silent for 1.0 s");
  EXPECT_EQ(session.FramesPerSecond(), 0.0);
  session.Step(0.0, 0);
  EXPECT_EQ(session.StateLine(), "lock busy (2): tracker silent for 3.2 s");
}

// A message pending when the library joined is handed, but it is no post: it
// counts for nothing that tells of a live tracker, and the first real post
// after it is the first frame posted.
TEST_F(SessionTest, AStaleMessageIsHandedButNotCountedAsPosted) {
  Reply stale = Hands({Hand(1, 5)}, 1, true, 0);
  stale.info.state = ORVANE_STATE_STALE;
  Reply staleAgain = stale;
  staleAgain.info.isNew = 0;
  // With an age of 5 s a posted frame would count as silent, so this shows that the state is
  // looked at as well as the age.
  staleAgain.info.ageUs = 5000 * kMs;  // long since the library took it: still not "silent"
  library.replies = {stale, staleAgain, Hands({Hand(1, 6)}, 2), Hands({Hand(1, 7)}, 3)};
  Session session(Api());
  EXPECT_TRUE(session.Step(0.0, 0));
  ASSERT_NE(session.Latest(), nullptr);
  EXPECT_FALSE(Posted(*session.Latest()));
  EXPECT_EQ(session.Frames(), 1u);
  EXPECT_EQ(session.PostedFrames(), 0u);
  EXPECT_FALSE(session.Step(1.0, 0));
  EXPECT_FALSE(session.Silent());
  // rfind from position 0 finds the text only at the very start, so this checks how the status
  // begins.
  EXPECT_EQ(session.Status().rfind("no post seen since joining", 0), 0u) << session.Status();
  EXPECT_TRUE(session.Step(2.0, 0));
  EXPECT_TRUE(session.Step(2.1, 0));
  EXPECT_EQ(session.Frames(), 3u);
  EXPECT_EQ(session.PostedFrames(), 2u);
  EXPECT_EQ(session.Status(), "tracker publishing");
}

TEST_F(SessionTest, WhatAFrameHolds) {
  std::vector<HandRecord> many;
  for (int i = 0; i < kHandCapacity + 4; ++i) many.push_back(Hand(i, i));
  // Hands sets both result and count to kHandCapacity + 4; lowering only the result below leaves
  // the larger number as the declared one.
  Reply declaredMore = Hands(many, 2);  // more declared; the library writes the capacity
  declaredMore.result = kHandCapacity;
  Reply noVolume = Hands({Hand(8, 8)}, 3);
  noVolume.volume.reset();
  Reply tooMany = Hands(many, 4);  // a library that claims more than it could write
  tooMany.result = kHandCapacity + 50;
  tooMany.count = kHandCapacity + 5;
  Reply noHands = Hands({}, 5);  // a message that is no hand message is a frame all the same
  noHands.count = 0;
  noHands.volume.reset();
  library.replies = {Hands({Hand(3, 1), Hand(5, 2), Hand(9, 3)}, 1, true, 1, 50), declaredMore,
                     noVolume, tooMany, noHands};
  Session session(Api());

  ASSERT_TRUE(session.Step(0.0, 0));
  // This pointer is read only until the next Step; after that the test asks Latest() again.
  const Frame* frame = session.Latest();
  EXPECT_EQ(frame->written, 3);
  EXPECT_EQ(frame->declared, 3);
  EXPECT_EQ(frame->hands[2].id, 9);
  EXPECT_EQ(frame->hands[2].posZ, 9.0);
  ASSERT_TRUE(frame->hasVolume);
  EXPECT_EQ(frame->volume.corners[7][kZ], 50.0);
  EXPECT_EQ(frame->volume.corners[0][kX], -50.0);
  EXPECT_EQ(frame->info.timestamp, 1017u);

  ASSERT_TRUE(session.Step(0.1, 0));
  EXPECT_EQ(session.Latest()->written, kHandCapacity);
  EXPECT_EQ(session.Latest()->declared, kHandCapacity + 4);
  // The first frame declared just three hands, so the one warning comes from this frame.
  EXPECT_EQ(session.Health().Warnings(),
            std::vector<std::string>({TooManyHandsWords(kHandCapacity + 4, kHandCapacity)}));

  ASSERT_TRUE(session.Step(0.2, 0));
  // The two frames before had a volume, and it must not be carried over to one without.
  EXPECT_FALSE(session.Latest()->hasVolume);
  EXPECT_EQ(session.Latest()->hands[0].id, 8);

  ASSERT_TRUE(session.Step(0.3, 0));
  // The claimed result is cut to what the array can hold, while declared keeps the library's
  // count.
  EXPECT_EQ(session.Latest()->written, kHandCapacity);
  EXPECT_EQ(session.Latest()->declared, kHandCapacity + 5);

  ASSERT_TRUE(session.Step(0.4, 0));
  // Step still returned true: new is decided by the frame's facts, not by whether it has hands.
  EXPECT_EQ(session.Latest()->written, 0);
  EXPECT_EQ(session.Latest()->declared, 0);
  EXPECT_EQ(session.Frames(), 5u);
}

TEST_F(SessionTest, FinishStopsAStartedLibraryOnce) {
  {
    Session session(Api());
    session.Finish();
    EXPECT_TRUE(library.calls.empty()) << "never started, never stopped";
  }
  // Even a start that failed has to be followed by a stop, and the second Finish must not add
  // another.
  library.startResults = {ORVANE_OUT_OF_MEMORY};
  Session session(Api());
  session.Step(0.0, 0);
  session.Finish();
  session.Finish();
  EXPECT_EQ(library.calls, (Calls{"start", "stop"}));
}

}  // namespace
}  // namespace orvane::health
