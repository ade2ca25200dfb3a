"""The relay's streams against the simulator: /frames (every message against the
JSON Schema, the hands against the simulator's own numbers), hand found / lost,
/v6.json's greeting, box and client messages, OSC decoded by liblo, and the
channel as the relay leaves it."""
import asyncio
import json
import signal
import time

import pytest
import websockets

from conftest import PATIENCE_SECONDS, Relay, Simulator, SimulatedFrames, assert_simulated, listeners, under_wine

READ_SECONDS = 1.0


async def read_for(url, seconds, **options):
    """Every message of a stream for seconds."""
    messages = []
    async with websockets.connect(url, open_timeout=PATIENCE_SECONDS, **options) as socket:
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            try:
                messages.append(json.loads(await asyncio.wait_for(socket.recv(), left)))
            except asyncio.TimeoutError:
                break
    return messages


async def read_until(socket, wanted):
    """Messages until wanted(message) holds; all of them, the last one wanted."""
    messages = []
    deadline = time.monotonic() + PATIENCE_SECONDS
    while True:
        message = json.loads(await asyncio.wait_for(socket.recv(), deadline - time.monotonic()))
        messages.append(message)
        if wanted(message):
            return messages


def test_frames_carry_the_simulators_hands(relay, frames_schema):
    messages = asyncio.run(read_for(relay.url("/frames"), READ_SECONDS))
    for message in messages:
        frames_schema.validate(message)
    frames = [m for m in messages if m["type"] == "frame" and m["hands"]]
    # 100 frames a second, less the start.
    assert len(frames) >= 50, messages[:3]
    sequences = [m["sequence"] for m in frames]
    assert all(a < b for a, b in zip(sequences, sequences[1:]))
    for message in frames:
        assert_simulated(message, 3)
        assert [tuple(c) for c in message["volume"]["corners"]] == list(SimulatedFrames.volume())
        assert message["state"]["name"] == "frame" and not message["silent"]
    # The hands stay: nothing is lost (they were found before this client came).
    assert not [e for m in messages for e in m["events"] if e["event"] == "lost"]


def test_hands_are_found_and_lost(channel, frames_schema):
    """Three hands, the channel cleared, one hand, the tracker gone silent; the
    client is there before the first hand."""
    relay = Relay()

    async def watch():
        async with websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS) as socket:
            steps = []
            first = Simulator(hands=3, rate=100)
            steps += await read_until(socket, lambda m: len(m["hands"]) == 3)
            first.stop()  # the simulator clears its message
            steps += await read_until(socket, lambda m: m["state"]["name"] == "cleared")
            second = Simulator(hands=1, rate=100)
            steps += await read_until(socket, lambda m: len(m["hands"]) == 1)
            second.stop(signal.SIGKILL)  # its last message stays: silence
            steps += await read_until(socket, lambda m: m["silent"])
            return steps

    try:
        steps = asyncio.run(watch())
    finally:
        assert relay.stop() == 0, relay.errors
    for message in steps:
        frames_schema.validate(message)
    events = [(e["event"], e["id"]) for m in steps for e in m["events"]]
    assert events == [("found", 1), ("found", 2), ("found", 3),
                      ("lost", 1), ("lost", 2), ("lost", 3),
                      ("found", 1), ("lost", 1)], events
    cleared = next(m for m in steps if m["state"]["name"] == "cleared")
    assert cleared["type"] == "state" and cleared["hands"] == []
    silent = steps[-1]
    assert silent["type"] == "state" and silent["hands"] == [] and silent["ageUs"] >= 1_000_000


def test_v6_greeting_box_and_client_messages(relay):
    async def talk():
        async with websockets.connect(relay.url("/v6.json"), open_timeout=PATIENCE_SECONDS) as socket:
            greeting = json.loads(await socket.recv())
            for message in ({"background": True}, {"focused": True}, {"enableGestures": True},
                            {"optimizeHMD": False}, {"somethingElse": 1}):
                await socket.send(json.dumps(message))
            frames = [json.loads(await socket.recv()) for _ in range(20)]
            await socket.send("not json")
            with pytest.raises(websockets.ConnectionClosed) as closed:
                while True:
                    await asyncio.wait_for(socket.recv(), PATIENCE_SECONDS)
            return greeting, frames, closed.value.rcvd.code

    greeting, frames, close_code = asyncio.run(talk())
    assert greeting["version"] == 6 and isinstance(greeting["serviceVersion"], str)
    frame = next(f for f in frames if f["hands"])
    assert frame["interactionBox"] == {"center": [0.0, 200.0, 0.0], "size": [600.0, 400.0, 400.0]}
    assert frame["pointables"] == [] and frame["gestures"] == []
    assert frame["r"] == [[1, 0, 0], [0, 1, 0], [0, 0, 1]] and frame["s"] == 1 and frame["t"] == [0, 0, 0]
    ids = [f["id"] for f in frames]
    assert all(a < b for a, b in zip(ids, ids[1:])), ids
    assert close_code == 1007  # invalid payload: the client messages are JSON


def test_stop_leaves_the_listener_list_as_before(simulator):
    before = listeners()
    # Under Wine Ctrl-C (SIGINT) is the console's stop; SIGTERM is not Windows'.
    for sig in (signal.SIGINT,) if under_wine() else (signal.SIGTERM, signal.SIGINT):
        relay = Relay()

        async def until_frame():
            async with websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS) as socket:
                await read_until(socket, lambda m: m["hands"])
                assert len(listeners()) == len(before) + 1
                relay.process.send_signal(sig)
                with pytest.raises(websockets.ConnectionClosed) as closed:
                    await read_until(socket, lambda m: False)
                return closed.value.rcvd.code

        assert asyncio.run(until_frame()) == 1001  # going away
        assert relay.process.wait(timeout=PATIENCE_SECONDS) == 0, relay.errors
        assert listeners() == before
        assert relay.errors[-1] == "orvane-relay: stopped"


def osc_messages(mode, seconds=READ_SECONDS):
    """What liblo receives from a relay sending in mode: (path, args) per message."""
    import liblo
    server = liblo.Server(proto=liblo.UDP)
    received = []
    server.add_method(None, None, lambda path, args: received.append((path, args)))
    relay = Relay("--osc", f"127.0.0.1:{server.port}", "--osc-mode", mode)
    try:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            server.recv(50)
    finally:
        assert relay.stop() == 0, relay.errors
    assert f"osc ({mode}): 127.0.0.1:{server.port}" in relay.said
    return received


def float32(value):
    import struct
    return struct.unpack(">f", struct.pack(">f", value))[0]


# The simulator's frame numbers since its start; a test runs for seconds.
FRAME_SEARCH = 10000


def simulated_frame(hands):
    """The simulator frame whose hands, rounded to float32, are these
    [(id, x, y, z, nx, ny, nz)], or None: OSC's floats drop the low bits."""
    for frame in range(FRAME_SEARCH):
        expected = [SimulatedFrames.hand(frame, i) for i in range(len(hands))]
        if all((hand_id, *map(float32, (*pos, *norm))) == tuple(hand)
               for hand, (hand_id, pos, norm) in zip(hands, expected)):
            return frame
    return None


def test_osc_packed_and_flat_carry_the_hands(simulator):
    packed = osc_messages("packed")
    hands = [args for path, args in packed if path == "/orvane/hand"]
    frames = [args for path, args in packed if path == "/orvane/frame"]
    assert len(frames) >= 50 and all(count == 3 for _, count, _ in frames[1:])
    sequences = [sequence for sequence, _, _ in frames]
    assert all(a < b for a, b in zip(sequences, sequences[1:]))
    # The last whole frames' hands are one simulator frame's, rounded to float32.
    by_frame = []
    for path, args in packed:
        if path == "/orvane/frame":
            by_frame.append([])
        elif path == "/orvane/hand" and by_frame:
            by_frame[-1].append(args)
    for hands in by_frame[-3:-1]:
        assert simulated_frame(hands) is not None, hands
    assert [args[0] for path, args in packed if path == "/orvane/found"] == [1, 2, 3]

    flat = osc_messages("flat")
    paths = {path for path, _ in flat}
    for slot in (1, 2, 3):
        for name in ("id", "x", "y", "z", "nx", "ny", "nz"):
            assert f"/orvane/hand/{slot}/{name}" in paths
    assert all(len(args) == 1 for _, args in flat)
    assert {args[0] for path, args in flat if path == "/orvane/hands"} == {3.0}
    assert {args[0] for path, args in flat if path == "/orvane/hand/2/id"} == {2.0}
    assert [args[0] for path, args in flat if path == "/orvane/found"] == [1.0, 2.0, 3.0]


def test_osc_tuio_cursors_come_and_go(channel):
    first = Simulator(hands=2, rate=100)
    import liblo
    server = liblo.Server(proto=liblo.UDP)
    received = []
    server.add_method("/tuio/3Dcur", None, lambda path, args: received.append(args))
    relay = Relay("--osc", f"127.0.0.1:{server.port}", "--osc-mode", "tuio")

    def receive(seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            server.recv(50)

    try:
        receive(READ_SECONDS)
        first.stop()
        receive(0.5)
    finally:
        assert relay.stop() == 0, relay.errors
    assert received[0] == ["source", "orvane-relay"]
    alive = [tuple(args[1:]) for args in received if args[0] == "alive"]
    assert (1, 2) in alive and alive[-1] == ()  # the cleared channel loses both
    sets = [args for args in received if args[0] == "set"]
    assert sets and all(len(args) == 9 and args[1] in (1, 2) for args in sets)
    for args in sets:
        assert all(0.0 <= value <= 1.0 for value in args[2:5])
    fseq = [args[1] for args in received if args[0] == "fseq"]
    assert fseq == list(range(1, len(fseq) + 1))
