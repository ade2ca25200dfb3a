"""The relay's streams against the simulator: /frames (every message against the
JSON Schema, the hands against the simulator's own numbers), hand found / lost,
/v6.json's greeting, box and client messages, OSC decoded by liblo, and the
channel as the relay leaves it."""
import asyncio
import json
import signal
import statistics
import subprocess
import time

import pytest
import websockets

from conftest import (PATIENCE_SECONDS, STOP_SIGNAL, Relay, Simulator, SimulatedFrames, assert_simulated, command,
                      listeners, required, simulated_segment, start, stop, under_wine)

READ_SECONDS = 1.0


async def read_during(socket, seconds):
    """Every message of an open stream for seconds."""
    messages = []
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        try:
            messages.append(json.loads(await asyncio.wait_for(socket.recv(), left)))
        except asyncio.TimeoutError:
            break
    return messages


async def read_for(url, seconds, **options):
    """Every message of a stream for seconds."""
    async with websockets.connect(url, open_timeout=PATIENCE_SECONDS, **options) as socket:
        return await read_during(socket, seconds)


async def read_until(socket, wanted):
    """Messages until wanted(message) holds; all of them, the last one wanted."""
    messages = []
    deadline = time.monotonic() + PATIENCE_SECONDS
    while True:
        message = json.loads(await asyncio.wait_for(socket.recv(), deadline - time.monotonic()))
        messages.append(message)
        if wanted(message):
            return messages


def steps(messages):
    """The frame and state messages, without the status between them."""
    return [m for m in messages if m["type"] in ("frame", "state")]


def test_frames_carry_the_simulators_hands(relay, frames_schema):
    messages = asyncio.run(read_for(relay.url("/frames"), READ_SECONDS))
    for message in messages:
        frames_schema.validate(message)
    # The health first, then about once a second beside the frames.
    assert messages[0]["type"] == "status" and messages[0]["state"]["status"] == "tracker publishing"
    assert messages[0]["handsPresent"] == 3 and messages[0]["warnings"] == []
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
    assert not [e for m in steps(messages) for e in m["events"] if e["event"] == "lost"]
    # The status line's first second counts no rate, which is not 0.
    publishing = [line for line in relay.errors if line.startswith("orvane-relay: status: tracker publishing;")]
    assert publishing and not [line for line in publishing if "; 0 frames/s;" in line], relay.errors


def test_hands_are_found_and_lost(channel, frames_schema):
    """Three hands, the channel cleared, one hand, the tracker gone silent; the
    client is there before the first hand."""
    relay = Relay()

    async def watch():
        async with websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS) as socket:
            steps = []
            first = Simulator(hands=3, rate=100)
            steps += await read_until(socket, lambda m: len(m.get("hands", [])) == 3)
            first.stop()  # the simulator clears its message
            steps += await read_until(socket, lambda m: m["state"]["name"] == "cleared")
            second = Simulator(hands=1, rate=100)
            steps += await read_until(socket, lambda m: len(m.get("hands", [])) == 1)
            second.stop(signal.SIGKILL)  # its last message stays: silence
            steps += await read_until(socket, lambda m: m["silent"] and m["type"] == "state")
            return steps

    try:
        steps = asyncio.run(watch())
    finally:
        assert relay.stop() == 0, relay.errors
    for message in steps:
        frames_schema.validate(message)
    cleared_status = next(m for m in steps if m["type"] == "status" and m["state"]["name"] == "cleared")
    assert "the tracker left, or another listener leaving" in cleared_status["state"]["status"]
    steps = [m for m in steps if m["type"] != "status"]
    events = [(e["event"], e["id"]) for m in steps for e in m["events"]]
    assert events == [("found", 1), ("found", 2), ("found", 3),
                      ("lost", 1), ("lost", 2), ("lost", 3),
                      ("found", 1), ("lost", 1)], events
    cleared = next(m for m in steps if m["state"]["name"] == "cleared")
    assert cleared["type"] == "state" and cleared["hands"] == []
    silent = steps[-1]
    assert silent["type"] == "state" and silent["hands"] == [] and silent["ageUs"] >= 1_000_000


def test_every_hand_arrives_on_every_stream(channel):
    """64 hands, the simulator's most: all of them on /frames, /v6.json and OSC."""
    import liblo
    tracker = Simulator(hands=64, rate=100)
    osc = liblo.Server(proto=liblo.UDP)
    counts = []
    osc.add_method("/orvane/frame", None, lambda path, values: counts.append(values[1]))
    relay = Relay("--osc", f"127.0.0.1:{osc.port}", "--osc-mode", "packed")
    try:
        frames = [m for m in asyncio.run(read_for(relay.url("/frames"), 0.5)) if m["type"] == "frame"]
        v6 = [m for m in asyncio.run(read_for(relay.url("/v6.json"), 0.5)) if "hands" in m]
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            osc.recv(50)
    finally:
        assert relay.stop() == 0, relay.errors
        tracker.stop()
    assert frames and v6 and counts
    for message in frames[1:]:
        assert_simulated(message, 64)
    assert all(len(m["hands"]) == 64 for m in v6[1:])
    assert all(count == 64 for count in counts[1:]), counts


def statuses(url, seconds):
    return [m for m in asyncio.run(read_for(url, seconds)) if m["type"] == "status"]


def test_status_without_a_tracker_comes_once_a_second(channel, frames_schema):
    relay = Relay()
    try:
        messages = asyncio.run(read_for(relay.url("/frames"), 2.5))
    finally:
        assert relay.stop() == 0, relay.errors
    for message in messages:
        frames_schema.validate(message)
    assert messages[0]["type"] == "status" and not any(m.get("hands") for m in messages), messages
    assert len([m for m in messages if m["type"] == "status"]) >= 3, "on connect, then once a second"
    assert not messages[0]["silent"] and messages[0]["state"]["name"] in ("no message", "not joined")
    # The status line on standard error says it in the same words.
    assert any(line.startswith("orvane-relay: status: " + messages[-1]["state"]["status"] + ";")
               for line in relay.errors), relay.errors


HOLDER = "localhost:orvane-test-holder"


@pytest.mark.parametrize("relay_args", [(), ("--rate", "120")], ids=["as posted", "at a rate"])
def test_a_tracker_killed_before_the_relay_is_no_post(channel, tmp_path, relay_args):
    tracker = Simulator(hands=2, rate=100)
    # Another listener keeps the channel (on Windows it goes with its last handle).
    holder = start(command(required("ORVANE_CHANNEL_TOOL"), "record", str(tmp_path / "held.rec"),
                           "--name", HOLDER, "--seconds", str(PATIENCE_SECONDS)),
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + PATIENCE_SECONDS
        while HOLDER not in (listeners() or []):
            assert holder.poll() is None, holder.stderr.read()
            assert time.monotonic() < deadline, "the holder did not join"
            time.sleep(0.05)
    finally:
        tracker.stop(signal.SIGKILL)  # its last message stays on the channel
    relay = Relay(*relay_args)

    async def both():
        return await asyncio.gather(read_for(relay.url("/frames"), 0.5), read_for(relay.url("/v6.json"), 0.5))
    try:
        messages, v6 = asyncio.run(both())
    finally:
        assert relay.stop() == 0, relay.errors
        stop(holder)
    first = messages[0]
    assert first["type"] == "status" and first["state"]["name"] == "stale", first
    assert first["state"]["status"].startswith("no post seen since joining")
    assert first["handsPresent"] == 0 and not first["silent"]
    # Its message is no frame, not even at a rate of the relay's own: v6 has
    # the greeting and a device that is not streaming.
    assert not [m for m in messages if m["type"] == "frame" or m.get("hands")], messages
    assert len(v6) == 2 and v6[0]["version"] == 6 and not v6[1]["event"]["state"]["streaming"], v6


def test_silence_counts_up(channel):
    tracker = Simulator(hands=1, rate=100)
    relay = Relay()
    try:
        statuses(relay.url("/frames"), 0.3)
        tracker.stop(signal.SIGKILL)
        time.sleep(2.0)
        before = statuses(relay.url("/frames"), 0.2)[0]
        time.sleep(2.0)
        after = statuses(relay.url("/frames"), 0.2)[0]
    finally:
        assert relay.stop() == 0, relay.errors
    assert before["silent"] and after["silent"]
    # Each read gets the latest status, told at most a second before.
    assert 1.0 <= after["silenceSeconds"] - before["silenceSeconds"] <= 3.0, (before, after)
    assert after["state"]["status"] == f"tracker silent for {after['silenceSeconds']:.1f} s"


RATE_HZ = 120
TRACKER_HZ = 50
RATE_READ_SECONDS = 2.5


def looked_at_us(message):
    """When the relay took a frame message's hands: the library's clock at its look."""
    return message["receivedUs"] + message["ageUs"]


def on_path(messages, hands_of):
    """(f + t, t, message) for each message along the simulator's path, found
    in order; a message off the path fails."""
    frame, path = 0, []
    for message in messages:
        found = simulated_segment(hands_of(message), max(0, frame - 1))
        assert found is not None, message
        frame, t = found
        path.append((frame + t, t, message))
    return path


def path_velocity(frame, hands):
    """The simulator's velocity (mm/s) between frame and the next, each hand's
    axes in a row."""
    return [(b - a) * TRACKER_HZ for index in range(hands)
            for a, b in zip(SimulatedFrames.hand(frame, index)[1], SimulatedFrames.hand(frame + 1, index)[1])]


def test_rate_sends_steady_frames_on_the_trackers_path(channel, frames_schema):
    """--rate 120 with the tracker at 50 Hz: about 120 frames a second, one each
    1/120 s of the library's clock, each hand interpolated between two of the
    simulator's frames, all of them at one moment, one tick apart on its path,
    and on /v6.json moving at the path's velocity."""
    tracker = Simulator(3, TRACKER_HZ)
    relay = Relay("--rate", str(RATE_HZ))

    async def both():
        return await asyncio.gather(read_for(relay.url("/frames"), RATE_READ_SECONDS),
                                    read_for(relay.url("/v6.json"), RATE_READ_SECONDS))
    try:
        messages, v6 = asyncio.run(both())
    finally:
        assert relay.stop() == 0, relay.errors
        tracker.stop()
    for message in messages:
        frames_schema.validate(message)
    frames = [m for m in messages if m["type"] == "frame"]
    assert all(m["state"]["name"] == "frame" and len(m["hands"]) == 3 for m in frames), frames[:3]
    looks = [looked_at_us(m) for m in frames]
    gaps = [b - a for a, b in zip(looks, looks[1:])]
    assert all(gap > 0 for gap in gaps), gaps
    # A loaded machine may overrun a tick, which is then skipped; none is added.
    span_seconds = (looks[-1] - looks[0]) / 1e6
    assert 0.6 * RATE_HZ <= len(gaps) / span_seconds <= 1.05 * RATE_HZ, (len(gaps), span_seconds)
    assert statistics.median(gaps) == pytest.approx(1e6 / RATE_HZ, rel=0.1)

    # The simulator's own clock: until the tracker's rate is known the latest
    # frame is held, never carried past; then the hands are one tracker period
    # back, between two frames (carried on a little only past a late one).
    path = on_path(frames, lambda m: m["hands"])
    assert all(t <= 1 for _, t, m in path if m["framesPerSecond"] == 0)
    known = [(at, t) for at, t, m in path if m["framesPerSecond"] > 0]
    assert len(known) >= RATE_HZ / 4 and sum(t <= 1 for _, t in known) >= 0.75 * len(known), known
    steps = [b - a for (a, _), (b, _) in zip(known, known[1:])]
    assert min(steps) >= 0 and statistics.median(steps) == pytest.approx(TRACKER_HZ / RATE_HZ, rel=0.15), steps

    # v6's velocity from one tick to the next is the path's where both lie
    # between the same two frames (its stamps, whole milliseconds, jitter).
    v6_frames = [m for m in v6 if m.get("hands") and m["currentFrameRate"] > 0]
    v6_path = on_path(v6_frames, lambda m: [{"id": h["id"], "position": h["palmPosition"]} for h in m["hands"]])
    ratios = []
    for (a, t_a, _), (b, t_b, message) in zip(v6_path, v6_path[1:]):
        if int(a) == int(b) and t_a <= 1 and t_b <= 1 and b > a:
            truth = path_velocity(int(b), 3)
            measured = [v for hand in message["hands"] for v in hand["palmVelocity"]]
            ratios.append(sum(m * v for m, v in zip(measured, truth)) / sum(v * v for v in truth))
    assert len(ratios) >= RATE_HZ / 8 and statistics.median(ratios) == pytest.approx(1.0, rel=0.1), ratios


@pytest.mark.parametrize("ending", [None, signal.SIGKILL, STOP_SIGNAL],
                         ids=["no tracker", "tracker killed", "tracker stopped"])
def test_rate_sends_frames_only_while_the_tracker_publishes(channel, frames_schema, ending):
    """Without a tracker, once it is silent and once the channel is cleared, a
    relay at a rate of its own sends state and status messages, as one without;
    until the silence its frames hold the last frame's hands, carried no further."""
    relay = Relay("--rate", str(RATE_HZ))

    async def watch():
        async with websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS) as socket:
            if ending is None:
                return [], await read_during(socket, 1.5)
            tracker = Simulator(3, TRACKER_HZ)
            await read_until(socket, lambda m: len(m.get("hands", [])) == 3)
            tracker.stop(ending)
            until = await read_until(socket, lambda m: m["type"] != "status" and (m["silent"] or m["state"]["name"] == "cleared"))
            return until, await read_during(socket, 1.5)

    try:
        until, after = asyncio.run(watch())
    finally:
        assert relay.stop() == 0, relay.errors
    for message in until + after:
        frames_schema.validate(message)
    if until:
        ended = until[-1]
        assert ended["type"] == "state" and ended["hands"] == [], ended
        assert sorted(e["id"] for e in ended["events"] if e["event"] == "lost") == [1, 2, 3]
    # Five tracker periods after its last post the library holds that post.
    held = [m for m in until if m["type"] == "frame" and m["ageUs"] >= 5_000_000 // TRACKER_HZ]
    for message in held:
        assert_simulated(message, 3)
        assert message["hands"] == held[0]["hands"] and message["sequence"] == held[0]["sequence"]
    if ending == signal.SIGKILL:
        assert held, "a second of silence holds the last frame"
    assert after and not [m for m in after if m["type"] == "frame" or m.get("hands")], after


def test_the_page_its_icon_and_other_paths(channel):
    """GET of the live view, the icon a browser asks for with every page (no
    content, no 404 in its console) and a path that is none."""
    import http.client
    relay = Relay()
    answers = {}
    try:
        for path in ("/", "/favicon.ico", "/favicon.ico?v=2", "/elsewhere"):
            connection = http.client.HTTPConnection("127.0.0.1", relay.port, timeout=PATIENCE_SECONDS)
            connection.request("GET", path)
            response = connection.getresponse()
            answers[path] = (response.status, response.read(), response.getheader("Connection"))
            connection.close()
    finally:
        assert relay.stop() == 0, relay.errors
    assert answers["/"][0] == 200 and b"<html" in answers["/"][1].lower()
    assert answers["/favicon.ico"] == answers["/favicon.ico?v=2"] == (204, b"", "close")
    assert answers["/elsewhere"][0] == 404


def test_v6_greeting_box_and_client_messages(relay):
    async def talk():
        async with websockets.connect(relay.url("/v6.json"), open_timeout=PATIENCE_SECONDS) as socket:
            greeting = json.loads(await socket.recv())
            device = json.loads(await socket.recv())
            for message in ({"background": True}, {"focused": True}, {"enableGestures": True},
                            {"optimizeHMD": False}, {"somethingElse": 1}):
                await socket.send(json.dumps(message))
            frames = [json.loads(await socket.recv()) for _ in range(20)]
            await socket.send("not json")
            with pytest.raises(websockets.ConnectionClosed) as closed:
                while True:
                    await asyncio.wait_for(socket.recv(), PATIENCE_SECONDS)
            return greeting, device, frames, closed.value.rcvd.code

    greeting, device, frames, close_code = asyncio.run(talk())
    assert greeting["version"] == 6 and isinstance(greeting["serviceVersion"], str)
    assert greeting["handType"].startswith("absent")
    # What leapjs makes its streaming state from: one device, attached and streaming.
    assert device["event"]["type"] == "deviceEvent"
    assert device["event"]["state"]["attached"] and device["event"]["state"]["streaming"]
    frame = next(f for f in frames if f["hands"])
    assert frame["interactionBox"] == {"center": [0.0, 200.0, 0.0], "size": [600.0, 400.0, 400.0]}
    assert frame["gestures"] == []
    # Five fingers per hand, at the palm: the tracker sees none.
    assert [(p["handId"], p["type"]) for p in frame["pointables"]] == [
        (hand["id"], finger) for hand in frame["hands"] for finger in range(5)]
    assert all(p["tipPosition"] == next(h["palmPosition"] for h in frame["hands"] if h["id"] == p["handId"])
               for p in frame["pointables"])
    assert all("type" not in hand for hand in frame["hands"]), "the tracker tells no left from right"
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
                await read_until(socket, lambda m: m.get("hands"))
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

    slots = osc_messages("flat-slots")
    paths = {path for path, _ in slots}
    for slot in (1, 2, 3):
        for name in ("id", "x", "y", "z", "nx", "ny", "nz"):
            assert f"/orvane/hand/{slot}/{name}" in paths
    assert all(len(args) == 1 for path, args in slots if path != "/orvane/warning")
    assert {args[0] for path, args in slots if path == "/orvane/hands"} == {3.0}
    assert {args[0] for path, args in slots if path == "/orvane/hand/2/id"} == {2.0}
    assert [args[0] for path, args in slots if path == "/orvane/found"] == [1.0, 2.0, 3.0]


def receive_osc(args, seconds, during=None):
    """(path, args) of every message a relay with args sends to liblo for seconds;
    during(elapsed) is called between receives."""
    import liblo
    server = liblo.Server(proto=liblo.UDP)
    received = []
    server.add_method(None, None, lambda path, values: received.append((time.monotonic(), path, values)))
    relay = Relay("--osc", f"127.0.0.1:{server.port}", *args)
    try:
        start = time.monotonic()
        while (elapsed := time.monotonic() - start) < seconds:
            if during:
                during(elapsed)
            server.recv(20)
    finally:
        assert relay.stop() == 0, relay.errors
    return received


KILL_AFTER_SECONDS = 1.5
# Long enough for a relay to have joined the channel.
TRACKER_AFTER_SECONDS = 0.5


def killer(tracker, seconds):
    """A during() for receive_osc that SIGKILLs tracker once seconds have
    passed, and the list that then holds when."""
    killed = []

    def kill_late(elapsed):
        if elapsed > seconds and not killed:
            tracker.stop(signal.SIGKILL)
            killed.append(time.monotonic())

    return killed, kill_late


def test_osc_flat_is_keyed_by_id_and_keeps_alive(channel):
    """Hand 1 comes and goes (--blink 1): hand 2 stays at /orvane/hand/2/*, each
    found and lost arrives; once the tracker is killed, hands 0 keeps coming."""
    # The tracker starts once the relay has joined, so that the relay's first
    # frame is the tracker's first, which holds both hands.
    trackers, killed = [], []

    def start_then_kill(elapsed):
        if elapsed > TRACKER_AFTER_SECONDS and not trackers:
            trackers.append(Simulator(2, 100, "--blink", "1", "--blink-every", "0.2"))
        if elapsed > TRACKER_AFTER_SECONDS + KILL_AFTER_SECONDS and not killed:
            trackers[0].stop(signal.SIGKILL)
            killed.append(time.monotonic())

    try:
        received = receive_osc(["--osc-mode", "flat"], TRACKER_AFTER_SECONDS + 4.5, start_then_kill)
    finally:
        if trackers and not killed:
            trackers[0].stop(signal.SIGKILL)
    ids_at_2 = {values[0] for _, path, values in received if path == "/orvane/hand/2/id"}
    assert ids_at_2 == {2.0}, "hand 2 stays at its own address while hand 1 comes and goes"
    found = [values[0] for _, path, values in received if path == "/orvane/found"]
    lost = [values[0] for _, path, values in received if path == "/orvane/lost"]
    assert found[:2] == [1.0, 2.0] and found.count(1.0) >= 3 and lost.count(1.0) >= 3, (found, lost)
    after = [(at, values[0]) for at, path, values in received if path == "/orvane/hands" and at > killed[0] + 1.5]
    assert after and all(count == 0.0 for _, count in after)
    # At least once a second while silent.
    assert len(after) >= 2 and all(b - a < 1.3 for (a, _), (b, _) in zip(after, after[1:]))


def test_osc_tuio_cursors_come_and_go(channel):
    """Both profiles; a returning hand is a new session; alive and fseq keep coming."""
    tracker = Simulator(2, 100, "--blink", "1", "--blink-every", "0.3")
    killed, kill_late = killer(tracker, KILL_AFTER_SECONDS)
    received = receive_osc(["--osc-mode", "tuio"], 5.0, kill_late)
    for profile, set_size in (("/tuio/3Dcur", 9), ("/tuio/2Dcur", 7)):
        messages = [(at, values) for at, path, values in received if path == profile]
        assert messages[0][1] == ["source", "orvane-relay"]
        sets = [values for _, values in messages if values[0] == "set"]
        assert sets and all(len(values) == set_size for values in sets), profile
        dimensions = 3 if set_size == 9 else 2
        for values in sets:
            assert all(0.0 <= value <= 1.0 for value in values[2:2 + dimensions])
        fseq = [values[1] for _, values in messages if values[0] == "fseq"]
        assert fseq == list(range(1, len(fseq) + 1))
        alive = [values[1:] for _, values in messages if values[0] == "alive"]
        sessions = {s for a in alive for s in a}
        assert len(sessions) >= 4, "hand 1 gets a new session each time it comes back"
        late = [at for at, values in messages if values[0] == "alive" and at > killed[0] + 1.5]
        assert len(late) >= 2 and all(b - a < 1.3 for a, b in zip(late, late[1:]))
        assert [values[1:] for at, values in messages if values[0] == "alive" and at > killed[0] + 1.5][-1] == []
