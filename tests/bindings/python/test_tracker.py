"""The orvane package against the real library while orvane-channel simulates the
tracker. The simulator's frames derive from their frame number alone, so every
delivered number is checked against the test's own computation of the frame."""
import ctypes
import ctypes.util
import itertools
import os
import signal
import subprocess
import sys

import pytest

import orvane
from orvane import _native
from conftest import PATIENCE_SECONDS, SIMULATED_HANDS, SimulatedFrames, environ_without, listeners, poll_until, post

ZERO_VOLUME = ((0.0, 0.0, 0.0),) * 8


def with_hands(frame):
    return len(frame.hands) > 0


def assert_simulated(frame, hand_count=SIMULATED_HANDS):
    assert len(frame.hands) == hand_count
    number = SimulatedFrames.frame_of(frame.hands[0])
    for index, hand in enumerate(frame.hands):
        assert isinstance(hand, orvane.Hand)
        assert all(type(v) is float for v in hand.pos + hand.norm)
        assert tuple(hand) == SimulatedFrames.hand(number, index), f"frame {number} hand {index}"
    assert frame.volume == SimulatedFrames.volume()
    return number


def test_records_are_laid_out_as_the_library_writes_them():
    _native.check_layout()
    assert ctypes.sizeof(_native.HandRecord * 3) == 3 * 56
    assert ctypes.sizeof(_native.VolumeRecord) == 192
    assert _native.HandRecord.normZ.offset == 48


def test_started_without_a_tracker_delivers_nothing_and_leaves_the_channel(library, empty_channel):
    with orvane.Tracker(library) as tracker:
        assert tracker.joined
        assert tracker.poll() == orvane.Frame([], ZERO_VOLUME, 0)
        assert listeners() == ["localhost:TrackerOutput"]
    assert listeners() == []


def test_simulated_frames_arrive_whole_and_keep_coming(library, simulator):
    with orvane.Tracker(library) as tracker:
        frame = poll_until(tracker, with_hands)
        assert frame.declared == SIMULATED_HANDS
        first = assert_simulated(frame)
        later = poll_until(tracker, lambda f: with_hands(f) and SimulatedFrames.frame_of(f.hands[0]) > first)
        assert_simulated(later)


def test_a_small_capacity_gets_the_first_hands_then_grows(library, simulator):
    with orvane.Tracker(library, capacity=SIMULATED_HANDS - 1) as tracker:
        frame = poll_until(tracker, with_hands)
        assert frame.declared == SIMULATED_HANDS
        assert_simulated(frame, SIMULATED_HANDS - 1)
        assert_simulated(tracker.poll())


def test_capacity_zero_still_tells_the_declared_hands(library, simulator):
    with orvane.Tracker(library, capacity=0) as tracker:
        frame = poll_until(tracker, lambda f: f.declared > 0)
        assert frame.declared == SIMULATED_HANDS
        assert frame.hands == []
        assert frame.volume == SimulatedFrames.volume()


def test_frames_iterates_at_a_rate_and_new_only_skips_repeats(library, simulator):
    with orvane.Tracker(library) as tracker:
        numbers = []
        for frame in itertools.islice(tracker.frames(200, new_only=True), 200):
            if frame.hands:
                numbers.append(assert_simulated(frame))
            if len(numbers) == 3:
                break
        assert len(numbers) == 3
        assert numbers == sorted(set(numbers)), "new frames only, in order"
        with pytest.raises(ValueError):
            next(tracker.frames(0))
        tracker.close()
        assert list(tracker.frames(1000)) == [], "a closed tracker's frames end"


def test_start_and_stop_twice(library, simulator):
    for _ in range(2):
        tracker = orvane.Tracker(library)
        assert_simulated(poll_until(tracker, with_hands))
        with pytest.raises(orvane.OrvaneError, match="another orvane.Tracker is open"):
            orvane.Tracker(library)
        tracker.close()
        tracker.close()
        with pytest.raises(orvane.OrvaneError, match="closed"):
            tracker.poll()


def test_joins_on_a_later_poll_once_the_lock_is_free(library, lock_holder):
    with orvane.Tracker(library) as tracker:
        assert not tracker.joined, "Orvane_Start gave -2 while the lock was held"
        assert tracker.poll() == orvane.Frame([], ZERO_VOLUME, 0)
        lock_holder.kill()  # a dead owner's lock is taken as abandoned
        lock_holder.wait()
        poll_until(tracker, lambda f: tracker.joined)
        assert listeners() == ["localhost:TrackerOutput"]
    assert listeners() == []


def declaring_without_hands(n):
    """A hand message whose three arrays each declare n elements of two bytes
    (booleans): the count is set to n, and hand 0 fails."""
    def key(text):
        return len(text).to_bytes(2, "big") + text.encode()

    def strict_array(count, elements=b""):
        return b"\x0a" + count.to_bytes(4, "big") + elements

    arrays = b"".join(key(name) + strict_array(n, b"\x01\x00" * n)
                      for name in ("HandPos", "HandIDs", "HandPosNormalized"))
    return (b"\x03" + key("Hand") + b"\x03" + arrays + key("TrackingVolume") + strict_array(0)
            + b"\x00\x00\x09" + b"\x00\x00\x09")


def test_a_declared_count_beyond_the_bound_is_not_allocated(library, empty_channel):
    declared = 5000
    with orvane.Tracker(library) as tracker:
        post(declaring_without_hands(declared))
        assert tracker.poll() == orvane.Frame([], ZERO_VOLUME, declared)
        assert tracker.capacity == orvane.MAX_CAPACITY, "the room grows to the bound, not to the count"


def test_frames_as_numpy_arrays(library, simulator):
    import numpy  # the build checks that it is there
    with orvane.Tracker(library) as tracker:
        frame = poll_until(tracker, with_hands)
    arrays = frame.as_arrays()
    assert arrays.ids.dtype == numpy.int32 and arrays.pos.dtype == numpy.float64
    assert arrays.ids.tolist() == [hand.id for hand in frame.hands]
    assert arrays.pos.tolist() == [list(hand.pos) for hand in frame.hands]
    assert arrays.norm.tolist() == [list(hand.norm) for hand in frame.hands]
    assert arrays.volume.shape == (8, 3) and arrays.volume.tolist() == [list(c) for c in frame.volume]
    empty = orvane.Frame([], ZERO_VOLUME, 0).as_arrays()
    assert empty.pos.shape == (0, 3) and empty.ids.shape == (0,)


def test_start_failing_with_minus_one_is_an_error_and_leaves_no_tracker_open():
    stub = os.environ["ORVANE_START_FAILS_LIBRARY"]
    for _ in range(2):
        with pytest.raises(orvane.OrvaneError, match="Orvane_Start returned -1"):
            orvane.Tracker(stub)


def run_finder(env, code):
    """Runs code in a fresh interpreter that imports orvane from these sources."""
    env = dict(env, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          timeout=PATIENCE_SECONDS)


FIND_AND_START = "import orvane\nwith orvane.Tracker() as t: print(t.library, t.joined)"


def test_the_library_is_found_by_variable_and_by_usual_name(library, empty_channel):
    env = environ_without("ORVANE_LIBRARY", "LD_LIBRARY_PATH")
    by_variable = run_finder(dict(env, ORVANE_LIBRARY=library), FIND_AND_START)
    assert by_variable.stdout == f"{library} True\n", by_variable.stderr
    by_name = run_finder(dict(env, LD_LIBRARY_PATH=os.path.dirname(library)), FIND_AND_START)
    assert by_name.stdout == "libOrvane.so True\n", by_name.stderr


def test_no_library_is_a_clear_error(tmp_path):
    env = environ_without("ORVANE_LIBRARY", "LD_LIBRARY_PATH")
    missing = run_finder(env, FIND_AND_START)
    assert missing.returncode != 0
    assert "LibraryNotFoundError: no Orvane library" in missing.stderr
    assert "libOrvane.so" in missing.stderr and "ORVANE_LIBRARY" in missing.stderr

    wrong = tmp_path / "libOrvane.so"
    wrong.write_bytes(b"not a library")
    with pytest.raises(orvane.LibraryNotFoundError, match=str(wrong)):
        orvane.Tracker(str(wrong))
    not_orvane = ctypes.util.find_library("m")
    with pytest.raises(orvane.LibraryNotFoundError, match="not the Orvane library"):
        orvane.Tracker(not_orvane)


def documented_example():
    """The example script of docs/using-orvane.md that prints the hands live."""
    text = open(os.environ["ORVANE_USING_DOC"], encoding="utf-8").read()
    blocks = text.split("```python\n")[1:]
    examples = [block.split("```")[0] for block in blocks if "until Ctrl-C" in block]
    assert len(examples) == 1, "one live example in the guide"
    return examples[0]


def test_the_documented_example_prints_hands_live_until_interrupted(library, simulator):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), PYTHONUNBUFFERED="1")
    script = subprocess.Popen([sys.executable, "-c", documented_example()], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        for line in script.stdout:
            lines.append(line)
            if len(lines) == 2 * SIMULATED_HANDS:
                break
        script.send_signal(signal.SIGINT)
        rest, errors = script.communicate(timeout=PATIENCE_SECONDS)
    finally:
        if script.poll() is None:
            script.kill()
            script.wait()
    assert script.returncode == 0, errors
    assert len(lines) == 2 * SIMULATED_HANDS, errors
    ids = [int(line.split(":")[0].split()[1]) for line in lines]
    assert ids == list(range(1, SIMULATED_HANDS + 1)) * 2, lines
    for line in lines:
        assert len(line.split(":")[1].split()) == 3, line


def test_without_numpy_as_arrays_says_so():
    blocked = run_finder(dict(os.environ), "import sys\nsys.modules['numpy'] = None\nimport orvane\n"
                         "orvane.Frame([], (), 0).as_arrays()")
    assert "OrvaneError: Frame.as_arrays needs numpy" in blocked.stderr, blocked.stderr


def test_wrong_arguments_are_refused(library):
    with pytest.raises(ValueError):
        orvane.Tracker(library, capacity=-1)
