"""Real clients of the relay: leapjs from npm on /v6.json under Node.js, and the
live view in headless chromium (puppeteer-core), each against the simulator."""
import os

import pytest

from conftest import expected_hands, node, required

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
