// /v6.json: the subset of the v6 tracking service's protocol that existing
// browser and Node.js clients of it (leapjs) need: the greeting, the device
// event that tells whether frames stream, then one frame message per new frame
// (and one without hands when the hands go; none while the tracker is silent).
// Orvane knows palm positions only: the hand's orientation, grab and pinch are
// neutral, its five fingers sit at the palm, and its side (type) is absent,
// since the tracker does not tell left from right (docs/relay.md).
#ifndef ORVANE_TOOLS_RELAY_V6_JSON_H
#define ORVANE_TOOLS_RELAY_V6_JSON_H

#include <string>

#include "tools/relay/relay_frame.h"

namespace orvane::relay {

constexpr int kV6ProtocolVersion = 6;
// Why a hand has no "type" (left or right).
constexpr char kHandTypeAbsent[] = "absent: the tracker does not tell left from right";

// {"serviceVersion": "...", "version": 6, "handType": kHandTypeAbsent}: the
// first message on every connection.
std::string V6Greeting();
// A frame: id (the sequence), timestamp (µs, the library's clock), hands with
// palm positions, no pointables or gestures, the interaction box from the
// tracking volume's corners, and identity motion factors.
std::string V6Frame(const RelayFrame& frame);
// {"event": {"type": "deviceEvent", "state": {...}}}: the one device, attached,
// streaming while a tracker posts.
std::string V6DeviceEvent(bool streaming);

// Whether a client message is one the protocol allows: any JSON (background,
// focused, enableGestures and optimizeHMD are defined, and all are accepted;
// other JSON is ignored); text that is not JSON breaks the protocol.
bool V6ClientMessageValid(const std::string& text);

}  // namespace orvane::relay

#endif
