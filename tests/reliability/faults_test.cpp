// The channel as other processes may leave it: a mutex whose owner was killed,
// a section that a peer scribbles over between polls, a section too small for
// the list region. The library recovers, never blocks past its bound, and never
// touches memory that is not its own (natively AddressSanitizer watches; under
// Wine a stray access ends the process).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "orvane.h"
#include "tests/reliability/reliability_actions.h"
#include "tests/reliability/settings.h"
#include "tests/support/channel_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/library_probe.h"
#include "tests/support/small_sections.h"

namespace orvane::reliability {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const auto& kOurs = segment::kListenerName;
using test::kPeerTimeoutMs;
constexpr auto kHangBound = std::chrono::seconds(3);
constexpr unsigned char kSentinel = 0xA5;
constexpr std::int32_t kPostedHands = 2;

template <typename Call>
Clock::duration Timed(Call call) {
  const Clock::time_point start = Clock::now();
  call();
  return Clock::now() - start;
}

int RunAction(const std::vector<std::string>& args) {
  ReliabilityPeer peer;
  if (!peer.StartAction(args)) return -1;
  return peer.Wait(kPeerTimeoutMs);
}

class FaultTest : public test::ChannelTest {
 protected:
  void TearDown() override {
    Orvane_Stop();
    ChannelTest::TearDown();
  }
};

// --- A mutex whose owner died holding it ---

std::int32_t GetPosted() {
  HandRecord hands[4];
  std::int32_t count = 4;
  std::int32_t got = -1;
  const Clock::duration took = Timed([&] { got = Orvane_GetData(hands, nullptr, &count); });
  EXPECT_LE(took, kHangBound);
  return got;
}

// What the library is doing when the owner dies, and the call that must work
// once the one call that may meet the abandoned mutex has passed.
struct AbandonCase {
  const char* name;
  bool startedBefore;
  // The first call after the death; it may fail, but must return in time.
  void (*firstCall)();
  // True when the library works again after the first call.
  bool (*recovered)();
};

void FirstGetData() { GetPosted(); }
void FirstStart() { Orvane_Start(); }
void FirstStop() { Orvane_Stop(); }

bool DeliversThePostedHands() { return GetPosted() == kPostedHands; }

bool StartsAfresh() {
  Orvane_Stop();  // a start that met the abandoned mutex left a half-open bridge
  if (Orvane_Start() != 0) return false;
  // A stop that did get the mutex has cleared the message: post a new one.
  return RunAction({"post-hands", "8", std::to_string(kPostedHands)}) == 0 &&
         DeliversThePostedHands();
}

const AbandonCase kAbandonCases[] = {
    {"WhilePolling", true, FirstGetData, DeliversThePostedHands},
    {"BeforeStarting", false, FirstStart, StartsAfresh},
    {"BeforeStopping", true, FirstStop, StartsAfresh},
};

void PrintTo(const AbandonCase& c, std::ostream* out) { *out << c.name; }

class AbandonedMutex : public FaultTest, public ::testing::WithParamInterface<AbandonCase> {};

TEST_P(AbandonedMutex, CostsAtMostOneCall) {
  const AbandonCase& c = GetParam();
  // The test's own handles keep both objects, and so the abandonment and the
  // message, in being (on Windows an object vanishes with its last handle).
  peer::Peer observer;
  ASSERT_TRUE(observer.OpenOrCreate());
  if (c.startedBefore) {
    ASSERT_EQ(Orvane_Start(), 0);
  }
  ASSERT_EQ(RunAction({"post-hands", "7", std::to_string(kPostedHands)}), 0);
  ReliabilityPeer owner;
  ASSERT_TRUE(owner.StartAction({"hold-mutex-forever"}));
  ASSERT_TRUE(owner.WaitReady(kPeerTimeoutMs));
  owner.Kill();

  EXPECT_LE(Timed(c.firstCall), kHangBound);
  EXPECT_TRUE(c.recovered());

  EXPECT_EQ(RunAction({"hold-mutex", "0"}), 0) << "the library does not keep the mutex";
  Orvane_Stop();
  EXPECT_EQ(observer.ListedNames(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Owner, AbandonedMutex, ::testing::ValuesIn(kAbandonCases),
                         [](const auto& param) { return std::string(param.param.name); });

// --- A peer that scribbles over the section between polls ---

// Capacities from none (a negative one too) up; the scribbler's frames hold 1 to
// 80 hands, fewer and more than each. Guard records follow the caller's array.
constexpr std::int32_t kLargestCapacity = 70;
constexpr std::int32_t kCapacities[] = {-5, 0, 1, 2, 3, 8, 64, kLargestCapacity};
constexpr std::int32_t kGuardRecords = 4;
constexpr std::uint32_t kChaosSectionBytes = 65536;  // the smallest view the library takes
constexpr long kCallsPerRestart = 64;

struct GuardedVolume {
  VolumeRecord volume;
  unsigned char guard[64];
};

bool AllSentinel(const void* bytes, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != kSentinel) return false;
  }
  return true;
}

// One call with every invariant of the result checked; false at the first that fails.
bool CallWithinInvariants(std::int32_t capacity, bool wantVolume, long& decodedCalls) {
  HandRecord hands[kLargestCapacity + kGuardRecords];
  GuardedVolume volume;
  std::memset(hands, kSentinel, sizeof hands);
  std::memset(&volume, kSentinel, sizeof volume);
  std::int32_t count = capacity;
  std::int32_t got = -1;
  const Clock::duration took = Timed([&] {
    got = Orvane_GetData(capacity > 0 ? hands : nullptr, wantVolume ? &volume.volume : nullptr,
                         &count);
  });
  const std::int32_t room = capacity > 0 ? capacity : 0;
  EXPECT_LE(took, kHangBound);
  EXPECT_GE(got, 0);
  EXPECT_LE(got, room) << "capacity " << capacity;
  if (got > 0) {
    ++decodedCalls;
    EXPECT_LE(got, count) << "never more records than the message declares";
  }
  bool intact = true;
  for (std::int32_t i = 0; i < got && i < room; ++i)
    intact = intact && AllSentinel(hands[i].reserved, 4);
  EXPECT_TRUE(intact) << "bytes 4 to 7 of a record are never written";
  const std::int32_t firstUntouched = got < 0 ? 0 : (got > room ? room : got);
  EXPECT_TRUE(
      AllSentinel(&hands[firstUntouched],
                  sizeof(HandRecord) *
                      static_cast<std::size_t>(kLargestCapacity + kGuardRecords - firstUntouched)))
      << "records from the result on are the caller's";
  EXPECT_TRUE(AllSentinel(volume.guard, sizeof volume.guard));
  if (!wantVolume) {
    EXPECT_TRUE(AllSentinel(&volume.volume, sizeof volume.volume));
  }
  return !::testing::Test::HasFailure();
}

TEST_F(FaultTest, ScribblingPeerNeitherCrashesNorBreaksTheResultRules) {
  const double seconds = ChaosSeconds();
  const unsigned long seed = ChaosSeed();
  const std::string report = test::ScratchFileName("chaos");
  ReliabilityPeer chaos;
  ASSERT_TRUE(chaos.StartAction({"chaos", std::to_string(seconds), std::to_string(seed),
                                 std::to_string(kChaosSectionBytes), report}));
  ASSERT_TRUE(chaos.WaitReady(kPeerTimeoutMs));
  ASSERT_EQ(Orvane_Start(), 0);

  long calls = 0;
  long decodedCalls = 0;
  int chaosExit = -1;
  const Clock::time_point giveUp =
      Clock::now() + std::chrono::seconds(static_cast<long>(seconds) + 60);
  long restarts = 0;
  while ((chaosExit = chaos.Wait(0)) == -1 && Clock::now() < giveUp) {
    const auto call = static_cast<std::size_t>(calls);
    const std::int32_t capacity = kCapacities[call % std::size(kCapacities)];
    const bool wantVolume = (call / std::size(kCapacities)) % 2 == 0;
    ASSERT_TRUE(CallWithinInvariants(capacity, wantVolume, decodedCalls))
        << "call " << calls << ", seed " << seed;
    ++calls;
    if (calls % kCallsPerRestart == 0) {
      // Leaving and joining scan the scribbled list.
      std::int32_t started = -1;
      ASSERT_LE(Timed([&] {
                  Orvane_Stop();
                  started = Orvane_Start();
                }),
                2 * kHangBound);
      ASSERT_EQ(started, 0);
      ++restarts;
    }
  }
  ASSERT_EQ(chaosExit, 0) << "the chaos peer ends by itself";
  const Report scribbled = TakeReport(report);
  const long long rounds = ReportValue(scribbled, "rounds", 0);
  std::printf(
      "seed %lu, %.0f s: %lld rounds (%lld whole frames), "
      "%ld calls, %ld of them delivering hands, %ld restarts\n",
      seed, seconds, rounds, ReportValue(scribbled, "whole-frames", 0), calls, decodedCalls,
      restarts);
  EXPECT_GT(rounds, 0);
  EXPECT_GT(decodedCalls, 0) << "the whole frames among the scribbles were delivered";

  ASSERT_LE(Timed([] { Orvane_Stop(); }), kHangBound);
  EXPECT_EQ(orvane::LibraryProbe::Bridge(), nullptr);
  // The channel is usable afterwards: another process gets the mutex, and the
  // library starts again.
  EXPECT_EQ(RunAction({"hold-mutex", "0"}), 0);
  ASSERT_EQ(Orvane_Start(), 0);
  Orvane_Stop();
  EXPECT_EQ(orvane::LibraryProbe::Bridge(), nullptr);
}

// --- A section too small for the list region ---

class SmallSection : public FaultTest, public ::testing::WithParamInterface<test::SmallSection> {};

// Both platforms map whole pages: 61440 bytes map as 61440 and are refused,
// 61441 and 65000 map as 65536 and are taken.
TEST_P(SmallSection, IsRefusedUnlessItsPagesHoldTheListRegion) {
  const test::SmallSection& c = GetParam();
  const bool usable = c.viewBytes != 0;
  test::HoldingPeer creator({"create-section", std::to_string(c.bytes)}, kReliabilityPeerExecutable,
                            RunReliabilityAction);
  ASSERT_TRUE(creator.Holding());

  EXPECT_EQ(Orvane_Start(), usable ? 0 : -2);
  for (int call = 0; call < 3; ++call) {
    HandRecord hands[2];
    std::int32_t count = 2;
    EXPECT_EQ(Orvane_GetData(hands, nullptr, &count), 0);
    EXPECT_EQ(count, usable ? 0 : 2) << "refused: nothing is decoded, the count stays";
  }
  if (usable) {
    peer::Peer observer;
    ASSERT_TRUE(observer.Open());
    EXPECT_EQ(observer.ViewBytes(), c.viewBytes);
    EXPECT_EQ(observer.ListedNames(), std::vector<std::string>{kOurs});
  }
  Orvane_Stop();
  EXPECT_EQ(orvane::LibraryProbe::Bridge(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bytes, SmallSection, ::testing::ValuesIn(test::kSmallSections),
                         [](const auto& param) { return std::to_string(param.param.bytes); });

}  // namespace
}  // namespace orvane::reliability
