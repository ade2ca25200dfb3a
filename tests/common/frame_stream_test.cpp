// What the frames' facts tell about the poster: the rate from the sequence,
// frames missed from gaps in the stamps, and streams that one tracker would
// not send.
#include "tools/common/frame_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace orvane::health {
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

// A hand on a circle of 150 mm taking 10 s at 60 frames a second, begun at
// phase: slot k is 1/60 s on.
HandPoint OnCircle(std::int32_t id, double phase, std::uint64_t slot) {
  const double angle = phase + 6.283185307179586 * static_cast<double>(slot) / 600.0;
  return {id, 150.0 * std::cos(angle), 200.0, 150.0 * std::sin(angle)};
}

// Two posters at the same rate with the same hand count, on one clock: their
// stamps interleave and always grow, so only the hands tell them apart. They
// take turns regularly, or unevenly (one's message at times replaced before
// the library looked), and the jump rule finds both; one tracker's smooth
// paths, a still hand's noise, or a hand that leaves and returns, do not.
TEST(FrameStreamTest, TwoPostersAtOneRateAndCountAreSuspectedByTheirJumps) {
  // Which poster wrote each frame taken: 0 or 1.
  const std::vector<int> regular = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  const std::vector<int> uneven = {0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0};
  const std::vector<int> alone(40, 0);
  const struct {
    const char* what;
    const std::vector<int>& posters;
    double noiseMm;   // a still hand's jitter, in place of the circle
    bool handLeaves;  // hand 2 is absent from frames 10 to 14
    bool warned;
  } cases[] = {
      {"two posters taking regular turns", regular, 0.0, false, true},
      {"two posters taking uneven turns", uneven, 0.0, false, true},
      {"one tracker", alone, 0.0, false, false},
      {"one tracker, a hand leaving and coming back", alone, 0.0, true, false},
      {"one tracker, still hands with noise", alone, 0.5, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameStream stream;
    std::uint64_t slots[2] = {0, 0};
    std::uint64_t sequence = 0;
    std::uint32_t noise = 12345;
    for (int poster : c.posters) {
      ++sequence;
      const std::uint64_t slot = slots[poster]++;
      // Poster 1 started 4 s after poster 0: 0.4 of the way round, and 7 ms
      // out of step.
      FrameFacts facts = Facts(
          sequence,
          static_cast<std::uint32_t>(slot * 1000 / 60) + 7u * static_cast<std::uint32_t>(poster),
          kStartUs + sequence * 8333);
      for (std::int32_t id = 1; id <= 2; ++id) {
        if (c.handLeaves && id == 2 && sequence >= 10 && sequence < 15) continue;
        HandPoint hand = OnCircle(id, 3.0 * id + 2.5 * poster, slot);
        if (c.noiseMm > 0.0) {
          noise = noise * 1103515245u + 12345u;
          hand = {id, 10.0 * id + c.noiseMm * ((noise >> 16) % 1000) / 1000.0, 200.0, 0.0};
        }
        facts.hands.push_back(hand);
      }
      facts.handCount = static_cast<std::int32_t>(facts.hands.size());
      stream.Add(facts);
    }
    EXPECT_EQ(Mentions(stream.Warnings(), "jump between two paths"), c.warned)
        << ::testing::PrintToString(stream.Warnings());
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
}  // namespace orvane::health
