"""Malformed and refused input, each on a connection of its own, while a
witness client keeps receiving frames: the bad connection gets the status
HTTP or WebSocket defines for its fault and is closed; nothing else is."""
import asyncio
import base64
import json
import os
import socket
import struct
import threading
import time

import pytest
import websockets

from conftest import PATIENCE_SECONDS, Relay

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


def test_origins_are_checked(simulator):
    relay = Relay()
    opened = Relay("--allow-origin", "*")

    async def status_for(server, origin):
        try:
            async with websockets.connect(server.url("/frames"), origin=origin, open_timeout=PATIENCE_SECONDS):
                return 101
        except websockets.InvalidStatusCode as refused:
            return refused.status_code

    async def main():
        own = f"http://127.0.0.1:{relay.port}"
        return [await status_for(relay, own), await status_for(relay, f"http://localhost:{relay.port}"),
                await status_for(relay, "null"), await status_for(relay, "http://127.0.0.1:1"),
                await status_for(relay, "https://elsewhere.example"),
                await status_for(opened, "https://elsewhere.example")]

    try:
        statuses = asyncio.run(main())
    finally:
        assert relay.stop() == 0 and opened.stop() == 0
    assert statuses == [101, 101, 101, 403, 403, 101]
