#include "tools/relay/v6_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "orvane.h"
#include "tools/common/version.h"

namespace orvane::relay {

namespace {

using nlohmann::json;

constexpr char kIdentity[] = "[[1,0,0],[0,1,0],[0,0,1]]";
// The fingers' types, thumb (0) to pinky (4).
constexpr int kFingers = 5;
// A finger's id: its hand's times ten plus its type, as the v6 service numbered them.
constexpr std::int64_t kFingerIdsPerHand = 10;
constexpr char kDeviceId[] = "orvane-relay";
// Room for a shortest round-trip double.
constexpr std::size_t kNumberText = 32;

// A v6 frame written as text in one pass: it is made for every frame, and a
// JSON document of some hundred values per hand built node by node costs the
// frame loop several times the rest of a step.
class V6Text {
 public:
  V6Text& Key(const char* name) {
    if (needComma_) out_ += ',';
    out_ += '"';
    out_ += name;
    out_ += "\":";
    needComma_ = false;
    return *this;
  }
  V6Text& Number(double value) {
    // A number that is not finite has no JSON spelling: null, as /frames writes it.
    if (!std::isfinite(value)) return Raw("null");
    char text[kNumberText];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out_.append(text, written.ptr);
    needComma_ = true;
    return *this;
  }
  V6Text& Integer(std::int64_t value) { return Raw(std::to_string(value)); }
  V6Text& Unsigned(std::uint64_t value) { return Raw(std::to_string(value)); }
  V6Text& Triple(const double (&values)[kAxes]) {
    Open('[');
    for (double value : values) Item().Number(value);
    return Close(']');
  }
  V6Text& Raw(const std::string& text) {
    out_ += text;
    needComma_ = true;
    return *this;
  }
  // An element of the array open now.
  V6Text& Item() {
    if (needComma_) out_ += ',';
    needComma_ = false;
    return *this;
  }
  V6Text& Open(char bracket) {
    out_ += bracket;
    needComma_ = false;
    return *this;
  }
  V6Text& Close(char bracket) {
    out_ += bracket;
    needComma_ = true;
    return *this;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  bool needComma_ = false;
};

// The box around the eight corners: its centre and its size per axis. Without
// a volume, an empty box at the origin.
void InteractionBox(const RelayFrame& frame, V6Text& out) {
  double low[kAxes] = {};
  double high[kAxes] = {};
  if (frame.hasVolume) {
    for (int axis = 0; axis < kAxes; ++axis) {
      low[axis] = high[axis] = frame.corners[0][axis];
      for (const auto& corner : frame.corners) {
        if (corner[axis] < low[axis]) low[axis] = corner[axis];
        if (corner[axis] > high[axis]) high[axis] = corner[axis];
      }
    }
  }
  double centre[kAxes];
  double size[kAxes];
  for (int axis = 0; axis < kAxes; ++axis) {
    centre[axis] = (low[axis] + high[axis]) / 2.0;
    size[axis] = high[axis] - low[axis];
  }
  out.Open('{').Key("center").Triple(centre).Key("size").Triple(size).Close('}');
}

void Hand(const RelayHand& hand, V6Text& out) {
  out.Open('{').Key("id").Integer(hand.id);
  out.Key("palmPosition").Triple(hand.position);
  out.Key("stabilizedPalmPosition").Triple(hand.position);
  out.Key("palmVelocity").Triple(hand.velocity);
  // Facing down, pointing away from the user: the tracker gives no orientation.
  out.Key("palmNormal").Raw("[0,-1,0]").Key("direction").Raw("[0,0,-1]");
  out.Key("sphereCenter").Triple(hand.position).Key("sphereRadius").Raw("0");
  out.Key("palmWidth").Raw("0").Key("grabStrength").Raw("0").Key("pinchStrength").Raw("0");
  out.Key("confidence").Raw("1").Key("timeVisible").Number(hand.visibleSeconds);
  out.Key("r").Raw(kIdentity).Key("s").Raw("1").Key("t").Raw("[0,0,0]");
  out.Close('}');
}

// A finger the tracker does not see: every joint at the palm, no length, not
// extended, so that code reading hand.indexFinger.tipPosition gets the palm.
void Finger(const RelayHand& hand, int type, V6Text& out) {
  out.Open('{').Key("id").Integer(static_cast<std::int64_t>(hand.id) * kFingerIdsPerHand + type);
  out.Key("handId").Integer(hand.id).Key("type").Integer(type);
  for (const char* joint : {"tipPosition", "stabilizedTipPosition", "dipPosition", "pipPosition",
                            "mcpPosition", "carpPosition", "btipPosition"}) {
    out.Key(joint).Triple(hand.position);
  }
  out.Key("tipVelocity").Triple(hand.velocity).Key("direction").Raw("[0,0,-1]");
  out.Key("length").Raw("0").Key("width").Raw("0").Key("extended").Raw("false");
  out.Key("tool").Raw("false").Key("touchZone").Raw("\"none\"").Key("touchDistance").Raw("0");
  out.Key("timeVisible").Number(hand.visibleSeconds);
  out.Close('}');
}

}  // namespace

std::string V6Greeting() {
  const json greeting = {
      {"serviceVersion", cli::VersionText(static_cast<std::uint32_t>(ORVANE_VERSION))},
      {"version", kV6ProtocolVersion},
      // Said where a client's author looks first; leapjs reads only the two above.
      {"handType", kHandTypeAbsent}};
  return greeting.dump();
}

std::string V6Frame(const RelayFrame& frame) {
  V6Text out;
  out.Open('{').Key("id").Unsigned(frame.sequence).Key("timestamp").Unsigned(frame.receivedUs);
  out.Key("currentFrameRate").Number(frame.framesPerSecond);
  out.Key("hands").Open('[');
  for (const RelayHand& hand : frame.hands) Hand(hand, out.Item());
  out.Close(']').Key("pointables").Open('[');
  for (const RelayHand& hand : frame.hands) {
    for (int type = 0; type < kFingers; ++type) Finger(hand, type, out.Item());
  }
  out.Close(']').Key("gestures").Raw("[]").Key("interactionBox");
  InteractionBox(frame, out);
  out.Key("r").Raw(kIdentity).Key("s").Raw("1").Key("t").Raw("[0,0,0]").Close('}');
  return out.Take();
}

std::string V6DeviceEvent(bool streaming) {
  const json event = {{"event",
                       {{"type", "deviceEvent"},
                        {"state",
                         {{"id", kDeviceId},
                          {"attached", true},
                          {"streaming", streaming},
                          {"type", "peripheral"}}}}}};
  return event.dump();
}

bool V6ClientMessageValid(const std::string& text) {
  return !json::parse(text, nullptr, false).is_discarded();
}

}  // namespace orvane::relay
