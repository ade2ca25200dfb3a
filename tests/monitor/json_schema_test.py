#!/usr/bin/env python3
"""orvane-monitor --json held to docs/monitor-json.schema.json, the schema that
the archives ship: every line of real runs (the simulator with a hand that
comes and goes, two simulators at once, a library that finds only a stale
message) must pass it, and lines that break the documented rules must not, so
that the schema says something.

    json_schema_test.py MONITOR CHANNEL_TOOL STALE_LIBRARY SCHEMA

Every process started here is bounded (--seconds, a timeout, and SIGTERM when
this test dies)."""
import ctypes
import json
import signal
import subprocess
import sys
import time

import jsonschema

PATIENCE_SECONDS = 30
_PR_SET_PDEATHSIG = 1


def _end_with_parent():
    ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


def start(args):
    return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=_end_with_parent)


def monitor_lines(monitor, *args):
    run = subprocess.run([monitor, "--json", *args], capture_output=True, text=True,
                         timeout=PATIENCE_SECONDS, preexec_fn=_end_with_parent)
    lines = run.stdout.splitlines()
    assert lines, f"no line from the monitor (exit {run.returncode}): {run.stderr}"
    return [json.loads(line) for line in lines], run


def check(validator, lines, what):
    for number, line in enumerate(lines, 1):
        errors = sorted(validator.iter_errors(line), key=str)
        assert not errors, f"{what}, line {number}: {errors[0].message}\n{json.dumps(line)}"


def main(monitor, channel, stale_library, schema_path):
    with open(schema_path, encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    # One simulator, hand 2 out every other 0.2 s: lines with 3 hands and with 2.
    simulator = start([channel, "simulate", "--seconds", "8", "--hands", "3", "--blink", "2",
                       "--blink-every", "0.2"])
    try:
        time.sleep(0.3)
        lines, run = monitor_lines(monitor, "--seconds", "1.2")
        assert run.returncode == 0, run.stderr
        check(validator, lines, "one simulator")
        counts = {len(line["hands"]) for line in lines}
        assert counts == {2, 3}, f"hand counts {counts}: the blinking hand should come and go"
        # The first may be a message pending before the monitor joined (stale).
        assert lines[0]["state"] in ("frame", "stale")
        assert all(line["state"] == "frame" for line in lines[1:])
        assert all(line["warnings"] == [] for line in lines)

        # A second simulator: the warning rides in the lines.
        second = start([channel, "simulate", "--seconds", "3", "--hands", "3"])
        try:
            time.sleep(0.3)
            lines, run = monitor_lines(monitor, "--seconds", "1.5")
        finally:
            second.send_signal(signal.SIGTERM)
            second.wait(timeout=PATIENCE_SECONDS)
        check(validator, lines, "two simulators")
        assert any("two posters on one channel?" in warning for warning in lines[-1]["warnings"]), \
            lines[-1]["warnings"]
    finally:
        simulator.send_signal(signal.SIGTERM)
        simulator.wait(timeout=PATIENCE_SECONDS)

    # A stale message: no age.
    lines, run = monitor_lines(monitor, "--library", stale_library, "--seconds", "0.3")
    assert run.returncode == 1, "a stale message is no frame"
    check(validator, lines, "a stale message")
    assert lines[0]["state"] == "stale" and lines[0]["ageUs"] is None

    # What the schema must refuse.
    good = lines[0]
    broken = {
        "a stale frame with an age": dict(good, ageUs=5),
        "a live frame without one": dict(good, state="frame", stateCode=4, ageUs=None),
        "no warnings field": {k: v for k, v in good.items() if k != "warnings"},
        "a point of two numbers": dict(good, hands=[{"id": 1, "pos": [1, 2], "norm": [0, 0, 0]}]),
        "seven corners": dict(good, volume=[[0, 0, 0]] * 7),
        "a field the docs do not name": dict(good, extra=1),
        "an id beyond 32 bits": dict(good, hands=[{"id": 2 ** 31, "pos": [1, 2, 3], "norm": [0, 0, 0]}]),
    }
    for what, line in broken.items():
        assert not validator.is_valid(line), f"the schema lets through {what}"
    print("json_schema_test: every line passes the schema; its rules refuse 7 broken lines")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
