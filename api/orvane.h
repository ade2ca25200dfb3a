/* Orvane: the live output of a 3D hand tracker, delivered into records that the
 * caller owns. Usable from C and C++. All calls come from one thread, or the
 * caller serialises them.
 *
 *   Orvane_Start()   joins the tracker's channel: 0 started (or already started),
 *                    -1 out of memory, -2 the channel could not be joined now
 *                    (Orvane_GetData may still join it later).
 *   Orvane_GetData() looks at the channel once and decodes the latest message.
 *   Orvane_Stop()    leaves the channel; Orvane_Start may follow again.
 *
 * Each call may wait up to one second for the channel's lock while another
 * process holds it.
 */
#ifndef ORVANE_H
#define ORVANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ORVANE_CALL __cdecl
#define ORVANE_API
#elif defined(ORVANE_BUILDING_LIBRARY)
#define ORVANE_CALL
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_CALL
#define ORVANE_API
#endif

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
#if defined(__cplusplus)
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
#undef ORVANE_LAYOUT_CHECK

/* Results of Orvane_Start. */
#define ORVANE_STARTED 0
#define ORVANE_OUT_OF_MEMORY (-1)
/* The bridge stays installed: Orvane_GetData keeps trying to join, and only
 * Orvane_Stop then Orvane_Start registers under the tracker's name again. */
#define ORVANE_NOT_JOINED (-2)

ORVANE_API int32_t ORVANE_CALL Orvane_Start(void);
ORVANE_API void ORVANE_CALL Orvane_Stop(void);

/* hands:  room for *count records; may be NULL when *count <= 0.
 * volume: receives the eight corners, or NULL when not wanted.
 * count:  in, the capacity of hands; out, the number of hands the message
 *         declares (0 for a message that is not a hand message). Left as it was
 *         when the library is not started, not joined, or the lock was not had.
 * Returns the number of records written at the front of hands. */
ORVANE_API int32_t ORVANE_CALL Orvane_GetData(HandRecord* hands, VolumeRecord* volume,
                                              int32_t* count);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_H */
