// The library's state between calls, one for the process: the bridge while
// the library is started, and beside it the frame calls' state (what was
// handed, what a wait announced, the wait's schedule and timer).
#ifndef ORVANE_API_LIBRARY_STATE_H
#define ORVANE_API_LIBRARY_STATE_H

#include <cstdint>

#include "api/frame_history.h"
#include "api/frame_wait.h"
#include "channel/connection_bridge.h"

namespace orvane {

class LibraryState {
 public:
  // The started library's bridge; null while the library is stopped.
  ConnectionBridge* Bridge() const { return bridge_; }
  FrameWait& Frames() { return frames_; }
  // The frames kept for Orvane_GetFrameAt, present while the bridge is
  // (allocated with it: a global of its size would take that size in the
  // DLL's file), and how they are fed.
  FrameHistory* History() const { return history_; }
  struct Keeping {
    // From the first Orvane_GetFrameAt since the start on: a caller of
    // Orvane_GetFrame alone pays nothing for the history.
    bool on = false;
    std::uint64_t keptSequence = 0;  // the newest frame kept
    // When the latest look of Orvane_GetFrameAt began, 0 before one: a frame
    // it did not take was posted after it.
    std::uint64_t lookBeganUs = 0;
  };
  Keeping& Kept() { return kept_; }

  // Orvane_Start's allocation: a bridge with its inbound buffer and the frame
  // history, and the frame calls reset. False, with nothing installed, when either allocation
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
  FrameHistory* history_ = nullptr;
  Keeping kept_;
};

// The process's one library state (api/library_state.cpp).
extern LibraryState theLibrary;

}  // namespace orvane

#endif
