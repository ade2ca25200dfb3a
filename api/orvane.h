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

#include <stdint.h>

/* HandRecord and VolumeRecord. */
#include "hand/records.h"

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
