// The tests' access to the library's one state: the bridge the exports
// installed, null while the library is stopped.
#ifndef ORVANE_TESTS_SUPPORT_LIBRARY_PROBE_H
#define ORVANE_TESTS_SUPPORT_LIBRARY_PROBE_H

#include "api/library_state.h"
#include "channel/connection_bridge.h"

namespace orvane {

struct LibraryProbe {
  static ConnectionBridge* Bridge() { return theLibrary.bridge_; }
};

}  // namespace orvane

#endif
