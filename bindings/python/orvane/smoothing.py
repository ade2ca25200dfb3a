"""The 1-euro filter, for hands that jitter: a low-pass filter whose cutoff
rises with the speed, so that a hand at rest is steady and a moving one lags
little. Per sample, dt seconds after the one before:

    alpha(f) = 1 / (1 + tau / dt),  tau = 1 / (2 pi f)
    speed    = (x - previous x) / dt, smoothed with alpha(derivative_cutoff_hz)
    cutoff   = min_cutoff_hz + beta * |smoothed speed|
    output  += alpha(cutoff) * (x - output)

The first sample passes unchanged; a sample not later than the one before
changes nothing. The defaults suit positions in millimetres. The same filter
as the tools' and the C# binding's (tests/cases/one_euro.json).

    smoother = orvane.smoothing.HandSmoother()
    frame = tracker.poll_at(orvane.clock_us() - 16667)
    hands = smoother.smooth(frame.hands, frame.at_us * 1e-6)
"""
import math
from typing import Dict, List, NamedTuple

from . import Hand


class Parameters(NamedTuple):
    min_cutoff_hz: float = 1.0         # the cutoff at rest: lower is steadier
    beta: float = 0.05                 # Hz per mm/s: higher lags less when moving
    derivative_cutoff_hz: float = 1.0  # the speed's own smoothing


def _alpha(cutoff_hz: float, dt: float) -> float:
    tau = 1.0 / (2.0 * math.pi * cutoff_hz)
    return 1.0 / (1.0 + tau / dt)


class OneEuroFilter:
    """One value's filter. `last_weight`: the latest sample's blend."""

    def __init__(self, parameters: Parameters = Parameters()):
        self.parameters = parameters
        self._started = False
        self._raw = self._value = self._derivative = self._seconds = 0.0
        self.last_weight = 1.0

    def reset(self) -> None:
        self._started = False

    def filter(self, x: float, seconds: float) -> float:
        if not self._started:
            self._started = True
            self._raw = self._value = x
            self._derivative = 0.0
            self._seconds = seconds
            self.last_weight = 1.0
            return self._value
        dt = seconds - self._seconds
        if not dt > 0.0:
            return self._value
        self._seconds = seconds
        speed = (x - self._raw) / dt
        self._raw = x
        p = self.parameters
        self._derivative += _alpha(p.derivative_cutoff_hz, dt) * (speed - self._derivative)
        cutoff = p.min_cutoff_hz + p.beta * abs(self._derivative)
        self.last_weight = _alpha(cutoff, dt)
        self._value += self.last_weight * (x - self._value)
        return self._value


class HandSmoother:
    """A filter per hand id and axis; each axis of a hand's normalised position
    follows its position's blend. A hand not seen for FORGET_SECONDS starts
    afresh."""

    FORGET_SECONDS = 0.5

    def __init__(self, parameters: Parameters = Parameters()):
        self.parameters = parameters
        self._hands: Dict[int, list] = {}

    def reset(self) -> None:
        self._hands.clear()

    def smooth(self, hands: List[Hand], seconds: float) -> List[Hand]:
        for hand_id in [i for i, s in self._hands.items() if seconds - s[0] > self.FORGET_SECONDS]:
            del self._hands[hand_id]
        out = []
        for hand in hands:
            state = self._hands.get(hand.id)
            fresh = state is None
            if fresh:
                state = self._hands[hand.id] = [seconds, [OneEuroFilter(self.parameters) for _ in range(3)],
                                                list(hand.norm)]
            state[0] = seconds
            filters, norm = state[1], state[2]
            pos = []
            for axis in range(3):
                pos.append(filters[axis].filter(hand.pos[axis], seconds))
                weight = 1.0 if fresh else filters[axis].last_weight
                norm[axis] += weight * (hand.norm[axis] - norm[axis])
            out.append(Hand(hand.id, tuple(pos), tuple(norm)))
        return out
