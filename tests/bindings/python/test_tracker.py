"""The orvane package against the real library while orvane-channel simulates the
tracker. The simulator's frames derive from their frame number alone, so every
delivered number is checked against the test's own computation of the frame."""
import collections
import ctypes
import ctypes.util
import itertools
import json
import math
import os
import re
import signal
import struct
import subprocess
import sys
import threading
import time

import pytest

import orvane
from orvane import _native
from conftest import (PATIENCE_SECONDS, SIMULATED_HANDS, SIMULATOR_RATE, SIMULATOR_SECONDS, SimulatedFrames,
                      bounded_popen, channel_state, environ_without, listeners, peer, poll_until, post, required,
                      stop)

ZERO_VOLUME = ((0.0, 0.0, 0.0),) * 8
SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir)
HEADER = os.path.join(SOURCES, "include", "orvane.h")
# The tools' words for each state (orvane-monitor, the relay): the package says the same.
TOOLS_WORDS = os.path.join(SOURCES, "tools", "common", "tracker_health.cpp")
# The stamp with which the test peer posts.
PEER_STAMP = 1234
# A wait that finds nothing lasts at least its timeout.
SHORT_WAIT = 0.2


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
    assert ctypes.sizeof(_native.OrvaneFrameInfo) == 64
    assert _native.OrvaneFrameInfo.ageUs.offset == 32
    assert _native.OrvaneFrameInfo.extrapolatedUs.offset == 56
    assert [(state.name, int(state)) for state in orvane.State] == [
        ("NOT_STARTED", 0), ("NOT_JOINED", 1), ("LOCK_BUSY", 2), ("NO_MESSAGE", 3), ("FRAME", 4), ("CLEARED", 5),
        ("STALE", 6)]
    with open(HEADER, encoding="utf-8") as header:
        named = dict(re.findall(r"^#define ORVANE_STATE_([A-Z_]+) (\d+)", header.read(), re.M))
    assert {name: int(value) for name, value in named.items()} == {state.name: int(state) for state in orvane.State}
    with open(HEADER, encoding="utf-8") as header:
        text = header.read()
    for prefix, kind in (("TIMING", orvane.Timing), ("HELD", orvane.Held)):
        named = dict(re.findall(rf"^#define ORVANE_{prefix}_([A-Z_]+) (\d+)", text, re.M))
        assert {name: int(value) for name, value in named.items()} == {item.name: int(item) for item in kind}


def tools_state_words():
    """StateWords() of the tools' health model: each case's returned literals, joined."""
    with open(TOOLS_WORDS, encoding="utf-8") as source:
        body = re.search(r"std::string StateWords\(std::int32_t state\) \{(.*?)\n\}", source.read(), re.S).group(1)
    cases = re.findall(r"case ORVANE_STATE_([A-Z_]+):\s*(?://[^\n]*\s*)*return ((?:\"[^\"]*\"\s*)+);", body)
    return {name: "".join(re.findall(r"\"([^\"]*)\"", literals)) for name, literals in cases}


def test_each_state_is_described_in_the_tools_words():
    """Before the start the tools wait for their first look; the package's
    NOT_STARTED is also the state after close, so it keeps its own words."""
    words = tools_state_words()
    assert set(words) == {state.name for state in orvane.State}
    for state in orvane.State:
        if state != orvane.State.NOT_STARTED:
            assert state.description == words[state.name], state.name


def test_a_stale_message_is_no_sign_of_a_live_tracker():
    """A library that only finds the message pending when it joined (a stand-in:
    tests/monitor/stale_library.c): the frame is decoded, but not posted, its age
    unknown, and frames() yields nothing of it."""
    with orvane.Tracker(library=os.environ["ORVANE_STALE_LIBRARY"]) as tracker:
        frame = tracker.poll()
        assert (frame.state, frame.posted, frame.age, frame.sequence, frame.declared) == \
            (orvane.State.STALE, False, math.inf, 1, 1)
        assert frame.hands == [orvane.Hand(3, (10.0, 20.0, 30.0), (0.0, 0.0, 0.0))]
        assert frame.state.description.startswith("no post seen since joining")
        assert "publishing" not in frame.state.description
    with orvane.Tracker(library=os.environ["ORVANE_STALE_LIBRARY"]) as tracker:
        timer = threading.Timer(SHORT_WAIT * 3, tracker.close)
        timer.start()
        try:
            assert list(tracker.frames()) == [], "the stale message is not yielded as a frame"
        finally:
            timer.cancel()


# close() from another thread while a loop waits: within the slice in progress,
# with room for a loaded machine. Where the loop takes the lock again at once,
# close() gets it only by chance: two to seven slices here, minutes on a busy
# machine; the rounds make a pass by chance unlikely.
CLOSE_BOUND = orvane._WAIT_SLICE_MS / 1000 + 0.15
CLOSE_ROUNDS = 5


@pytest.mark.parametrize("loop", ["frames", "wait"])
def test_close_from_another_thread_returns_within_a_wait_slice(library, empty_channel, loop):
    for _ in range(CLOSE_ROUNDS):
        tracker = orvane.Tracker(library)
        ended = []
        if loop == "frames":
            run = lambda: ended.append(list(tracker.frames()))
        else:
            run = lambda: ended.append(tracker.wait(math.inf))
        waiter = threading.Thread(target=run, daemon=True)
        waiter.start()
        time.sleep(SHORT_WAIT)
        closer = threading.Thread(target=tracker.close, daemon=True)
        began = time.monotonic()
        closer.start()
        closer.join(PATIENCE_SECONDS)
        took = time.monotonic() - began
        waiter.join(PATIENCE_SECONDS)
        assert took < CLOSE_BOUND, f"close() took {took:.2f} s"
        assert not waiter.is_alive() and ended == [[] if loop == "frames" else False]


def test_library_version_is_the_headers(library):
    with open(HEADER, encoding="utf-8") as header:
        numbers = dict(re.findall(r"^#define ORVANE_VERSION_(MAJOR|MINOR|PATCH) (\d+)$", header.read(), re.M))
    assert len(numbers) == 3
    assert orvane.library_version(library) == tuple(int(numbers[part]) for part in ("MAJOR", "MINOR", "PATCH"))


def test_started_without_a_tracker_delivers_nothing_and_leaves_the_channel(library, empty_channel):
    with orvane.Tracker(library) as tracker:
        assert tracker.joined
        assert tracker.poll() == orvane.Frame([], ZERO_VOLUME, 0, state=orvane.State.NO_MESSAGE)
        began = time.monotonic()
        assert not tracker.wait(SHORT_WAIT), "no poster, no frame"
        assert time.monotonic() - began >= SHORT_WAIT
        assert listeners() == ["localhost:TrackerOutput"]
    assert listeners() == []


def test_a_posted_frame_is_new_once_and_the_next_is_waited_for(library, empty_channel):
    with orvane.Tracker(library) as tracker:
        peer("post-hands", "1", "2")
        assert tracker.wait(PATIENCE_SECONDS)
        first = tracker.poll()
        assert (len(first.hands), first.sequence, first.is_new, first.timestamp, first.state) == \
            (2, 1, True, PEER_STAMP, orvane.State.FRAME)
        assert 0.0 <= first.age < PATIENCE_SECONDS
        again = tracker.poll()
        assert (again.hands, again.sequence, again.is_new, again.state) == \
            (first.hands, 1, False, orvane.State.FRAME), "the same frame, handed already"
        began = time.monotonic()
        assert not tracker.wait(SHORT_WAIT), "nothing new after the poll handed it"
        assert time.monotonic() - began >= SHORT_WAIT
        assert tracker.poll().age >= SHORT_WAIT, "the frame ages"

        peer("post-hands", "2", "2")
        assert tracker.wait(PATIENCE_SECONDS)
        assert tracker.wait(0), "still waiting: a wait does not hand it"
        second = tracker.poll()
        assert (second.sequence, second.is_new) == (2, True)
        assert second.hands != first.hands


def test_frames_without_a_rate_yields_each_new_frame_once_then_the_cleared_state(library, simulator):
    with orvane.Tracker(library) as tracker:
        assert tracker.wait(PATIENCE_SECONDS), "the simulator posts"
        frames = list(itertools.islice(tracker.frames(), 5))
        sequences = [frame.sequence for frame in frames]
        assert sequences == sorted(set(sequences)), "each frame once, in order"
        assert all(frame.is_new and frame.state == orvane.State.FRAME for frame in frames)
        numbers = [assert_simulated(frame) for frame in frames]
        assert numbers == sorted(set(numbers))

        assert stop(simulator) == 0  # it clears its pending frame on the way out
        cleared = tracker.poll()
        assert cleared.state == orvane.State.CLEARED
        assert cleared.sequence >= sequences[-1]
        assert_simulated(cleared)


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
            assert frame.is_new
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
        assert tracker.poll() == orvane.Frame([], ZERO_VOLUME, 0, state=orvane.State.NOT_JOINED)
        lock_holder.kill()  # a dead owner's lock is taken as abandoned
        lock_holder.wait()
        poll_until(tracker, lambda f: tracker.joined)
        assert listeners() == ["localhost:TrackerOutput"]
    assert listeners() == []


def declaring_without_hands(n, boolean=0):
    """A hand message whose three arrays each declare n elements of two bytes
    (booleans of the value given): the count is set to n, and hand 0 fails."""
    def key(text):
        return len(text).to_bytes(2, "big") + text.encode()

    def strict_array(count, elements=b""):
        return b"\x0a" + count.to_bytes(4, "big") + elements

    arrays = b"".join(key(name) + strict_array(n, bytes([1, boolean]) * n)
                      for name in ("HandPos", "HandIDs", "HandPosNormalized"))
    return (b"\x03" + key("Hand") + b"\x03" + arrays + key("TrackingVolume") + strict_array(0)
            + b"\x00\x00\x09" + b"\x00\x00\x09")


def test_a_declared_count_beyond_the_bound_is_not_allocated(library, empty_channel):
    declared = 5000
    with orvane.Tracker(library) as tracker:
        post(declaring_without_hands(declared))
        frame = tracker.poll()
        assert (frame[:3], frame.state) == (([], ZERO_VOLUME, declared), orvane.State.FRAME)
        assert tracker.capacity == orvane.MAX_CAPACITY, "the room grows to the bound, not to the count"


def test_new_only_tells_frames_apart_by_sequence_not_by_content(library, empty_channel):
    with orvane.Tracker(library) as tracker:
        # Closed from here when patience runs out, which ends the frames.
        patience = threading.Timer(PATIENCE_SECONDS, tracker.close)
        patience.start()
        try:
            frames = tracker.frames(200, new_only=True)
            post(declaring_without_hands(2, boolean=0))
            first = next(frames)
            post(declaring_without_hands(2, boolean=1))  # other bytes, the same delivery
            second = next(frames, None)
        finally:
            patience.cancel()
        assert second is not None, "the second message came through"
        assert first[:3] == second[:3] == ([], ZERO_VOLUME, 2)
        assert (first.sequence, second.sequence) == (1, 2)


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
    # The header of a 32-bit shared object, which is as far as the loader reads.
    ident = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    wrong.write_bytes((ident + struct.pack("<HHI", 3, 3, 1)).ljust(4096, b"\0"))
    with pytest.raises(orvane.LibraryNotFoundError, match=f"{re.escape(str(wrong))}: wrong bitness or format"):
        orvane.Tracker(str(wrong))
    absent = tmp_path / "absent" / "libOrvane.so"
    with pytest.raises(orvane.LibraryNotFoundError, match=f"{re.escape(str(absent))}: file not found"):
        orvane.Tracker(str(absent))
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


def run_documented_example(until, seconds=PATIENCE_SECONDS):
    """The example's lines until until(lines) holds or seconds have passed,
    then Ctrl-C; its exit status, its lines and its standard error."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path), PYTHONUNBUFFERED="1")
    script = bounded_popen([sys.executable, "-c", documented_example()], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    interrupt = threading.Timer(seconds, script.send_signal, [signal.SIGINT])
    interrupt.start()
    try:
        lines = []
        for line in script.stdout:
            lines.append(line)
            if until(lines):
                break
        interrupt.cancel()
        if script.poll() is None:
            script.send_signal(signal.SIGINT)
        rest, errors = script.communicate(timeout=PATIENCE_SECONDS)
    finally:
        interrupt.cancel()
        if script.poll() is None:
            script.kill()
            script.wait()
    return script.returncode, lines + rest.splitlines(keepends=True), errors


def test_the_documented_example_shows_no_hands_of_a_dead_tracker(library, empty_channel):
    """Its last message stays on the channel: stale, never hands."""
    tracker = bounded_popen([required("ORVANE_CHANNEL_TOOL"), "simulate", "--rate", str(SIMULATOR_RATE),
                             "--seconds", str(SIMULATOR_SECONDS)], stdout=subprocess.DEVNULL)
    time.sleep(0.5)
    tracker.kill()
    tracker.wait()
    code, lines, errors = run_documented_example(lambda lines: False, seconds=2.0)
    assert code == 0, errors
    assert lines and not [line for line in lines if line.startswith("hand ")], lines
    assert lines[0].startswith("no hands: no post seen since joining"), lines


def test_the_documented_example_prints_hands_live_until_interrupted(library, simulator):
    def hand_lines(lines):
        return [line for line in lines if line.startswith("hand ")]

    code, lines, errors = run_documented_example(lambda lines: len(hand_lines(lines)) == 2 * SIMULATED_HANDS)
    assert code == 0, errors
    # Before the first frame the state says why there are no hands.
    assert all(line.startswith("no hands: ") for line in lines[:lines.index(hand_lines(lines)[0])]), lines
    lines = hand_lines(lines)[:2 * SIMULATED_HANDS]
    assert len(lines) == 2 * SIMULATED_HANDS, errors
    ids = [int(line.split(":")[0].split()[1]) for line in lines]
    assert ids == list(range(1, SIMULATED_HANDS + 1)) * 2, lines
    for line in lines:
        assert len(line.split(":")[1].split()) == 3, line


def test_without_numpy_as_arrays_says_so():
    blocked = run_finder(dict(os.environ), "import sys\nsys.modules['numpy'] = None\nimport orvane\n"
                         "orvane.Frame([], (), 0).as_arrays()")
    assert "OrvaneError: Frame.as_arrays needs numpy" in blocked.stderr, blocked.stderr


def test_wrong_arguments_are_refused(library, empty_channel):
    with pytest.raises(ValueError):
        orvane.Tracker(library, capacity=-1)
    with orvane.Tracker(library) as tracker:
        for timeout in (-0.001, math.nan):
            with pytest.raises(ValueError):
                tracker.wait(timeout)
    with pytest.raises(orvane.OrvaneError, match="closed"):
        tracker.wait(0)


def test_a_killed_test_leaves_nothing_posting(empty_channel):
    """A test process killed outright (as a timeout kills it) takes its simulator
    with it: the simulator ends and its frame is cleared."""
    here = os.path.dirname(os.path.abspath(__file__))
    child = (f"import sys, time\nsys.path.insert(0, {here!r})\nfrom conftest import bounded_popen\n"
             f"p = bounded_popen([{os.environ['ORVANE_CHANNEL_TOOL']!r}, 'simulate'])\n"
             "print(p.pid, flush=True)\ntime.sleep(600)\n")
    test = subprocess.Popen([sys.executable, "-c", child], stdout=subprocess.PIPE, text=True)
    try:
        simulator = int(test.stdout.readline())
        deadline = time.monotonic() + PATIENCE_SECONDS
        while "localhost:TrackerOutput" not in channel_state() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert "localhost:TrackerOutput" in channel_state(), "the simulator posts"
    finally:
        test.kill()
        test.wait()
    deadline = time.monotonic() + PATIENCE_SECONDS
    while time.monotonic() < deadline:
        try:
            os.kill(simulator, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    else:
        os.kill(simulator, signal.SIGKILL)
        pytest.fail("the simulator outlived the test that started it")
    assert "message: none pending" in channel_state()


class _LoaderError(OSError):
    """An OSError as ctypes raises it on Windows, with the system's code."""

    def __init__(self, text, winerror):
        super().__init__(text)
        self.winerror = winerror


def test_the_loaders_inserts_are_filled_with_the_file():
    place = r"C:\apps\x64\Orvane.dll"
    cases = [
        (_LoaderError("[WinError 193] %1 is not a valid Win32 application", 193),
         f"wrong bitness or format: this {_native.bits()}-bit Python needs a {_native.bits()}-bit library",
         f"[WinError 193] {place} is not a valid Win32 application"),
        (_LoaderError("Bad EXE format for %1.", 193), "wrong bitness", f"Bad EXE format for {place}."),
        (_LoaderError("%2 needs %1 and %12", 5), "not a loadable library", f"(?) needs {place} and (?)"),
    ]
    for error, reason, text in cases:
        said = _native.why_not_loaded(error, place)
        assert said.startswith(reason) and said.endswith(f"[{text}]"), said
        assert "%" not in said


def test_hands_at_a_requested_time_lie_between_two_frames_and_now_is_extrapolated(library, simulator):
    """Ten milliseconds back (one frame at 100 Hz) each hand lies between two
    consecutive frames' hands and stands for the time asked; now, it is carried
    at most one period past the newest frame, on the clock that clock_us reads.
    The period is the simulator's, or longer where a loaded machine delayed its
    posts: the gaps between consecutive frames' stamps tell."""
    period_us = 1000000 // SIMULATOR_RATE
    with orvane.Tracker(library) as tracker:
        first = poll_until(tracker, with_hands)
        latest = SimulatedFrames.frame_of(first.hands[0])
        interpolated = extrapolated = 0
        # The latest gaps between consecutive frames, from their stamps (whole milliseconds).
        gaps_us = collections.deque(maxlen=8)
        measured = (latest, first.timestamp)
        deadline = time.monotonic() + 1.0
        while time.monotonic() < deadline:
            time.sleep(0.007)
            frame = tracker.poll()
            if len(frame.hands) == SIMULATED_HANDS:
                number = SimulatedFrames.frame_of(frame.hands[0])
                if number == measured[0] + 1:
                    gaps_us.append((frame.timestamp - measured[1]) % 2**32 * 1000)
                measured = (number, frame.timestamp)
            now = orvane.clock_us()
            frame = tracker.poll_at(now - period_us)
            if frame.timing == orvane.Timing.INTERPOLATED and len(frame.hands) == SIMULATED_HANDS:
                interpolated += 1
                assert frame.at_us == now - period_us
                hand = frame.hands[0]
                for f in range(latest, latest + 200):
                    a, b = SimulatedFrames.hand(f, 0)[1], SimulatedFrames.hand(f + 1, 0)[1]
                    if all(min(a[i], b[i]) - 1e-3 <= hand.pos[i] <= max(a[i], b[i]) + 1e-3 for i in (0, 2)):
                        latest = f
                        break
                else:
                    pytest.fail(f"hand {hand} lies between no two consecutive frames from {latest}")
            ahead = tracker.poll_at(orvane.clock_us())
            if ahead.timing == orvane.Timing.EXTRAPOLATED:
                longest_us = max([period_us, *gaps_us]) + 1000
                assert 0 < ahead.extrapolated <= longest_us * 1e-6, list(gaps_us)
                extrapolated += 1
        assert interpolated > 50
        assert extrapolated > 50
        assert tracker.poll().timing == orvane.Timing.MEASURED


def test_the_filter_gives_the_responses_of_its_formula():
    """tests/cases/one_euro.json, as every implementation of the filter is checked."""
    from orvane import smoothing
    with open(os.path.join(os.path.dirname(HEADER), os.pardir, "tests", "cases", "one_euro.json")) as f:
        cases = json.load(f)["cases"]
    checks = 0
    for case in cases:
        parameters = smoothing.Parameters(case["minCutoffHz"], case["beta"], case["derivativeCutoffHz"])
        one = smoothing.OneEuroFilter(parameters)
        dt, step, speed = case["dtSeconds"], case["input"] == "step", case["speed"]
        sample = 0
        for check in case["checks"]:
            while sample <= check["sample"]:
                t = sample * dt
                out = one.filter((0.0 if sample == 0 else 1.0) if step else speed * t, t)
                sample += 1
            assert abs(out - check["value"]) <= check["tolerance"], (case["name"], check)
            checks += 1
    assert checks >= 4
    smoother = smoothing.HandSmoother()
    smoother.smooth([orvane.Hand(4, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0))], 1.0)
    (moved,) = smoother.smooth([orvane.Hand(4, (10.0, 0.0, 0.0), (1.0, 0.0, 0.0))], 1.01)
    assert 0.0 < moved.pos[0] < 10.0
    assert abs(moved.norm[0] - moved.pos[0] / 10.0) < 1e-12
