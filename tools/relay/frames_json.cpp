#include "tools/relay/frames_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace orvane::relay {

namespace {

using nlohmann::json;

json Triple(const double (&values)[kAxes]) {
  return json::array({values[0], values[1], values[2]});
}

json Hands(const RelayFrame& frame) {
  json hands = json::array();
  for (const RelayHand& hand : frame.hands) {
    hands.push_back({{"id", hand.id},
                     {"position", Triple(hand.position)},
                     {"normalised", Triple(hand.normalised)},
                     {"visibleSeconds", hand.visibleSeconds}});
  }
  return hands;
}

json Volume(const RelayFrame& frame) {
  if (!frame.hasVolume) return nullptr;
  json corners = json::array();
  for (const auto& corner : frame.corners) corners.push_back(Triple(corner));
  return {{"corners", corners}};
}

json Events(const RelayFrame& frame) {
  json events = json::array();
  for (std::int32_t id : frame.found) events.push_back({{"event", "found"}, {"id", id}});
  for (std::int32_t id : frame.lost) events.push_back({{"event", "lost"}, {"id", id}});
  return events;
}

}  // namespace

std::string FramesJson(const RelayFrame& frame) {
  const json message = {
      {"version", kFramesJsonVersion},
      {"type", frame.isFrame ? "frame" : "state"},
      {"sequence", frame.sequence},
      {"timestamp", frame.timestamp},
      {"receivedUs", frame.receivedUs},
      {"ageUs", frame.ageUs},
      {"state", {{"code", frame.state}, {"name", frame.stateName}, {"status", frame.status}}},
      {"silent", frame.silent},
      {"framesPerSecond", frame.framesPerSecond},
      {"hands", Hands(frame)},
      {"volume", Volume(frame)},
      {"events", Events(frame)}};
  // A number that is not finite becomes null rather than invalid JSON.
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string StatusJson(const RelayFrame& frame) {
  const json message = {
      {"version", kFramesJsonVersion},
      {"type", "status"},
      {"state", {{"code", frame.state}, {"name", frame.stateName}, {"status", frame.status}}},
      {"silent", frame.silent},
      {"silenceSeconds", frame.silenceSeconds},
      {"warnings", frame.warnings},
      {"framesPerSecond", frame.framesPerSecond},
      {"sequence", frame.sequence},
      {"handsPresent", frame.hands.size()},
      // So that a client that joins while no frames come can still draw the volume.
      {"volume", Volume(frame)}};
  return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

std::vector<std::int32_t> HandIds(const json& message) {
  std::vector<std::int32_t> ids;
  const auto hands = message.find("hands");
  if (hands == message.end() || !hands->is_array()) return ids;
  for (const json& hand : *hands) {
    const auto id = hand.find("id");
    if (id != hand.end() && id->is_number_integer()) ids.push_back(id->get<std::int32_t>());
  }
  return ids;
}

bool Has(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::string CaughtUp(const std::string& told, const std::string& message, std::uint64_t count) {
  const json before = json::parse(told, nullptr, false);
  json after = json::parse(message, nullptr, false);
  if (!before.is_object() || !after.is_object() || !after.contains("events")) {
    return count > 0 ? WithDropped(message, count) : message;
  }
  const std::vector<std::int32_t> seen = HandIds(before);
  const std::vector<std::int32_t> now = HandIds(after);
  json events = json::array();
  for (std::int32_t id : now) {
    if (!Has(seen, id)) events.push_back({{"event", "found"}, {"id", id}});
  }
  for (std::int32_t id : seen) {
    if (!Has(now, id)) events.push_back({{"event", "lost"}, {"id", id}});
  }
  after["events"] = events;
  if (count > 0) after["dropped"] = count;
  return after.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string WithDropped(const std::string& message, std::uint64_t count) {
  // Every /frames message is a JSON object: the field goes in after its brace,
  // so the shared message is neither parsed nor encoded again per client.
  std::string out = "{\"dropped\":" + std::to_string(count);
  if (message.size() > 2) out += ',';
  out.append(message, 1, std::string::npos);
  return out;
}

}  // namespace orvane::relay
