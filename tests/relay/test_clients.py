"""Real clients of the relay: leapjs from npm on /v6.json under Node.js, and the
live view in headless chromium (puppeteer-core), each against the simulator."""
import asyncio
import json
import os
import re
import signal
import time

import pytest
import websockets

from conftest import PATIENCE_SECONDS, Relay, Simulator, expected_hands, node, node_started, required

LEAPJS_SECONDS = 2
SIMULATOR_RATE = 100  # conftest's simulator fixture


def test_leapjs_receives_the_simulators_hands(relay):
    lines = node("leapjs_client.js", relay.port, LEAPJS_SECONDS)
    summary = lines[-1]
    assert summary["done"] and summary["connected"]
    frames = [line for line in lines[:-1] if line["hands"]]
    # At the simulator's rate, less the connection's start.
    assert len(frames) >= SIMULATOR_RATE * LEAPJS_SECONDS * 0.7, len(frames)
    ids = [frame["id"] for frame in frames]
    assert all(a < b for a, b in zip(ids, ids[1:]))
    stamps = [frame["timestamp"] for frame in frames]
    assert all(a < b for a, b in zip(stamps, stamps[1:]))
    for frame in frames:
        as_frames = {"hands": [{"position": hand["palmPosition"]} for hand in frame["hands"]]}
        expected = expected_hands(as_frames)
        assert [hand["id"] for hand in frame["hands"]] == [hand_id for hand_id, _, _ in expected]
        assert [tuple(hand["palmPosition"]) for hand in frame["hands"]] == [pos for _, pos, _ in expected]
        for hand, (_, _, norm) in zip(frame["hands"], expected):
            assert hand["normalised"] == pytest.approx(norm, abs=1e-6)  # leapjs computes in float32
    assert frames[-1]["currentFrameRate"] == pytest.approx(SIMULATOR_RATE, rel=0.2)
    assert frames[-1]["hands"][0]["timeVisible"] > 0
    # The frame's microseconds on one clock: a frame apart is the simulator's
    # period in µs (a millisecond stamp would be a thousand times less).
    per_frame = sorted((b["timestamp"] - a["timestamp"]) / (b["id"] - a["id"])
                       for a, b in zip(frames, frames[1:]))
    assert per_frame[len(per_frame) // 2] == pytest.approx(1e6 / SIMULATOR_RATE, rel=0.3), per_frame[:5]
    # Apps that wait for the device to stream start, and what they read is there.
    assert summary["streaming"] and summary["fired"][:3] == ["deviceAttached", "deviceStreaming",
                                                             "streamingStarted"], summary
    assert all(frame["streaming"] for frame in frames[1:])
    moving = [hand["palmVelocity"] for frame in frames[1:] for hand in frame["hands"]]
    assert any(any(abs(value) > 0 for value in velocity) for velocity in moving)
    for frame in frames:
        for hand in frame["hands"]:
            assert hand["indexTip"] == hand["palmPosition"] and hand["fingers"] == 5
            assert hand["grabStrength"] == 0 and hand["pinchStrength"] == 0 and hand["roll"] == 0
            assert hand["type"] is None, "the tracker tells no left from right"
    # The simulator moves its hands smoothly: the velocity is the step over its time.
    a, b = frames[-2], frames[-1]
    seconds = (b["timestamp"] - a["timestamp"]) / 1e6
    for before, after in zip(a["hands"], b["hands"]):
        step = [(q - p) / seconds for p, q in zip(before["palmPosition"], after["palmPosition"])]
        if b["id"] == a["id"] + 1:
            assert after["palmVelocity"] == pytest.approx(step, rel=1e-6, abs=1e-6)


# Each view's axes: (horizontal, vertical, vertical grows upwards).
VIEWS = {"top": (0, 2, False), "side": (2, 1, True), "front": (0, 1, True)}
PIXEL_TOLERANCE = 1.0


def test_browser_draws_the_hands_where_the_json_says(relay):
    screenshot = os.path.join(required("ORVANE_RELAY_ARTIFACTS"), "relay-live-view.png")
    report = node("browser_client.js", relay.port, screenshot)[0]
    drawn, frame = report["drawn"], report["frame"]
    assert frame is not None, f"the relay sent no frame {drawn['sequence']} on /frames"
    assert "frame" in drawn["state"]
    low = [min(c[axis] for c in frame["volume"]["corners"]) for axis in range(3)]
    high = [max(c[axis] for c in frame["volume"]["corners"]) for axis in range(3)]
    for view, (h, v, up) in VIEWS.items():
        box, dots = drawn["views"][view]["box"], drawn["views"][view]["dots"]
        assert [dot["id"] for dot in dots] == [hand["id"] for hand in frame["hands"]]
        for dot, hand in zip(dots, frame["hands"]):
            across = (hand["position"][h] - low[h]) / (high[h] - low[h])
            down = (hand["position"][v] - low[v]) / (high[v] - low[v])
            if up:
                down = 1.0 - down
            assert dot["x"] == pytest.approx(box["left"] + across * box["width"], abs=PIXEL_TOLERANCE), view
            assert dot["y"] == pytest.approx(box["top"] + down * box["height"], abs=PIXEL_TOLERANCE), view
    assert sorted(drawn["labels"]) == ["1", "2", "3"]
    assert os.path.getsize(screenshot) > 10000


TWO_POSTERS = "two posters on one channel?"


def test_a_second_poster_is_warned_of_on_every_stream(channel):
    """Two simulators at once: the warning reaches the /frames status, the status
    line, OSC's /orvane/warning and the live view; then both are killed and the
    view's silence counts up."""
    import liblo
    first, second = Simulator(3, 100), Simulator(2, 100)
    osc = liblo.Server(proto=liblo.UDP)
    warned = []
    osc.add_method("/orvane/warning", "s", lambda path, values: warned.append(values[0]))
    relay = Relay("--osc", f"127.0.0.1:{osc.port}")

    async def until_warned():
        async with websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS) as socket:
            deadline = time.monotonic() + PATIENCE_SECONDS
            while time.monotonic() < deadline:
                message = json.loads(await asyncio.wait_for(socket.recv(), PATIENCE_SECONDS))
                if message["type"] == "status" and message["warnings"]:
                    return message
        return None

    try:
        status = asyncio.run(until_warned())
        deadline = time.monotonic() + 3
        while not warned and time.monotonic() < deadline:
            osc.recv(50)
        shot = os.path.join(required("ORVANE_RELAY_ARTIFACTS"), "relay-live-view-two-posters.png")
        view = node("live_view_status.js", relay.port, shot, TWO_POSTERS, 0)[0]["first"]
        first.stop(signal.SIGKILL)
        second.stop(signal.SIGKILL)
        shot = os.path.join(required("ORVANE_RELAY_ARTIFACTS"), "relay-live-view-silent.png")
        silence = node("live_view_status.js", relay.port, shot, "tracker silent for", 2)[0]
        # The relay goes while the view is open: what it said last no longer holds.
        shot = os.path.join(required("ORVANE_RELAY_ARTIFACTS"), "relay-live-view-gone.png")
        view_of_gone = node_started("live_view_status.js", relay.port, shot, "tracker silent for", 0,
                                    "relay not reachable")
        assert json.loads(view_of_gone.stdout.readline())["first"]["silence"] != "-"
    finally:
        assert relay.stop() == 0, relay.errors
    gone = json.loads(view_of_gone.communicate(timeout=PATIENCE_SECONDS)[0].splitlines()[-1])["later"]
    assert gone["state"] == "-" and gone["silence"] == "-" and gone["banner"] == "relay not reachable", gone
    assert gone["volumes"] == 3, "the volume, known from the status while no frames came"
    assert status is not None and any(TWO_POSTERS in w for w in status["warnings"]), status
    assert any(TWO_POSTERS in w for w in warned), warned
    assert any("; warning: " in line and TWO_POSTERS in line for line in relay.errors), relay.errors
    assert TWO_POSTERS in view["warnings"] and view["volumes"] == 3
    assert "x (mm) \u2192" in view["axes"] and "z (mm) \u2193" in view["axes"], view["axes"]
    a, b = float(silence["first"]["silence"]), float(silence["later"]["silence"])
    assert b - a == pytest.approx(2.0, abs=0.8), silence
    assert silence["later"]["state"].startswith("frame: tracker silent for"), silence
    # A page that joined the silence shows the last frame, and its age counting up with it.
    assert re.fullmatch(r"[1-9][0-9]* \(silent\)", silence["later"]["sequence"]), silence
    assert float(silence["later"]["age"]) > 1000, silence
