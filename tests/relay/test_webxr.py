"""orvane-webxr.js in a real page: the WebXR sample (samples/webxr, three.js)
in headless chromium against the relay and the simulator, its hands read
through WebXR (webxr_client.js) and held to the simulator's paths."""
import functools
import http.server
import os
import threading
import urllib.request

import pytest

from conftest import PATIENCE_SECONDS, Relay, Simulator, assert_simulated, node, required

# Hand 2 comes and goes every half second; hand 1 stays.
BLINKING_ID, STEADY_ID = 2, 1
BLINK_SECONDS = 0.5
SAMPLE_SECONDS = 2
# docs/relay.md: the tracker's millimetres are WebXR's metres with the
# tracker's origin here in local-floor; the axes are the same.
TRACKER_ORIGIN_M = (0.0, 1.1, -0.6)
TOLERANCE_M = 0.001
# The sample's script line names the relay's default address.
DEFAULT_RELAY = "127.0.0.1:6437"


class SampleServer:
    """samples/webxr over HTTP on loopback, as a developer's static server
    would give it, with the relay's port put into the page's script line."""

    def __init__(self, folder, script_attributes=""):
        self.relay_port = None
        outer = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                if self.path not in ("/", "/index.html"):
                    return super().do_GET()
                with open(os.path.join(folder, "index.html"), encoding="utf-8") as file:
                    page = file.read()
                line = f'<script src="http://{DEFAULT_RELAY}/orvane-webxr.js">'
                assert line in page
                ours = f'<script src="http://127.0.0.1:{outer.relay_port}/orvane-webxr.js"{script_attributes}>'
                body = page.replace(line, ours).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Handler, directory=folder))
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@pytest.fixture()
def sample_folder():
    folder = required("ORVANE_WEBXR_SAMPLE")
    if not os.path.isfile(os.path.join(folder, "node_modules", "three", "package.json")):
        pytest.fail(f"{folder} lacks three.js: run scripts/setup (npm ci in samples/webxr)")
    return folder


@pytest.fixture()
def blinking(channel):
    tracker = Simulator(2, 100, "--blink", str(BLINKING_ID), "--blink-every", str(BLINK_SECONDS))
    yield tracker
    tracker.stop()


def test_the_script_is_served_with_its_licences(relay):
    with urllib.request.urlopen(f"http://127.0.0.1:{relay.port}/orvane-webxr.js",
                                timeout=PATIENCE_SECONDS) as answer:
        assert answer.headers["Content-Type"].startswith("application/javascript")
        script = answer.read().decode("ascii")
    # The runtime is inside, headed by the licences of what it bundles.
    assert script.startswith("/* orvane-webxr.js")
    for package in ("iwer 2.5.0 (MIT)", "gl-matrix", "webxr-layers-polyfill"):
        assert package in script


def in_webxr(mm):
    return [origin + value / 1000.0 for origin, value in zip(TRACKER_ORIGIN_M, mm)]


# Chromium's own navigator.xr, which has no device, with the side rule; or
# none at all, with the sides pinned by the script tag.
PINNED = {"left": BLINKING_ID, "right": STEADY_ID}


@pytest.mark.parametrize("browser_xr", [True, False], ids=["with-xr", "without-xr"])
def test_three_js_page_sees_the_simulators_hands(blinking, sample_folder, browser_xr):
    pins = "" if browser_xr else f' data-left-id="{PINNED["left"]}" data-right-id="{PINNED["right"]}"'
    server = SampleServer(sample_folder, pins)
    relay = Relay("--allow-origin", f"http://127.0.0.1:{server.port}")
    server.relay_port = relay.port
    try:
        mode = "with-xr" if browser_xr else "without-xr"
        screenshot = os.path.join(required("ORVANE_RELAY_ARTIFACTS"), f"webxr-hands-{mode}.png")
        report = node("webxr_client.js", relay.port, f"http://127.0.0.1:{server.port}/", screenshot,
                      SAMPLE_SECONDS, mode)[0]
    finally:
        assert relay.stop() == 0, relay.errors
        server.close()
    assert report["browserXr"] == browser_xr
    assert report["emulated"] and report["problems"] == []
    # The page fetched from its own server and the relay only.
    assert set(report["origins"]) <= {f"http://127.0.0.1:{server.port}", f"http://127.0.0.1:{relay.port}",
                                      f"ws://127.0.0.1:{relay.port}"}, report["origins"]
    samples, frames = report["samples"], report["frames"]
    # At least ten XR frames a second, nearly all of them after a frame this test saw too.
    assert len(samples) >= 10 * SAMPLE_SECONDS, len(samples)
    checked = [s for s in samples if str(s["sequence"]) in frames]
    assert len(checked) >= 0.9 * len(samples), (len(checked), len(samples))

    steady_sides, blinking_seen = set(), []
    for sample in checked:
        message = frames[str(sample["sequence"])]
        assert_simulated(message, len(message["hands"]))  # the oracle: the simulator's paths
        by_id = {hand["id"]: hand for hand in message["hands"]}
        tracked = {hand["handedness"]: hand["wrist"] for hand in sample["hands"]}
        # With two hands at most, each present hand is tracked on a side of its own.
        sided = {side: hand_id for side, hand_id in sample["sides"].items() if hand_id is not None}
        assert set(tracked) == set(sided), sample
        assert sorted(sided.values()) == sorted(by_id), (sample, message)
        for side, hand_id in sided.items():
            position = by_id[hand_id]["position"]
            assert tracked[side] == pytest.approx(in_webxr(position), abs=TOLERANCE_M), (side, sample)
            if hand_id == STEADY_ID:
                steady_sides.add(side)
            if pins:
                assert PINNED[side] == hand_id, sample
        blinking_seen.append(BLINKING_ID in sided.values())
        assert STEADY_ID in sided.values(), sample
    # The steady hand keeps its side; the blinking one comes and goes.
    assert len(steady_sides) == 1, steady_sides
    changes = [(a, b) for a, b in zip(blinking_seen, blinking_seen[1:]) if a != b]
    assert (False, True) in changes and (True, False) in changes, blinking_seen
    with open(screenshot, "rb") as picture:
        assert picture.read(8) == b"\x89PNG\r\n\x1a\n"
