// /v6.json: the subset of the v6 tracking service's protocol that existing
// browser and Node.js clients of it (leapjs) need: the greeting, then one frame
// message per step of the frame loop. Orvane knows palm positions only, so the
// hand's orientation is neutral and it has no fingers (docs/relay.md).
#ifndef ORVANE_TOOLS_RELAY_V6_JSON_H
#define ORVANE_TOOLS_RELAY_V6_JSON_H

#include <string>

#include "tools/relay/relay_frame.h"

namespace orvane::relay {

constexpr int kV6ProtocolVersion = 6;

// {"serviceVersion": "...", "version": 6}: the first message on every connection.
std::string V6Greeting();
// A frame: id (the sequence), timestamp (µs, the library's clock), hands with
// palm positions, no pointables or gestures, the interaction box from the
// tracking volume's corners, and identity motion factors.
std::string V6Frame(const RelayFrame& frame);

// Whether a client message is one the protocol allows: any JSON (background,
// focused, enableGestures and optimizeHMD are defined, and all are accepted;
// other JSON is ignored); text that is not JSON breaks the protocol.
bool V6ClientMessageValid(const std::string& text);

}  // namespace orvane::relay

#endif
