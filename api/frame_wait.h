// The state of the frame calls between calls: which frame the caller was last
// handed, which one a wait announced, and the wait's schedule and sleep timer.
#ifndef ORVANE_API_FRAME_WAIT_H
#define ORVANE_API_FRAME_WAIT_H

#include <cstdint>

#include "api/look_schedule.h"
#include "channel/connection_bridge.h"
#include "platform/platform.h"

namespace orvane {

class FrameWait {
 public:
  // At Orvane_Start: nothing handed, nothing announced, no rhythm known.
  void Reset();
  // At Orvane_Stop.
  void CloseTimer();

  // A frame that a wait announced and no call has handed since: the next
  // delivery hands it (or a newer one) without waiting for the lock.
  bool HoldsAnnounced(const LatestFrame& latest) const;
  // A delivery looked at the channel (under the lock, as Orvane_GetData does).
  void DeliveryLooked(const LatestFrame& latest);
  // A delivery decoded the bridge's latest frame for the caller; whether
  // that frame was new to the caller.
  bool Handed(const LatestFrame& latest);
  // Whether the bridge holds a frame that no call has handed and that is not
  // the message found pending on joining.
  bool FrameWaiting(const LatestFrame& latest) const;

  // The earliest the bridge's latest frame can have been posted, as the looks
  // of the waits and deliveries bound it (0 when they do not).
  std::uint64_t PostEarliestUs(const LatestFrame& latest) const;
  // The rhythm's frame period (0 while unknown).
  std::uint64_t PeriodUs() const { return schedule_.PeriodUs(); }

  // Orvane_WaitForFrame on a started library.
  std::int32_t Wait(ConnectionBridge& bridge, std::uint32_t timeoutMs);

 private:
  void Sleep(std::uint64_t since, std::uint64_t requestUs);

  std::uint64_t handedSequence_ = 0;
  std::uint64_t announcedSequence_ = 0;
  LookSchedule schedule_;
  // Opened by the first sleep, closed by CloseTimer.
  platform::Handle timer_ = nullptr;
  bool timerOpened_ = false;
};

}  // namespace orvane

#endif
