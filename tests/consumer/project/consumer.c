/* A C application of Orvane: the record layout it was compiled with, then one
 * start, one look at the channel and a stop, with no tracker running. */
#include <orvane.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#define CAPACITY 4
#define UNTOUCHED_COUNT 4

static int Check(int ok, const char* what) {
  if (!ok) fprintf(stderr, "consumer (C): %s\n", what);
  return ok;
}

int main(void) {
  HandRecord hands[CAPACITY];
  VolumeRecord volume;
  int32_t count = CAPACITY;
  int32_t got;
  int32_t started;
  int ok = 1;

  ok &= Check(sizeof(HandRecord) == 56, "sizeof(HandRecord) is not 56");
  ok &= Check(sizeof(hands) == 4 * 56, "HandRecord's stride is not 56");
  ok &= Check(offsetof(HandRecord, id) == 0 && offsetof(HandRecord, posX) == 8 &&
                  offsetof(HandRecord, posY) == 16 && offsetof(HandRecord, posZ) == 24 &&
                  offsetof(HandRecord, normX) == 32 && offsetof(HandRecord, normY) == 40 &&
                  offsetof(HandRecord, normZ) == 48,
              "HandRecord's fields are not at 0, 8, 16, ..., 48");
  ok &= Check(sizeof(VolumeRecord) == 192, "sizeof(VolumeRecord) is not 192");

  /* Not started: nothing is decoded and the count stays. */
  ok &= Check(Orvane_GetData(hands, &volume, &count) == 0 && count == UNTOUCHED_COUNT,
              "Orvane_GetData before Orvane_Start changed something");

  started = Orvane_Start();
  if (!Check(started == 0, "Orvane_Start did not return 0")) {
    fprintf(stderr, "consumer (C): Orvane_Start returned %d\n", (int)started);
    Orvane_Stop();
    return 1;
  }
  memset(hands, 0xA5, sizeof hands);
  count = CAPACITY;
  got = Orvane_GetData(hands, &volume, &count);
  /* With no tracker the library decodes the empty object it starts with. */
  ok &= Check(got == 0, "Orvane_GetData without a tracker returned hands");
  ok &= Check(count == 0, "Orvane_GetData after a start did not set the count to 0");
  ok &=
      Check(((const unsigned char*)hands)[0] == 0xA5, "Orvane_GetData wrote a record for no hand");
  Orvane_Stop();

  count = UNTOUCHED_COUNT;
  ok &= Check(Orvane_GetData(hands, NULL, &count) == 0 && count == UNTOUCHED_COUNT,
              "Orvane_GetData after Orvane_Stop changed something");
  if (ok) printf("consumer (C): ok\n");
  return ok ? 0 : 1;
}
