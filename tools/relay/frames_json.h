// /frames: Orvane's own JSON, one text message per step of the frame loop
// (tools/relay/schema/frames.schema.json, docs/relay.md).
#ifndef ORVANE_TOOLS_RELAY_FRAMES_JSON_H
#define ORVANE_TOOLS_RELAY_FRAMES_JSON_H

#include <cstdint>
#include <string>

#include "tools/relay/relay_frame.h"

namespace orvane::relay {

// The "version" of every /frames message; a change that breaks a reader raises it.
constexpr int kFramesJsonVersion = 1;

// A "frame" message for a new frame, a "state" message for a change without one.
std::string FramesJson(const RelayFrame& frame);
// A "status" message: the tracker's health at this step (on connect, on each
// change, and at least once a second).
std::string StatusJson(const RelayFrame& frame);
// message (a /frames JSON object) with "dropped": count put in first: the frames
// this client lost since its previous message because it read too slowly.
std::string WithDropped(const std::string& message, std::uint64_t count);
// message (a /frames frame or state message) for a client that missed the ones
// between told (the last of them it got) and it: with "dropped": count, and
// with the events that take its hands from told's to message's. The missed
// messages' events never reached the client, so its found and lost are told
// against what it saw.
std::string CaughtUp(const std::string& told, const std::string& message, std::uint64_t count);

}  // namespace orvane::relay

#endif
