#!/usr/bin/env python3
"""The record layouts of docs/using-orvane.md, from a caller compiled apart from
the library: the documented ctypes definitions are taken from the document
itself and run against the native shared library, with hand messages posted on
the channel by a helper that plays the tracker.

usage: ctypes_layout_test.py LIBRARY POSTER DOCUMENT
"""
import ctypes
import os
import re
import subprocess
import sys
import unittest

# What the Python tests share sits in tests/support.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from channel_objects import remove_channel  # noqa: E402

SENTINEL = 0xA5
UNTOUCHED_COUNT = 7

# Two hands: every field its own value, an id that truncates toward zero, and
# numbers that only an exact copy reproduces.
HANDS = [
    # id as sent, id as delivered, position, normalised position
    (7.0, 7, (1.5, -2.25, 3.125), (0.1, 0.2, 0.3)),
    (-3.9, -3, (-40.0, 5.5e-3, 1e10), (0.25, 0.75, 1.0 / 3.0)),
]
CORNERS = [((j + 1) * 10.5, -(j + 1) * 0.125, j * 1000.0 + 0.1) for j in range(8)]


def documented_definitions(document):
    """The Python block of the document that defines the records and loader."""
    with open(document, encoding="utf-8") as f:
        text = f.read()
    for block in re.findall(r"```python\n(.*?)```", text, re.S):
        if "def load_orvane" in block:
            namespace = {}
            exec(compile(block, document, "exec"), namespace)
            return namespace
    raise AssertionError(f"{document} has no Python block defining load_orvane")


class RecordLayoutTest(unittest.TestCase):
    library = poster = None
    HandRecord = VolumeRecord = orvane = None

    @classmethod
    def setUpClass(cls):
        names = documented_definitions(cls.document)
        cls.HandRecord = names["HandRecord"]
        cls.VolumeRecord = names["VolumeRecord"]
        cls.orvane = names["load_orvane"](cls.library)

    def setUp(self):
        self.orvane.Orvane_Stop()
        remove_channel()

    def tearDown(self):
        self.orvane.Orvane_Stop()
        remove_channel()

    def post(self, hands):
        args = [self.poster]
        args += [repr(v) for corner in CORNERS for v in corner]
        for sent_id, _, pos, norm in hands:
            args += [repr(v) for v in (sent_id,) + pos + norm]
        subprocess.run(args, check=True, timeout=30)

    def records(self, capacity):
        hands = (self.HandRecord * capacity)()
        ctypes.memset(hands, SENTINEL, ctypes.sizeof(hands))
        return hands

    def assert_untouched(self, record):
        self.assertEqual(bytes(record), bytes([SENTINEL]) * ctypes.sizeof(record))

    def assert_hand(self, record, expected):
        _, delivered_id, pos, norm = expected
        self.assertEqual(record.id, delivered_id)
        self.assertEqual((record.posX, record.posY, record.posZ), pos)
        self.assertEqual((record.normX, record.normY, record.normZ), norm)
        self.assertEqual(bytes(record.reserved), bytes([SENTINEL]) * 4)

    def assert_corners(self, volume):
        self.assertEqual([tuple(corner) for corner in volume.corners], CORNERS)

    def test_sizes_and_offsets_match_the_library(self):
        hand = self.HandRecord
        self.assertEqual(ctypes.sizeof(hand), 56)
        self.assertEqual(ctypes.sizeof(hand * 3), 3 * 56)
        offsets = {"id": 0, "reserved": 4, "posX": 8, "posY": 16, "posZ": 24,
                   "normX": 32, "normY": 40, "normZ": 48}
        for field, offset in offsets.items():
            with self.subTest(field=field):
                self.assertEqual(getattr(hand, field).offset, offset)
        self.assertEqual(ctypes.sizeof(self.VolumeRecord), 192)
        self.assertEqual(ctypes.sizeof(self.VolumeRecord().corners[0]), 24)

    def test_before_start_nothing_is_written(self):
        hands = self.records(2)
        count = ctypes.c_int32(UNTOUCHED_COUNT)
        self.assertEqual(self.orvane.Orvane_GetData(hands, None, ctypes.byref(count)), 0)
        self.assertEqual(count.value, UNTOUCHED_COUNT)
        self.assert_untouched(hands[0])

    def test_started_without_a_tracker_the_count_is_zero(self):
        self.assertEqual(self.orvane.Orvane_Start(), 0)
        hands = self.records(2)
        volume = self.VolumeRecord()
        count = ctypes.c_int32(len(hands))
        self.assertEqual(self.orvane.Orvane_GetData(hands, ctypes.byref(volume), ctypes.byref(count)), 0)
        self.assertEqual(count.value, 0)
        self.assert_untouched(hands[0])

    def test_posted_hands_reach_every_field(self):
        self.assertEqual(self.orvane.Orvane_Start(), 0)
        self.post(HANDS)
        hands = self.records(3)
        volume = self.VolumeRecord()
        count = ctypes.c_int32(len(hands))
        got = self.orvane.Orvane_GetData(hands, ctypes.byref(volume), ctypes.byref(count))
        self.assertEqual(got, 2)
        self.assertEqual(count.value, 2)
        for record, expected in zip(hands, HANDS):
            self.assert_hand(record, expected)
        self.assert_untouched(hands[2])
        self.assert_corners(volume)

    def test_a_smaller_array_gets_the_first_hands_and_the_declared_count(self):
        self.assertEqual(self.orvane.Orvane_Start(), 0)
        self.post(HANDS)
        hands = self.records(2)
        count = ctypes.c_int32(1)
        volume = self.VolumeRecord()
        got = self.orvane.Orvane_GetData(hands, ctypes.byref(volume), ctypes.byref(count))
        self.assertEqual(got, 1)
        self.assertEqual(count.value, 2)
        self.assert_hand(hands[0], HANDS[0])
        self.assert_untouched(hands[1])
        self.assert_corners(volume)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    RecordLayoutTest.library, RecordLayoutTest.poster, RecordLayoutTest.document = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
