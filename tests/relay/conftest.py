"""The environment of the relay's tests, from ctest (tests/relay/CMakeLists.txt):

    ORVANE_RELAY          the relay under test
    ORVANE_CHANNEL_TOOL   orvane-channel, whose `simulate` plays the tracker
    ORVANE_RUN            empty natively; cmake/wine-run for the Windows build
                          (with ORVANE_WINEPREFIX and ORVANE_WINEARCH)
    ORVANE_FRAMES_SCHEMA  tools/relay/schema/frames.schema.json
    ORVANE_NATIVE_CHANNEL 1 when the channel is this machine's (removed between tests)
    ORVANE_SANITIZED      1 for the build with the sanitizers
    ORVANE_WEBXR_SAMPLE   samples/webxr, the page that the WebXR test opens

Every process a test starts dies with the test (a parent-death signal), so a
killed test leaves nothing; signals sent to it reach the program itself.
"""
import base64
import ctypes
import importlib.util
import json
import os
import queue
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.append(os.path.join(HERE, os.pardir, "support"))
from channel_objects import remove_channel  # noqa: E402

# What the simulator posts for each frame, written once for the Python tests.
_spec = importlib.util.spec_from_file_location(
    "binding_conftest", os.path.join(HERE, os.pardir, "bindings", "python", "conftest.py"))
_binding = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_binding)
SimulatedFrames = _binding.SimulatedFrames

# Reaching this is a hang, not a slow machine.
PATIENCE_SECONDS = 30.0


def required(variable):
    value = os.environ.get(variable)
    if not value:
        raise pytest.UsageError(f"{variable} is not set; run these tests through ctest")
    return value


def under_wine():
    return bool(os.environ.get("ORVANE_RUN"))


def command(*argv):
    """argv, under Wine for the Windows build."""
    runner = [os.environ["ORVANE_RUN"]] if under_wine() else []
    return [*runner, *argv]


_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def die_with_test():
    """In the child before exec: SIGKILL when the test process ends."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def start(argv, files=None, **options):
    """argv started to die with the test; with at most files descriptors open."""
    def prepare():
        die_with_test()
        if files is not None:
            import resource
            resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))
    return subprocess.Popen(argv, preexec_fn=prepare, **options)


# Under Wine a console program hears SIGINT as Ctrl-C; SIGTERM ends it outright.
STOP_SIGNAL = signal.SIGINT if os.environ.get("ORVANE_RUN") else signal.SIGTERM


def stop(process, sig=STOP_SIGNAL):
    """Ends a process with sig; its exit status."""
    if process.poll() is None:
        process.send_signal(sig)
    try:
        return process.wait(timeout=PATIENCE_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait()


def listeners():
    """The listener names that the channel shows now (orvane-channel dump)."""
    dump = subprocess.run(command(required("ORVANE_CHANNEL_TOOL"), "dump"), capture_output=True,
                          text=True, timeout=PATIENCE_SECONDS)
    lines = dump.stdout.splitlines()
    at = next((i for i, line in enumerate(lines) if line.startswith("listeners:")), None)
    if at is None:
        return None
    return [line.strip().strip('"') for line in lines[at + 1:] if line.startswith("  ")]


class Simulator:
    def __init__(self, hands, rate, *options):
        self.hands, self.rate = hands, rate
        self.process = start(
            command(required("ORVANE_CHANNEL_TOOL"), "simulate", "--rate", str(rate), "--hands", str(hands),
                    *options),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + PATIENCE_SECONDS
        while listeners() is None:
            assert self.process.poll() is None, self.process.stderr.read()
            assert time.monotonic() < deadline, "the simulator made no channel"
            time.sleep(0.1)

    def stop(self, sig=STOP_SIGNAL):
        status = stop(self.process, sig)
        if sig == STOP_SIGNAL:
            assert status == 0, self.process.stderr.read()


class Relay:
    """orvane-relay on a port the system chooses (on loopback unless listen
    names another address); its serving lines read."""

    def __init__(self, *args, listen="127.0.0.1", files=None):
        self.process = start(
            command(required("ORVANE_RELAY"), "--listen", f"{listen}:0", *args), files=files,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.said = []
        threading.Thread(target=self._read, args=(self.process.stdout,), daemon=True).start()
        self.errors = []
        threading.Thread(target=self._collect, args=(self.process.stderr,), daemon=True).start()
        self.port = None
        deadline = time.monotonic() + PATIENCE_SECONDS
        while self.port is None:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError(f"the relay said no address: {self.said} {self.errors}")
            if line is None:
                raise AssertionError(f"the relay ended: {self.said} {self.errors}")
            found = re.match(r"^frames: +ws://127\.0\.0\.1:(\d+)/frames$", line)
            if found:
                self.port = int(found.group(1))
        while not any(line.startswith("v6:") for line in self.said):
            self.lines.get(timeout=PATIENCE_SECONDS)

    def _read(self, stream):
        for line in stream:
            self.said.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _collect(self, stream):
        for line in stream:
            self.errors.append(line.rstrip("\n"))

    def url(self, path, host="127.0.0.1"):
        return f"ws://{host}:{self.port}{path}"

    def stop(self, sig=STOP_SIGNAL):
        return stop(self.process, sig)

    def stop_counting_cpu(self):
        """Stops the relay: its exit status and the CPU time (user + system,
        seconds) it used in all its life."""
        self.process.send_signal(STOP_SIGNAL)
        _, status, usage = os.wait4(self.process.pid, 0)
        self.process.returncode = os.waitstatus_to_exitcode(status)
        return self.process.returncode, usage.ru_utime + usage.ru_stime


def library_clock_us():
    """Now on the library's monotonic clock (receivedUs): CLOCK_MONOTONIC
    natively; under Wine the performance counter, which runs on
    CLOCK_MONOTONIC_RAW."""
    clock = time.CLOCK_MONOTONIC_RAW if under_wine() else time.CLOCK_MONOTONIC
    return time.clock_gettime_ns(clock) // 1000


class RawClient:
    """A WebSocket client over a plain socket, so that a test decides what it
    reads, when, and through how small a receive buffer; None for the default."""

    def __init__(self, port, path="/frames", receive_buffer=None, host="127.0.0.1", extra=""):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer is not None:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.socket.settimeout(PATIENCE_SECONDS)
        self.socket.connect((host, port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall(f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                            f"Sec-WebSocket-Version: 13\r\n{extra}\r\n".encode())
        self.pending = b""
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.socket.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ")[1]) if head.startswith(b"HTTP/1.1 ") else None

    def _exactly(self, count):
        while len(self.pending) < count:
            chunk = self.socket.recv(count - len(self.pending))
            if not chunk:
                raise EOFError("the relay closed the connection")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def message(self):
        """The next text message, decoded from JSON (control frames passed over)."""
        while True:
            head = self._exactly(2)
            size = head[1] & 0x7F
            if size == 126:
                size = struct.unpack("!H", self._exactly(2))[0]
            elif size == 127:
                size = struct.unpack("!Q", self._exactly(8))[0]
            payload = self._exactly(size)
            if head[0] & 0x0F == 0x1:
                return json.loads(payload)

    def close(self):
        self.socket.close()


def non_loopback_address():
    """An IPv4 address of this machine that is not loopback, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("192.0.2.1", 9))  # a documentation address: nothing is sent
        address = probe.getsockname()[0]
    except OSError:
        address = None
    finally:
        probe.close()
    if address is None or address.startswith("127."):
        # No route out: any global address an interface holds.
        shown = subprocess.run(["ip", "-o", "-4", "addr", "show", "scope", "global"],
                               capture_output=True, text=True, timeout=PATIENCE_SECONDS).stdout
        found = re.search(r"\binet (\d+\.\d+\.\d+\.\d+)/", shown)
        address = found.group(1) if found else None
    return address


@pytest.fixture()
def channel():
    if os.environ.get("ORVANE_NATIVE_CHANNEL"):
        remove_channel()
    yield
    if os.environ.get("ORVANE_NATIVE_CHANNEL"):
        remove_channel()


@pytest.fixture()
def simulator(channel):
    tracker = Simulator(hands=3, rate=100)
    yield tracker
    tracker.stop()


@pytest.fixture()
def relay(simulator):
    server = Relay()
    yield server
    assert server.stop() == 0, server.errors


@pytest.fixture(scope="session")
def frames_schema():
    import jsonschema
    with open(required("ORVANE_FRAMES_SCHEMA")) as file:
        schema = json.load(file)
    jsonschema.Draft7Validator.check_schema(schema)
    return jsonschema.Draft7Validator(schema)


def expected_hands(message):
    """The simulator's hands for the frame that message's hands carry, as
    (id, position, normalised); the frame number rides in the first hand."""
    first = message["hands"][0]
    frame = SimulatedFrames.frame_of(type("Hand", (), {"pos": first["position"]}))
    return [SimulatedFrames.hand(frame, i) for i in range(len(message["hands"]))]


def assert_simulated(message, hand_count):
    hands = message["hands"]
    assert len(hands) == hand_count, message
    for hand, (hand_id, position, normalised) in zip(hands, expected_hands(message)):
        assert hand["id"] == hand_id
        assert tuple(hand["position"]) == position
        assert hand["normalised"] == pytest.approx(normalised, abs=1e-12)


# How far an interpolated coordinate may lie from the line between the two
# frames, in mm: rounding alone.
ON_SEGMENT_MM = 1e-6


def _fraction_between(hands, frame):
    """t with every coordinate of hands at (1 - t) of simulator frame `frame`
    plus t of the next one, 0 <= t <= 2 (beyond 1: carried past the later
    frame along their line, by at most one period); None when there is none."""
    pairs = []
    for index, hand in enumerate(hands):
        hand_id, before, _ = SimulatedFrames.hand(frame, index)
        _, after, _ = SimulatedFrames.hand(frame + 1, index)
        if hand["id"] != hand_id:
            return None
        pairs += zip(before, after, hand["position"])
    # The fraction from the coordinate that moves most between the two frames.
    before, after, value = max(pairs, key=lambda pair: abs(pair[1] - pair[0]))
    t = (value - before) / (after - before) if after != before else 0.0
    if not 0.0 <= t <= 2.0:
        return None
    if all(abs(b + t * (a - b) - v) <= ON_SEGMENT_MM for b, a, v in pairs):
        return t
    return None


def simulated_segment(hands, first_frame=0, frame_search=10000):
    """Where on the simulator's path interpolated hands (id, position) lie:
    (f, t) with each hand at the same fraction t of the way from frame f to
    f + 1, t from 0 to 2, so at f + t of the simulator's frames; searched from
    first_frame; None when nowhere."""
    for frame in range(first_frame, first_frame + frame_search):
        t = _fraction_between(hands, frame)
        if t is not None:
            return frame, t
    return None


def _node_command(script, *args):
    modules = required("ORVANE_NODE_MODULES")
    if not os.path.isdir(os.path.join(modules, "leapjs")):
        pytest.fail(f"{modules} lacks the npm packages: run scripts/setup (npm ci in tests/relay)")
    return ["node", os.path.join(HERE, script), *map(str, args)], {**os.environ, "NODE_PATH": modules}


def node_started(script, *args):
    """A Node.js script of this folder, running; its standard output a pipe."""
    argv, env = _node_command(script, *args)
    return start(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def node(script, *args):
    """The JSON lines that a Node.js script of this folder prints; other lines
    (a library's own notices) are passed over."""
    argv, env = _node_command(script, *args)
    done = subprocess.run(argv, capture_output=True, text=True, timeout=PATIENCE_SECONDS * 2,
                          preexec_fn=die_with_test, env=env)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr[-2000:]
    return [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
