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

json Hand(const RelayHand& hand) {
  const json palm = Triple(hand.position);
  return {{"id", hand.id},
          {"palmPosition", palm},
          {"stabilizedPalmPosition", palm},
          {"palmVelocity", {0, 0, 0}},
          // Facing down, pointing away from the user: the tracker gives no orientation.
          {"palmNormal", {0, -1, 0}},
          {"direction", {0, 0, -1}},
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
      {"version", kV6ProtocolVersion}};
  return greeting.dump();
}

std::string V6Frame(const RelayFrame& frame) {
  json hands = json::array();
  for (const RelayHand& hand : frame.hands) hands.push_back(Hand(hand));
  const json message = {{"id", frame.sequence},
                        {"timestamp", frame.receivedUs},
                        {"currentFrameRate", frame.framesPerSecond},
                        {"hands", hands},
                        {"pointables", json::array()},
                        {"gestures", json::array()},
                        {"interactionBox", InteractionBox(frame)},
                        {"r", Identity()},
                        {"s", 1.0},
                        {"t", {0, 0, 0}}};
  return message.dump();
}

bool V6ClientMessageValid(const std::string& text) {
  return !json::parse(text, nullptr, false).is_discarded();
}

}  // namespace orvane::relay
