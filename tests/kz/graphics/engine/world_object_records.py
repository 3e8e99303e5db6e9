#!/usr/bin/env python3
"""Writes the own records of the world graphics kinds (particle emitter 9, ribbon 10, single
billboard 20, billboard set 21) from the format's description alone, as fixtures for
WorldObjectRecordTest: one line per case, its name and the record's bytes in hex. A record is what
follows the base and graphics-object records; the test writes those in front of it. Cases named
"bad_*" must fail to read.

    python3 tests/kz/graphics/engine/world_object_records.py [--seeds <folder>]
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "base"))
from db_binary_writer import name_hash  # noqa: E402  the engine's string hash

EMITTER_PROPERTIES = 47
TEXTURE = "effects/smoke_sheet"
MATERIAL = "foliage/leaf_card"


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def hash_key(name=None, stored_hash=None):
    """32-bit hash, 16-bit name length, name bytes; a key without name has length 0."""
    if name is None:
        return struct.pack("<IH", stored_hash or 0, 0)
    data = name.encode("latin-1")
    return struct.pack("<IH", name_hash(name) if stored_hash is None else stored_hash, len(data)) + data


def emitter(values, texture=TEXTURE, tags=((1, 1), (2, 0)), tail=b"\x00"):
    out = struct.pack("<B", len(values)) + floats(*values) + hash_key(texture)
    for tag, value in tags:
        out += struct.pack("<BI", tag, value)
    return out + tail


def billboard(values, material_id=0, material_name=None):
    if material_name is not None:
        head = hash_key(material_name)
    else:
        head = hash_key(stored_hash=material_id)
    return head + struct.pack("<B", len(values)) + floats(*values)


def ribbon(vibrations=(0.0, 0.0, 0.0), texture=None, flags=0, key=0, name_length=None, tags=((1, 0),),
           tail=b"\x00"):
    out = floats(0.0, -9.8, 0.5)            # gravity
    out += floats(0.25, 0.5, 0.75, 1.0)    # colour
    out += floats(4.0)                     # life
    out += struct.pack("<i", 3)            # colour mode
    out += floats(12.0)                    # density
    out += floats(*vibrations)
    out += floats(0.125)                   # vibration variance
    out += floats(1.0, 2.0, 3.0)           # velocity
    out += struct.pack("<ii", 0, 1)        # use fade, use texture time
    out += floats(2.5, -0.5)               # texture time multiplier, fade bias
    name = (texture or "").encode("latin-1")
    out += struct.pack("<iIi", flags, key, len(name) if name_length is None else name_length) + name
    for tag, value in tags:
        out += struct.pack("<Bi", tag, value)
    return out + tail


def numbered(count, start=1.0):
    return [start + i for i in range(count)]


def cases():
    out = {}
    # Every property, a pool mode and a spawned library object.
    out["emitter_full"] = emitter(numbered(EMITTER_PROPERTIES, 0.5), tags=((1, 3), (2, 0x00C0FFEE)))
    # Fewer values set only the leading properties.
    out["emitter_count30"] = emitter(numbered(30))
    # More than the 47 slots: 47 values are kept, the 13 others passed over.
    out["emitter_count60"] = emitter(numbered(60))
    # A tag with no payload known: 7 is passed over and the 0 after it ends the list.
    out["emitter_unknown_tag"] = emitter(numbered(EMITTER_PROPERTIES), tags=(), tail=b"\x07\x00")
    # The tags in the other order, and a texture key without its name.
    out["emitter_tags_swapped"] = struct.pack("<B", 2) + floats(3.0, 3.0) + hash_key(stored_hash=0x1234) + \
        struct.pack("<BIBI", 2, 9, 1, 4) + b"\x00"

    out["single_5"] = billboard([2.0, 4.0, 30.0, 0.5, -0.25])
    # Two values beyond the five properties are dropped.
    out["single_7"] = billboard([2.0, 4.0, 30.0, 0.5, -0.25, 99.0, 98.0])
    # The material named in the record, and one named by its library id in decimal.
    out["single_named"] = billboard([1.0, 1.0, 0.0, 0.0, 0.0], material_name=MATERIAL)
    out["single_decimal"] = billboard([1.0, 1.0, 0.0, 0.0, 0.0], material_name="4660")
    out["set_2"] = billboard([5.0, 300.0], material_id=4660)
    out["set_3"] = billboard([5.0, 300.0, 7.0], material_id=4660)

    out["ribbon_plain"] = ribbon(tags=((1, -7),))
    # Three different vibration values: the third is the ribbon's.
    out["ribbon_vibration"] = ribbon(vibrations=(1.0, 2.0, 3.0))
    out["ribbon_texture"] = ribbon(texture="textures/trail.tex", flags=0x40, key=0xDEADBEEF)
    # A tag other than 1 carries nothing.
    out["ribbon_unknown_tag"] = ribbon(tags=((1, 5),), tail=b"\x09\x00")

    out["bad_emitter_count"] = struct.pack("<B", 47) + floats(*numbered(10))
    out["bad_emitter_no_end"] = emitter(numbered(3), tags=((1, 2),), tail=b"")
    out["bad_emitter_name"] = struct.pack("<B", 0) + struct.pack("<IH", 0, 500) + b"abc"
    out["bad_single_count"] = hash_key() + struct.pack("<B", 5) + floats(1.0, 2.0, 3.0)
    out["bad_ribbon_name_300"] = ribbon(texture="t" * 300)
    out["bad_ribbon_name_negative"] = ribbon(name_length=-1)
    out["bad_ribbon_short_name"] = ribbon(texture="trail", name_length=40)
    return out


# The kind each case's record belongs to, by its name's prefix.
KINDS = {"emitter": 9, "ribbon": 10, "single": 20, "set": 21}


def kind_of(name):
    base = name[4:] if name.startswith("bad_") else name
    return KINDS[base.split("_")[0]]


def main():
    # With --seeds <folder>: the records that read, one file each, as "world_<kind>_<name>" for the
    # object serializer's fuzzing seeds.
    if len(sys.argv) == 3 and sys.argv[1] == "--seeds":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, data in cases().items():
            if not name.startswith("bad_"):
                with open(os.path.join(sys.argv[2], "world_%d_%s" % (kind_of(name), name)), "wb") as out:
                    out.write(data)
        return
    for name, data in cases().items():
        print(name, data.hex())


if __name__ == "__main__":
    main()
