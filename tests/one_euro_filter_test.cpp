// The 1-euro filter against the closed-form responses of tests/cases/one_euro.json,
// and the per-hand smoother's bookkeeping.
#include "tools/common/one_euro_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::test {
namespace {

// Parsing throws when the file is absent or malformed, so a wrong ORVANE_CASES_DIR fails the test
// instead of passing it with no cases.
nlohmann::json Cases() {
  std::ifstream file(std::string(ORVANE_CASES_DIR) + "/one_euro.json");
  return nlohmann::json::parse(file);
}

TEST(OneEuroFilter, GivesTheStepAndRampResponsesOfItsFormula) {
  const nlohmann::json cases = Cases();
  ASSERT_GE(cases["cases"].size(), 4u);
  for (const auto& c : cases["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    smoothing::Parameters parameters;
    parameters.minCutoffHz = c["minCutoffHz"];
    parameters.beta = c["beta"];
    parameters.derivativeCutoffHz = c["derivativeCutoffHz"];
    const double dt = c["dtSeconds"];
    const bool step = c["input"] == "step";
    const double speed = c["speed"];
    smoothing::OneEuroFilter filter;
    int sample = 0;
    // The filter and the sample counter carry on from check to check, so a case must list its
    // checks by rising sample. With checks at 1 and 5, the first feeds samples 0 and 1, the second
    // 2 to 5; a lower sample after a higher one would feed nothing and compare 0.0.
    for (const auto& check : c["checks"]) {
      const int until = check["sample"];
      double out = 0.0;
      for (; sample <= until; ++sample) {
        const double t = sample * dt;
        // The step's first sample is 0, so the filter has a state to jump from at sample 1.
        out = filter.Filter(step ? (sample == 0 ? 0.0 : 1.0) : speed * t, t, parameters);
      }
      EXPECT_NEAR(out, check["value"].get<double>(), check["tolerance"].get<double>()) << until;
    }
  }
}

TEST(OneEuroFilter, ASampleThatDoesNotMoveOnInTimeChangesNothing) {
  smoothing::OneEuroFilter filter;
  const smoothing::Parameters parameters;
  filter.Filter(0.0, 1.0, parameters);
  // Both an equal and an earlier time give back the last output, 0.0.
  EXPECT_EQ(filter.Filter(10.0, 1.0, parameters), 0.0);
  EXPECT_EQ(filter.Filter(10.0, 0.5, parameters), 0.0);
  EXPECT_GT(filter.Filter(10.0, 1.01, parameters), 0.0);
}

// Hands are filtered by id whatever their place; a normalised position
// follows its position's blend; a hand gone long enough starts afresh.
TEST(HandSmoother, FiltersEachHandByIdAndForgetsHandsGone) {
  smoothing::HandSmoother smoother;
  smoother.Reset();
  const smoothing::Parameters parameters;
  HandRecord hands[2] = {};
  hands[0] = {1, {}, 0, 0, 0, 0, 0, 0};
  hands[1] = {2, {}, 100, 0, 0, 1, 0, 0};
  smoother.Smooth(hands, 2, 1.0, parameters);
  EXPECT_EQ(hands[1].posX, 100.0);
  // Hand 2 now comes first: matched by place, its 110 would be blended with hand 1's 0.
  HandRecord swapped[2] = {{2, {}, 110, 0, 0, 1.1, 0, 0}, {1, {}, 10, 0, 0, 0.1, 0, 0}};
  smoother.Smooth(swapped, 2, 1.01, parameters);
  // The smoothed value is 100 + 10 * weight, so this recovers the blend that normX, moving by 0.1,
  // must share.
  const double weight = (swapped[0].posX - 100.0) / 10.0;
  EXPECT_GT(weight, 0.0);
  EXPECT_LT(weight, 1.0);
  EXPECT_NEAR(swapped[0].normX, 1.0 + 0.1 * weight, 1e-12);
  EXPECT_NEAR(swapped[1].posX, 10.0 * weight, 1e-9);  // the same motion, the same weight
  HandRecord back = {2, {}, 500, 0, 0, 5, 0, 0};
  // Hand 2 was last seen at 1.01, so its absence just exceeds the limit.
  smoother.Smooth(&back, 1, 1.01 + smoothing::HandSmoother::kForgetSeconds + 0.01, parameters);
  EXPECT_EQ(back.posX, 500.0);
  EXPECT_EQ(back.normX, 5.0);
}

}  // namespace
}  // namespace orvane::test
