"""The library's records and exports through ctypes, and where the library is found."""
import ctypes
import os
import re
import sys
import time
from enum import IntEnum, IntFlag

LIBRARY_VARIABLE = "ORVANE_LIBRARY"


class HandRecord(ctypes.Structure):
    """One hand, 56 bytes, stride 56."""

    _fields_ = [
        ("id", ctypes.c_int32),
        # Never written by the library. Spelled out so that posX stays at byte 8
        # also where doubles are 4-byte aligned inside structures (32-bit Linux).
        ("reserved", ctypes.c_ubyte * 4),
        ("posX", ctypes.c_double),
        ("posY", ctypes.c_double),
        ("posZ", ctypes.c_double),
        ("normX", ctypes.c_double),
        ("normY", ctypes.c_double),
        ("normZ", ctypes.c_double),
    ]


class VolumeRecord(ctypes.Structure):
    """The eight corners of the tracking volume, each x, y, z; 192 bytes."""

    _fields_ = [("corners", (ctypes.c_double * 3) * 8)]


class OrvaneFrameInfo(ctypes.Structure):
    """What Orvane_GetFrame and Orvane_GetFrameAt tell about the frame, 64 bytes
    in every bitness. The caller sets size; the library writes only the fields
    within it (an older library, whose struct ends at ageUs, leaves the rest 0)."""

    _fields_ = [
        ("size", ctypes.c_uint32),
        ("state", ctypes.c_int32),
        ("sequence", ctypes.c_uint64),
        ("isNew", ctypes.c_int32),
        ("timestamp", ctypes.c_uint32),
        ("receivedUs", ctypes.c_uint64),
        ("ageUs", ctypes.c_uint64),
        ("timing", ctypes.c_int32),
        ("held", ctypes.c_int32),
        ("atUs", ctypes.c_uint64),
        ("extrapolatedUs", ctypes.c_int64),
    ]


class Timing(IntEnum):
    """What was done to a frame's records (OrvaneFrameInfo.timing)."""

    MEASURED = 0      # one frame as the tracker measured it (always so for poll())
    INTERPOLATED = 1  # between the two frames either side of the requested time
    EXTRAPOLATED = 2  # carried on past the newest frame, by Frame.extrapolated
    HELD = 3          # one frame as measured, not moved: Frame.held says why


class Held(IntFlag):
    """Why records were not moved to the requested time (OrvaneFrameInfo.held)."""

    NEW_HAND = 1       # a hand in only one of the two frames kept its place
    MISSING_FRAME = 2  # a frame is missing between the two frames
    RATE_UNKNOWN = 4   # too few frames yet to know the tracker's rate
    SILENCE = 8        # the tracker fell silent: nothing past its last frame
    CLEARED = 16       # the channel was cleared: nothing past its last frame
    TOO_OLD = 32       # the time lies before the oldest frame kept


class State(IntEnum):
    """Why a poll gave what it gave (OrvaneFrameInfo.state)."""

    NOT_STARTED = 0  # before start, after close
    NOT_JOINED = 1  # started, not on the channel (yet)
    LOCK_BUSY = 2  # another process held the channel's lock for the whole wait
    NO_MESSAGE = 3  # on the channel; no message since the start
    FRAME = 4  # the latest message, decoded
    # The latest message, decoded; the channel has been cleared since: by the tracker
    # leaving, or by another listener leaving (the library cannot tell which).
    CLEARED = 5
    # A message already pending when the library joined, no post since: perhaps a
    # dead poster's last. Decoded, but its age is unknown and it is no sign of life.
    STALE = 6

    @property
    def description(self) -> str:
        """What the state says of the tracker, in words."""
        return _DESCRIPTIONS[self]


_DESCRIPTIONS = {
    State.NOT_STARTED: "not started",
    State.NOT_JOINED: "the library is not on the channel (yet)",
    State.LOCK_BUSY: "another process held the channel's lock for the whole wait",
    State.NO_MESSAGE: "no tracker has posted since the library joined",
    State.FRAME: "tracker publishing",
    State.CLEARED: ("the channel holds no message now: the tracker left, or another listener leaving "
                    "the channel cleared it"),
    State.STALE: ("no post seen since joining (a message was pending when the library joined; its "
                  "age is unknown, its poster may be gone)"),
}


# Results of Orvane_WaitForFrame.
WAIT_FRAME = 1
WAIT_TIMED_OUT = 0
WAIT_NOT_STARTED = -1

HAND_OFFSETS = {"id": 0, "posX": 8, "posY": 16, "posZ": 24, "normX": 32, "normY": 40, "normZ": 48}
HAND_BYTES = 56
VOLUME_BYTES = 192
FRAME_INFO_OFFSETS = {"size": 0, "state": 4, "sequence": 8, "isNew": 16, "timestamp": 20,
                      "receivedUs": 24, "ageUs": 32, "timing": 40, "held": 44, "atUs": 48,
                      "extrapolatedUs": 56}
FRAME_INFO_BYTES = 64


class OrvaneError(Exception):
    """A failure of the library or of this package, with its reason."""


class LibraryNotFoundError(OrvaneError):
    """No Orvane library could be loaded; the message lists every place tried."""


def check_layout():
    """Raises OrvaneError unless the records are laid out as the library writes them."""
    problems = []
    for record, size, offsets in ((HandRecord, HAND_BYTES, HAND_OFFSETS), (VolumeRecord, VOLUME_BYTES, {}),
                                  (OrvaneFrameInfo, FRAME_INFO_BYTES, FRAME_INFO_OFFSETS)):
        if ctypes.sizeof(record) != size:
            problems.append(f"{record.__name__} is {ctypes.sizeof(record)} bytes, not {size}")
        for field, offset in offsets.items():
            if getattr(record, field).offset != offset:
                problems.append(f"{record.__name__}.{field} is at byte {getattr(record, field).offset}, not {offset}")
    if problems:
        raise OrvaneError("; ".join(problems))


def usual_name():
    """The file name under which the platform's loader finds the library."""
    if sys.platform == "win32":
        return "Orvane.dll"
    if sys.platform == "darwin":
        return "libOrvane.dylib"
    return "libOrvane.so"


def bundled():
    """The library carried inside the package, beside its modules (as a wheel
    carries it), or None."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), usual_name())
    return path if os.path.exists(path) else None


def candidates(explicit=None):
    """The places to load the library from, in order: the given path alone when
    there is one; otherwise the library carried in the package, then
    $ORVANE_LIBRARY or, without it, the usual name through the platform's own
    search."""
    if explicit is not None:
        return [os.fspath(explicit)]
    carried = bundled()
    places = [carried] if carried else []
    from_environment = os.environ.get(LIBRARY_VARIABLE)
    return places + [from_environment or usual_name()]


def bits():
    return ctypes.sizeof(ctypes.c_void_p) * 8


# Windows' system error codes that a failed LoadLibrary gives.
_ERROR_MOD_NOT_FOUND = 126
_ERROR_BAD_EXE_FORMAT = 193


def filled(text, place):
    """The loader's text with its inserts filled: Windows' messages name the file
    as "%1" ("%1 is not a valid Win32 application"), which Python leaves as it
    is; any other insert has no value to give and is marked as such."""
    return re.sub(r"%([1-9][0-9]?)", lambda insert: place if insert.group(1) == "1" else "(?)", text)


def why_not_loaded(error, place=""):
    """The reason a library did not load, in words, from the loader's error."""
    text = filled(str(error), place)
    winerror = getattr(error, "winerror", None)
    if winerror == _ERROR_BAD_EXE_FORMAT or "wrong ELF class" in text:
        return (f"wrong bitness or format: this {bits()}-bit Python needs a {bits()}-bit library"
                f" (the {'x64' if bits() == 64 else 'x86'} Orvane.dll on Windows) [{text}]")
    if winerror == _ERROR_MOD_NOT_FOUND or "No such file" in text:
        return f"file not found, or a library it needs is missing [{text}]"
    return f"not a loadable library [{text}]"


_EXPORTS = (
    ("Orvane_Start", [], ctypes.c_int32),
    ("Orvane_Stop", [], None),
    ("Orvane_GetData", [ctypes.POINTER(HandRecord), ctypes.POINTER(VolumeRecord), ctypes.POINTER(ctypes.c_int32)],
     ctypes.c_int32),
    ("Orvane_GetFrame", [ctypes.POINTER(HandRecord), ctypes.POINTER(VolumeRecord), ctypes.POINTER(ctypes.c_int32),
                         ctypes.POINTER(OrvaneFrameInfo)], ctypes.c_int32),
    ("Orvane_WaitForFrame", [ctypes.c_uint32], ctypes.c_int32),
    ("Orvane_GetVersion", [], ctypes.c_uint32),
)
# Declared where the library has them: an older release still loads.
_LATER_EXPORTS = (
    ("Orvane_GetFrameAt", [ctypes.c_uint64, ctypes.POINTER(HandRecord), ctypes.POINTER(VolumeRecord),
                           ctypes.POINTER(ctypes.c_int32), ctypes.POINTER(OrvaneFrameInfo)], ctypes.c_int32),
)


def declare(lib):
    """The library with its exports declared; AttributeError names the first missing."""
    for name, argtypes, restype in _EXPORTS:
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = restype
    for name, argtypes, restype in _LATER_EXPORTS:
        function = getattr(lib, name, None)
        if function is not None:
            function.argtypes = argtypes
            function.restype = restype
    return lib


if sys.platform == "win32":
    _kernel32 = ctypes.WinDLL("kernel32")

    def clock_us():
        """The library's clock now, in microseconds (QueryPerformanceCounter)."""
        counter = ctypes.c_int64()
        frequency = ctypes.c_int64()
        _kernel32.QueryPerformanceFrequency(ctypes.byref(frequency))
        _kernel32.QueryPerformanceCounter(ctypes.byref(counter))
        ticks, per_second = counter.value, frequency.value
        return ticks // per_second * 1000000 + ticks % per_second * 1000000 // per_second
else:
    def clock_us():
        """The library's clock now, in microseconds (CLOCK_MONOTONIC)."""
        return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000


def load(explicit=None):
    """The library with its exports declared. The functions are cdecl, so
    ctypes.CDLL on every platform (not WinDLL)."""
    tried = []
    for place in candidates(explicit):
        try:
            lib = ctypes.CDLL(place)
        except OSError as error:
            tried.append(f"{place}: {why_not_loaded(error, place)}")
            continue
        try:
            return declare(lib)
        except AttributeError as error:
            older = hasattr(lib, "Orvane_GetData")
            tried.append(f"{place}: " + ("an Orvane library before 1.1, which this package does not serve"
                                         if older else "not the Orvane library") + f" [{error}]")
    raise LibraryNotFoundError(
        f"no Orvane library for this {bits()}-bit Python; tried: " + "; ".join(tried) +
        f". Set {LIBRARY_VARIABLE} to the library's path, put {usual_name()} beside the"
        " orvane package's modules, or where the system's loader looks.")
