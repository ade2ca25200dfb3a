"""Load on loopback, bounded in count and time: 32 clients read /frames while
the simulator posts at 1 kHz, and one more client never reads. Every reading
client's sequence rises strictly and it gets most frames; the stalled client
costs only itself: once it reads, it is told how many it lost. The clients are
Node's ws (load_clients.js), fast enough to read 32 streams at 1 kHz.
ORVANE_LOAD_SECONDS, ORVANE_LOAD_CLIENTS and ORVANE_LOAD_RATE make it lighter
(under Wine, whose sockets cost far more per send)."""
import os

from conftest import Relay, Simulator, node

CLIENTS = int(os.environ.get("ORVANE_LOAD_CLIENTS", "32"))
RATE = int(os.environ.get("ORVANE_LOAD_RATE", "1000"))
KEEPING_UP_LOSS = 0.01
SECONDS = float(os.environ.get("ORVANE_LOAD_SECONDS", "10"))


def test_thirty_two_clients_at_1khz_and_one_that_never_reads(channel, frames_schema):
    tracker = Simulator(hands=2, rate=RATE)
    relay = Relay("--max-clients", str(CLIENTS + 1))
    try:
        report = node("load_clients.js", relay.port, CLIENTS, SECONDS)[0]
    finally:
        assert relay.stop() == 0, relay.errors
        tracker.stop()
    assert len(report["readers"]) == CLIENTS
    for reader in report["readers"]:
        assert reader["rising"]
        # The library takes what its wait sees: most of the simulator's frames.
        assert reader["frames"] >= RATE * SECONDS * 0.5, reader["frames"]
        # A reader that keeps up loses next to nothing (a pause of its own may cost a few).
        lost = sum(m["count"] for m in reader["others"] if m["type"] == "dropped")
        assert lost <= reader["frames"] * KEEPING_UP_LOSS, reader["others"][:3]
        for message in reader["sample"]:
            frames_schema.validate(message)
    late = report["late"]
    assert late["dropped"] is not None, late["messages"]
    assert 1 <= late["dropped"]["count"] <= late["dropped"]["total"]
    for message in late["sample"] + [late["dropped"]]:
        frames_schema.validate(message)
