#!/usr/bin/env python3
"""Writes the sound fixtures of the event-system tests: an event project ("test.fev") and its sound
bank ("test.fsb"), written here field by field from the documented formats, independently of the
game's own sound tool.

Usage: make_sound_project.py <folder>
"""
import math
import os
import struct
import sys

RATE = 48000


def text(value):
    data = value.encode("utf-8")
    return struct.pack("<H", len(data)) + data


def tone(frequency, seconds, amplitude=0.5):
    frames = int(RATE * seconds)
    return b"".join(struct.pack("<h", int(round(32767 * amplitude * math.sin(2 * math.pi * frequency * i / RATE))))
                    for i in range(frames))


def bank(samples):
    out = b"ZVSB" + struct.pack("<IH", 1, len(samples))
    for name, data, loop_start, loop_end, flags in samples:
        out += text(name) + struct.pack("<BIBIIBI", 1, RATE, 0, loop_start, loop_end, flags, len(data)) + data
    return out


def curve(target, index, points, source=0):
    out = struct.pack("<BBHB", target, source, index, len(points))
    for x, y in points:
        out += struct.pack("<ff", x, y)
    return out


def layer(bank_index, sample, curves=()):
    return struct.pack("<H", bank_index) + text(sample) + struct.pack("<B", len(curves)) + b"".join(curves)


def event(name, system_id, category, sample, loop=True, is3d=False, max_playbacks=4, parameters=(),
          curves=(), bank_index=0, minimum=1.0, maximum=100.0, volume=1.0):
    flags = (1 if is3d else 0) | (2 if loop else 0)
    out = text(name) + struct.pack("<IHHffHBff", system_id, 0, category, volume, 0.0, max_playbacks, flags,
                                   minimum, maximum)
    out += struct.pack("<B", len(parameters))
    for pname, low, high, default, seek in parameters:
        out += text(pname) + struct.pack("<ffff", low, high, default, seek)
    out += struct.pack("<B", 1) + layer(bank_index, sample, curves)
    return out


REVERB_GARAGE = struct.pack("<" + "iiff" + "iii" + "fff" + "if" + "fff" + "if" + "fff" + "ffff" + "ffff" + "ff" + "I", 0, 3, 2.0, 0.9, -1200, -1500, 0, 1.6, 0.6,
                            1.0, -400, 0.004, 0.0, 0.0, 0.0, 900, 0.008, 0.0, 0.0, 0.0, 0.25, 0.0, 0.25, 0.0,
                            -4.0, 4800.0, 200.0, 0.0, 95.0, 70.0, 0x3F)


def project():
    categories = [("master", -1, 1.0), ("parent", 0, 1.0), ("child", 1, 1.0), ("other", 0, 1.0)]
    events = [
        event("Tone1k", 1, 3, "tone1k"),
        event("Tone3D", 2, 3, "tone1k", is3d=True),
        event("Short", 3, 3, "short", loop=False),
        event("Loop", 4, 3, "short"),
        event("Engine", 5, 3, "tone1k", parameters=[("rpm", 0.0, 1.0, 0.0, 1.0)],
              curves=[curve(1, 0, [(0.0, 0.0), (1.0, 0.25)])]),
        event("Max2", 6, 3, "tone1k", max_playbacks=2),
        event("Child", 7, 2, "tone1k"),
        event("MissingBank", 8, 3, "tone1k", bank_index=1),
        event("MissingSample", 9, 3, "nothing"),
        event("Streamed", 10, 3, "stream1k"),
        event("StreamedShot", 11, 3, "stream1k", loop=False),
        event("Quiet", 12, 3, "tone1k", volume=0.8),
        event("Distant", 13, 3, "tone1k", max_playbacks=2,
              parameters=[("(distance)", 0.0, 100.0, 0.0, 0.0), ("rpm", 0.0, 1.0, 0.0, 0.0)]),
    ]
    out = b"ZVEP" + struct.pack("<I", 1) + text("Test")
    out += struct.pack("<H", 2) + text("test.fsb") + text("missing.fsb")
    out += struct.pack("<H", len(categories))
    for name, parent, volume in categories:
        out += text(name) + struct.pack("<hf", parent, volume)
    out += struct.pack("<H", 1) + text("Tones")
    out += struct.pack("<H", len(events)) + b"".join(events)
    # Two music parameters share the name "GameSpeed".
    out += struct.pack("<H", 3) + text("MusicIndex") + struct.pack("<If", 1, 0.0)
    out += text("GameSpeed") + struct.pack("<If", 2, 1.0)
    out += text("GameSpeed") + struct.pack("<If", 3, 2.0)
    out += struct.pack("<H", 1) + text("UI_Garage") + REVERB_GARAGE
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    # The streamed sample (flag 1) is read from the bank as it plays.
    samples = [("tone1k", tone(1000.0, 1.0), 0, 0, 0), ("short", tone(500.0, 0.1), 0, 0, 0),
               ("stream1k", tone(1000.0, 0.5), 0, 0, 1)]
    with open(os.path.join(folder, "test.fsb"), "wb") as out:
        out.write(bank(samples))
    with open(os.path.join(folder, "test.fev"), "wb") as out:
        out.write(project())


if __name__ == "__main__":
    main()
