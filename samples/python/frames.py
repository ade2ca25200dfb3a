#!/usr/bin/env python3
"""Orvane in Python: waits for the tracker's frames and prints each new one.

    frames.py [COUNT]   prints COUNT new frames (10 unless given); exit status 1
                        when no frame came for ten seconds.

Install the package first from the archive's folder, offline (samples/README.md):
    Windows:  py -m pip install --no-index --find-links bindings\\python orvane
              py samples\\python\\frames.py
    Linux, into a venv (Debian 12 has no `python`, and its own pip refuses):
              /usr/bin/python3 -m venv --system-site-packages venv
              venv/bin/pip install --no-index --find-links bindings/python orvane
              venv/bin/python samples/python/frames.py
pip takes the wheel of this interpreter's platform, which carries the library."""
import sys

import orvane

WAIT_SECONDS = 0.1
PATIENCE_SECONDS = 10.0


def main(wanted):
    with orvane.Tracker() as tracker:
        print(f"the library: {tracker.library}")
        shown = 0
        quiet = 0.0
        while shown < wanted and quiet < PATIENCE_SECONDS:
            # Sleeps until a frame not handed over yet is there, or for WAIT_SECONDS.
            if not tracker.wait(WAIT_SECONDS):
                quiet += WAIT_SECONDS
                continue
            frame = tracker.poll()
            # Only a new frame of a live tracker has hands to show.
            if not frame.is_new or frame.state != orvane.State.FRAME:
                continue
            quiet = 0.0
            print(f"frame {frame.sequence}: {len(frame.hands)} hands, stamp {frame.timestamp} ms, "
                  f"{frame.age * 1000:.2f} ms old, {frame.state.name}")
            for hand in frame.hands:
                x, y, z = hand.pos
                print(f"  hand {hand.id} at {x:.1f} {y:.1f} {z:.1f}")
            shown += 1
        if shown < wanted:
            # The state says why: NO_MESSAGE (no tracker yet), CLEARED (the tracker left, or another
            # listener leaving the channel cleared it), STALE (a dead tracker's last), LOCK_BUSY, NOT_JOINED.
            print(f"frames: no frame for {PATIENCE_SECONDS:.0f} s ({tracker.poll().state.name}): "
                  "is the tracker running?", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 10))
