"""Load on loopback, bounded in count and time: 32 clients read /frames while
the simulator posts at 1 kHz, and one more client stops reading for a while.
Every reading client's sequence rises strictly and it gets most frames; the
paused client costs only itself: once it reads again, its next frame tells it
how many it lost. The clients are
Node's ws (load_clients.js), fast enough to read 32 streams at 1 kHz.
ORVANE_LOAD_SECONDS, ORVANE_LOAD_CLIENTS and ORVANE_LOAD_RATE make it lighter
(under Wine, whose sockets cost far more per send)."""
import os

from conftest import Relay, Simulator, node

CLIENTS = int(os.environ.get("ORVANE_LOAD_CLIENTS", "32"))
RATE = int(os.environ.get("ORVANE_LOAD_RATE", "1000"))
# No backlog is kept for a reader (its frames stay fresh): a pause of its own,
# or a slow write under Wine, costs the frames it spans.
KEEPING_UP_LOSS = 0.05
SECONDS = float(os.environ.get("ORVANE_LOAD_SECONDS", "10"))
# Shorter than the relay's write deadline, which would end the paused client.
PAUSE_SECONDS = 2


def test_thirty_two_clients_at_1khz_and_one_that_pauses(channel, frames_schema):
    tracker = Simulator(hands=2, rate=RATE)
    relay = Relay("--max-clients", str(CLIENTS + 1))
    try:
        report = node("load_clients.js", relay.port, CLIENTS, SECONDS, PAUSE_SECONDS)[0]
    finally:
        assert relay.stop() == 0, relay.errors
        tracker.stop()
    assert len(report["readers"]) == CLIENTS
    for reader in report["readers"]:
        assert reader["rising"]
        # The library takes what its wait sees: most of the simulator's frames.
        assert reader["frames"] >= RATE * SECONDS * 0.5, reader["frames"]
        # A reader that keeps up loses next to nothing (a pause of its own may cost a few).
        assert reader["lost"] <= reader["frames"] * KEEPING_UP_LOSS, reader["lost"]
        for message in reader["sample"]:
            frames_schema.validate(message)
    late = report["late"]
    assert late["dropped"] is not None, late["messages"]
    # It lost about the frames of its pause; what the buffers held came first.
    told = late["dropped"]
    assert told["type"] == "frame" and told["hands"], told
    assert RATE * PAUSE_SECONDS * 0.1 <= late["lost"] <= RATE * (PAUSE_SECONDS + 1), late["lost"]
    for message in late["sample"] + [late["dropped"]]:
        frames_schema.validate(message)


# A reader of 100 messages a second on the 1 kHz stream, through a receive
# buffer of a few frames (the least the system gives invites stalls of its
# own): the frames wait in the relay, where the newest replaces the one
# waiting, so what it reads is fresh.
SLOW_READS_PER_SECOND = 100
SLOW_READ_SECONDS = 3.0
SLOW_WARM_UP_SECONDS = 0.5
FRESH_US = 100_000
SLOW_RECEIVE_BUFFER = 2048


def test_a_slow_reader_gets_fresh_frames(channel, frames_schema):
    from conftest import RawClient, library_clock_us
    import time
    tracker = Simulator(hands=2, rate=1000)
    relay = Relay()
    try:
        client = RawClient(relay.port, receive_buffer=SLOW_RECEIVE_BUFFER)
        assert client.status == 101
        messages, ages = [], []
        started = time.monotonic()
        while (at := time.monotonic() - started) < SLOW_READ_SECONDS:
            message = client.message()
            if message["type"] == "frame" and at >= SLOW_WARM_UP_SECONDS:
                ages.append(library_clock_us() - message["receivedUs"])
                messages.append(message)
            time.sleep(1.0 / SLOW_READS_PER_SECOND)
        client.close()
    finally:
        assert relay.stop() == 0, relay.errors
        tracker.stop()
    assert len(messages) >= SLOW_READS_PER_SECOND * (SLOW_READ_SECONDS - SLOW_WARM_UP_SECONDS) * 0.5
    assert max(ages) < FRESH_US, sorted(ages)[-5:]
    sequences = [m["sequence"] for m in messages]
    assert all(a < b for a, b in zip(sequences, sequences[1:]))
    # It reads a tenth of the frames (a fifth of those the library takes under
    # Wine): the messages tell of the others, never in place of a frame.
    told = sum(m.get("dropped", 0) for m in messages)
    assert told >= len(messages) * 2, told
    for message in messages[:20]:
        frames_schema.validate(message)
