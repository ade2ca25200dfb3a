"""The hands that a 3D hand tracker currently sees, through the Orvane library.

    import orvane

    with orvane.Tracker() as tracker:
        for frame in tracker.frames(30):
            for hand in frame.hands:
                print(hand.id, hand.pos, hand.norm)

The library is found through the `library` argument, $ORVANE_LIBRARY, beside
this package, or under the platform's usual name (Orvane.dll, libOrvane.so),
in this order. Standard library only; Frame.as_arrays() needs numpy.
"""
import ctypes
import math
import threading
import time
from typing import Any, Iterator, List, NamedTuple, Optional, Tuple

from ._native import HandRecord, LibraryNotFoundError, OrvaneError, VolumeRecord, check_layout, load

__all__ = ["MAX_CAPACITY", "Arrays", "Frame", "Hand", "LibraryNotFoundError", "OrvaneError", "Tracker"]
__version__ = "1.0.0"

Point = Tuple[float, float, float]

_STARTED = 0
_OUT_OF_MEMORY = -1
DEFAULT_CAPACITY = 16
# The room that poll() grows to at most. The declared count comes from another
# process and is not to be trusted; a message of at most 65536 bytes carries no
# more than 736 whole hands (each takes at least 89 bytes).
MAX_CAPACITY = 1024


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
    makes room."""

    hands: List[Hand]
    volume: Tuple[Point, ...]
    declared: int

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
        self._started = False
        self._closed = False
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
        two messages of the tracker it returns the same hands again."""
        with _calls:
            if self._closed:
                raise OrvaneError("the tracker is closed")
            written, declared = self._get_data()
            # Read before the lock goes: another thread's poll reuses the records.
            hands = [Hand(r.id, (r.posX, r.posY, r.posZ), (r.normX, r.normY, r.normZ))
                     for r in self._hands[:written]]
            volume = tuple(tuple(corner) for corner in self._volume.corners)
            wanted = min(declared, MAX_CAPACITY)
            if len(self._hands) < wanted:
                self._hands = (HandRecord * wanted)()
        return Frame(hands, volume, declared)

    def frames(self, rate_hz: float, new_only: bool = False) -> Iterator[Frame]:
        """A frame every 1/rate_hz seconds until the tracker is closed. The polls are
        due at fixed times from the start, so the rate does not drift; times missed
        (a busy lock) are skipped, not caught up. new_only: skip frames equal to the
        one before."""
        if not (rate_hz > 0 and math.isfinite(rate_hz)):
            raise ValueError(f"rate_hz is polls per second, above 0, not {rate_hz!r}")
        start = time.monotonic()
        slot = 0
        previous = None
        while True:
            delay = start + slot / rate_hz - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if self._closed:
                return
            frame = self.poll()
            if not (new_only and frame == previous):
                yield frame
            previous = frame
            slot = max(slot + 1, math.floor((time.monotonic() - start) * rate_hz))

    def close(self) -> None:
        """Leaves the channel. A second close does nothing."""
        global _open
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

    def _get_data(self) -> Tuple[int, int]:
        if not self._joined:
            self._joined = self._join(retry=True)
            if not self._joined:
                return 0, 0
        capacity = len(self._hands)
        self._count.value = capacity
        written = self._lib.Orvane_GetData(self._hands, ctypes.byref(self._volume), ctypes.byref(self._count))
        # Nothing decoded (the channel's lock was busy) leaves the count as it went in. A
        # message that declares exactly that many hands and whose first hand is bad reads
        # the same, as 0: nothing was delivered from it either.
        decoded = written > 0 or self._count.value != capacity
        return written, self._count.value if decoded else 0
