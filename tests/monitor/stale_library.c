/* A library that joins and then only ever finds the message that was pending
 * when it joined (ORVANE_STATE_STALE): one hand, handed once, never a post.
 * The monitor must show it as no sign of a live tracker. */
#include <string.h>

#include "orvane.h"

#if defined(_WIN32)
#include <windows.h>
#define STALE_EXPORT __declspec(dllexport)
static void SleepMs(uint32_t ms) { Sleep(ms); }
#else
#include <time.h>
#define STALE_EXPORT __attribute__((visibility("default")))
static void SleepMs(uint32_t ms) {
  struct timespec span = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  nanosleep(&span, NULL);
}
#endif

static int handed = 0;
static int started = 0;

STALE_EXPORT int32_t ORVANE_CALL Orvane_Start(void) {
  started = 1;
  handed = 0;
  return ORVANE_STARTED;
}

STALE_EXPORT void ORVANE_CALL Orvane_Stop(void) { started = 0; }

STALE_EXPORT int32_t ORVANE_CALL Orvane_GetFrame(HandRecord* hands, VolumeRecord* volume,
                                                 int32_t* count, OrvaneFrameInfo* info) {
  (void)volume;
  int32_t written = 0;
  if (started && count != NULL) {
    if (*count >= 1 && hands != NULL) {
      memset(hands, 0, sizeof *hands);
      hands[0].id = 3;
      hands[0].posX = 10.0;
      hands[0].posY = 20.0;
      hands[0].posZ = 30.0;
      written = 1;
    }
    *count = 1;
  }
  if (info != NULL && info->size >= sizeof *info) {
    const uint32_t size = info->size;
    memset(info, 0, sizeof *info);
    info->size = size;
    info->state = started ? ORVANE_STATE_STALE : ORVANE_STATE_NOT_STARTED;
    info->sequence = started ? 1 : 0;
    info->isNew = started && count != NULL && !handed;
    info->timestamp = 4242;
    info->receivedUs = 1000;
    info->ageUs = 3; /* since the library's own receipt: not the message's age */
  }
  if (started && count != NULL) handed = 1;
  return written;
}

STALE_EXPORT int32_t ORVANE_CALL Orvane_GetData(HandRecord* hands, VolumeRecord* volume,
                                                int32_t* count) {
  return Orvane_GetFrame(hands, volume, count, NULL);
}

STALE_EXPORT int32_t ORVANE_CALL Orvane_WaitForFrame(uint32_t timeoutMs) {
  if (!started) return ORVANE_WAIT_NOT_STARTED;
  if (!handed) return ORVANE_WAIT_FRAME;
  SleepMs(timeoutMs);
  return ORVANE_WAIT_TIMED_OUT;
}

STALE_EXPORT uint32_t ORVANE_CALL Orvane_GetVersion(void) { return ORVANE_VERSION; }
