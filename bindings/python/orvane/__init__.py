"""The hands that a 3D hand tracker currently sees, through the Orvane library.

    import orvane

    with orvane.Tracker() as tracker:
        for frame in tracker.frames():  # each new frame once, as it comes
            for hand in frame.hands:
                print(frame.sequence, hand.id, hand.pos, hand.norm)

The library is the `library` argument when one is given. Otherwise it is the
one carried inside this package (Orvane.dll or libOrvane.so beside its modules,
as a wheel carries it), then $ORVANE_LIBRARY or, without it, the platform's
usual name through its own search (Orvane.dll, libOrvane.so), in this order.
Standard library only; Frame.as_arrays() needs numpy.
"""
import ctypes
import math
import threading
import time
from typing import Any, Iterator, List, NamedTuple, Optional, Tuple

from ._native import (WAIT_FRAME, WAIT_NOT_STARTED, HandRecord, Held, LibraryNotFoundError, OrvaneError,
                      OrvaneFrameInfo, State, Timing, VolumeRecord, check_layout, clock_us, load)

__all__ = ["MAX_CAPACITY", "Arrays", "Frame", "Hand", "Held", "LibraryNotFoundError", "OrvaneError", "State",
           "Timing", "Tracker", "clock_us", "library_version"]
__version__ = "1.2.0"

Point = Tuple[float, float, float]

_STARTED = 0
_OUT_OF_MEMORY = -1
DEFAULT_CAPACITY = 16
# The room that poll() grows to at most. The declared count comes from another
# process and is not to be trusted; a message of at most 65536 bytes carries no
# more than 736 whole hands (each takes at least 89 bytes).
MAX_CAPACITY = 1024
# A wait looks at the channel in slices of at most this, so that Ctrl-C and a
# close() from another thread take effect within one.
_WAIT_SLICE_MS = 100
_MICROSECONDS = 1e-6
# The states in which the library decoded the latest message (or found none),
# and so set the declared count.
_DECODED = (State.NO_MESSAGE, State.FRAME, State.CLEARED, State.STALE)


class Hand(NamedTuple):
    id: int
    pos: Point
    norm: Point


class Arrays(NamedTuple):
    """A frame as numpy arrays of float64 (ids int32): ids (n,), pos (n, 3),
    norm (n, 3), volume (8, 3)."""

    ids: Any
    pos: Any
    norm: Any
    volume: Any


class Frame(NamedTuple):
    """What one poll delivered. `volume`: the eight corners of the latest message
    that carried them all, zeros before the first. `declared`: the hands that the
    message declares (0 when nothing was decoded); more than len(hands) only when
    the tracker declared more than there was room for, in which case the next poll
    makes room.

    `sequence`: 1, 2, ... for each distinct message taken since the start, 0
    before the first. `is_new`: True when no earlier poll handed this frame.
    `timestamp`: the poster's time stamp as stored (milliseconds of the poster's
    clock; only differences mean something). `age`: seconds since the library
    took the message, 0.0 without one, math.inf for a stale one (State.STALE:
    pending when the library joined, no post since; its age is unknown).
    `state`: why the poll gave what it gave; `state.description` says it in
    words. `posted`: False for a stale frame, which no live tracker vouches for.

    `timing`: what was done to the hands (Timing.MEASURED for poll(); poll_at()
    says); `held`: why some were not moved (Held bits); `at_us`: the time on the
    library's clock (clock_us()) that the hands stand for, 0 when unknown;
    `extrapolated`: seconds the hands were carried past the newest frame.

    Positions are the tracker's numbers as it sent them (the simulator's are
    millimetres, x to the right, y up, z toward the user); `norm` is the
    tracker's own normalised position, 0 to 1 across the tracking volume on
    each axis for a hand inside it."""

    hands: List[Hand]
    volume: Tuple[Point, ...]
    declared: int
    sequence: int = 0
    is_new: bool = False
    timestamp: int = 0
    age: float = 0.0
    state: State = State.NOT_STARTED
    timing: Timing = Timing.MEASURED
    held: Held = Held(0)
    at_us: int = 0
    extrapolated: float = 0.0

    @property
    def posted(self) -> bool:
        """True unless the frame is stale: a message pending when the library
        joined, with no post since."""
        return self.state != State.STALE

    def as_arrays(self) -> Arrays:
        """The frame as numpy arrays; numpy is needed for this call only."""
        try:
            import numpy
        except ImportError as error:
            raise OrvaneError(f"Frame.as_arrays needs numpy, which cannot be imported ({error})") from None
        return Arrays(
            numpy.array([hand.id for hand in self.hands], dtype=numpy.int32),
            numpy.array([hand.pos for hand in self.hands], dtype=numpy.float64).reshape(-1, 3),
            numpy.array([hand.norm for hand in self.hands], dtype=numpy.float64).reshape(-1, 3),
            numpy.array(self.volume, dtype=numpy.float64))


# The library holds one connection per process and its calls must not overlap.
# Reentrant: a collected Tracker's __del__ may run on a thread that holds it.
_calls = threading.RLock()
_open = False


class Tracker:
    """The library joined to the tracker's channel from construction to close().

    Raises OrvaneError when the library cannot start (Orvane_Start -1), when no
    library is found (LibraryNotFoundError) and when another Tracker is open in
    this process. When the channel cannot be joined now (-2: another process holds
    its lock), `joined` is False and every poll tries again.
    """

    def __init__(self, library: Optional[str] = None, capacity: int = DEFAULT_CAPACITY):
        global _open
        if capacity < 0:
            raise ValueError(f"capacity is a number of hands, 0 or more, not {capacity}")
        check_layout()
        self._lib = load(library)
        self.library = self._lib._name  # the path or name it was loaded from
        self._hands = (HandRecord * capacity)()
        self._volume = VolumeRecord()
        self._count = ctypes.c_int32()
        self._info = OrvaneFrameInfo(size=ctypes.sizeof(OrvaneFrameInfo))
        self._started = False
        self._closed = False
        # Set by close() before it takes the lock: the loops of wait() and
        # frames() then take it no more, so close() from another thread gets it
        # within one slice (the lock is not fair: a loop that takes it again at
        # once may keep it from close() for minutes).
        self._closing = False
        with _calls:
            if _open:
                raise OrvaneError("another orvane.Tracker is open: the library serves one per process")
            self._joined = self._join(retry=False)
            self._started = _open = True

    @property
    def joined(self) -> bool:
        """True once the library has joined the channel."""
        return self._joined

    @property
    def capacity(self) -> int:
        """The hands that the next poll() has room for."""
        return len(self._hands)

    def poll(self) -> Frame:
        """Looks at the channel once and returns the latest message's hands. Between
        two messages of the tracker it returns the same hands again, with is_new
        False."""
        with _calls:
            self._check_open()
            return self._poll()

    def poll_at(self, at_us: int) -> Frame:
        """The hands at a requested time, at_us on the library's clock (clock_us()):
        between the two frames either side of it (interpolated per hand id), or up
        to one frame period past the newest (extrapolated); timing and held say
        what was done. Ask for clock_us() less one tracker period for a steady
        hand, clock_us() (or the display time) for the hand where it is now.
        Needs a library that has Orvane_GetFrameAt (OrvaneError otherwise)."""
        with _calls:
            self._check_open()
            if not hasattr(self._lib, "Orvane_GetFrameAt"):
                raise OrvaneError("the library has no Orvane_GetFrameAt: it is an older release")
            return self._poll(at_us)

    def wait(self, timeout: float) -> bool:
        """Waits up to timeout seconds for a frame that no poll has handed yet:
        True once one is waiting (the next poll() hands it), False when the time
        ran out or the tracker was closed meanwhile. 0 looks once; math.inf waits
        until a frame comes. The library looks about once a millisecond and
        sleeps between looks."""
        if not timeout >= 0:
            raise ValueError(f"timeout is seconds, 0 or more, not {timeout!r}")
        deadline = time.monotonic() + timeout
        with _calls:
            self._check_open()
        while True:
            left_ms = (deadline - time.monotonic()) * 1000
            if self._closing:
                return False
            with _calls:
                if self._closed:
                    return False
                if self._wait(_WAIT_SLICE_MS if left_ms >= _WAIT_SLICE_MS else max(0, math.ceil(left_ms))):
                    return True
            if time.monotonic() >= deadline:
                return False

    def frames(self, rate_hz: Optional[float] = None, new_only: bool = False) -> Iterator[Frame]:
        """Frames until the tracker is closed.

        Without rate_hz: each new frame once, as soon as the library takes it
        (a wait, then a poll); the sequence of the frames strictly increases. A
        stale message (pending when the library joined, State.STALE) is not
        yielded: only what a tracker posts since.

        With rate_hz: a frame every 1/rate_hz seconds. The polls are due at fixed
        times from the start, so the rate does not drift; times missed (a busy
        lock) are skipped, not caught up. new_only: only frames that no earlier
        poll handed (is_new)."""
        if rate_hz is None:
            return self._new_frames()
        if not (rate_hz > 0 and math.isfinite(rate_hz)):
            raise ValueError(f"rate_hz is polls per second, above 0, not {rate_hz!r}")
        return self._paced_frames(rate_hz, new_only)

    def _new_frames(self) -> Iterator[Frame]:
        while not self._closing:
            with _calls:
                if self._closed:
                    return
                frame = self._poll() if self._wait(_WAIT_SLICE_MS) else None
            # Another thread's poll may have handed it between the wait and this poll.
            if frame is not None and frame.is_new and frame.posted:
                yield frame

    def _paced_frames(self, rate_hz: float, new_only: bool) -> Iterator[Frame]:
        start = time.monotonic()
        slot = 0
        while True:
            delay = start + slot / rate_hz - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if self._closing:
                return
            frame = self.poll()
            if frame.is_new or not new_only:
                yield frame
            slot = max(slot + 1, math.floor((time.monotonic() - start) * rate_hz))

    def close(self) -> None:
        """Leaves the channel. A second close does nothing. Called from another
        thread while wait() or frames() runs, it returns within one of their
        slices of waiting, and they end."""
        global _open
        self._closing = True
        with _calls:
            # A tracker whose construction failed never started and must not stop the library.
            if self._closed or not self._started:
                return
            self._closed = True
            self._lib.Orvane_Stop()
            _open = False

    def __enter__(self) -> "Tracker":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_started", False):
            self.close()

    def _join(self, retry: bool) -> bool:
        # A retry stops first: a second start on a half-open library returns 0
        # without joining.
        if retry:
            self._lib.Orvane_Stop()
        result = self._lib.Orvane_Start()
        if result == _OUT_OF_MEMORY:
            self._lib.Orvane_Stop()
            raise OrvaneError("Orvane_Start returned -1: the library could not allocate its connection")
        return result == _STARTED

    def _check_open(self) -> None:
        if self._closed:
            raise OrvaneError("the tracker is closed")

    def _rejoined(self) -> bool:
        """Joined, after one more try when not."""
        if not self._joined:
            self._joined = self._join(retry=True)
        return self._joined

    def _poll(self, at_us: Optional[int] = None) -> Frame:
        """poll() (or poll_at(at_us)) with the lock held."""
        written, declared = self._get_frame(at_us)
        info = self._info
        # Read before the lock goes: another thread's poll reuses the records.
        hands = [Hand(r.id, (r.posX, r.posY, r.posZ), (r.normX, r.normY, r.normZ))
                 for r in self._hands[:written]]
        volume = tuple(tuple(corner) for corner in self._volume.corners)
        wanted = min(declared, MAX_CAPACITY)
        if len(self._hands) < wanted:
            self._hands = (HandRecord * wanted)()
        state = State(info.state)
        age = math.inf if state == State.STALE else info.ageUs * _MICROSECONDS
        return Frame(hands, volume, declared, info.sequence, bool(info.isNew), info.timestamp, age, state,
                     Timing(info.timing), Held(info.held), info.atUs, max(info.extrapolatedUs, 0) * _MICROSECONDS)

    def _get_frame(self, at_us: Optional[int]) -> Tuple[int, int]:
        if not self._rejoined():
            ctypes.memset(ctypes.byref(self._info), 0, ctypes.sizeof(self._info))
            self._info.size = ctypes.sizeof(self._info)
            self._info.state = State.NOT_JOINED
            return 0, 0
        self._count.value = len(self._hands)
        if at_us is None:
            written = self._lib.Orvane_GetFrame(self._hands, ctypes.byref(self._volume), ctypes.byref(self._count),
                                                ctypes.byref(self._info))
        else:
            written = self._lib.Orvane_GetFrameAt(at_us, self._hands, ctypes.byref(self._volume),
                                                  ctypes.byref(self._count), ctypes.byref(self._info))
        # Without a decode (the lock was busy) the count is left as it went in.
        return written, self._count.value if self._info.state in _DECODED else 0

    def _wait(self, timeout_ms: int) -> bool:
        """One Orvane_WaitForFrame, with the lock held: True when a frame not yet
        handed is waiting."""
        self._rejoined()
        result = self._lib.Orvane_WaitForFrame(timeout_ms)
        if result == WAIT_NOT_STARTED:
            raise OrvaneError("Orvane_WaitForFrame returned -1: the library is not started")
        return result == WAIT_FRAME


def library_version(library: Optional[str] = None) -> Tuple[int, int, int]:
    """The loaded library's version, (major, minor, patch), from Orvane_GetVersion;
    the library is found as Tracker finds it."""
    version = load(library).Orvane_GetVersion()
    return version >> 16, version >> 8 & 0xFF, version & 0xFF
