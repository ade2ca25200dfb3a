"""Malformed and refused input, each on a connection of its own, while a
witness client keeps receiving frames: the bad connection gets the status
HTTP or WebSocket defines for its fault and is closed; nothing else is."""
import asyncio
import base64
import json
import os
import socket
import struct
import subprocess
import threading
import time

import pytest
import websockets

from conftest import PATIENCE_SECONDS, Relay, command, required

KEY = base64.b64encode(b"orvane relay tst").decode()


def upgrade(path="/frames", version="13", key=KEY, extra=""):
    return (f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            + (f"Sec-WebSocket-Key: {key}\r\n" if key else "")
            + f"Sec-WebSocket-Version: {version}\r\n{extra}\r\n").encode()


def masked(opcode, payload, length=None):
    """A client frame: FIN, opcode, the mask bit, the payload masked."""
    mask = os.urandom(4)
    size = len(payload) if length is None else length
    if size < 126:
        head = struct.pack("!BB", 0x80 | opcode, 0x80 | size)
    elif size < 65536:
        head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, size)
    else:
        head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, size)
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


# (name, bytes sent after connecting, a WebSocket handshake first, what must come back)
# An HTTP fault answers with its status; a WebSocket fault with a close frame's code.
CASES = [
    ("stream path without upgrade", b"GET /frames HTTP/1.1\r\nHost: x\r\n\r\n", False, "HTTP 426"),
    ("upgrade without a key", upgrade(key=None), False, "HTTP 400"),
    ("upgrade without Upgrade", b"GET /frames HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\n"
                                b"Sec-WebSocket-Key: " + KEY.encode() + b"\r\nSec-WebSocket-Version: 13\r\n\r\n",
     False, "HTTP 426"),
    ("wrong WebSocket version", upgrade(version="8"), False, "HTTP 426"),
    ("no stream at the path", upgrade(path="/nothing"), False, "HTTP 404"),
    ("foreign origin", upgrade(extra="Origin: http://elsewhere.example\r\n"), False, "HTTP 403"),
    ("binary garbage", bytes(range(256)) * 4 + b"\r\n\r\n", False, "HTTP 400"),
    ("request line of 1 MiB", b"GET /" + b"a" * (1 << 20) + b" HTTP/1.1\r\n\r\n", False, "HTTP 431"),
    ("a request body", b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", False, "HTTP 413"),
    ("unmasked client frame", b"\x81\x05hello", True, "close 1002"),
    ("oversized frame", masked(0x1, b"x" * 16, length=1 << 20), True, "close 1009"),
    ("binary message", masked(0x2, b"\x00\x01\x02"), True, "close 1003"),
    ("half-open request", b"GET / HTTP/1.1\r\nHost: x\r\n", False, "HTTP 408"),
]


def read_all(connection, bound):
    """Everything until the peer closes; within bound seconds."""
    connection.settimeout(bound)
    data = b""
    try:
        while chunk := connection.recv(65536):
            data += chunk
    except ConnectionResetError:
        pass
    return data


def close_code(data):
    """The code of the first close frame in server frames (unmasked)."""
    at = 0
    while at + 2 <= len(data):
        opcode, size = data[at] & 0x0F, data[at + 1] & 0x7F
        at += 2
        if size == 126:
            size, at = struct.unpack("!H", data[at:at + 2])[0], at + 2
        elif size == 127:
            size, at = struct.unpack("!Q", data[at:at + 8])[0], at + 8
        if opcode == 0x8:
            return struct.unpack("!H", data[at:at + 2])[0]
        at += size
    return None


def answer(port, sent, handshake):
    with socket.create_connection(("127.0.0.1", port), timeout=PATIENCE_SECONDS) as connection:
        if handshake:
            connection.sendall(upgrade())
            head = b""
            while b"\r\n\r\n" not in head:
                head += connection.recv(1)
            assert head.startswith(b"HTTP/1.1 101"), head
        # A large request is still being sent when the answer comes.
        sender = threading.Thread(target=lambda: _send(connection, sent), daemon=True)
        sender.start()
        data = read_all(connection, PATIENCE_SECONDS)
        sender.join(PATIENCE_SECONDS)
    if handshake:
        return f"close {close_code(data)}"
    status = data.split(b"\r\n", 1)[0].split(b" ")
    return f"HTTP {status[1].decode()}" if len(status) > 1 else f"nothing: {data[:40]!r}"


def _send(connection, data):
    try:
        connection.sendall(data)
    except OSError:
        pass  # the relay closed first


def test_each_fault_closes_only_its_own_connection(channel):
    from conftest import Simulator
    tracker = Simulator(hands=2, rate=100)
    relay = Relay()

    async def witness(done, sequences):
        async with websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS) as client:
            while not done.is_set():
                message = json.loads(await asyncio.wait_for(client.recv(), PATIENCE_SECONDS))
                if message["type"] == "frame":
                    sequences.append(message["sequence"])

    results = {}

    def run_cases():
        threads = [threading.Thread(target=lambda c=c: results.__setitem__(c[0], answer(relay.port, c[1], c[2])))
                   for c in CASES]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(PATIENCE_SECONDS)

    async def main():
        done, sequences = asyncio.Event(), []
        watching = asyncio.ensure_future(witness(done, sequences))
        await asyncio.sleep(0.2)
        before = len(sequences)
        await asyncio.get_running_loop().run_in_executor(None, run_cases)
        during = len(sequences) - before
        done.set()
        await watching
        return sequences, during

    try:
        sequences, during = asyncio.run(main())
        # A new client is served as before.
        after = asyncio.run(_one_frame(relay.url("/frames")))
    finally:
        assert relay.stop() == 0, relay.errors
        tracker.stop()
    assert results == {name: expected for name, _, _, expected in CASES}
    assert during >= 100, f"the witness got {during} frames while the faults were answered"
    assert all(a < b for a, b in zip(sequences, sequences[1:]))
    assert after["type"] in ("frame", "state", "status")


async def _one_frame(url):
    async with websockets.connect(url, open_timeout=PATIENCE_SECONDS) as client:
        return json.loads(await asyncio.wait_for(client.recv(), PATIENCE_SECONDS))


def test_clients_beyond_the_limit_are_refused(simulator):
    relay = Relay("--max-clients", "2")

    async def main():
        first = await websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS)
        second = await websockets.connect(relay.url("/v6.json"), open_timeout=PATIENCE_SECONDS)
        with pytest.raises(websockets.InvalidStatusCode) as refused:
            await websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS)
        await first.close()
        await asyncio.sleep(0.2)
        third = await websockets.connect(relay.url("/frames"), open_timeout=PATIENCE_SECONDS)
        message = json.loads(await asyncio.wait_for(third.recv(), PATIENCE_SECONDS))
        await second.close()
        await third.close()
        return refused.value.status_code, message

    try:
        status, message = asyncio.run(main())
    finally:
        assert relay.stop() == 0, relay.errors
    assert status == 503 and message["version"] == 1


# (origin, accepted) for a relay on loopback; PORT is the relay's. Exact
# matching: what only starts like an accepted origin is refused.
LOOPBACK_ORIGINS = [
    ("http://127.0.0.1:PORT", True),  # its own page
    ("http://localhost:PORT", True),
    ("null", True),  # a local file
    ("http://localhost:8080", True),  # a development server on loopback
    ("http://127.0.0.1:18080", True),
    ("http://[::1]:3000", True),
    ("https://localhost:8443", True),
    ("http://127.0.0.1:PORT.example.com", False),
    ("http://localhost.example.com:PORT", False),
    ("http://127.0.0.1.example.com", False),
    ("http://localhost:PORT/", False),
    ("http://127.0.0.2:PORT", False),
    ("https://elsewhere.example", False),
]
# The same for a relay on every address (0.0.0.0), reached through loopback
# and through the machine's own address HOST: pages of localhost's other ports
# need --allow-origin there.
EVERY_ADDRESS_ORIGINS = [
    ("127.0.0.1", "http://127.0.0.1:PORT", True),
    ("127.0.0.1", "http://localhost:PORT", True),
    ("127.0.0.1", "http://localhost:PORT0", False),
    ("127.0.0.1", "http://localhost:8080", False),
    ("127.0.0.1", "http://0.0.0.0:PORT", False),
    ("HOST", "http://HOST:PORT", True),  # its own page opened from another machine
    ("HOST", "http://HOST:PORT.example.com", False),
    ("HOST", "http://127.0.0.1:PORT", False),
    ("HOST", "http://HOST:8080", False),
]


async def status_for(url, origin):
    try:
        async with websockets.connect(url, origin=origin, open_timeout=PATIENCE_SECONDS):
            return 101
    except websockets.InvalidStatusCode as refused:
        return refused.status_code


def test_origins_are_checked_exactly(simulator):
    from conftest import non_loopback_address
    host = non_loopback_address()
    if host is None:
        pytest.skip("this machine has no address but loopback to reach the relay by")
    relay, everywhere, opened = Relay(), Relay(listen="0.0.0.0"), Relay("--allow-origin", "*")

    def fill(text, port):
        return text.replace("PORT", str(port)).replace("HOST", host)

    async def main():
        loopback = [await status_for(relay.url("/frames"), fill(origin, relay.port))
                    for origin, _ in LOOPBACK_ORIGINS]
        # A refused origin asked for twice is logged once.
        again = await status_for(relay.url("/frames"), "https://elsewhere.example")
        every = [await status_for(everywhere.url("/frames", fill(at, everywhere.port)), fill(origin, everywhere.port))
                 for at, origin, _ in EVERY_ADDRESS_ORIGINS]
        return loopback, again, every, await status_for(opened.url("/frames"), "https://elsewhere.example")

    try:
        loopback, again, every, any_page = asyncio.run(main())
    finally:
        assert relay.stop() == 0 and everywhere.stop() == 0 and opened.stop() == 0
    assert loopback == [101 if accepted else 403 for _, accepted in LOOPBACK_ORIGINS], LOOPBACK_ORIGINS
    assert every == [101 if accepted else 403 for _, _, accepted in EVERY_ADDRESS_ORIGINS], EVERY_ADDRESS_ORIGINS
    assert again == 403 and any_page == 101
    told = [line for line in relay.errors if "https://elsewhere.example" in line]
    assert told == ["orvane-relay: refused a WebSocket client of the page https://elsewhere.example "
                    "(--allow-origin https://elsewhere.example admits it)"], relay.errors
    refused = sum(1 for _, accepted in LOOPBACK_ORIGINS if not accepted)
    assert sum(1 for line in relay.errors if "refused a WebSocket client" in line) == refused


# (how 32 clients misbehave, the relay's deadlines, how long they may keep their
# slots): each loses its slot within its deadline, while the relay stays full before.
SLOT_CASES = [
    ("never reads", ("--write-timeout-ms", "500", "--idle-timeout-ms", "60000"), 0.5),
    ("reads but answers no ping", ("--write-timeout-ms", "60000", "--idle-timeout-ms", "1000"), 1.0),
    ("half-closed", ("--write-timeout-ms", "60000", "--idle-timeout-ms", "60000"), 0.0),
]
SLOTS = 32
# Beyond a deadline: the frames that fill the buffers first, and a busy machine.
SLOT_MARGIN_SECONDS = 1.5


@pytest.mark.parametrize("behaviour, deadlines, bound", SLOT_CASES, ids=[c[0] for c in SLOT_CASES])
def test_misbehaving_clients_lose_their_slots(simulator, behaviour, deadlines, bound):
    from conftest import RawClient
    relay = Relay("--max-clients", str(SLOTS), *deadlines)
    clients, stop = [], threading.Event()

    def drain(client):  # reads what comes and answers nothing
        try:
            while not stop.is_set():
                client.socket.recv(65536)
        except OSError:
            pass

    try:
        clients = [RawClient(relay.port, receive_buffer=2048) for _ in range(SLOTS)]
        assert [c.status for c in clients] == [101] * SLOTS
        assert RawClient(relay.port).status == 503
        started = time.monotonic()
        for client in clients:
            if behaviour == "half-closed":
                client.socket.shutdown(socket.SHUT_WR)
            if behaviour != "never reads":
                threading.Thread(target=drain, args=(client,), daemon=True).start()
        while (status := RawClient(relay.port).status) != 101:
            assert status == 503
            assert time.monotonic() - started < bound + SLOT_MARGIN_SECONDS, f"{behaviour}: still full"
            time.sleep(0.05)
    finally:
        stop.set()
        for client in clients:
            client.close()
        assert relay.stop() == 0, relay.errors


def test_http_connections_beyond_the_bound_are_answered_503(simulator):
    most = 128  # kMostHttpConnections
    relay = Relay()
    idle = []
    try:
        idle = [socket.create_connection(("127.0.0.1", relay.port)) for _ in range(most)]
        time.sleep(0.2)
        refused = answer(relay.port, b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", False)
        for connection in idle:
            connection.close()
        time.sleep(0.2)
        served = answer(relay.port, b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", False)
    finally:
        for connection in idle:
            connection.close()
        assert relay.stop() == 0, relay.errors
    assert (refused, served) == ("HTTP 503", "HTTP 200")


# Descriptors for the relay: enough to start and serve, then a flood of
# connections takes the rest for a second.
FEW_FILES = 48
FLOOD = 64
# CPU time in the relay's whole life: about a tenth of this natively; a relay
# that spins at once on each failed accept uses more than the second.
NO_SPIN_CPU_SECONDS = 0.5


def test_out_of_descriptors_the_relay_waits_without_spinning(simulator):
    from conftest import under_wine
    if under_wine():
        pytest.skip("under Wine the wineserver holds the sockets' descriptors, not the relay")
    if os.environ.get("ORVANE_SANITIZED"):
        # UBSan probes memory through a pipe of its own: out of descriptors it
        # reports valid objects as invalid and stops the relay.
        pytest.skip("the sanitizers' own checks need descriptors")
    relay = Relay(files=FEW_FILES)
    flood = []
    try:
        flood = [socket.create_connection(("127.0.0.1", relay.port)) for _ in range(FLOOD)]
        time.sleep(1.0)
        for connection in flood:
            connection.close()
        # Descriptors free again: the relay accepts within its longest pause.
        assert asyncio.run(_one_frame(relay.url("/frames")))["version"] == 1
    finally:
        for connection in flood:
            connection.close()
        status, cpu = relay.stop_counting_cpu()
    assert status == 0, relay.errors
    assert cpu < NO_SPIN_CPU_SECONDS, f"the relay used {cpu:.2f} s of CPU"
    assert any("cannot accept a connection now" in line for line in relay.errors), relay.errors


def test_a_second_relay_cannot_take_the_port(simulator):
    first = Relay()
    try:
        second = subprocess.run(command(required("ORVANE_RELAY"), "--listen", f"127.0.0.1:{first.port}"),
                                capture_output=True, text=True, timeout=PATIENCE_SECONDS)
        assert asyncio.run(_one_frame(first.url("/frames")))["version"] == 1
    finally:
        assert first.stop() == 0, first.errors
    assert second.returncode == 3, second.stderr
