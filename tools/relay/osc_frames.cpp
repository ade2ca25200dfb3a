/*
 * Turns one step of the frame loop into the bytes of a single OSC bundle. Encode opens the bundle
 * with the caller's time tag, passes it to the builder for the mode fixed at construction, and
 * serialises what that builder added. The flat and packed builders depend on the frame alone. The
 * TUIO builder also reads and replaces the motion and the frame counter kept between calls, so
 * frames must be encoded in the order they were received.
 */
#include "tools/relay/osc_frames.h"

#include <cmath>
#include <string>

namespace orvane::relay {

namespace {

constexpr char kAxisNames[kAxes] = {'x', 'y', 'z'};
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr double kMicrosecondsPerMillisecond = 1e3;
constexpr std::uint32_t kMostFrameNumber = 0x7FFFFFFF;

float Single(double value) { return static_cast<float>(value); }

// The low 32 bits of the sequence, as OSC's int32.
std::int32_t Wrapped(std::uint64_t sequence) {
  // Values from 0x80000000 up come out negative: 0x80000000 is sent as -2147483648 and 0xFFFFFFFF
  // as -1, after which the count goes on from 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence & 0xFFFFFFFFu));
}

void AddEvents(const RelayFrame& frame, OscBundle& bundle, bool asFloat) {
  for (const auto* list : {&frame.found, &frame.lost}) {
    // The list's own address tells which of the two is being walked, so found ids go out before
    // lost ones and an empty list adds no message.
    const char* address = list == &frame.found ? "/orvane/found" : "/orvane/lost";
    for (std::int32_t id : *list) {
      OscMessage message(address);
      if (asFloat) {
        message.Float(static_cast<float>(id));
      } else {
        message.Int(id);
      }
      bundle.Add(message);
    }
  }
}

}  // namespace

OscBytes OscFrames::Encode(const RelayFrame& frame, std::uint64_t timeTag) {
  OscBundle bundle(timeTag);
  switch (mode_) {
    case OscMode::kFlat:
      AddFlat(frame, bundle);
      break;
    case OscMode::kPacked:
      AddPacked(frame, bundle);
      break;
    case OscMode::kTuio:
      AddTuio(frame, bundle);
      break;
  }
  return bundle.Bytes();
}

void OscFrames::AddFlat(const RelayFrame& frame, OscBundle& bundle) const {
  // A float holds whole numbers exactly only up to 16777216 (2^24), so the sequence goes out as an
  // int, unlike the other values of this mode.
  bundle.Add(OscMessage("/orvane/sequence").Int(Wrapped(frame.sequence)));
  bundle.Add(OscMessage("/orvane/hands").Float(static_cast<float>(frame.hands.size())));
  bundle.Add(OscMessage("/orvane/age")
                 .Float(Single(static_cast<double>(frame.ageUs) / kMicrosecondsPerMillisecond)));
  int slot = 0;
  for (const RelayHand& hand : frame.hands) {
    // The number in the address is the hand's place in this frame, from 1, not its id. With ids 7
    // and 9 present, 9 is hand/2; once 7 leaves, 9 becomes hand/1, and only the id message shows
    // the move.
    const std::string prefix = "/orvane/hand/" + std::to_string(++slot) + "/";
    bundle.Add(OscMessage(prefix + "id").Float(static_cast<float>(hand.id)));
    for (int axis = 0; axis < kAxes; ++axis) {
      bundle.Add(OscMessage(prefix + kAxisNames[axis]).Float(Single(hand.position[axis])));
    }
    for (int axis = 0; axis < kAxes; ++axis) {
      bundle.Add(OscMessage(prefix + "n" + kAxisNames[axis]).Float(Single(hand.normalised[axis])));
    }
  }
  AddEvents(frame, bundle, true);
}

void OscFrames::AddPacked(const RelayFrame& frame, OscBundle& bundle) const {
  bundle.Add(OscMessage("/orvane/frame")
                 .Int(Wrapped(frame.sequence))
                 .Int(static_cast<std::int32_t>(frame.hands.size()))
                 .Float(Single(static_cast<double>(frame.ageUs) / kMicrosecondsPerMillisecond)));
  for (const RelayHand& hand : frame.hands) {
    OscMessage message("/orvane/hand");
    message.Int(hand.id);
    for (double value : hand.position) message.Float(Single(value));
    for (double value : hand.normalised) message.Float(Single(value));
    bundle.Add(message);
  }
  AddEvents(frame, bundle, false);
}

void OscFrames::AddTuio(const RelayFrame& frame, OscBundle& bundle) {
  bundle.Add(OscMessage("/tuio/3Dcur").String("source").String(kTuioSource));
  OscMessage alive("/tuio/3Dcur");
  alive.String("alive");
  // With no hands this is a bare "alive", which tells a TUIO receiver that the earlier cursors are
  // gone.
  for (const RelayHand& hand : frame.hands) alive.Int(hand.id);
  bundle.Add(alive);

  // Built afresh and swapped in at the end, so a hand missing from this frame is forgotten and
  // starts again with zero velocity if its id returns.
  std::map<std::int32_t, Motion> motion;
  for (const RelayHand& hand : frame.hands) {
    Motion now{};
    now.atUs = frame.receivedUs;
    for (int axis = 0; axis < kAxes; ++axis) now.normalised[axis] = Single(hand.normalised[axis]);
    float acceleration = 0.0f;
    const auto before = motion_.find(hand.id);
    // Without a strictly later time the unsigned difference would be zero or wrap round. Velocity
    // and acceleration then stay 0, as they do for a new hand.
    if (before != motion_.end() && frame.receivedUs > before->second.atUs) {
      const double seconds =
          static_cast<double>(frame.receivedUs - before->second.atUs) / kMicrosecondsPerSecond;
      double speedBefore = 0.0;
      double speedNow = 0.0;
      for (int axis = 0; axis < kAxes; ++axis) {
        // From 0.40 to 0.45 in 10000 us is 0.05 / 0.01 s, a velocity of 5 per second.
        now.velocity[axis] =
            Single((now.normalised[axis] - before->second.normalised[axis]) / seconds);
        speedBefore +=
            static_cast<double>(before->second.velocity[axis]) * before->second.velocity[axis];
        speedNow += static_cast<double>(now.velocity[axis]) * now.velocity[axis];
      }
      // This is the change in speed, not in direction: slowing from 5 to 3 within 0.01 s gives
      // -200, while a turn at constant speed gives 0.
      acceleration = Single((std::sqrt(speedNow) - std::sqrt(speedBefore)) / seconds);
    }
    OscMessage set("/tuio/3Dcur");
    set.String("set").Int(hand.id);
    for (float value : now.normalised) set.Float(value);
    for (float value : now.velocity) set.Float(value);
    set.Float(acceleration);
    bundle.Add(set);
    motion[hand.id] = now;
  }
  motion_ = motion;
  // After 0x7FFFFFFF the counter returns to 1, so the cast to int32 below never turns negative.
  tuioFrame_ = tuioFrame_ == kMostFrameNumber ? 1 : tuioFrame_ + 1;
  bundle.Add(OscMessage("/tuio/3Dcur").String("fseq").Int(static_cast<std::int32_t>(tuioFrame_)));
}

}  // namespace orvane::relay
