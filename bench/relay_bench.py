"""One measurement of orvane-relay (scripts/bench_relay): the relay and the
stamping poster (bench/relay_poster.cpp) on the channel, clients on loopback.

  relay_bench.py latency-ws|latency-osc|cpu RATE SECONDS CLIENTS RELAY POSTER [RUNNER]

latency-*: post -> receipt of each frame, from the stamp the poster puts in the
first hand's x (its monotonic clock in microseconds) to this process's clock
(CLOCK_MONOTONIC natively; under Wine, whose counter runs on
CLOCK_MONOTONIC_RAW, that one). The OSC receiver (liblo, packed mode) is
matched to the stamps by the frame's sequence, which a WebSocket client reads
alongside. cpu: the relay process's user + system time over the posting, per
second of wall time, in percent of one core (under Wine, the wineserver's
share is not counted). Prints one JSON object."""
import asyncio
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import websockets

WARM_UP_SECONDS = 1.5
TICKS = os.sysconf("SC_CLK_TCK")


def main():
    mode, rate, seconds, clients, relay_path, poster_path = sys.argv[1:7]
    rate, seconds, clients = int(rate), float(seconds), int(clients)
    runner = sys.argv[7:8]
    clock = time.CLOCK_MONOTONIC_RAW if runner else time.CLOCK_MONOTONIC
    now_us = lambda: time.clock_gettime_ns(clock) // 1000  # noqa: E731

    poster = subprocess.Popen([*runner, poster_path, str(rate), str(seconds + WARM_UP_SECONDS + 1.0)],
                              stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)  # the poster makes the channel
    args = ["--listen", "127.0.0.1:0", "--max-clients", str(max(clients, 1) + 1)]
    osc = None
    if mode == "latency-osc":
        import liblo
        osc = liblo.Server(proto=liblo.UDP)
        args += ["--osc", f"127.0.0.1:{osc.port}", "--osc-mode", "packed"]
    relay = subprocess.Popen([*runner, relay_path, *args], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
    port = None
    for line in relay.stdout:
        found = re.match(r"^frames: +ws://127\.0\.0\.1:(\d+)/frames$", line.strip())
        if found:
            port = int(found.group(1))
            break
    stamps, receipts, osc_receipts = {}, [], {}
    stop = threading.Event()
    if osc:
        def on_frame(path, args):
            osc_receipts.setdefault(args[0], now_us())
        osc.add_method("/orvane/frame", None, on_frame)
        threading.Thread(target=lambda: [osc.recv(20) for _ in iter(stop.is_set, True)], daemon=True).start()

    async def client(first, until):
        async with websockets.connect(f"ws://127.0.0.1:{port}/frames", max_queue=None) as socket:
            while (left := until - time.monotonic()) > 0:
                try:
                    message = json.loads(await asyncio.wait_for(socket.recv(), left))
                except asyncio.TimeoutError:
                    break
                if first and message["type"] == "frame" and message["hands"]:
                    got = now_us()
                    stamp = int(message["hands"][0]["position"][0])
                    stamps[message["sequence"] & 0xFFFFFFFF] = stamp
                    receipts.append((time.monotonic(), got - stamp))

    def cpu_ticks():
        with open(f"/proc/{relay.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    async def run():
        until = time.monotonic() + WARM_UP_SECONDS + seconds
        tasks = [asyncio.ensure_future(client(i == 0, until)) for i in range(max(clients, 1))]
        await asyncio.sleep(WARM_UP_SECONDS)
        start, ticks = time.monotonic(), cpu_ticks()
        await asyncio.sleep(seconds)
        used, wall = cpu_ticks() - ticks, time.monotonic() - start
        await asyncio.gather(*tasks)
        return start, used / TICKS / wall * 100.0

    start, cpu = asyncio.run(run())
    stop.set()
    relay.send_signal(signal.SIGINT)
    relay.wait(timeout=30)
    poster.wait(timeout=30)
    if mode == "cpu":
        result = {"cpu_percent": cpu}
    else:
        if mode == "latency-ws":
            samples = [latency for at, latency in receipts if at >= start]
        else:
            samples = [osc_receipts[seq] - stamp for seq, stamp in stamps.items() if seq in osc_receipts]
            samples = samples[len(samples) // 10:]  # past the warm-up
        samples.sort()
        pick = lambda q: samples[min(len(samples) - 1, int(q * len(samples)))] / 1000.0  # noqa: E731
        result = {"p50_ms": pick(0.5), "p99_ms": pick(0.99), "max_ms": samples[-1] / 1000.0, "n": len(samples)}
    print(json.dumps(result))


if __name__ == "__main__":
    main()
