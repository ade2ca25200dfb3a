// The health model against the case table (tests/cases/hand_presence.json,
// whose "about" says what each field means), and the found / lost rule over
// two frames.
#include "tools/common/tracker_health.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/frame.h"

namespace orvane::health {
namespace {

using Ids = std::vector<std::int32_t>;
using nlohmann::json;

std::int32_t StateCalled(const std::string& name) {
  for (std::int32_t state = ORVANE_STATE_NOT_STARTED; state <= ORVANE_STATE_STALE; ++state) {
    if (name == StateName(state)) return state;
  }
  ADD_FAILURE() << "no state is called " << name;
  return -1;
}

json ReadCases() {
  std::ifstream file(ORVANE_HAND_PRESENCE_CASES);
  std::stringstream text;
  text << file.rdbuf();
  const json cases = json::parse(text.str(), nullptr, false);
  EXPECT_FALSE(cases.is_discarded()) << ORVANE_HAND_PRESENCE_CASES;
  return cases;
}

constexpr double kMicrosecondsPerSecond = 1e6;
constexpr double kMillisecondsPerSecond = 1e3;

// Each look as the tools make it: a new frame brings its facts for the
// second-poster watch (its stamp and receipt from the look's time, its hands
// at the origin, numbered in order), the library's age unknown.
TEST(TrackerHealthTest, EveryCaseOfTheTable) {
  const json table = ReadCases();
  ASSERT_TRUE(table.contains("cases"));
  EXPECT_EQ(table["silenceSeconds"].get<double>(), kSilenceSeconds);
  for (const json& c : table["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    TrackerHealth health;
    std::uint64_t sequence = 0;
    for (const json& step : c["looks"]) {
      const double at = step["at"].get<double>();
      SCOPED_TRACE(at);
      Look look;
      look.at = at;
      look.state = StateCalled(step["state"].get<std::string>());
      look.isNew = step.value("new", false);
      look.receivedUs = static_cast<std::uint64_t>(std::llround(at * kMicrosecondsPerSecond));
      look.ids = step.value("ids", Ids{});
      look.declared = static_cast<std::int32_t>(look.ids.size());
      look.written = look.declared;
      FrameFacts facts;
      if (look.isNew) {
        facts.sequence = ++sequence;
        facts.timestamp = static_cast<std::uint32_t>(std::llround(at * kMillisecondsPerSecond));
        facts.receivedUs = look.receivedUs;
        facts.handCount = look.declared;
        for (std::int32_t id : look.ids) facts.hands.push_back({id, 0.0, 0.0, 0.0});
        look.facts = &facts;
      }
      const HandChanges changes = health.Observe(look);
      EXPECT_EQ(changes.found, step["found"].get<Ids>());
      EXPECT_EQ(changes.lost, step["lost"].get<Ids>());
      EXPECT_EQ(health.Silent(), step["silent"].get<bool>());
      if (step.contains("warnings")) {
        EXPECT_EQ(health.Warnings(), step["warnings"].get<std::vector<std::string>>());
      }
    }
  }
}

// The silence counts up on every look, by the consumer's clock or the
// library's age, whichever is longer; its words follow it.
TEST(TrackerHealthTest, SilenceCountsUpOnEveryLook) {
  TrackerHealth health;
  Look look;
  look.state = ORVANE_STATE_FRAME;
  look.isNew = true;
  look.ids = {1};
  look.ageKnown = true;
  look.ageSeconds = 0.25;  // taken a quarter second before this look
  health.Observe(look);
  look.isNew = false;
  double shown = 0.0;
  for (double at : {0.5, 1.0, 2.0, 3.5}) {
    look.at = at;
    look.ageSeconds = 0.0;  // a library that does not tell: the clock does
    health.Observe(look);
    EXPECT_DOUBLE_EQ(health.SilenceSeconds(), at + 0.25);
    EXPECT_GT(health.SilenceSeconds(), shown);
    shown = health.SilenceSeconds();
  }
  EXPECT_EQ(health.Words(), "tracker silent for 3.8 s");
  look.ageSeconds = 9.0;  // the library knows it longer
  health.Observe(look);
  EXPECT_EQ(health.Words(), "tracker silent for 9.0 s");
  look.state = ORVANE_STATE_CLEARED;
  health.Observe(look);
  EXPECT_EQ(health.Words(),
            "the channel holds no message now: the tracker left, or another listener leaving the "
            "channel cleared it; tracker silent for 9.0 s");
}

// A message that declares more hands than a frame carries is told, not
// silently cut; the warning goes once the frames stop showing it.
TEST(TrackerHealthTest, TooManyHandsIsAWarningWhileItLasts) {
  TrackerHealth health;
  Look look;
  look.state = ORVANE_STATE_FRAME;
  look.isNew = true;
  look.declared = 300;
  look.written = kHandCapacity;
  health.Observe(look);
  ASSERT_EQ(health.Warnings(), std::vector<std::string>({TooManyHandsWords(300, kHandCapacity)}));
  EXPECT_NE(health.Warnings()[0].find("300 hands"), std::string::npos);
  look.declared = 2;
  look.written = 2;
  look.at = kWarningHoldSeconds + 0.5;
  health.Observe(look);
  EXPECT_TRUE(health.Warnings().empty());
  EXPECT_EQ(health.EverWarned().size(), 0u) << "the stream's own warnings only";
}

TEST(HandPresenceTest, FoundAndLostOverTwoFrames) {
  struct Case {
    Ids before, now, found, lost;
  };
  const Case cases[] = {
      {{}, {}, {}, {}},
      {{}, {1, 2}, {1, 2}, {}},
      {{1, 2}, {}, {}, {1, 2}},
      {{1, 2}, {2, 1}, {}, {}},
      {{1, 2, 3}, {3, 4}, {4}, {1, 2}},
      {{5}, {5, 5, 6, 6}, {6}, {}},  // an id given twice counts once
      {{7, 7}, {}, {}, {7}},
      {{-1, 0}, {0, 2147483647}, {2147483647}, {-1}},
  };
  for (const Case& c : cases) {
    const HandChanges changes = CompareHands(c.before, c.now);
    EXPECT_EQ(changes.found, c.found);
    EXPECT_EQ(changes.lost, c.lost);
  }
}

TEST(HandPresenceTest, VisibleSinceFoundUntilLost) {
  HandPresence presence;
  presence.Update({1}, 1000);
  presence.Update({1, 2}, 3000);
  EXPECT_EQ(presence.VisibleUs(1, 4000), 3000u);
  EXPECT_EQ(presence.VisibleUs(2, 4000), 1000u);
  const HandChanges gone = presence.Update({}, 5000);  // cleared: every hand lost
  EXPECT_EQ(gone.lost, (Ids{1, 2}));
  EXPECT_EQ(presence.VisibleUs(1, 6000), 0u);
  presence.Update({1}, 7000);
  EXPECT_EQ(presence.VisibleUs(1, 7500), 500u);  // found again: counted afresh
}

}  // namespace
}  // namespace orvane::health
