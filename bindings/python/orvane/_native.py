"""The library's records and exports through ctypes, and where the library is found."""
import ctypes
import os
import sys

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


HAND_OFFSETS = {"id": 0, "posX": 8, "posY": 16, "posZ": 24, "normX": 32, "normY": 40, "normZ": 48}
HAND_BYTES = 56
VOLUME_BYTES = 192


class OrvaneError(Exception):
    """A failure of the library or of this package, with its reason."""


class LibraryNotFoundError(OrvaneError):
    """No Orvane library could be loaded; the message lists every place tried."""


def check_layout():
    """Raises OrvaneError unless the records are laid out as the library writes them."""
    problems = []
    if ctypes.sizeof(HandRecord) != HAND_BYTES:
        problems.append(f"HandRecord is {ctypes.sizeof(HandRecord)} bytes, not {HAND_BYTES}")
    for field, offset in HAND_OFFSETS.items():
        if getattr(HandRecord, field).offset != offset:
            problems.append(f"HandRecord.{field} is at byte {getattr(HandRecord, field).offset}, not {offset}")
    if ctypes.sizeof(VolumeRecord) != VOLUME_BYTES:
        problems.append(f"VolumeRecord is {ctypes.sizeof(VolumeRecord)} bytes, not {VOLUME_BYTES}")
    if problems:
        raise OrvaneError("; ".join(problems))


def usual_name():
    """The file name under which the platform's loader finds the library."""
    if sys.platform == "win32":
        return "Orvane.dll"
    if sys.platform == "darwin":
        return "libOrvane.dylib"
    return "libOrvane.so"


def candidates(explicit=None):
    """The places to load the library from, in order: the given path, $ORVANE_LIBRARY,
    beside this package, then the usual name through the platform's own search."""
    if explicit is not None:
        return [os.fspath(explicit)]
    from_environment = os.environ.get(LIBRARY_VARIABLE)
    if from_environment:
        return [from_environment]
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), usual_name())
    places = [beside] if os.path.exists(beside) else []
    return places + [usual_name()]


def declare(lib):
    lib.Orvane_Start.argtypes = []
    lib.Orvane_Start.restype = ctypes.c_int32
    lib.Orvane_Stop.argtypes = []
    lib.Orvane_Stop.restype = None
    lib.Orvane_GetData.argtypes = [ctypes.POINTER(HandRecord), ctypes.POINTER(VolumeRecord),
                                   ctypes.POINTER(ctypes.c_int32)]
    lib.Orvane_GetData.restype = ctypes.c_int32
    return lib


def load(explicit=None):
    """The library with its three functions declared. The functions are cdecl, so
    ctypes.CDLL on every platform (not WinDLL)."""
    tried = []
    for place in candidates(explicit):
        try:
            lib = ctypes.CDLL(place)
        except OSError as error:
            tried.append(f"{place} ({error})")
            continue
        try:
            return declare(lib)
        except AttributeError as error:
            tried.append(f"{place} (not the Orvane library: {error})")
    bits = ctypes.sizeof(ctypes.c_void_p) * 8
    raise LibraryNotFoundError(
        f"no Orvane library for this {bits}-bit Python; tried: " + "; ".join(tried) +
        f". Set {LIBRARY_VARIABLE} to the library's path, put {usual_name()} beside the"
        " orvane package, or where the system's loader looks.")
