"""The channel's two named objects as a native process sees them, for the Python
tests that must start from a channel nobody has joined."""
import os

CHANNEL_OBJECTS = ("/dev/shm/MacromediaFMOmega", "/dev/shm/MacromediaMutexOmega")


def remove_channel():
    for name in CHANNEL_OBJECTS:
        try:
            os.unlink(name)
        except FileNotFoundError:
            pass
