#include "tools/relay/v6_json.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "orvane.h"
#include "tools/common/version.h"
#include "tools/relay/json_text.h"

namespace orvane::relay {

namespace {

using nlohmann::json;

constexpr char kIdentity[] = "[[1,0,0],[0,1,0],[0,0,1]]";
// The fingers' types, thumb (0) to pinky (4).
constexpr int kFingers = 5;
// A finger's id: its hand's times ten plus its type, as the v6 service numbered them.
constexpr std::int64_t kFingerIdsPerHand = 10;
constexpr char kDeviceId[] = "orvane-relay";

// The box around the eight corners: its centre and its size per axis. Without
// a volume, an empty box at the origin.
void InteractionBox(const RelayFrame& frame, JsonText& out) {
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

// A hand's values as text, each written once: a frame repeats the palm's
// position in every joint of its five fingers.
struct HandText {
  explicit HandText(const RelayHand& hand)
      : position(JsonText().Triple(hand.position).Take()),
        velocity(JsonText().Triple(hand.velocity).Take()),
        visible(JsonText().Number(hand.visibleSeconds).Take()) {}
  std::string position;
  std::string velocity;
  std::string visible;
};

void Hand(const RelayHand& hand, const HandText& text, JsonText& out) {
  out.Open('{').Key("id").Integer(hand.id);
  out.Key("palmPosition").Raw(text.position);
  out.Key("stabilizedPalmPosition").Raw(text.position);
  out.Key("palmVelocity").Raw(text.velocity);
  // Facing down, pointing away from the user: the tracker gives no orientation.
  out.Key("palmNormal").Raw("[0,-1,0]").Key("direction").Raw("[0,0,-1]");
  out.Key("sphereCenter").Raw(text.position).Key("sphereRadius").Raw("0");
  out.Key("palmWidth").Raw("0").Key("grabStrength").Raw("0").Key("pinchStrength").Raw("0");
  out.Key("confidence").Raw("1").Key("timeVisible").Raw(text.visible);
  out.Key("r").Raw(kIdentity).Key("s").Raw("1").Key("t").Raw("[0,0,0]");
  out.Close('}');
}

// A finger the tracker does not see: every joint at the palm, no length, not
// extended, so that code reading hand.indexFinger.tipPosition gets the palm.
void Finger(const RelayHand& hand, const HandText& text, int type, JsonText& out) {
  out.Open('{').Key("id").Integer(static_cast<std::int64_t>(hand.id) * kFingerIdsPerHand + type);
  out.Key("handId").Integer(hand.id).Key("type").Integer(type);
  for (const char* joint : {"tipPosition", "stabilizedTipPosition", "dipPosition", "pipPosition",
                            "mcpPosition", "carpPosition", "btipPosition"}) {
    out.Key(joint).Raw(text.position);
  }
  out.Key("tipVelocity").Raw(text.velocity).Key("direction").Raw("[0,0,-1]");
  out.Key("length").Raw("0").Key("width").Raw("0").Key("extended").Raw("false");
  out.Key("tool").Raw("false").Key("touchZone").Raw("\"none\"").Key("touchDistance").Raw("0");
  out.Key("timeVisible").Raw(text.visible);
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
  JsonText out;
  out.Open('{').Key("id").Unsigned(frame.sequence).Key("timestamp").Unsigned(frame.receivedUs);
  out.Key("currentFrameRate").Number(frame.framesPerSecond);
  std::vector<HandText> texts;
  texts.reserve(frame.hands.size());
  for (const RelayHand& hand : frame.hands) texts.emplace_back(hand);
  out.Key("hands").Open('[');
  for (std::size_t i = 0; i < frame.hands.size(); ++i) Hand(frame.hands[i], texts[i], out.Item());
  out.Close(']').Key("pointables").Open('[');
  for (std::size_t i = 0; i < frame.hands.size(); ++i) {
    for (int type = 0; type < kFingers; ++type) Finger(frame.hands[i], texts[i], type, out.Item());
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
