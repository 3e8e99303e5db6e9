#!/usr/bin/env python3
"""Writes decal polygon records from the format's description alone, as fixtures for
DecalPolygonDataTest: one line per record, its name and its bytes in hex. A case "x" is a stored
record as older or other writers left it; "x.canonical" is what the engine must write after reading
it. Records named "bad_*" run past their data and must fail to read.

    python3 tests/kz/graphics/engine/decal_records.py [--seeds <folder>]
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "base"))
from db_binary_writer import name_hash  # noqa: E402  the engine's string hash

MATERIAL = "decals/road_paint"
NAN = float("nan")
IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def material(name, stored_hash=None):
    if name is None:
        return b"\x00"
    data = name.encode("latin-1")
    hash_value = name_hash(name) if stored_hash is None else stored_hash
    return b"\x01" + struct.pack("<IH", hash_value, len(data)) + data


def polygon(flags, placement, texture, points, edge=(1.0, 0.0), colour=(1, 1, 1, 1), passes=0):
    out = b"\x01" + floats(*edge) + floats(*colour) + struct.pack("<B", flags)
    out += floats(*placement) + floats(*texture)
    if flags & 0x4:
        out += struct.pack("<BB", passes, 0)
    out += struct.pack("<I", len(points))
    for point in points:
        out += floats(*point)
    return out


def record(material_part, draw_order, polygons, tags):
    return material_part + struct.pack("<i", draw_order) + b"".join(polygons) + b"".join(tags) + b"\x00"


def flags_tag(value):
    return b"\x02" + struct.pack("<I", value)


def id_tag(value):
    return b"\x03" + struct.pack("<i", value)


def parameters_tag(values):
    return b"\x04" + struct.pack("<B", len(values)) + floats(*values)


def layers_tag(values):
    return b"\x06" + struct.pack("<B", len(values)) + floats(*values)


PLACEMENT_A = [0.8, 0, -0.6, 0, 0, 1, 0, 0, 0.6, 0, 0.8, 0, 12.0, 0.5, -4.0, 1]
TEXTURE_A = [0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0, 0.25, 0, 0.125, 1]
SQUARE = [(0, 0, 1, 1), (4, 0, 0.5, 0.75), (4, 4, 1, 1), (0, 4, 2, 0.5)]
PLACEMENT_B = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2.0, 0, 6.0, 1]
PATH = [(0, 0, 1, 1), (3, 1, 1, 1), (6, 0, 1, 0.5)]


def full(stored_hash=None):
    polygons = [
        polygon(0x1C, PLACEMENT_A, TEXTURE_A, SQUARE, edge=(1.5, 0.75), colour=(0.9, 0.8, 0.7, 0.6), passes=2),
        polygon(0x0E, PLACEMENT_B, IDENTITY, PATH, edge=(1.0, 1.0)),
    ]
    return polygons


def cases():
    out = {}
    # Decal and height bits and the terrain modification bits 0x20 and 0x40 stored; the material
    # (whose shader keeps no definition) clears 0x4 and 0x8, every load sets 0x10.
    out["full"] = record(material(MATERIAL, 0x12345678), -3, full(),
                         [flags_tag(0x6C), id_tag(77), parameters_tag([0.5, 1.0, 2.0]), layers_tag([0.25, 0.75])])
    out["full.canonical"] = record(material(MATERIAL), -3, full(),
                                   [flags_tag(0x70), id_tag(77), parameters_tag([0.5, 1.0, 2.0]),
                                    layers_tag([0.25, 0.75])])

    # No smoothing bytes (flag 0x4 clear) and the older texture sign (flag 0x8 clear); no tags.
    old_texture = list(TEXTURE_A)
    new_texture = list(TEXTURE_A)
    new_texture[14] = -new_texture[14]
    out["old_polygon"] = record(material(None), 5, [polygon(0x10, PLACEMENT_B, old_texture, SQUARE)], [])
    out["old_polygon.canonical"] = record(material(None), 5, [polygon(0x1C, PLACEMENT_B, new_texture, SQUARE)],
                                          [flags_tag(0x10), id_tag(0), layers_tag([])])

    nan_placement = list(PLACEMENT_A)
    nan_placement[5] = NAN
    nan_texture = list(TEXTURE_A)
    nan_texture[0] = NAN
    out["nan_matrices"] = record(material(None), 0, [polygon(0x0C, nan_placement, nan_texture, PATH)],
                                 [flags_tag(0x10)])
    out["nan_matrices.canonical"] = record(material(None), 0, [polygon(0x0C, IDENTITY, IDENTITY, PATH)],
                                           [flags_tag(0x10), id_tag(0), layers_tag([])])

    # A parameter count the material's shader does not have: the values are dropped and the block
    # of 1.0 values is not written.
    out["parameters_mismatch"] = record(material(MATERIAL), 1, [], [parameters_tag([0.5, 0.5]), flags_tag(0x10)])
    out["parameters_mismatch.canonical"] = record(material(MATERIAL), 1, [],
                                                  [flags_tag(0x10), id_tag(0), layers_tag([])])
    out["parameters_ones"] = record(material(MATERIAL), 1, [], [parameters_tag([1.0, 1.0, 1.0])])
    out["parameters_ones.canonical"] = record(material(MATERIAL), 1, [],
                                              [flags_tag(0x10), id_tag(0), layers_tag([])])

    # The material decides bits 0x4 and 0x8 whichever tag comes first.
    out["flags_after_parameters"] = record(material(MATERIAL), 0, [],
                                           [parameters_tag([0.5, 1.0, 1.0]), flags_tag(0xFC0F)])
    out["flags_after_parameters.canonical"] = record(material(MATERIAL), 0, [],
                                                     [flags_tag(0xFC13), id_tag(0), parameters_tag([0.5, 1.0, 1.0]),
                                                      layers_tag([])])

    # A stored name is text: it ends at its first zero byte.
    zero_name = b"\x01" + struct.pack("<IH", 0, len(MATERIAL) + 5) + MATERIAL.encode() + b"\x00junk"
    out["zero_in_name"] = record(zero_name, 0, [], [])
    out["zero_in_name.canonical"] = record(material(MATERIAL), 0, [], [flags_tag(0x10), id_tag(0), layers_tag([])])

    # Tag 5 carries two floats that are dropped; tag 9 carries nothing.
    out["skipped_tags"] = record(material(None), 2, [],
                                 [b"\x05" + floats(3.5, -1.0), id_tag(9), b"\x09", layers_tag([0.5])])
    out["skipped_tags.canonical"] = record(material(None), 2, [],
                                           [flags_tag(0x10), id_tag(9), layers_tag([0.5])])

    # Counts and lengths that run past the record.
    lying_points = polygon(0x0C, IDENTITY, IDENTITY, [(1, 2, 1, 1)])
    lying_points = lying_points[:-20] + struct.pack("<I", 0x7FFFFFFF) + lying_points[-16:]
    out["bad_point_count"] = record(material(None), 0, [lying_points], [])
    out["bad_name_length"] = b"\x01" + struct.pack("<IH", 0, 0xFFFF) + b"abc"
    out["bad_layer_count"] = material(None) + struct.pack("<i", 0) + b"\x06\xC8" + floats(1.0) + b"\x00"
    out["bad_parameter_count"] = material(MATERIAL) + struct.pack("<i", 0) + b"\x04\x03" + floats(1.0, 2.0)
    out["bad_no_end"] = material(None) + struct.pack("<i", 0) + id_tag(4)
    return out


def main():
    # With --seeds <folder>: the records that read, one file each, as fuzzing seeds.
    if len(sys.argv) == 3 and sys.argv[1] == "--seeds":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, data in cases().items():
            if not name.startswith("bad_"):
                with open(os.path.join(sys.argv[2], "decal_" + name.replace(".", "_")), "wb") as out:
                    out.write(data)
        return
    for name, data in cases().items():
        print(name, data.hex())


if __name__ == "__main__":
    main()
