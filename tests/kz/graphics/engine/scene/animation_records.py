#!/usr/bin/env python3
"""Writes animation clip records from the format's description alone, as fixtures for
AnimationRecordTest: one line per case, its name and the record's bytes in hex.

    python3 tests/kz/graphics/engine/scene/animation_records.py
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "base"))
from db_binary_writer import name_hash  # noqa: E402  the engine's string hash


def text(value):
    data = value.encode("latin-1")
    return struct.pack("<i", len(data)) + data


def key(kind, time, value, tangent_in=0.0, tangent_out=0.0):
    return struct.pack("<B4f", kind, time, value, tangent_in, tangent_out)


def object_entry(target, names, rest=(0, 0, 0, 0, 0, 0, 1, 1, 1, 1), kind=1):
    out = b"\x01" + struct.pack("<Ii", name_hash(target), kind) + struct.pack("<10f", *rest)
    for name in names:
        out += b"\x01" + struct.pack("<I", name_hash(name))
    return out + b"\x00"


def value_entry(version, link=None):
    if version < 3:
        return b"\x01"
    if link is None:
        return b"\x01\x00"
    prop, owner = link
    return b"\x01\x01" + struct.pack("<II", name_hash(prop), name_hash(owner))


def animation(version, name, channels, objects=(), values=(), flags=0):
    out = b"\x01" + text(name) + struct.pack("<B", len(channels))
    if version >= 5:
        out += struct.pack("<B", flags)
    for keys in channels:
        out += struct.pack("<i", len(keys)) + b"".join(keys)
    out += b"".join(objects) + b"\x00"
    out += b"".join(values) + b"\x00"
    return out


def container(version, name, animations, start=0.0, end=30.0, fps=30.0, speed=1.0):
    body = text(name) + struct.pack("<3f", start, end, fps)
    if version >= 4:
        body += struct.pack("<f", speed)
    body += b"".join(animations) + b"\x00"
    return struct.pack("<III", 0xBEEFBEEF, len(body), version) + body


RAMP = [key(3, 0.0, 0.0), key(3, 1.0, 2.0)]
WHEEL_REST = (1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 1.0, 2.0, 2.0, 2.0)
LAMP = ("m_colour.r", "lamp")
NO_LAMP = ("m_nothing", "lamp")

CASES = {
    # Version 3: no speed, no flags; the object entry binds "wheel" and sets its rest transform.
    "v3_bound": container(3, "walk", [
        animation(3, "wheel_anim", [RAMP], objects=[object_entry("wheel", ["wheel"], WHEEL_REST)])]),
    # Version 1: value entries are their opening byte alone and bind nothing.
    "v1_bound": container(1, "old", [
        animation(1, "wheel_anim", [RAMP], objects=[object_entry("wheel", ["wheel"], WHEEL_REST)],
                  values=[value_entry(1)])]),
    # An object entry without names leaves the animation unbound: dropped.
    "no_names": container(3, "c", [animation(3, "lost", [RAMP], objects=[object_entry("wheel", [])])]),
    # ... unless a value entry binds it.
    "no_names_value": container(3, "c", [
        animation(3, "kept", [RAMP], objects=[object_entry("wheel", [])], values=[value_entry(3, LAMP)])]),
    # A name the tree does not have is logged with the animation's name; the animation is dropped.
    "missing": container(3, "c", [animation(3, "ghostly", [RAMP], objects=[object_entry("ghost", ["ghost"])])]),
    # The last value entry decides.
    "last_value_fails": container(3, "c", [
        animation(3, "v", [RAMP], values=[value_entry(3, LAMP), value_entry(3, NO_LAMP)])]),
    "last_value_binds": container(3, "c", [
        animation(3, "v", [RAMP], values=[value_entry(3, NO_LAMP), value_entry(3, LAMP)])]),
    "value_without_link": container(3, "c", [animation(3, "v", [RAMP], values=[value_entry(3)])]),
}

if __name__ == "__main__":
    for case, data in CASES.items():
        print(case, data.hex())
