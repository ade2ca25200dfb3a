/*
 * Smooths hand positions in place, keeping state per hand id between calls. HandSmoother::Smooth
 * gets a slot from SlotFor, runs each coordinate through that slot's filter for the axis, then
 * blends the normalised position with the weight the filter reports. Slots expire by the caller's
 * time, so frames must be given in time order.
 */
#include "tools/common/one_euro_filter.h"

#include <cmath>

namespace orvane::smoothing {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double Alpha(double cutoffHz, double dtSeconds) {
  // At a cutoff of 1 Hz tau is about 0.159 s; with dt 0.01 s the result is 1 / (1 + 15.9), about
  // 0.059.
  const double tau = 1.0 / (kTwoPi * cutoffHz);
  return 1.0 / (1.0 + tau / dtSeconds);
}

}  // namespace

double OneEuroFilter::Filter(double value, double seconds, const Parameters& parameters) {
  if (!started_) {
    started_ = true;
    raw_ = value;
    value_ = value;
    derivative_ = 0.0;
    seconds_ = seconds;
    weight_ = 1.0;
    return value_;
  }
  const double dt = seconds - seconds_;
  // The negated test also catches a NaN dt; a zero dt would divide by zero in the speed.
  if (!(dt > 0.0)) return value_;
  seconds_ = seconds;
  const double speed = (value - raw_) / dt;
  raw_ = value;
  derivative_ += Alpha(parameters.derivativeCutoffHz, dt) * (speed - derivative_);
  const double cutoff = parameters.minCutoffHz + parameters.beta * std::fabs(derivative_);
  weight_ = Alpha(cutoff, dt);
  value_ += weight_ * (value - value_);
  return value_;
}

void HandSmoother::Reset() {
  for (Slot& slot : slots_) slot.used = false;
}

HandSmoother::Slot* HandSmoother::SlotFor(std::int32_t id, double seconds) {
  Slot* free = nullptr;
  for (Slot& slot : slots_) {
    // Expiry comes before the id match, so a hand back after too long gets a blank slot, not its
    // old history.
    if (slot.used && seconds - slot.seenSeconds > kForgetSeconds) slot.used = false;
    if (slot.used && slot.id == id) return &slot;
    if (!slot.used && free == nullptr) free = &slot;
  }
  if (free == nullptr) return nullptr;
  *free = Slot();
  free->used = true;
  free->id = id;
  return free;
}

void HandSmoother::Smooth(HandRecord* hands, std::int32_t count, double seconds,
                          const Parameters& parameters) {
  for (std::int32_t i = 0; i < count; ++i) {
    HandRecord& hand = hands[i];
    Slot* slot = SlotFor(hand.id, seconds);
    if (slot == nullptr) continue;  // more hands than slots: the rest pass unsmoothed
    const bool fresh = slot->fresh;
    slot->fresh = false;
    slot->seenSeconds = seconds;
    double* pos[3] = {&hand.posX, &hand.posY, &hand.posZ};
    double* norm[3] = {&hand.normX, &hand.normY, &hand.normZ};
    for (int axis = 0; axis < 3; ++axis) {
      *pos[axis] = slot->axes[axis].Filter(*pos[axis], seconds, parameters);
      // A weight of 1 replaces the slot's initial zeros with the first sample outright.
      const double weight = fresh ? 1.0 : slot->axes[axis].LastWeight();
      slot->norm[axis] += weight * (*norm[axis] - slot->norm[axis]);
      *norm[axis] = slot->norm[axis];
    }
  }
}

}  // namespace orvane::smoothing
