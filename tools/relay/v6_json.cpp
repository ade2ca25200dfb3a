#include "tools/relay/v6_json.h"

#include <nlohmann/json.hpp>

#include "orvane.h"
#include "tools/common/version.h"

namespace orvane::relay {

namespace {

using nlohmann::json;

constexpr double kMicrosecondsPerSecond = 1e6;

json Triple(const double (&values)[kAxes]) {
  return json::array({values[0], values[1], values[2]});
}

// The box around the eight corners: its centre and its size per axis. Without
// a volume, an empty box at the origin.
json InteractionBox(const RelayFrame& frame) {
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
  return {{"center", Triple(centre)}, {"size", Triple(size)}};
}

json Identity() { return json::array({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}); }

// The names of the fingers' types, thumb (0) to pinky (4).
constexpr int kFingers = 5;
// A finger's id: its hand's times ten plus its type, as the v6 service numbered them.
constexpr std::int64_t kFingerIdsPerHand = 10;
constexpr char kDeviceId[] = "orvane-relay";

// A finger the tracker does not see: every joint at the palm, no length, not
// extended, so that code reading hand.indexFinger.tipPosition gets the palm.
json Finger(const RelayHand& hand, int type) {
  const json palm = Triple(hand.position);
  return {{"id", static_cast<std::int64_t>(hand.id) * kFingerIdsPerHand + type},
          {"handId", hand.id},
          {"type", type},
          {"tipPosition", palm},
          {"stabilizedTipPosition", palm},
          {"dipPosition", palm},
          {"pipPosition", palm},
          {"mcpPosition", palm},
          {"carpPosition", palm},
          {"btipPosition", palm},
          {"tipVelocity", Triple(hand.velocity)},
          {"direction", {0, 0, -1}},
          {"length", 0.0},
          {"width", 0.0},
          {"extended", false},
          {"tool", false},
          {"touchZone", "none"},
          {"touchDistance", 0.0},
          {"timeVisible", hand.visibleSeconds}};
}

json Hand(const RelayHand& hand) {
  const json palm = Triple(hand.position);
  return {{"id", hand.id},
          {"palmPosition", palm},
          {"stabilizedPalmPosition", palm},
          {"palmVelocity", Triple(hand.velocity)},
          // Facing down, pointing away from the user: the tracker gives no orientation.
          {"palmNormal", {0, -1, 0}},
          {"direction", {0, 0, -1}},
          {"sphereCenter", palm},
          {"sphereRadius", 0.0},
          {"palmWidth", 0.0},
          {"grabStrength", 0.0},
          {"pinchStrength", 0.0},
          {"confidence", 1.0},
          {"timeVisible", hand.visibleSeconds},
          {"r", Identity()},
          {"s", 1.0},
          {"t", {0, 0, 0}}};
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
  json hands = json::array();
  json pointables = json::array();
  for (const RelayHand& hand : frame.hands) {
    hands.push_back(Hand(hand));
    for (int type = 0; type < kFingers; ++type) pointables.push_back(Finger(hand, type));
  }
  const json message = {{"id", frame.sequence},
                        {"timestamp", frame.receivedUs},
                        {"currentFrameRate", frame.framesPerSecond},
                        {"hands", hands},
                        {"pointables", pointables},
                        {"gestures", json::array()},
                        {"interactionBox", InteractionBox(frame)},
                        {"r", Identity()},
                        {"s", 1.0},
                        {"t", {0, 0, 0}}};
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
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

V6ClientMessage ReadV6ClientMessage(const std::string& text) {
  const json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) return V6ClientMessage::kNotJson;
  if (!message.is_object() || message.size() != 1) return V6ClientMessage::kUnknown;
  for (const char* key : {"background", "focused", "enableGestures", "optimizeHMD"}) {
    if (message.contains(key) && message[key].is_boolean()) return V6ClientMessage::kKnown;
  }
  return V6ClientMessage::kUnknown;
}

}  // namespace orvane::relay
