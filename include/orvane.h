/* Orvane: the live output of a 3D hand tracker, delivered into records that the
 * caller owns. Usable from C and C++.
 *
 *   Orvane_Start()   joins the tracker's channel: 0 started (or already started),
 *                    -1 out of memory, -2 the channel could not be joined now
 *                    (Orvane_GetData may still join it later).
 *   Orvane_GetData() looks at the channel once and decodes the latest message.
 *   Orvane_Stop()    leaves the channel; Orvane_Start may follow again.
 *   Orvane_GetFrame(), Orvane_WaitForFrame(): the same with the frame's facts,
 *                    and a bounded wait for the next frame (below).
 *
 * Threads: the library starts none and has no lock of its own. Any one thread
 * may call; calls must not overlap, so a program that calls from several
 * threads serialises them itself.
 *
 * Each call may wait up to one second for the channel's lock while another
 * process holds it.
 */
#ifndef ORVANE_H
#define ORVANE_H

#include <stdint.h>

/* HandRecord and VolumeRecord. */
#include "orvane/records.h"

/* ORVANE_CALL: every export uses the C calling convention (the caller removes
 * the arguments), named here so that a 32-bit caller compiled with another
 * default (/Gz, /Gr) still calls it right; it is the only convention on x64.
 * ORVANE_API: on Windows empty, since Orvane.def lists the exports with their
 * names and ordinals (no __declspec, so no decorated names); on Linux the
 * library hides every other symbol and marks its calls visible. */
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

/* ---- Frames: what Orvane_GetData gives, with the facts about the message ----
 *
 * The library numbers the messages it takes: every message that differs from
 * the one taken before (in the poster's time stamp, its length or any payload
 * byte) is the next frame. Two posts of the same bytes with the same stamp are
 * one frame. A frame is "handed" to the caller by Orvane_GetData or
 * Orvane_GetFrame once they decode it; Orvane_WaitForFrame waits for one that
 * has not been handed yet.
 *
 *   OrvaneFrameInfo info = {sizeof info};
 *   while (running) {
 *     if (Orvane_WaitForFrame(100) != ORVANE_WAIT_FRAME) continue;  // 100 ms
 *     int32_t count = 8;
 *     int32_t got = Orvane_GetFrame(hands, &volume, &count, &info);
 *     // info.isNew is 1, info.sequence counts the frames, info.ageUs is how
 *     // long ago the library took it.
 *   }
 */

/* OrvaneFrameInfo.state: why a call gave what it gave. */
#define ORVANE_STATE_NOT_STARTED 0 /* before Orvane_Start, after Orvane_Stop */
#define ORVANE_STATE_NOT_JOINED 1  /* started, but not on the channel (yet) */
#define ORVANE_STATE_LOCK_BUSY 2   /* another process held the lock for the whole wait */
#define ORVANE_STATE_NO_MESSAGE 3  /* on the channel; no message taken since Orvane_Start */
#define ORVANE_STATE_FRAME 4       /* the latest message taken, decoded */
/* The latest message taken, decoded, but the channel holds no message now:
 * its poster, or a listener leaving, cleared it. */
#define ORVANE_STATE_CLEARED 5
/* A message that was already on the channel when the library joined it, and no
 * post since: it may be a dead poster's last one, so its age is unknown. It is
 * decoded and handed as any frame (sequence 1, isNew on the first call that
 * hands it), but Orvane_WaitForFrame never announces it: a wait waits for the
 * poster's next write. receivedUs and ageUs count from the library's first
 * look at it, so the message is at least ageUs old. Once anything is written
 * to the channel the state is that of the new message (FRAME, or CLEARED). */
#define ORVANE_STATE_STALE 6

/* OrvaneFrameInfo.timing: what was done to the frame's records. */
#define ORVANE_TIMING_MEASURED 0     /* one frame, as the tracker measured it */
#define ORVANE_TIMING_INTERPOLATED 1 /* between the two frames either side of the time */
#define ORVANE_TIMING_EXTRAPOLATED 2 /* carried on past the newest frame, by extrapolatedUs */
#define ORVANE_TIMING_HELD 3         /* one frame as measured, not moved: held says why */

/* OrvaneFrameInfo.held: why records were not moved to the requested time (bits). */
#define ORVANE_HELD_NEW_HAND 1      /* a hand in only one of the two frames kept its place */
#define ORVANE_HELD_MISSING_FRAME 2 /* a frame is missing between the two frames */
#define ORVANE_HELD_RATE_UNKNOWN 4  /* too few frames yet to know the tracker's rate */
#define ORVANE_HELD_SILENCE 8       /* the tracker fell silent: nothing past its last frame */
#define ORVANE_HELD_CLEARED 16      /* the channel was cleared: nothing past its last frame */
#define ORVANE_HELD_TOO_OLD 32      /* the time lies before the oldest frame kept */

/* Filled by Orvane_GetFrame and Orvane_GetFrameAt. The caller sets size to
 * sizeof(OrvaneFrameInfo); the library writes only the fields that lie wholly
 * within size, so a caller built against an older, shorter struct keeps
 * working (the struct before Orvane_GetFrameAt ended at ageUs: 40 bytes). 64 bytes, the same layout
 * for 32-bit and 64-bit callers. */
typedef struct OrvaneFrameInfo {
  uint32_t size;
  int32_t state; /* ORVANE_STATE_* */
  /* 1, 2, ... for each distinct message taken since Orvane_Start; 0 before the
   * first. Gaps never occur: a message the library did not see is simply not
   * counted (compare timestamp to estimate those). */
  uint64_t sequence;
  /* 1 when this call hands the caller a frame that no earlier call handed. */
  int32_t isNew;
  /* The poster's time stamp from the channel, as stored (milliseconds of the
   * poster's own clock; only differences mean something). */
  uint32_t timestamp;
  /* The library's monotonic clock, in microseconds, when it took this
   * message, and how long ago that was at this call. 0 without a message.
   * receivedUs + ageUs is the library's clock at the call. */
  uint64_t receivedUs;
  uint64_t ageUs;
  /* ORVANE_TIMING_*: Orvane_GetFrame always gives the latest message as
   * measured; Orvane_GetFrameAt says what it did. */
  int32_t timing;
  /* ORVANE_HELD_* bits, 0 when nothing was held. */
  int32_t held;
  /* The time on the library's clock that the records stand for: the
   * requested time, when interpolated; the newest frame's time plus
   * extrapolatedUs, when extrapolated; the frame's time, when measured or
   * held. A frame's time is its poster's stamp mapped onto this clock.
   * Orvane_GetFrame gives the latest message's frame time, or 0 while the
   * library keeps no frames (before the first Orvane_GetFrameAt). */
  uint64_t atUs;
  /* How far past the newest frame the records were carried, in microseconds;
   * 0 unless timing is ORVANE_TIMING_EXTRAPOLATED. */
  int64_t extrapolatedUs;
} OrvaneFrameInfo;

ORVANE_LAYOUT_CHECK(OrvaneFrameInfo_is_64_bytes, sizeof(OrvaneFrameInfo) == 64);
ORVANE_LAYOUT_CHECK(frame_size_at_0, offsetof(OrvaneFrameInfo, size) == 0);
ORVANE_LAYOUT_CHECK(frame_state_at_4, offsetof(OrvaneFrameInfo, state) == 4);
ORVANE_LAYOUT_CHECK(frame_sequence_at_8, offsetof(OrvaneFrameInfo, sequence) == 8);
ORVANE_LAYOUT_CHECK(frame_isNew_at_16, offsetof(OrvaneFrameInfo, isNew) == 16);
ORVANE_LAYOUT_CHECK(frame_timestamp_at_20, offsetof(OrvaneFrameInfo, timestamp) == 20);
ORVANE_LAYOUT_CHECK(frame_receivedUs_at_24, offsetof(OrvaneFrameInfo, receivedUs) == 24);
ORVANE_LAYOUT_CHECK(frame_ageUs_at_32, offsetof(OrvaneFrameInfo, ageUs) == 32);
ORVANE_LAYOUT_CHECK(frame_timing_at_40, offsetof(OrvaneFrameInfo, timing) == 40);
ORVANE_LAYOUT_CHECK(frame_held_at_44, offsetof(OrvaneFrameInfo, held) == 44);
ORVANE_LAYOUT_CHECK(frame_atUs_at_48, offsetof(OrvaneFrameInfo, atUs) == 48);
ORVANE_LAYOUT_CHECK(frame_extrapolatedUs_at_56, offsetof(OrvaneFrameInfo, extrapolatedUs) == 56);

/* Orvane_GetData with the frame's facts: the same poll, result, count rule and
 * records. info may be NULL; otherwise it is filled whatever the outcome
 * (state says which), and the sequence, stamp and times are those of the
 * latest message taken. With count NULL nothing is looked at or decoded, as
 * with Orvane_GetData, and info describes what the library already holds. */
ORVANE_API int32_t ORVANE_CALL Orvane_GetFrame(HandRecord* hands, VolumeRecord* volume,
                                               int32_t* count, OrvaneFrameInfo* info);

/* The hands at a requested time, atUs, on the library's monotonic clock
 * (the clock of OrvaneFrameInfo.receivedUs: QueryPerformanceCounter on
 * Windows, CLOCK_MONOTONIC on Linux, in microseconds; receivedUs + ageUs of
 * any call is that clock at the call). The same look, result, count rule,
 * records and volume as Orvane_GetFrame, but from the last few frames the
 * library keeps (from the first call of Orvane_GetFrameAt on; at most 64
 * hands of each, and count is the number the frame handed declares):
 *   - atUs between two frames: each hand of the later frame that the earlier
 *     one has too (matched by id) is interpolated linearly between them;
 *   - atUs after the newest frame: each hand is extrapolated along its motion
 *     between the two newest frames, at most one frame period (and 50 ms)
 *     past the newest, never after the tracker fell silent (no frame for
 *     three periods at the call) or the channel was cleared;
 *   - a hand in only one of the two frames is not moved; a frame missing
 *     between the two (more than 1.5 periods apart), a rate not yet known
 *     (three frames give it) and a time before the oldest frame kept hold
 *     one frame as measured (the earlier of the two).
 * info (may be NULL) says what was done: timing, held, atUs, extrapolatedUs.
 * A frame's time is its poster's stamp mapped onto the library's clock: the
 * library learns the offset and drift between the two clocks from the frames
 * it takes (a look that takes a frame late does not move it). To draw a
 * steady hand, ask for one frame period before the display time
 * (interpolated, within a millimetre of the tracker's path); to draw it where
 * it is now, ask for the display time (extrapolated). Threads and the lock:
 * as Orvane_GetFrame. */
ORVANE_API int32_t ORVANE_CALL Orvane_GetFrameAt(uint64_t atUs, HandRecord* hands,
                                                 VolumeRecord* volume, int32_t* count,
                                                 OrvaneFrameInfo* info);

/* Results of Orvane_WaitForFrame. */
#define ORVANE_WAIT_FRAME 1     /* a frame that no call has handed yet is waiting */
#define ORVANE_WAIT_TIMED_OUT 0 /* none came within the timeout */
#define ORVANE_WAIT_NOT_STARTED (-1)

/* Waits until a frame not yet handed to the caller has been taken (never the
 * message found pending at Orvane_Start: ORVANE_STATE_STALE), or until
 * timeoutMs milliseconds have passed (0: look once). It looks at the channel
 * repeatedly, waiting for the channel's lock each time no longer than the time
 * left nor than one second (a longer wait is made of several looks), and
 * holding it only for the look, so the poster is never kept from it;
 * between looks the thread sleeps. A look takes the lock only when a read of
 * the channel without it shows a change since the last look, so a wait costs
 * the poster nothing while nothing changes. Once the tracker's rhythm (its
 * frame interval and phase) is known the wait sleeps through most of the
 * interval and looks every 0.25 ms from shortly before the next frame is due;
 * an occasional late or early frame does not move the rhythm. Otherwise it
 * looks once a millisecond.
 * After it returns ORVANE_WAIT_FRAME, the next Orvane_GetFrame or
 * Orvane_GetData hands that frame (or a newer one, when the lock is free at
 * once) without waiting for the lock: another process holding the lock then
 * does not delay it. A call with no such wait before it looks as always.
 *
 * On Windows the sleeps use a high-resolution waitable timer (Windows 10 1803
 * and later, and Wine). Where the system has none, each sleep lasts at least
 * one timer tick (15.6 ms unless the application itself has raised the
 * resolution), so frames reach the caller up to a tick late; the library never
 * changes the process's timer resolution. Where even the timer's short sleeps
 * last most of a millisecond, the wait tries a few Sleep(1), and when they
 * last at most a quarter millisecond longer it sleeps with Sleep from then on
 * (under Wine the timer's sleep lasts about a millisecond and costs two
 * wineserver requests; Sleep(1) lasts 1.07 ms in the process alone). */
ORVANE_API int32_t ORVANE_CALL Orvane_WaitForFrame(uint32_t timeoutMs);

/* The library's own version, (major << 16) | (minor << 8) | patch; compare
 * with ORVANE_VERSION to see which header a program was built with. */
#define ORVANE_VERSION_MAJOR 1
#define ORVANE_VERSION_MINOR 2
#define ORVANE_VERSION_PATCH 0
#define ORVANE_VERSION \
  ((ORVANE_VERSION_MAJOR << 16) | (ORVANE_VERSION_MINOR << 8) | ORVANE_VERSION_PATCH)
ORVANE_API uint32_t ORVANE_CALL Orvane_GetVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVANE_H */
