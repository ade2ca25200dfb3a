/*
 * Turns one RelayFrame into message text, and rewrites such text for a client that missed some
 * messages. The two encoders write in one pass through a JsonText and share the helpers for state
 * and volume. The rewriting half works on finished text: CaughtUp parses two messages and compares
 * their hands, or falls back to WithDropped, which splices one field into the string.
 */
#include "tools/relay/frames_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "tools/relay/json_text.h"

namespace orvane::relay {

namespace {

void State(const RelayFrame& frame, JsonText& out) {
  out.Key("state").Open('{').Key("code").Integer(frame.state);
  out.Key("name").String(frame.stateName).Key("status").String(frame.status).Close('}');
}

void Hands(const RelayFrame& frame, JsonText& out) {
  out.Key("hands").Open('[');
  for (const RelayHand& hand : frame.hands) {
    out.Item().Open('{').Key("id").Integer(hand.id);
    out.Key("position").Triple(hand.position).Key("normalised").Triple(hand.normalised);
    out.Key("visibleSeconds").Number(hand.visibleSeconds).Close('}');
  }
  out.Close(']');
}

void Volume(const RelayFrame& frame, JsonText& out) {
  out.Key("volume");
  if (!frame.hasVolume) {
    out.Raw("null");
    return;
  }
  out.Open('{').Key("corners").Open('[');
  for (const auto& corner : frame.corners) out.Item().Triple(corner);
  out.Close(']').Close('}');
}

void Events(const RelayFrame& frame, JsonText& out) {
  out.Key("events").Open('[');
  for (std::int32_t id : frame.found) {
    out.Item().Open('{').Key("event").String("found").Key("id").Integer(id).Close('}');
  }
  for (std::int32_t id : frame.lost) {
    out.Item().Open('{').Key("event").String("lost").Key("id").Integer(id).Close('}');
  }
  out.Close(']');
}

}  // namespace

std::string FramesJson(const RelayFrame& frame) {
  JsonText out;
  out.Open('{').Key("version").Integer(kFramesJsonVersion);
  out.Key("type").String(frame.isFrame ? "frame" : "state");
  out.Key("sequence").Unsigned(frame.sequence).Key("timestamp").Unsigned(frame.timestamp);
  out.Key("receivedUs").Unsigned(frame.receivedUs).Key("ageUs").Unsigned(frame.ageUs);
  State(frame, out);
  out.Key("silent").Bool(frame.silent).Key("framesPerSecond").Number(frame.framesPerSecond);
  Hands(frame, out);
  Volume(frame, out);
  Events(frame, out);
  return out.Close('}').Take();
}

std::string StatusJson(const RelayFrame& frame) {
  JsonText out;
  out.Open('{').Key("version").Integer(kFramesJsonVersion).Key("type").String("status");
  State(frame, out);
  out.Key("silent").Bool(frame.silent).Key("silenceSeconds").Number(frame.silenceSeconds);
  out.Key("warnings").Open('[');
  for (const std::string& warning : frame.warnings) out.Item().String(warning);
  out.Close(']').Key("framesPerSecond").Number(frame.framesPerSecond);
  out.Key("sequence").Unsigned(frame.sequence).Key("handsPresent").Unsigned(frame.hands.size());
  // So that a client that joins while no frames come can still draw the volume.
  Volume(frame, out);
  return out.Close('}').Take();
}

namespace {

using nlohmann::json;

// Ids in the order of the message's hands array. A missing hands, or one that is no array, gives
// an empty list; a hand without an integer id is passed over.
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

// Only the two ends count: with hands 1 and 2 in told and 2 and 3 in message, the events become
// found 3 and lost 1. A hand that came and went in between is not mentioned, nor is one that left
// and returned.
std::string CaughtUp(const std::string& told, const std::string& message, std::uint64_t count) {
  const json before = json::parse(told, nullptr, false);
  json after = json::parse(message, nullptr, false);
  // With exceptions off, text that does not parse gives a discarded value, which is no object.
  // Then, or when message has no events to correct, its text stays and at most the count goes in.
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
  // The replace handler keeps dump from throwing on invalid UTF-8.
  return after.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string WithDropped(const std::string& message, std::uint64_t count) {
  // Every /frames message is a JSON object: the field goes in after its brace,
  // so the shared message is neither parsed nor encoded again per client.
  std::string out = "{\"dropped\":" + std::to_string(count);
  // {"version":1} with count 3 becomes {"dropped":3,"version":1}; {} has no field to separate, so
  // it gets no comma. message must hold at least its opening brace: append from position 1 throws
  // on an empty string.
  if (message.size() > 2) out += ',';
  out.append(message, 1, std::string::npos);
  return out;
}

}  // namespace orvane::relay
