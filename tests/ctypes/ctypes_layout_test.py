#!/usr/bin/env python3
"""The record layouts of docs/using-orvane.md, from a caller compiled apart from
the library: the documented ctypes definitions are taken from the document
itself and run against the native shared library, with hand messages posted on
the channel by a helper that plays the tracker, OrvaneFrameInfo and the frame
call's declaration included.

usage: ctypes_layout_test.py LIBRARY POSTER DOCUMENT
"""
import ctypes
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# What the Python tests share sits in tests/support.
sys.path.append(os.path.join(HERE, os.pardir, "support"))
from channel_objects import remove_channel  # noqa: E402

SENTINEL = 0xA5
UNTOUCHED_COUNT = 7
# The stamp that orvane_post_hands posts with, and what a frame's age stays below.
POSTER_STAMP = 1
PATIENCE_US = 60 * 1000 * 1000
FRAME_INFO_BYTES = 40
FRAME_INFO_OFFSETS = {"size": 0, "state": 4, "sequence": 8, "isNew": 16, "timestamp": 20,
                      "receivedUs": 24, "ageUs": 32}
STATE_NOT_STARTED = 0
STATE_FRAME = 4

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
    HandRecord = VolumeRecord = OrvaneFrameInfo = orvane = None

    @classmethod
    def setUpClass(cls):
        names = documented_definitions(cls.document)
        cls.HandRecord = names["HandRecord"]
        cls.VolumeRecord = names["VolumeRecord"]
        cls.OrvaneFrameInfo = names["OrvaneFrameInfo"]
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

    def frame_info(self, size=FRAME_INFO_BYTES):
        info = self.OrvaneFrameInfo()
        ctypes.memset(ctypes.byref(info), SENTINEL, ctypes.sizeof(info))
        info.size = size
        return info

    def get_frame(self, hands, volume, info):
        count = ctypes.c_int32(len(hands))
        return self.orvane.Orvane_GetFrame(hands, ctypes.byref(volume), ctypes.byref(count), ctypes.byref(info))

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
        self.assertEqual(ctypes.sizeof(self.OrvaneFrameInfo), FRAME_INFO_BYTES)
        for field, offset in FRAME_INFO_OFFSETS.items():
            with self.subTest(field=field):
                self.assertEqual(getattr(self.OrvaneFrameInfo, field).offset, offset)

    def test_before_start_nothing_is_written(self):
        hands = self.records(2)
        count = ctypes.c_int32(UNTOUCHED_COUNT)
        self.assertEqual(self.orvane.Orvane_GetData(hands, None, ctypes.byref(count)), 0)
        self.assertEqual(count.value, UNTOUCHED_COUNT)
        self.assert_untouched(hands[0])
        info = self.frame_info()
        self.assertEqual(self.get_frame(hands, self.VolumeRecord(), info), 0)
        self.assertEqual((info.size, info.state, info.sequence, info.isNew, info.ageUs),
                         (FRAME_INFO_BYTES, STATE_NOT_STARTED, 0, 0, 0))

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

    def test_the_frame_info_reaches_every_field(self):
        self.assertEqual(self.orvane.Orvane_Start(), 0)
        self.post(HANDS)
        hands = self.records(2)
        volume = self.VolumeRecord()
        info = self.frame_info()
        self.assertEqual(self.get_frame(hands, volume, info), 2)
        self.assertEqual((info.size, info.state, info.sequence, info.isNew, info.timestamp),
                         (FRAME_INFO_BYTES, STATE_FRAME, 1, 1, POSTER_STAMP))
        self.assertGreater(info.receivedUs, 0)
        self.assertLess(info.ageUs, PATIENCE_US)
        self.assert_hand(hands[1], HANDS[1])
        again = self.frame_info()
        self.get_frame(hands, volume, again)
        self.assertEqual((again.sequence, again.isNew, again.receivedUs), (1, 0, info.receivedUs))

    def test_a_shorter_frame_info_gets_only_the_fields_within_its_size(self):
        self.assertEqual(self.orvane.Orvane_Start(), 0)
        self.post(HANDS)
        shorter = FRAME_INFO_OFFSETS["isNew"]
        info = self.frame_info(size=shorter)
        self.assertEqual(self.get_frame(self.records(2), self.VolumeRecord(), info), 2)
        self.assertEqual((info.size, info.state, info.sequence), (shorter, STATE_FRAME, 1))
        self.assertEqual(bytes(info)[shorter:], bytes([SENTINEL]) * (FRAME_INFO_BYTES - shorter))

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
