"""One measurement of orvane-relay or of its floor (scripts/bench_relay).

  relay_bench.py relay RATE SECONDS CLIENTS RELAY POSTER [RUNNER]
  relay_bench.py floor RATE SECONDS CLIENTS
  relay_bench.py osc RATE SECONDS 1 RELAY POSTER [RUNNER]
  (floor-serve RATE SECONDS and sink PORT PATH CLIENTS SECONDS: the floor's
  server and the extra clients, each in a process of its own)

relay: the relay and the stamping poster (bench/relay_poster.cpp) on the
channel; one measuring client on /frames and CLIENTS - 1 more in a sink
process. Post -> receipt of each frame runs from the stamp the poster puts in
the first hand's x (its monotonic clock, microseconds) to the receipt on this
process's clock (CLOCK_MONOTONIC natively; under Wine, whose performance
counter runs on CLOCK_MONOTONIC_RAW, that one); the relay's own part runs
from the library's hand-over (the message's receivedUs, the same clock) to
the receipt. The relay's CPU is its user + system time over the measurement
per second of wall time, in percent of one core (under Wine the relay's
process runs the Windows program: wine execs it), and under Wine the prefix's
wineserver's beside it. With CLIENTS 0 only the CPU is measured: the frame
loop alone, which is mostly the library's wait.

floor: a Python websockets server (the same library the clients use, doing the
least a broadcaster can) sends a message of the /frames message's size,
stamped as it is sent, to every client at RATE: what any WebSocket server in
Python costs on this machine, against which the relay's figures stand.

osc: post -> receipt through OSC (liblo, packed mode), matched to the stamps
by the frame's sequence, which the measuring client reads alongside.

The measuring client is a plain socket read on a thread of its own (the
receipt is stamped before the message is parsed), the same for the relay and
the floor. Prints one JSON object."""
import asyncio
import base64
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

WARM_UP_SECONDS = 1.5
# A /frames message of two hands, as the relay sends it; the floor sends one of its size.
FRAME_BYTES = 700


def now_us(clock):
    return time.clock_gettime_ns(clock) // 1000


def cpu_seconds(pid):
    """The CPU time of all of pid's threads, from the scheduler's nanosecond
    counts (the clock ticks of /proc/PID/stat are 10 ms)."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                    total += int(stat.read().split()[0])
            except OSError:
                continue
    except OSError:
        return 0.0
    return total / 1e9


def wineserver_of(prefix):
    """The pid of the wineserver that serves prefix: its working folder is
    named after the prefix's device and inode."""
    if not prefix:
        return None
    info = os.stat(prefix)
    folder = f"server-{info.st_dev:x}-{info.st_ino:x}"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if not comm.read().startswith("wineserver"):
                    continue
            if os.path.basename(os.readlink(f"/proc/{pid}/cwd")) == folder:
                return int(pid)
        except OSError:
            continue
    return None


class Reader:
    """A WebSocket client over a plain socket: each text message with the
    moment it arrived."""

    def __init__(self, port, path):
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                            f"Sec-WebSocket-Version: 13\r\n\r\n".encode())
        self.pending = b""
        while b"\r\n\r\n" not in self.pending:
            self.pending += self.socket.recv(4096)
        self.pending = self.pending.split(b"\r\n\r\n", 1)[1]

    def _fill(self, count):
        while len(self.pending) < count:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise EOFError
            self.pending += chunk

    def messages(self, clock, until):
        self.socket.settimeout(0.5)
        while time.monotonic() < until:
            try:
                if len(self.pending) < 2:
                    self._fill(2)
                got = now_us(clock)
                size, at = self.pending[1] & 0x7F, 2
                if size == 126:
                    self._fill(4)
                    size, at = struct.unpack("!H", self.pending[2:4])[0], 4
                elif size == 127:
                    self._fill(10)
                    size, at = struct.unpack("!Q", self.pending[2:10])[0], 10
                self._fill(at + size)
                opcode = self.pending[0] & 0x0F
                payload, self.pending = self.pending[at:at + size], self.pending[at + size:]
            except (socket.timeout, EOFError, OSError):
                continue
            if opcode == 0x1:
                yield got, payload

    def close(self):
        self.socket.close()


def sink(port, path, count, seconds):
    """count clients that read and drop everything for seconds."""
    readers = [Reader(port, path) for _ in range(count)]
    until = time.monotonic() + seconds

    def drain(reader):
        reader.socket.settimeout(0.5)
        while time.monotonic() < until:
            try:
                if not reader.socket.recv(1 << 20):
                    return
            except OSError:
                continue

    threads = [threading.Thread(target=drain, args=(r,)) for r in readers]
    for thread in threads:
        thread.start()
    print("ready", flush=True)
    for thread in threads:
        thread.join()


def start_sink(port, path, count, seconds):
    if count <= 0:
        return None
    process = subprocess.Popen([sys.executable, __file__, "sink", str(port), path, str(count), str(seconds)],
                               stdout=subprocess.PIPE, text=True)
    process.stdout.readline()
    return process


def percentile(samples, q):
    return samples[min(len(samples) - 1, int(q * len(samples)))] / 1000.0


def measure(port, clients, seconds, clock, server_pid, extra_pid, on_message):
    """Reads /frames for the warm-up and seconds (with no client, only
    waits); the CPU of the server (and extra_pid) over the measurement, in
    percent of one core."""
    sinks = start_sink(port, "/frames", clients - 1, WARM_UP_SECONDS + seconds + 1.0)
    reader = Reader(port, "/frames") if clients > 0 else None
    start = time.monotonic() + WARM_UP_SECONDS
    until = start + seconds
    cpu = {}

    def watch():
        time.sleep(max(0.0, start - time.monotonic()))
        before = {pid: cpu_seconds(pid) for pid in (server_pid, extra_pid) if pid}
        began = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - began
        for pid, used in before.items():
            cpu[pid] = (cpu_seconds(pid) - used) / wall * 100.0

    watcher = threading.Thread(target=watch)
    watcher.start()
    if reader:
        for got, payload in reader.messages(clock, until):
            if time.monotonic() >= start:
                on_message(got, payload)
        reader.close()
    watcher.join()
    if sinks:
        sinks.wait(timeout=30)
    return cpu.get(server_pid, 0.0), cpu.get(extra_pid, 0.0)


def latency_figures(samples):
    samples.sort()
    if not samples:
        return {"n": 0}
    return {"p50_ms": percentile(samples, 0.5), "p99_ms": percentile(samples, 0.99),
            "max_ms": samples[-1] / 1000.0, "n": len(samples)}


def start_relay(rate, seconds, clients, relay_path, poster_path, runner, extra_args=()):
    poster = subprocess.Popen([*runner, poster_path, str(rate), str(seconds + WARM_UP_SECONDS + 2.0)],
                              stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)  # the poster makes the channel
    args = ["--listen", "127.0.0.1:0", "--max-clients", str(max(clients, 1) + 1), *extra_args]
    relay = subprocess.Popen([*runner, relay_path, *args], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    for line in relay.stdout:
        found = re.match(r"^frames: +ws://127\.0\.0\.1:(\d+)/frames$", line.strip())
        if found:
            return poster, relay, int(found.group(1))
    raise SystemExit("the relay said no address")


def stop_relay(poster, relay):
    relay.send_signal(signal.SIGINT)
    relay.wait(timeout=30)
    poster.wait(timeout=30)


def run_relay(rate, seconds, clients, relay_path, poster_path, runner):
    clock = time.CLOCK_MONOTONIC_RAW if runner else time.CLOCK_MONOTONIC
    poster, relay, port = start_relay(rate, seconds, clients, relay_path, poster_path, runner)
    posts, own = [], []

    def on_message(got, payload):
        message = json.loads(payload)
        if message["type"] == "frame" and message["hands"]:
            posts.append(got - int(message["hands"][0]["position"][0]))
            own.append(got - message["receivedUs"])

    server = wineserver_of(os.environ.get("ORVANE_WINEPREFIX")) if runner else None
    cpu, wineserver = measure(port, clients, seconds, clock, relay.pid, server, on_message)
    stop_relay(poster, relay)
    result = latency_figures(posts)
    own.sort()
    result.update({"own_p50_ms": percentile(own, 0.5) if own else None, "cpu_percent": cpu})
    if runner:
        result["wineserver_percent"] = wineserver
    return result


def serve_floor(rate, seconds):
    """The floor's broadcaster, in a process of its own so that its CPU is its own."""
    import websockets
    clock = time.CLOCK_MONOTONIC

    async def serve():
        connected = set()

        async def handler(socket, path=None):
            connected.add(socket)
            try:
                await socket.wait_closed()
            finally:
                connected.discard(socket)

        async with websockets.serve(handler, "127.0.0.1", 0, compression=None) as server:
            print(f"frames: ws://127.0.0.1:{server.sockets[0].getsockname()[1]}/frames", flush=True)
            period = 1.0 / rate
            due = time.monotonic()
            end = due + seconds
            while due < end:
                due += period
                await asyncio.sleep(max(0.0, due - time.monotonic()))
                stamp = now_us(clock)
                head = json.dumps({"type": "frame", "receivedUs": stamp, "hands": [{"position": [stamp, 0, 0]}],
                                   "padding": ""})
                websockets.broadcast(connected, head[:-2] + "x" * max(0, FRAME_BYTES - len(head)) + head[-2:])

    asyncio.run(serve())


def run_floor(rate, seconds, clients):
    clock = time.CLOCK_MONOTONIC
    floor = subprocess.Popen([sys.executable, __file__, "floor-serve", str(rate), str(seconds + WARM_UP_SECONDS + 2.0)],
                             stdout=subprocess.PIPE, text=True)
    port = int(re.match(r"^frames: +ws://127\.0\.0\.1:(\d+)/frames$", floor.stdout.readline().strip()).group(1))
    posts = []

    def on_message(got, payload):
        posts.append(got - json.loads(payload)["receivedUs"])

    cpu, _ = measure(port, clients, seconds, clock, floor.pid, None, on_message)
    floor.terminate()
    floor.wait(timeout=30)
    result = latency_figures(posts)
    result["cpu_percent"] = cpu
    return result


def run_osc(rate, seconds, relay_path, poster_path, runner):
    import liblo
    clock = time.CLOCK_MONOTONIC_RAW if runner else time.CLOCK_MONOTONIC
    osc = liblo.Server(proto=liblo.UDP)
    poster, relay, port = start_relay(rate, seconds, 1, relay_path, poster_path, runner,
                                      ("--osc", f"127.0.0.1:{osc.port}", "--osc-mode", "packed"))
    stamps, receipts = {}, {}
    stop = threading.Event()
    def on_frame(path, args):
        receipts.setdefault(args[0], now_us(clock))

    osc.add_method("/orvane/frame", None, on_frame)
    listener = threading.Thread(target=lambda: [osc.recv(20) for _ in iter(stop.is_set, True)])
    listener.start()

    def on_message(got, payload):
        message = json.loads(payload)
        if message["type"] == "frame" and message["hands"]:
            stamps[message["sequence"] & 0xFFFFFFFF] = int(message["hands"][0]["position"][0])

    measure(port, 1, seconds, clock, None, None, on_message)
    stop.set()
    listener.join()
    stop_relay(poster, relay)
    return latency_figures([receipts[seq] - stamp for seq, stamp in stamps.items() if seq in receipts])


def main():
    mode = sys.argv[1]
    if mode == "sink":
        port, path, count, seconds = sys.argv[2:6]
        return sink(int(port), path, int(count), float(seconds))
    if mode == "floor-serve":
        return serve_floor(int(sys.argv[2]), float(sys.argv[3]))
    rate, seconds, clients = int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    if mode == "floor":
        result = run_floor(rate, seconds, clients)
    elif mode == "osc":
        result = run_osc(rate, seconds, sys.argv[5], sys.argv[6], sys.argv[7:8])
    elif mode == "relay":
        result = run_relay(rate, seconds, clients, sys.argv[5], sys.argv[6], sys.argv[7:8])
    else:
        raise SystemExit(f"unknown mode {mode}")
    print(json.dumps(result))


if __name__ == "__main__":
    main()
