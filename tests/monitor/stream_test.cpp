// What the frames' facts tell about the poster: the rate from the sequence,
// frames missed from gaps in the stamps, and streams that one tracker would
// not send.
#include "tools/monitor/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::monitor {
namespace {

constexpr std::uint64_t kStartUs = 7000000;

FrameFacts Facts(std::uint64_t sequence, std::uint32_t stamp, std::uint64_t receivedUs,
                 std::int32_t hands = 2) {
  FrameFacts facts;
  facts.sequence = sequence;
  facts.timestamp = stamp;
  facts.receivedUs = receivedUs;
  facts.handCount = hands;
  return facts;
}

bool Mentions(const std::vector<std::string>& warnings, const std::string& part) {
  for (const std::string& warning : warnings) {
    if (warning.find(part) != std::string::npos) return true;
  }
  return false;
}

// The monitor is handed every third frame only; the library's sequence still
// counts all of them, and the rate is the tracker's.
TEST(FrameStreamTest, TheRateComesFromTheSequenceNotFromTheFramesSeen) {
  FrameStream stream;
  for (std::uint64_t sequence = 1; sequence <= 121; sequence += 3) {
    const std::uint64_t at = kStartUs + (sequence - 1) * 1000000 / 60;
    stream.Add(Facts(sequence, static_cast<std::uint32_t>(at / 1000), at));
    if (at - kStartUs < kRateWindowUs) {
      EXPECT_EQ(stream.FramesPerSecond(), 0.0) << sequence;
    }
  }
  EXPECT_NEAR(stream.FramesPerSecond(), 60.0, 0.1);
  EXPECT_EQ(stream.Missed(), 0u) << "the stamps match the sequence";
  EXPECT_TRUE(stream.Warnings().empty());
}

TEST(FrameStreamTest, MissedFramesAreGapsOfWholePeriodsInTheStamps) {
  const struct {
    const char* what;
    std::vector<std::uint32_t> steps;  // stamp steps after the first frame, ms
    std::vector<std::uint64_t> apart;  // sequence steps; 1 when empty
    std::uint64_t missed;
    double periodMs;
  } cases[] = {
      {"steady at 60 per second, 16 and 17 ms", {17, 16, 17, 17, 16, 17}, {}, 0, 17},
      {"one gap of three periods: two missed", {17, 16, 17, 17, 16, 17, 50, 17}, {}, 2, 17},
      {"a gap before the period is known is not counted", {50, 17, 16, 17, 17, 17}, {}, 0, 17},
      {"two periods, two sequence numbers apart: none missed",
       {10, 10, 10, 10, 10, 20},
       {1, 1, 1, 1, 1, 2},
       0,
       10},
      {"five periods, two apart: three missed",
       {10, 10, 10, 10, 10, 49},
       {1, 1, 1, 1, 1, 2},
       3,
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameStream stream;
    std::uint64_t sequence = 1;
    std::uint32_t stamp = 0xFFFFFFF0u;  // runs across the 32-bit wrap
    stream.Add(Facts(sequence, stamp, kStartUs));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      sequence += c.apart.empty() ? 1 : c.apart[i];
      stamp += c.steps[i];
      stream.Add(Facts(sequence, stamp, kStartUs + sequence * 1000));
    }
    EXPECT_EQ(stream.Missed(), c.missed);
    EXPECT_EQ(stream.PeriodMs(), c.periodMs);
    EXPECT_TRUE(stream.Warnings().empty()) << stream.Warnings().front();
  }
}

TEST(FrameStreamTest, StampsThatGoBackwardsAreWarnedOfOnce) {
  FrameStream stream;
  const std::uint32_t stamps[] = {100, 117, 134, 120, 137, 154, 140};
  std::uint64_t sequence = 0;
  for (std::uint32_t stamp : stamps) {
    ++sequence;
    stream.Add(Facts(sequence, stamp, kStartUs + sequence * 17000));
  }
  ASSERT_EQ(stream.Warnings().size(), 1u);
  EXPECT_EQ(stream.Warnings()[0], "the poster's time stamps went backwards (from 134 to 120 ms)");
}

TEST(FrameStreamTest, TwoPostersTakingTurnsAreSuspected) {
  const struct {
    const char* what;
    bool twoSeries;    // stamps from two clocks, taking turns
    bool twoCounts;    // hand counts 1 and 2, taking turns
    const char* says;  // nullptr: no warning of two posters
  } cases[] = {
      {"one tracker", false, false, nullptr},
      {"hand counts take turns", false, true, "hand counts alternate between"},
      {"stamps from two clocks take turns", true, false,
       "time stamps alternate between two series"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameStream stream;
    for (std::uint64_t sequence = 1; sequence <= 2 * kTurnsForTwoPosters; ++sequence) {
      const bool second = sequence % 2 == 0;
      const std::uint32_t stamp =
          static_cast<std::uint32_t>(17 * sequence) + (c.twoSeries && second ? 500000 : 0);
      const std::int32_t hands = c.twoCounts && second ? 1 : 2;
      stream.Add(Facts(sequence, stamp, kStartUs + sequence * 17000, hands));
    }
    if (c.says == nullptr) {
      EXPECT_TRUE(stream.Warnings().empty()) << stream.Warnings().front();
    } else {
      EXPECT_TRUE(Mentions(stream.Warnings(), c.says))
          << ::testing::PrintToString(stream.Warnings());
      EXPECT_TRUE(Mentions(stream.Warnings(), "two posters on one channel?"));
    }
  }
}

// A hand entering the view changes the count once; that is no second poster.
TEST(FrameStreamTest, ACountThatChangesNowAndThenIsNoSecondPoster) {
  FrameStream stream;
  const std::int32_t counts[] = {1, 1, 2, 2, 2, 1, 2, 2, 1, 1, 2, 1, 1, 1, 2, 2};
  std::uint64_t sequence = 0;
  for (std::int32_t count : counts) {
    ++sequence;
    stream.Add(Facts(sequence, static_cast<std::uint32_t>(17 * sequence),
                     kStartUs + sequence * 17000, count));
  }
  EXPECT_TRUE(stream.Warnings().empty()) << stream.Warnings().front();
}

}  // namespace
}  // namespace orvane::monitor
