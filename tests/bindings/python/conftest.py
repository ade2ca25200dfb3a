"""The environment of the Python binding's tests: the library, the simulator and
the test peer come from the build (tests/bindings/CMakeLists.txt):

    ORVANE_LIBRARY        the library under test
    ORVANE_CHANNEL_TOOL   orvane-channel, whose `simulate` plays the tracker
    ORVANE_TEST_PEER      the test peer: hold-mutex-forever holds the channel's lock,
                          post NAME HEX posts a message
    ORVANE_START_FAILS_LIBRARY  a library whose Orvane_Start gives -1
"""
import ctypes
import math
import os
import signal
import subprocess
import sys
import time

import pytest

# What the Python tests share sits in tests/support.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "support"))
from channel_objects import remove_channel  # noqa: E402

SIMULATED_HANDS = 3
SIMULATOR_RATE = 100
# Reaching this is a hang, not a slow machine.
PATIENCE_SECONDS = 60.0
# The simulator ends by itself after this, should the test that started it be
# killed in a way that even the parent-death signal misses.
SIMULATOR_SECONDS = 2 * PATIENCE_SECONDS
_PR_SET_PDEATHSIG = 1


def required(variable):
    value = os.environ.get(variable)
    if not value:
        raise pytest.UsageError(f"{variable} is not set; run these tests through ctest")
    return value


class SimulatedFrames:
    """What the simulator posts for frame f, hand i (tools/channel/simulated_tracker.h)."""

    CYCLE_FRAMES = 600
    GRID_STEPS = 16.0
    CODE_SCALE = 1048576.0
    GOLDEN_FRACTION = 0.6180339887498949
    VOLUME_MIN = (-300.0, 0.0, -200.0)
    VOLUME_MAX = (300.0, 400.0, 200.0)
    PATH_CENTRE = (0.0, 200.0, 0.0)
    PATH_AMPLITUDE = (200.0, 120.0, 120.0)

    @classmethod
    def on_grid(cls, value):
        return math.floor(value * cls.GRID_STEPS) / cls.GRID_STEPS

    @classmethod
    def hand(cls, frame, index):
        theta = 2 * math.pi * (frame % cls.CYCLE_FRAMES) / cls.CYCLE_FRAMES
        phi = 2 * math.pi * math.fmod(index * cls.GOLDEN_FRACTION, 1.0)
        centre, amplitude = cls.PATH_CENTRE, cls.PATH_AMPLITUDE
        pos = (
            cls.on_grid(centre[0] + amplitude[0] * math.sin(3 * theta + phi)) + (frame >> 16) / cls.CODE_SCALE,
            cls.on_grid(centre[1] + amplitude[1] * math.sin(2 * theta + phi)) + (frame & 0xFFFF) / cls.CODE_SCALE,
            cls.on_grid(centre[2] + amplitude[2] * math.sin(theta + phi)),
        )
        norm = tuple((p - low) / (high - low) for p, low, high in zip(pos, cls.VOLUME_MIN, cls.VOLUME_MAX))
        return index + 1, pos, norm

    @classmethod
    def frame_of(cls, hand):
        """The frame number that rides below the grid of a hand's position."""
        high = int((hand.pos[0] - cls.VOLUME_MIN[0]) * cls.CODE_SCALE) & 0xFFFF
        low = int((hand.pos[1] - cls.VOLUME_MIN[1]) * cls.CODE_SCALE) & 0xFFFF
        return high << 16 | low

    @classmethod
    def volume(cls):
        return tuple(
            tuple(cls.VOLUME_MAX[axis] if j >> axis & 1 else cls.VOLUME_MIN[axis] for axis in range(3))
            for j in range(8))


def _end_with_parent():
    """In the child, before exec: SIGTERM when the test process dies (Linux)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_PDEATHSIG)")


def bounded_popen(args, **kwargs):
    """Popen for a helper process that must not outlive the test run: it gets
    SIGTERM when this process dies, however it dies (the simulator clears its
    frame on SIGTERM), so a test killed by its timeout leaves nothing posting."""
    return subprocess.Popen(args, preexec_fn=_end_with_parent, **kwargs)


def environ_without(*names):
    """This process's environment without the variables named."""
    return {k: v for k, v in os.environ.items() if k not in names}


def _dump():
    return subprocess.run([required("ORVANE_CHANNEL_TOOL"), "dump"], capture_output=True, text=True,
                          timeout=PATIENCE_SECONDS)


def channel_state():
    """What orvane-channel dump shows, for a failure's message."""
    dump = _dump()
    return dump.stdout + dump.stderr


def listeners():
    """The listener names that the channel shows now."""
    lines = _dump().stdout.splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith("listeners:"))
    return [line.strip().strip('"') for line in lines[at + 1:] if line.startswith("  ")]


def peer(*action):
    """Runs one action of the test peer to its end."""
    done = subprocess.run([required("ORVANE_TEST_PEER"), *action], capture_output=True, text=True,
                          timeout=PATIENCE_SECONDS)
    assert done.returncode == 0, done.stderr


def post(payload):
    """Posts the AMF0 payload to the library's connection, as the tracker would."""
    peer("post", "localhost:TrackerOutput", payload.hex())


def stop(process):
    """Ends a process with SIGTERM, on which the simulator clears its pending frame."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout=PATIENCE_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


@pytest.fixture(scope="session")
def library():
    return required("ORVANE_LIBRARY")


@pytest.fixture()
def empty_channel():
    remove_channel()
    yield
    remove_channel()


@pytest.fixture()
def simulator(empty_channel):
    process = bounded_popen(
        [required("ORVANE_CHANNEL_TOOL"), "simulate", "--rate", str(SIMULATOR_RATE),
         "--hands", str(SIMULATED_HANDS), "--seconds", str(SIMULATOR_SECONDS)],
        stdout=subprocess.DEVNULL, text=True)
    yield process
    assert stop(process) == 0, "the simulator ends cleanly"


@pytest.fixture()
def lock_holder(empty_channel):
    """A process that holds the channel's lock until it is killed."""
    process = bounded_popen([required("ORVANE_TEST_PEER"), "hold-mutex-forever"],
                            stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline() == "ready\n"
    yield process
    if process.poll() is None:
        process.kill()
    process.wait()


def poll_until(tracker, wanted):
    """Polls until wanted(frame) holds; the frame, or a failure at the end of patience."""
    deadline = time.monotonic() + PATIENCE_SECONDS
    while time.monotonic() < deadline:
        frame = tracker.poll()
        if wanted(frame):
            return frame
        time.sleep(0.005)
    pytest.fail("no such frame came from the simulator")
