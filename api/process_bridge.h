// The library's one bridge, null while the library is stopped.
#ifndef ORVANE_API_PROCESS_BRIDGE_H
#define ORVANE_API_PROCESS_BRIDGE_H

#include "channel/connection_bridge.h"

namespace orvane {
extern ConnectionBridge* theBridge;
}

#endif
