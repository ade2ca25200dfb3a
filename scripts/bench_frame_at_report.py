#!/usr/bin/env python3
"""Writes the section of bench/report.md on the hands at a requested time.

    scripts/bench_frame_at_report.py RESULTS_DIR ROUNDS OUTPUT.md   (scripts/bench: bench/report.md)

RESULTS_DIR holds, for each round N, frame-at-native-N.txt and (when Wine ran)
frame-at-wine-N.txt: orvane_frame_at_bench's "name value" lines. Each figure is
the median over the rounds with the rounds' min-max; a goal is met when the
median meets it. The section sits between its markers, replaced in place.
"""
import os
import statistics
import sys

results, rounds, report = sys.argv[1], int(sys.argv[2]), sys.argv[3]
BEGIN = "<!-- frame-at: begin (scripts/bench_frame_at_report.py) -->"
END = "<!-- frame-at: end -->"
RATES = (90, 144, 240)


def rounds_of(side):
    runs = []
    for n in range(1, rounds + 1):
        name = os.path.join(results, f"frame-at-{side}-{n}.txt")
        if not os.path.exists(name):
            continue
        values = {}
        with open(name) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    values[parts[0]] = float(parts[1])
        if values:
            runs.append(values)
    return runs


RUNS = {side: rounds_of(side) for side in ("native", "wine")}


def values(side, key):
    return [run[key] for run in RUNS[side] if key in run]


def median(side, key):
    got = values(side, key)
    return statistics.median_low(got) if got else None


def cell(side, key, digits=2):
    got = values(side, key)
    if not got:
        return "not run"
    return f"{statistics.median_low(got):.{digits}f} ({min(got):.{digits}f} – {max(got):.{digits}f})"


lines = [BEGIN, "## The hands at a requested time (`Orvane_GetFrameAt`)", "",
         f"`bench/frame_at_bench.cpp`, {len(RUNS['native'])} rounds natively and {len(RUNS['wine'])} "
         "under Wine (the win32 build): medians with the rounds' min – max. A thread posts the "
         "simulator's frames (two hands) at 60 Hz; the reader reads at 90, 144 and 240 Hz, each read "
         "the latest frame (`Orvane_GetFrame`), `Orvane_GetFrameAt` one tracker period behind and "
         "`Orvane_GetFrameAt` now. The error is each hand's distance (mm) from the simulator's "
         "analytic path at the read's time (the first 0.3 s of each rate left out).", "",
         "| Read at | Figure | Latest frame | Interpolated, one period behind | Extrapolated to now | Goal |",
         "|---|---|---|---|---|---|"]
missed = []
for side, label in (("native", "native"), ("wine", "Wine")):
    for rate in RATES:
        for stat in ("p50", "p99", "max"):
            goal = ""
            if stat == "p99":
                goal = "interpolated < 1 mm; extrapolated <= latest / 2"
                latest = median(side, f"latest_p99_mm/{rate}")
                inter = median(side, f"interpolated_p99_mm/{rate}")
                extra = median(side, f"extrapolated_p99_mm/{rate}")
                if inter is not None and inter >= 1.0:
                    missed.append(f"{label} {rate} Hz: interpolation's p99 is {inter:.2f} mm")
                if extra is not None and latest is not None and extra > latest / 2:
                    missed.append(f"{label} {rate} Hz: extrapolation's p99 is above half the latest's")
            lines.append(f"| {label} {rate} Hz | {stat} mm | {cell(side, f'latest_{stat}_mm/{rate}')} | "
                         f"{cell(side, f'interpolated_{stat}_mm/{rate}')} | "
                         f"{cell(side, f'extrapolated_{stat}_mm/{rate}')} | {goal} |")
        lines.append(f"| {label} {rate} Hz | reads interpolated / extrapolated, % | | "
                     f"{cell(side, f'interpolated_percent/{rate}', 1)} | "
                     f"{cell(side, f'extrapolated_percent/{rate}', 1)} | |")
lines += ["", "Cost per call with the tracker posting at 60 Hz, in alternating blocks of 2,000 calls "
          "(the median block; `Orvane_GetFrameAt` decodes each frame once, into the frames it keeps):", "",
          "| Call | Native ns | Goal | Wine ns |", "|---|---|---|---|",
          f"| `Orvane_GetFrame` | {cell('native', 'cost_getframe_ns/0', 0)} | | {cell('wine', 'cost_getframe_ns/0', 0)} |",
          f"| `Orvane_GetFrameAt` | {cell('native', 'cost_getframeat_ns/0', 0)} | <= 1.2 x GetFrame | "
          f"{cell('wine', 'cost_getframeat_ns/0', 0)} |"]
frame_ns = median("native", "cost_getframe_ns/0")
at_ns = median("native", "cost_getframeat_ns/0")
if frame_ns and at_ns is not None:
    lines.append(f"| ratio (native medians) | {at_ns / frame_ns:.2f} | <= 1.2 | |")
    if at_ns > 1.2 * frame_ns:
        missed.append("GetFrameAt costs more than 1.2 x GetFrame natively")
lines += ["", "Smoothing (the 1-euro filter's defaults: minCutoff 1 Hz, beta 0.05, dCutoff 1 Hz) on the "
          "simulator's frames with `--noise` 1 and 3 mm, read at 144 Hz one period behind, no channel "
          "(exact times): jitter is the RMS of the x coordinate's second difference (its high-frequency "
          "energy), lag the shift of the path the output lies nearest to.", "",
          "| Noise | Jitter raw mm | Jitter filtered mm | Lag raw ms | Lag filtered ms |", "|---|---|---|---|---|"]
for noise in (1, 3):
    lines.append(f"| {noise} mm | {cell('native', f'smoothing_jitter_raw_mm_noise/{noise}', 3)} | "
                 f"{cell('native', f'smoothing_jitter_filtered_mm_noise/{noise}', 3)} | "
                 f"{cell('native', f'smoothing_lag_raw_ms_noise/{noise}', 2)} | "
                 f"{cell('native', f'smoothing_lag_filtered_ms_noise/{noise}', 2)} |")
lines += ["", "Goals not met: " + ("; ".join(missed) if missed else "none") + ".", END, ""]
section = "\n".join(lines)
text = open(report).read() if os.path.exists(report) else ""
if BEGIN in text and END in text:
    text = text[:text.index(BEGIN)] + section + text[text.index(END) + len(END) + 1:]
else:
    text = text.rstrip("\n") + "\n\n" + section
open(report, "w").write(text)
