// The three exports. Every call runs on the caller's thread; the caller keeps
// them from overlapping.
#include "api/orvane.h"

#include <new>

#include "api/the_bridge.h"
#include "channel/channel_segment.h"
#include "hand/hand_decoder.h"

namespace orvane {
ConnectionBridge* theBridge = nullptr;
}

using orvane::theBridge;

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_Start(void) {
  if (theBridge != nullptr) return ORVANE_STARTED;
  theBridge = new (std::nothrow) orvane::ConnectionBridge;
  if (theBridge == nullptr) return ORVANE_OUT_OF_MEMORY;
  // A bridge that failed to register stays installed: Orvane_GetData may still
  // join the channel through it.
  if (theBridge->Register(orvane::segment::kListenerOwnName) == 0) return ORVANE_NOT_JOINED;
  return ORVANE_STARTED;
}

extern "C" ORVANE_API void ORVANE_CALL Orvane_Stop(void) {
  if (theBridge == nullptr) return;
  theBridge->Unregister();
  delete theBridge;
  theBridge = nullptr;
}

extern "C" ORVANE_API std::int32_t ORVANE_CALL Orvane_GetData(HandRecord* hands,
                                                              VolumeRecord* volume,
                                                              std::int32_t* count) {
  // Without a count there is nowhere to report to; nothing is touched.
  if (theBridge == nullptr || count == nullptr) return 0;
  if (theBridge->Poll() == 0) return 0;
  if (theBridge->listenerName[0] == '\0') return 0;
  return orvane::DecodeHandMessage(volume, theBridge->inbound, hands, count);
}
