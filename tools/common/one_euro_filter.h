// Smoothing of hand positions for the tools: the 1€ filter (Casiez, Roussel,
// Vogel, CHI 2012), a low-pass filter whose cutoff rises with the speed, so a
// hand at rest is steady and a moving one lags little. Per sample, at dt
// seconds after the one before:
//   alpha(f)   = 1 / (1 + tau / dt),  tau = 1 / (2 pi f)
//   dx         = (x - xprev) / dt,    dx̂ = dx̂prev + alpha(dCutoff) (dx - dx̂prev)
//   cutoff     = minCutoff + beta |dx̂|
//   x̂          = x̂prev + alpha(cutoff) (x - x̂prev)
// The first sample passes unchanged. The bindings (Orvane.cs, orvane.smoothing)
// carry the same filter for their callers; tests/cases/one_euro.json holds the
// responses all of them are checked against.
#ifndef ORVANE_TOOLS_COMMON_ONE_EURO_FILTER_H
#define ORVANE_TOOLS_COMMON_ONE_EURO_FILTER_H

#include <cstdint>

#include "orvane.h"

namespace orvane::smoothing {

// Defaults for positions in millimetres and times in seconds.
struct Parameters {
  double minCutoffHz = 1.0;         // the cutoff at rest: lower is steadier
  double beta = 0.05;               // Hz per mm/s: higher lags less when moving
  double derivativeCutoffHz = 1.0;  // the speed's own smoothing
};

class OneEuroFilter {
 public:
  void Reset() { started_ = false; }
  // The filtered value of a sample taken at `seconds` (any monotonic origin).
  // A sample at or before the one before changes nothing.
  double Filter(double value, double seconds, const Parameters& parameters);
  // The blend of the latest sample: x̂ = x̂prev + weight (x - x̂prev).
  double LastWeight() const { return weight_; }

 private:
  bool started_ = false;
  double raw_ = 0.0;  // the sample before
  double value_ = 0.0;
  double derivative_ = 0.0;
  double seconds_ = 0.0;
  double weight_ = 1.0;
};

// A filter per hand id and axis for up to kHands hands at once. A hand's
// normalised position follows its position: each axis is blended with the
// same weight. A hand not seen for kForgetSeconds starts afresh.
class HandSmoother {
 public:
  static constexpr int kHands = 64;
  static constexpr double kForgetSeconds = 0.5;

  void Reset();
  void Smooth(HandRecord* hands, std::int32_t count, double seconds, const Parameters& parameters);

 private:
  struct Slot {
    bool used = false;
    bool fresh = true;  // no sample yet
    std::int32_t id = 0;
    double seenSeconds = 0.0;
    OneEuroFilter axes[3];
    double norm[3] = {};
  };
  Slot* SlotFor(std::int32_t id, double seconds);

  Slot slots_[kHands];
};

}  // namespace orvane::smoothing

#endif
