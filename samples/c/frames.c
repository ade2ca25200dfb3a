/* Orvane in C: waits for the tracker's frames and prints each new one.
 *
 *   frames [COUNT]   prints COUNT new frames (10 unless given), then stops.
 *                    Exit status 1 when no frame came for ten seconds.
 *
 * Orvane_WaitForFrame sleeps until a frame that this program has not seen yet
 * is there; Orvane_GetFrame then hands it over with its sequence number, the
 * tracker's time stamp and its age. While no frame comes, the state says why. */
#include <stdio.h>
#include <stdlib.h>

#include "orvane.h"

#define MAX_HANDS 8
#define WAIT_MS 100
#define PATIENCE_MS 10000

static const char* Why(int32_t state) {
  switch (state) {
    case ORVANE_STATE_NOT_JOINED:
      return "not on the channel yet (the library keeps trying)";
    case ORVANE_STATE_LOCK_BUSY:
      return "another process holds the channel's lock";
    case ORVANE_STATE_NO_MESSAGE:
      return "no tracker has posted yet";
    case ORVANE_STATE_CLEARED:
      return "the tracker has stopped (the channel was cleared)";
    case ORVANE_STATE_FRAME:
      return "the tracker is paused (its last frame is unchanged)";
    default:
      return "the library is not started";
  }
}

int main(int argc, char** argv) {
  const int wanted = argc > 1 ? atoi(argv[1]) : 10;
  HandRecord hands[MAX_HANDS];
  VolumeRecord volume;
  OrvaneFrameInfo info;
  const uint32_t version = Orvane_GetVersion();
  int shown = 0;
  int quietMs = 0;
  int32_t lastState = -1;

  info.size = sizeof info; /* the library fills what lies within size */
  printf("Orvane %u.%u.%u\n", version >> 16, (version >> 8) & 0xFFu, version & 0xFFu);
  if (Orvane_Start() == ORVANE_OUT_OF_MEMORY) {
    fprintf(stderr, "frames: Orvane_Start: out of memory\n");
    return 1;
  }
  while (shown < wanted && quietMs < PATIENCE_MS) {
    int32_t count = MAX_HANDS;
    int32_t got;
    int32_t h;
    /* Returns as soon as a frame not yet handed over is there, else after WAIT_MS. */
    Orvane_WaitForFrame(WAIT_MS);
    got = Orvane_GetFrame(hands, &volume, &count, &info);
    if (!info.isNew || info.state != ORVANE_STATE_FRAME) {
      /* Nothing new from a live tracker (a stale message, a cleared channel):
       * no hands to show; the state tells why (printed once per change). */
      if (info.state != lastState) printf("waiting: %s\n", Why(info.state));
      lastState = info.state;
      quietMs += WAIT_MS;
      continue;
    }
    lastState = info.state;
    quietMs = 0;
    printf("frame %llu: %d hands, stamp %u ms, %.2f ms old", (unsigned long long)info.sequence,
           (int)count, (unsigned)info.timestamp, (double)info.ageUs / 1000.0);
    for (h = 0; h < got; ++h)
      printf("  [%d: %.1f %.1f %.1f]", (int)hands[h].id, hands[h].posX, hands[h].posY,
             hands[h].posZ);
    printf("\n");
    ++shown;
  }
  Orvane_Stop();
  if (shown < wanted) {
    fprintf(stderr,
            "frames: no frame for %d s: is the tracker (or orvane-channel simulate) running?\n",
            PATIENCE_MS / 1000);
    return 1;
  }
  return 0;
}
