/*
 * Turns one relay frame into the bytes of an OSC bundle, laid out by the mode the object was built
 * with. Encode picks a layout method, which appends its messages to the bundle, and then adds any
 * warnings last. The flat and packed layouts depend on the frame alone, while the TUIO one also
 * reads and updates motion, session ids and a frame counter kept between calls. Calls in a TUIO
 * mode must therefore follow the order of the steps.
 */
#include "tools/relay/osc_frames.h"

#include <cmath>
#include <string>

namespace orvane::relay {

namespace {

constexpr char kAxisNames[kAxes] = {'x', 'y', 'z'};
constexpr double kMicrosecondsPerSecond = 1e6;
constexpr double kMicrosecondsPerMillisecond = 1e3;
// The largest int32. The TUIO counters go back to 1 after it, so they fit an OSC int and never
// return to 0.
constexpr std::uint32_t kMostFrameNumber = 0x7FFFFFFF;

float Single(double value) { return static_cast<float>(value); }

// The low 32 bits of the sequence, as OSC's int32.
std::int32_t Wrapped(std::uint64_t sequence) {
  // Sequence 4294967297 goes out as 1, and a sequence with bit 31 set goes out negative.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence & 0xFFFFFFFFu));
}

// The list's own address tells found from lost, so the loop must run over pointers to the frame's
// lists, not over copies. An id sent as a float is exact up to 16777216; a larger one may be
// rounded.
void AddEvents(const RelayFrame& frame, OscBundle& bundle, bool asFloat) {
  for (const auto* list : {&frame.found, &frame.lost}) {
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

OscBytes OscFrames::Encode(const RelayFrame& frame, std::uint64_t timeTag, bool withWarnings) {
  OscBundle bundle(timeTag);
  switch (mode_) {
    case OscMode::kFlat:
    case OscMode::kFlatSlots:
      AddFlat(frame, bundle, mode_ == OscMode::kFlat);
      break;
    case OscMode::kPacked:
      AddPacked(frame, bundle);
      break;
    case OscMode::kTuio:
    case OscMode::kTuio3d:
    case OscMode::kTuio2d:
      // Unlike the other two layouts this one changes the object: fseq advances on each call, even
      // when the frame is a repeat.
      AddTuio(frame, bundle);
      break;
  }
  if (withWarnings) {
    for (const std::string& warning : frame.warnings)
      bundle.Add(OscMessage("/orvane/warning").String(warning));
  }
  return bundle.Bytes();
}

void OscFrames::AddFlat(const RelayFrame& frame, OscBundle& bundle, bool byId) const {
  bundle.Add(OscMessage("/orvane/sequence").Int(Wrapped(frame.sequence)));
  bundle.Add(OscMessage("/orvane/hands").Float(static_cast<float>(frame.hands.size())));
  // Divided as a double and narrowed afterwards: 2500 microseconds go out as 2.5.
  bundle.Add(OscMessage("/orvane/age")
                 .Float(Single(static_cast<double>(frame.ageUs) / kMicrosecondsPerMillisecond)));
  // Advances only when byId is false. A first hand with id 7 is /orvane/hand/7/x by id and
  // /orvane/hand/1/x by slot.
  int slot = 0;
  for (const RelayHand& hand : frame.hands) {
    // By id, a receiver's channel stays with its hand when another comes or goes.
    const std::string key = byId ? std::to_string(hand.id) : std::to_string(++slot);
    const std::string prefix = "/orvane/hand/" + key + "/";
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

// Builds new maps from the hands in this frame, then replaces the stored ones with them. A hand
// that left is thereby forgotten, and gets a new session id if it returns.
void OscFrames::AddTuio(const RelayFrame& frame, OscBundle& bundle) {
  std::map<std::int32_t, Motion> motion;
  std::map<std::int32_t, float> acceleration;
  std::map<std::int32_t, std::int32_t> sessions;
  for (const RelayHand& hand : frame.hands) {
    const auto session = sessions_.find(hand.id);
    if (session != sessions_.end()) {
      sessions[hand.id] = session->second;
    } else {
      lastSession_ = lastSession_ == kMostFrameNumber ? 1 : lastSession_ + 1;
      sessions[hand.id] = static_cast<std::int32_t>(lastSession_);
    }
    Motion now{};
    now.atUs = frame.receivedUs;
    for (int axis = 0; axis < kAxes; ++axis) now.normalised[axis] = Single(hand.normalised[axis]);
    // Velocity and acceleration stay 0 for a hand without an earlier sample, or with one stamped
    // later than this frame. The strict comparison below keeps the unsigned subtraction from
    // wrapping and the divisor above 0.
    acceleration[hand.id] = 0.0f;
    const auto before = motion_.find(hand.id);
    if (before != motion_.end() && frame.receivedUs == before->second.atUs) {
      now = before->second;  // the same frame again (a keep-alive): its motion as before
    } else if (before != motion_.end() && frame.receivedUs > before->second.atUs) {
      const double seconds =
          static_cast<double>(frame.receivedUs - before->second.atUs) / kMicrosecondsPerSecond;
      // On one axis, moving from 0.50 to 0.52 in 20000 microseconds gives a velocity of 1.0 per
      // second. If the speed was 0.5 before, the acceleration is (1.0 - 0.5) / 0.02 = 25. It is a
      // change of speed, so slowing down makes it negative.
      double speedBefore = 0.0;
      double speedNow = 0.0;
      for (int axis = 0; axis < kAxes; ++axis) {
        now.velocity[axis] =
            Single((now.normalised[axis] - before->second.normalised[axis]) / seconds);
        speedBefore +=
            static_cast<double>(before->second.velocity[axis]) * before->second.velocity[axis];
        speedNow += static_cast<double>(now.velocity[axis]) * now.velocity[axis];
      }
      acceleration[hand.id] = Single((std::sqrt(speedNow) - std::sqrt(speedBefore)) / seconds);
    }
    motion[hand.id] = now;
  }
  // Both are stored before AddCursors runs, because it looks session ids up in sessions_.
  motion_ = motion;
  sessions_ = sessions;
  // Advanced once per call, so when both profiles are sent they carry the same fseq.
  tuioFrame_ = tuioFrame_ == kMostFrameNumber ? 1 : tuioFrame_ + 1;
  if (mode_ != OscMode::kTuio2d) AddCursors(frame, bundle, true, motion, acceleration);
  if (mode_ != OscMode::kTuio3d) AddCursors(frame, bundle, false, motion, acceleration);
}

// Each hand of the frame needs an entry in motion, acceleration and sessions_, or at() throws.
// AddTuio fills all three from the same frame.
void OscFrames::AddCursors(const RelayFrame& frame, OscBundle& bundle, bool threeD,
                           const std::map<std::int32_t, Motion>& motion,
                           const std::map<std::int32_t, float>& acceleration) const {
  const char* address = threeD ? "/tuio/3Dcur" : "/tuio/2Dcur";
  bundle.Add(OscMessage(address).String("source").String(kTuioSource));
  OscMessage alive(address);
  alive.String("alive");
  // Without hands the message still goes out, with no ids, which tells a TUIO receiver that no
  // cursor is left.
  for (const RelayHand& hand : frame.hands) alive.Int(sessions_.at(hand.id));
  bundle.Add(alive);
  for (const RelayHand& hand : frame.hands) {
    const Motion& now = motion.at(hand.id);
    OscMessage set(address);
    set.String("set").Int(sessions_.at(hand.id));
    if (threeD) {
      for (float value : now.normalised) set.Float(value);
      for (float value : now.velocity) set.Float(value);
    } else {
      // On a screen y grows downward: a hand raised moves its cursor up.
      set.Float(now.normalised[0]).Float(1.0f - now.normalised[1]);
      // The y velocity changes sign along with the flipped position: y 0.8 rising at 0.5 is sent
      // as 0.2 moving at -0.5.
      set.Float(now.velocity[0]).Float(-now.velocity[1]);
    }
    set.Float(acceleration.at(hand.id));
    bundle.Add(set);
  }
  bundle.Add(OscMessage(address).String("fseq").Int(static_cast<std::int32_t>(tuioFrame_)));
}

}  // namespace orvane::relay
