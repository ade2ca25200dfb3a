#!/usr/bin/env python3
"""Writes bench/report.md from the rounds of one run of scripts/bench.

    scripts/bench_report.py RESULTS_DIR ROUNDS NOTES.md OUTPUT.md

RESULTS_DIR holds, for each round N: native-N.json (orvane_bench),
frames-native-N.txt (orvane_frame_bench), and under Wine wine-N.txt
(orvane_plain_bench) and frames-wine-N.txt (orvane_frame_bench); and
sizes.txt (each stripped Orvane.dll). Every figure is computed in each round;
the report gives its median over the rounds and the rounds' min-max, and a
goal is met when the median meets it. NOTES.md, written by hand, is copied
under its own heading. The machine's description comes from the
ORVANE_BENCH_* variables that scripts/bench exports.
"""
import json
import os
import statistics
import sys

results, rounds, notes_path, target = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ROUNDS = range(1, rounds + 1)
NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
HANDS = (2, 8, 455)
RATES = (60, 250, 1000)
LOCK_RATE = 1000
# 455 hands of 90 bytes and the frame: 40,950 bytes, the largest message the
# 40,960-byte message area carries.
LINEAR_455_OVER_8 = 455 / 8


def path(name):
    return os.path.join(results, name)


def read_pairs(name):
    """A program's "name value ..." lines; empty when it did not run."""
    values = {}
    if os.path.exists(path(name)):
        with open(path(name)) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2:
                    values[parts[0]] = float(parts[1])
    return values


def read_native(n):
    with open(path(f"native-{n}.json")) as f:
        report = json.load(f)
    medians = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "aggregate" and b["aggregate_name"] == "median":
            # Manual-time benchmarks time the call alone in real_time; their
            # CPU time also holds the writer's handshake.
            manual = b["run_name"].endswith("/manual_time")
            name = b["run_name"].removesuffix("/manual_time")
            medians[name] = (b["real_time"] if manual else b["cpu_time"]) * NS_PER_UNIT[b["time_unit"]]
    return medians, report.get("context", {})


native = {}
context = {}
for n in ROUNDS:
    native[n], context = read_native(n)
wine = {n: read_pairs(f"wine-{n}.txt") for n in ROUNDS}
frames_native = {n: read_pairs(f"frames-native-{n}.txt") for n in ROUNDS}
frames_wine = {n: read_pairs(f"frames-wine-{n}.txt") for n in ROUNDS}
have_wine = all(wine.values())
have_wine_frames = all(frames_wine.values())
sizes = read_pairs("sizes.txt")


def time_text(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.1f} ns"


def us_text(us):
    """The frame benchmark's clock counts whole microseconds."""
    if us < 1:
        return "< 1 µs"
    if us < 1000:
        return f"{us:.0f} µs"
    return f"{us / 1000:.2f} ms"


def ratio_text(x):
    return f"{x:.2f}"


def percent_text(x):
    return f"{x:.1f} %"


def over_rounds(figure):
    """The median (the lower middle of an even count), min and max of figure over the rounds."""
    values = [figure(n) for n in ROUNDS]
    return statistics.median_low(values), min(values), max(values)


def spread_text(low, high, fmt):
    return f"{fmt(low)} – {fmt(high)}"


class Row:
    """One figure over the rounds. figure(n) is its value in round n; the
    median is the middle round's value (of an even count, the lower middle),
    so what a ratio is made of, and what meeting its goal would take, come
    from that one round. goal is (kind, bound, text), kind "le" or "ge"."""

    def __init__(self, label, figure, fmt, goal=None, needs=None, parts=None):
        values = sorted((figure(n), n) for n in ROUNDS)
        self.label = label
        self.low, self.high = values[0][0], values[-1][0]
        self.median, self.round = values[(len(values) - 1) // 2]
        self.fmt = fmt
        self.goal = goal
        self.needs = needs
        self.parts = parts(self.round) if parts else ""

    @property
    def met(self):
        if self.goal is None:
            return None
        kind, bound, _ = self.goal
        return self.median <= bound if kind == "le" else self.median >= bound

    def needs_text(self):
        if self.met is not False or self.needs is None:
            return ""
        return self.needs(self)


def ratio_row(label, numerator, denominator, goal=None, lookup=None):
    """numerator / denominator in each round."""
    lookup = lookup or native

    def needs(row):
        num, den = lookup[row.round][numerator], lookup[row.round][denominator]
        kind, bound, _ = row.goal
        if kind == "le":
            less = num - bound * den
            return f"needs {time_text(less)} less of {time_text(num)} ({100 * less / num:.0f} %)"
        # The decoder is the denominator of a "ge" ratio: it must shrink.
        less = den - num / bound
        return f"needs {time_text(less)} less of {time_text(den)} ({100 * less / den:.0f} %)"

    return Row(label, lambda n: lookup[n][numerator] / lookup[n][denominator], ratio_text,
               goal, needs,
               lambda n: f"{time_text(lookup[n][numerator])} / {time_text(lookup[n][denominator])}")


def slope(lookup, n, name):
    return (lookup[n][f"{name}/455"] - lookup[n][f"{name}/8"]) / (455 - 8)


def slope_row(lookup):
    def ratio(n):
        return slope(lookup, n, "BM_DecodeHandMessage") / slope(lookup, n, "BM_DoubleFloor")

    def needs(row):
        decode = slope(lookup, row.round, "BM_DecodeHandMessage")
        less = decode - 2 * slope(lookup, row.round, "BM_DoubleFloor")
        return (f"needs {time_text(less)} a hand less of {time_text(decode)} "
                f"({100 * less / decode:.0f} %)")

    return Row("DecodeHandMessage's cost of each hand beyond 8, over the double floor's "
               "(slopes from 8 to 455 hands)", ratio, ratio_text, ("le", 2.0, "≤ 2"), needs,
               lambda n: f"{time_text(slope(lookup, n, 'BM_DecodeHandMessage'))} / "
                         f"{time_text(slope(lookup, n, 'BM_DoubleFloor'))} a hand")


def decode_rows(lookup):
    rows = [ratio_row(f"DecodeHandMessage over reading and byte-swapping every double, {h} hands",
                      f"BM_DecodeHandMessage/{h}", f"BM_DoubleFloor/{h}", ("le", 3.0, "≤ 3"), lookup)
            for h in HANDS]
    rows.append(ratio_row(f"DecodeHandMessage, 455 hands over 8 hands "
                          f"({LINEAR_455_OVER_8:.1f} would be linear)",
                          "BM_DecodeHandMessage/455", "BM_DecodeHandMessage/8", None, lookup))
    return rows + [slope_row(lookup)]


def needs_less_us(row):
    _, bound, _ = row.goal
    less = row.median - bound
    return f"needs {us_text(less)} less ({100 * less / row.median:.0f} %)"


def needs_more_seen(row):
    _, bound, _ = row.goal
    return f"needs {bound - row.median:.1f} more of every 100 posts seen"


def needs_less_cpu(row):
    _, bound, _ = row.goal
    return (f"needs {row.median - bound:.2f} points less of a core "
            f"({100 * (row.median - bound) / row.median:.0f} % of its CPU time)")


def frame_rows(lookup, with_goals):
    """The frame calls' figures of one system; goals only natively."""
    def value(name):
        return lambda n: lookup[n][name]

    rows = []
    for rate in RATES:
        for which in ("p50", "p99", "max"):
            goal = ("le", 1500.0, "≤ 1.5 ms") if with_goals and which == "p99" else None
            rows.append(Row(f"post → return of Orvane_WaitForFrame, {which}, {rate} Hz posting",
                            value(f"latency_{which}_us/{rate}"), us_text, goal, needs_less_us,
                            lambda n, r=rate: f"{lookup[n][f'latency_samples/{r}']:.0f} frames"))
    for rate in RATES:
        goal = None
        if with_goals and rate == 250:
            goal = ("ge", 100.0, "100 %")
        elif with_goals and rate == 1000:
            goal = ("ge", 99.0, "≥ 99 %")
        rows.append(Row(f"messages seen / posted (sequence increments), {rate} Hz posting",
                        value(f"seen_percent/{rate}"), percent_text, goal, needs_more_seen,
                        lambda n, r=rate: f"{lookup[n][f'frames_seen/{r}']:.0f} / "
                                          f"{lookup[n][f'posts/{r}']:.0f}"))
    rows.append(Row(f"the poster's wait for the lock, p99, {LOCK_RATE} Hz, beside a consumer "
                    "in an Orvane_WaitForFrame loop",
                    value(f"lock_wait_p99_us_waiting/{LOCK_RATE}"), us_text,
                    ("le", 20.0, "≤ 20 µs") if with_goals else None, needs_less_us,
                    lambda n: f"max {us_text(lookup[n][f'lock_wait_max_us_waiting/{LOCK_RATE}'])}"))
    rows.append(Row(f"the poster's wait for the lock, p99, {LOCK_RATE} Hz, beside a consumer "
                    "calling Orvane_GetData in a tight loop",
                    value(f"lock_wait_p99_us_polling/{LOCK_RATE}"), us_text, None, None,
                    lambda n: f"max {us_text(lookup[n][f'lock_wait_max_us_polling/{LOCK_RATE}'])}"))
    rows.append(Row("CPU time of the waiting consumer's thread per second of wall time, "
                    "60 Hz posting (% of one core)",
                    value("consumer_cpu_percent/60"), percent_text,
                    ("le", 1.0, "≤ 1 %") if with_goals else None, needs_less_cpu))
    return rows


# ---- The rows ----

native_rows = [
    ratio_row("Orvane_GetData, 2 hands pending, over the floor (lock + copy of the payload + unlock)",
              "BM_ChannelGetData", "BM_ChannelFloor", ("le", 3.5, "≤ 3.5")),
    ratio_row("the same on a message just rewritten by a thread on another CPU, over the floor "
              "copying such a message", "BM_ChannelGetDataFresh", "BM_ChannelFloorFresh",
              ("le", 1.6, "≤ 1.6")),
    ratio_row("Orvane_GetFrame over Orvane_GetData, the same pending message",
              "BM_ChannelGetFrame", "BM_ChannelGetData", ("le", 1.1, "≤ 1.1")),
]
native_rows += [ratio_row(f"librtmp AMF_Decode + field reads over DecodeHandMessage, {h} hands",
                          f"BM_RtmpDecode/{h}", f"BM_DecodeHandMessage/{h}", ("ge", 25.0, "≥ 25"))
                for h in HANDS]
native_rows += decode_rows(native)
native_frame_rows = frame_rows(frames_native, True)

wine_rows = []
if have_wine:
    wine_rows = [
        ratio_row("Orvane_GetData, 2 hands pending, over the floor (lock + copy + unlock)",
                  "BM_ChannelGetData", "BM_ChannelFloor", None, wine),
        ratio_row("Orvane_GetFrame over Orvane_GetData, the same pending message",
                  "BM_ChannelGetFrame", "BM_ChannelGetData", ("le", 1.1, "≤ 1.1"), wine),
    ] + decode_rows(wine)
wine_frame_rows = frame_rows(frames_wine, False) if have_wine_frames else []

KB = 1024
size_rows = []
for bits in ("win32", "win64"):
    if bits in sizes:
        size = sizes[bits]
        size_rows.append((f"Orvane.dll, {bits}, stripped", size, size <= 40 * KB))


# ---- The text ----

out = []
w = out.append


def table(rows):
    w("| Figure | Its median round | Median | Min – max | Goal | Met | To meet it |")
    w("|---|---|---|---|---|---|---|")
    for r in rows:
        met = "—" if r.met is None else ("yes" if r.met else "**no**")
        goal = r.goal[2] if r.goal else "—"
        w(f"| {r.label} | {r.parts} | {r.fmt(r.median)} | "
          f"{spread_text(r.low, r.high, r.fmt)} | {goal} | {met} | {r.needs_text()} |")
    w("")


w("# Performance")
w("")
w(f"Generated by `scripts/bench` from one run of {rounds} rounds. Each round ran, in turn, "
  "`orvane_bench` natively (the `bench` preset, Release; 3 repetitions of each benchmark in "
  "random order, the round's figure their median), `orvane_frame_bench` natively, and under "
  "Wine the `win32` preset's `orvane_plain_bench.exe` (3 repetitions, median) and "
  "`orvane_frame_bench.exe`. A figure is computed within each round; the tables give its "
  "median over the rounds and the rounds' min – max, and a goal is met when the median meets "
  "it. The median is the middle round's figure (of an even count of rounds, the lower middle); "
  "\"its median round\" gives what that round's figure was made of, and what meeting a "
  "missed goal would take is computed from that round.")
w("")
w("## Machine")
w("")
w(f"- Date: {os.environ['ORVANE_BENCH_DATE']}")
w(f"- CPU: {os.environ['ORVANE_BENCH_CPU']}, nproc {os.environ['ORVANE_BENCH_NPROC']}")
w(f"- Compiler: {os.environ['ORVANE_BENCH_COMPILER']}; for the DLL "
  f"{os.environ['ORVANE_BENCH_CROSS_COMPILER']}, under {os.environ['ORVANE_BENCH_WINE']}")
load = context.get("load_avg")
if load:
    w(f"- Load average at the start of the last round: {', '.join(f'{x:.2f}' for x in load)}")
w(f"- Posting at each rate of the frame benchmark: {os.environ['ORVANE_BENCH_SECONDS']} s a round")
if context.get("library_build_type") == "debug":
    w("- Debian's libbenchmark is itself a debug build; it only times the loops and adds the "
      "same overhead to both sides of a ratio.")
w("")

w("## Linux x86_64 (`libOrvane.so`'s objects, the POSIX stand-in)")
w("")
table(native_rows)
w("### Frame calls")
w("")
w("A poster thread on handles of its own posts the 2-hand message at the rate given, taking the "
  "channel's lock for each post and stamping the message with the monotonic clock once it holds "
  "the lock. The consumer runs the loop of `orvane.h`: `Orvane_WaitForFrame(100)`, the "
  "clock read on its return, then `Orvane_GetFrame`. Latency is the clock at the return minus "
  "the stamp of the frame that the wait's look took.")
w("")
table(native_frame_rows)

w("## 32-bit Windows under Wine (`Orvane.dll`'s objects)")
w("")
if wine_rows:
    w("Wall-clock medians of the plain timing program (no benchmark library is built for "
      "Windows here, nor librtmp, so the comparison with librtmp is native only).")
    w("")
    table(wine_rows)
else:
    w("Not measured in this run: the cross build or Wine was not available.")
    w("")
if wine_frame_rows:
    w("### Frame calls")
    w("")
    w("The same program and loop as natively. The goals hold natively; here the figures are "
      "measured and shown.")
    w("")
    table(wine_frame_rows)
    if have_wine:
        floor_us = over_rounds(lambda n: wine[n]["BM_ChannelFloor"])[0] / 1e3
        cpu = over_rounds(lambda n: frames_wine[n]["consumer_cpu_percent/60"])[0]
        w(f"Under Wine each lock is a round trip to the wineserver, another process: this run's "
          f"floor (lock, copy, unlock) took {us_text(floor_us)}. A waiting consumer looks at "
          f"most about once a millisecond, so the server may spend up to "
          f"{floor_us * 1000 / 1e6 * 100:.0f} % of a core on its looks "
          f"(1000 × {us_text(floor_us)} a second); none of that is in the consumer thread's "
          f"own {cpu:.1f} %, which holds its side of each request.")
        w("")

w("## Size of Orvane.dll")
w("")
if size_rows:
    w("| DLL | Size | Goal | Met |")
    w("|---|---|---|---|")
    for label, size, met in size_rows:
        w(f"| {label} | {size / KB:.1f} KB ({size:.0f} bytes) | ≤ 40 KB | "
          f"{'yes' if met else f'**no** (needs {(size - 40 * KB) / KB:.1f} KB less)'} |")
    w("")
else:
    w("Not measured in this run: neither cross build was available.")
    w("")

w("## Goals not met")
w("")
unmet = ([("Linux", r) for r in native_rows + native_frame_rows if r.met is False] +
         [("Wine", r) for r in wine_rows + wine_frame_rows if r.met is False])
for system, r in unmet:
    w(f"- {system}: {r.label}: median {r.fmt(r.median)} (min – max "
      f"{spread_text(r.low, r.high, r.fmt)}), goal {r.goal[2]}; {r.needs_text()}.")
for label, size, met in size_rows:
    if not met:
        w(f"- {label}: {size / KB:.1f} KB, goal ≤ 40 KB; needs {(size - 40 * KB) / KB:.1f} KB less.")
if not unmet and all(met for _, _, met in size_rows):
    w("None.")
w("")

w("## All benchmarks (medians over the rounds)")
w("")
w("| Benchmark | Linux | Min – max | Wine, wall time | Min – max |")
w("|---|---|---|---|---|")
names = sorted(native[1], key=lambda s: (s.split("/")[0], int(s.split("/")[1]) if "/" in s else 0))
for name in names:
    m, lo, hi = over_rounds(lambda n: native[n][name])
    if have_wine and name in wine[1]:
        wm, wlo, whi = over_rounds(lambda n: wine[n][name])
        wine_text = f"{time_text(wm)} | {spread_text(wlo, whi, time_text)}"
    else:
        wine_text = "— | —"
    w(f"| `{name}` | {time_text(m)} | {spread_text(lo, hi, time_text)} | {wine_text} |")
w("")
w("- `BM_ChannelFloor`: the channel mutex taken and released around one `memcpy` of the "
  "pending payload out of the section, through the poster's own handles on the same channel.")
w("- `BM_ChannelGetData`: `Orvane_GetData` with the 2-hand message pending; "
  "`BM_ChannelPollOnly` and `BM_ChannelDecodeOnly` are its two halves, the bridge's `Poll` "
  "and `DecodeHandMessage` of the inbound buffer. `BM_ChannelGetFrame`: `Orvane_GetFrame` "
  "on the same message.")
w("- `BM_ChannelFloorFresh`, `BM_ChannelGetDataFresh`: the floor and `Orvane_GetData`, each call "
  "after a thread kept on another CPU has posted the message again with a new stamp (so the "
  "library takes it as a new frame); only the call is timed, less the cost of reading the clock "
  "twice.")
w("- `BM_DoubleFloor`: every double of the payload (7 per hand, 24 for the corners) read and "
  "byte-swapped into an array, at offsets found before the loop: the least any decoder of the "
  "message must do.")
w("- `BM_ReferenceDecode`: the rule-by-rule walk through the cursor that `DecodeHandMessage` is "
  "held to in the tests and the differential fuzz target; never linked into the library.")
w("- `BM_RtmpDecode`: librtmp's `AMF_Decode` of the whole payload, then the same fields read "
  "with `AMF_GetProp`, `AMFProp_GetObject` and `AMFProp_GetNumber`, and `AMF_Reset`.")
w("- 455 hands is the largest message the channel carries: 40,950 bytes of the message area's "
  "40,960.")
w("")

w("## Notes from earlier investigations (hand-written, dated)")
w("")
w(f"Copied from `{os.path.relpath(notes_path)}`; not measured by this run.")
w("")
with open(notes_path) as f:
    for line in f.read().splitlines():
        # The notes' own headings sit below this one.
        w("##" + line if line.startswith("#") else line)

with open(target, "w") as f:
    f.write("\n".join(out) + "\n")
for system, r in unmet:
    print(f"bench: goal not met: {system}: {r.label}")
