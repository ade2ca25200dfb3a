/*
 * Creates the bridge and the frame history as a pair and frees them as a pair, so both pointers
 * are set or both are null.
 */
#include "api/library_state.h"

#include <new>

namespace orvane {

LibraryState theLibrary;

bool LibraryState::Install() {
  ConnectionBridge* bridge = new (std::nothrow) ConnectionBridge;
  // A bridge without its inbound buffer could never take a message.
  if (bridge != nullptr && bridge->Payload() == nullptr) {
    delete bridge;
    bridge = nullptr;
  }
  if (bridge == nullptr) return false;
  FrameHistory* history = new (std::nothrow) FrameHistory;
  if (history == nullptr) {
    delete bridge;
    return false;
  }
  // Members change only once both allocations have succeeded; the old pointers are overwritten
  // unfreed, so the library must be stopped here.
  bridge_ = bridge;
  history_ = history;
  kept_ = Keeping();
  frames_.Reset();
  return true;
}

void LibraryState::Remove() {
  // Resetting the frame calls' state leaves the timer open, so it is closed separately, before the
  // early return.
  frames_.CloseTimer();
  if (bridge_ == nullptr) return;
  bridge_->Unregister();
  delete bridge_;
  bridge_ = nullptr;
  delete history_;
  history_ = nullptr;
  kept_ = Keeping();
  frames_.Reset();
}

}  // namespace orvane
