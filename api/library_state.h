// The library's state between calls, one for the process: the bridge while
// the library is started, and beside it the frame calls' state (what was
// handed, what a wait announced, the wait's schedule and timer).
#ifndef ORVANE_API_LIBRARY_STATE_H
#define ORVANE_API_LIBRARY_STATE_H

#include "api/frame_wait.h"
#include "channel/connection_bridge.h"

namespace orvane {

class LibraryState {
 public:
  // The started library's bridge; null while the library is stopped.
  ConnectionBridge* Bridge() const { return bridge_; }
  FrameWait& Frames() { return frames_; }

  // Orvane_Start's allocation: a bridge with its inbound buffer, and the
  // frame calls reset. False, with nothing installed, when either allocation
  // fails; the next start tries again.
  bool Install();
  // Orvane_Stop: leaves the channel, frees the bridge and closes the wait's
  // timer. Also on a stopped library, where only the timer is closed.
  void Remove();

 private:
  // The tests' access to the one state (tests/support/library_probe.h).
  friend struct LibraryProbe;

  ConnectionBridge* bridge_ = nullptr;
  FrameWait frames_;
};

// The process's one library state (api/library_state.cpp).
extern LibraryState theLibrary;

}  // namespace orvane

#endif
