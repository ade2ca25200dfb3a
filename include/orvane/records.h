/* Orvane's records: the layouts that the library fills and the caller owns.
 * Included by orvane.h, which applications include; usable from C and C++. */
#ifndef ORVANE_RECORDS_H
#define ORVANE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One hand, 56 bytes, stride 56 in an array. */
typedef struct HandRecord {
  /* The tracker's identifier truncated toward zero. An identifier that is not
   * a number (NaN) gives 0; one beyond the int32_t range gives INT32_MAX or
   * INT32_MIN, whichever lies on its side. */
  int32_t id;
  /* Never written by the library: keeps whatever the caller put there. */
  unsigned char reserved[4];
  double posX;
  double posY;
  double posZ;
  /* Normalised position, as the tracker computed it. */
  double normX;
  double normY;
  double normZ;
} HandRecord;

/* The tracking volume: eight corners, each x, y, z; 192 bytes. When a message
 * gives a corner with fewer than three entries, the corners before it carry that
 * message's values and that corner and all after it are set to 0.0. */
typedef struct VolumeRecord {
  double corners[8][3];
} VolumeRecord;

/* Both records are laid out alike for 32-bit and 64-bit callers, whatever their
 * compiler (no pointers, no padding that depends on the target); every compiler
 * that reads this header checks it. */
#if defined(ORVANE_LAYOUT_CHECK)
/* orvane.h's checks use it too */
#elif defined(__cplusplus)
#define ORVANE_LAYOUT_CHECK(name, condition) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ORVANE_LAYOUT_CHECK(name, condition) _Static_assert(condition, #name)
#else
/* C89 and C99 (MSVC's C without /std:c11): an array of negative size fails. */
#define ORVANE_LAYOUT_CHECK(name, condition) typedef char orvane_layout_##name[(condition) ? 1 : -1]
#endif
ORVANE_LAYOUT_CHECK(HandRecord_is_56_bytes, sizeof(HandRecord) == 56);
ORVANE_LAYOUT_CHECK(id_at_0, offsetof(HandRecord, id) == 0);
ORVANE_LAYOUT_CHECK(reserved_at_4, offsetof(HandRecord, reserved) == 4);
ORVANE_LAYOUT_CHECK(posX_at_8, offsetof(HandRecord, posX) == 8);
ORVANE_LAYOUT_CHECK(posY_at_16, offsetof(HandRecord, posY) == 16);
ORVANE_LAYOUT_CHECK(posZ_at_24, offsetof(HandRecord, posZ) == 24);
ORVANE_LAYOUT_CHECK(normX_at_32, offsetof(HandRecord, normX) == 32);
ORVANE_LAYOUT_CHECK(normY_at_40, offsetof(HandRecord, normY) == 40);
ORVANE_LAYOUT_CHECK(normZ_at_48, offsetof(HandRecord, normZ) == 48);
ORVANE_LAYOUT_CHECK(VolumeRecord_is_192_bytes, sizeof(VolumeRecord) == 192);
ORVANE_LAYOUT_CHECK(corners_at_0, offsetof(VolumeRecord, corners) == 0);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_RECORDS_H */
