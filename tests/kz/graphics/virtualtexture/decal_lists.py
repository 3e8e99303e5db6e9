#!/usr/bin/env python3
"""Writes the virtual texture's decal lists from the format's description alone, as the fixture of
the block renderer's tests, into <folder>/vtex/:

    "decalsTerrain.dat" (world 0), "decalsTerrain2.dat" (world 1) and "decalsObjects.dat".
    File (little-endian): int32 block size, int32 N, then the file's block records in row-major
    order (row outer, column inner); the terrain list holds the blocks with column < N / 4 and
    row < N / 4, the objects list every other block.
    Block record: uint8 present (0 ends the record), int32 stored size, a zlib stream of the
    batch list: int32 count, then per batch uint32 material id (the name's hash), uint8 has
    parameters [uint8 count, count floats], int32 vertex count, uint8 kind (0 terrain, 1 object),
    [kind 1: 6 halves, the transform], vertices (kind 0: x, y, u, v halves and a float weight;
    otherwise x, y halves and a float weight), int32 triangle count, 3 x count uint16 indices.

Both worlds: N = 8, block size 32768 texels. Materials: "decalA" (parameters: "color" 1, 1, 1, 1
then eight values 2.0), "decalB" (the same layout), "missingDecal" (not in the library).

World 0, terrain list (column, row):
    (0, 0)  batch 0: kind 0 "decalA", triangle (-100,-100) (100,-100) (-100,100), weights 1
            batch 1: kind 1 "decalB", parameters equal to the material's or 1.0 (no block),
                     triangle (0,0) (50,0) (0,50), weights 0.1 each (sum below 0.5)
    (1, 0)  empty (present 0)
    (0, 1)  batch 0: kind 0 "decalA", parameters with "color" alpha 0.25 (skipped by the pick)
            batch 1: kind 2 (unknown): one vertex, no triangles
            batch 2: kind 0 "decalB", parameters equal to batch 0's (the same shared block)
            batch 3: kind 0 "missingDecal"
    (1, 1)  batch 0: kind 0 "decalA"; batch 1: 3000 vertices (over the limit, dropped with the rest)
World 0 / 1, objects list: every block empty but
    (2, 0)  a stored stream that is not zlib (does not inflate)
    (3, 0)  a batch list cut inside its only batch (reads past the inflated bytes)
    (4, 0)  batch 0 good; batch 1 names vertex 3 of 3 (index past the vertex count)
    (5, 0)  batch 0 good; batch 1 with 911 triangles (2733 indices, over the limit)
    (6, 0)  batch 0 with positions that decode to infinity and NaN (saturated bounds)
    (0, 2)  batch 0: kind 0 "decalB" (a block of the objects list)
    (7, 7)  a stored size reaching past the end of the file (the load ends there)
World 1, terrain list: (0, 0), (1, 0), (0, 1) empty; (1, 1) 260 batches of 2730 vertices and 910
    triangles, each filling one arena block (257 fit, the rest are refused).

    python3 tests/kz/graphics/virtualtexture/decal_lists.py <folder>

With --fuzz-seeds <folder> it writes instead one input of the decal lists' fuzz target per terrain
list: the terrain list after its 16-bit little-endian length, then the objects list.

With --page <folder> it writes instead the lists of the composed page on the device: world 0's
terrain list with only block (0, 0) holding batch 0 of the fixture above ("decalA"'s triangle), every
other block of both lists empty.

With --triangle <folder> x0 y0 x1 y1 x2 y2 it writes world 0's lists with one terrain decal batch of
"decalA" (no parameters, weights 1), the triangle of the three points in terrain texels (multiples of
16, within the terrain), its texture coordinates (0, 0), (1, 0) and (0, 1), in the terrain list's
block that holds the first point; every other block of both lists empty.
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "base"))
from db_binary_writer import name_hash  # noqa: E402

N = 8
BLOCK_SIZE = 32768
MATERIAL_VALUES = [1.0, 1.0, 1.0, 1.0] + [2.0] * 8


def half(value):
    return struct.pack("<e", value)


def batch(material, kind, vertices, triangles, parameters=None, transform=None):
    out = struct.pack("<I", name_hash(material))
    if parameters is None:
        out += b"\x00"
    else:
        out += struct.pack("<BB", 1, len(parameters)) + struct.pack("<%df" % len(parameters), *parameters)
    out += struct.pack("<iB", len(vertices), kind)
    if kind == 1:
        out += b"".join(half(t) for t in transform)
    for vertex in vertices:
        *halves, weight = vertex
        out += b"".join(half(h) for h in halves) + struct.pack("<f", weight)
    out += struct.pack("<i", len(triangles))
    for triangle in triangles:
        out += struct.pack("<3H", *triangle)
    return out


def batch_list(batches):
    return struct.pack("<i", len(batches)) + b"".join(batches)


def record(payload, stored_size=None, raw=False):
    if payload is None:
        return b"\x00"
    stored = payload if raw else zlib.compress(payload)
    size = len(stored) if stored_size is None else stored_size
    return b"\x01" + struct.pack("<i", size) + stored


TRIANGLE_A = batch("decalA", 0, [(-100, -100, 0, 0, 1.0), (100, -100, 1, 0, 1.0), (-100, 100, 0, 1, 1.0)],
                   [(0, 1, 2)])
OBJECT_B = batch("decalB", 1, [(0, 0, 0.1), (50, 0, 0.1), (0, 50, 0.1)], [(0, 1, 2)],
                 parameters=[1.0, 1.0, 1.0, 1.0, 2.0, 1.0, 2.0, 2.0, 1.0, 2.0, 2.0, 2.0],
                 transform=[0.5, 0.25, 0.01, 0.0, 0.0, 0.02])
FAINT = [1.0, 1.0, 1.0, 0.25] + [2.0] * 8


def terrain_world0():
    blocks = {
        (0, 0): batch_list([TRIANGLE_A, OBJECT_B]),
        (1, 0): None,
        (0, 1): batch_list([
            batch("decalA", 0, [(-10, -10, 0, 0, 1.0), (10, -10, 1, 0, 1.0), (-10, 10, 0, 1, 1.0)], [(0, 1, 2)],
                  parameters=FAINT),
            batch("decalA", 2, [(1, 2, 1.0)], []),
            batch("decalB", 0, [(-20, -20, 0, 0, 1.0), (20, -20, 1, 0, 1.0), (-20, 20, 0, 1, 1.0)], [(0, 1, 2)],
                  parameters=FAINT),
            batch("missingDecal", 0, [(0, 0, 0, 0, 1.0), (5, 0, 1, 0, 1.0), (0, 5, 0, 1, 1.0)], [(0, 1, 2)]),
        ]),
        (1, 1): batch_list([TRIANGLE_A, batch("decalA", 0, [(0, 0, 0, 0, 1.0)] * 3000, [])]),
    }
    return [record(blocks[(column, row)]) for row in range(2) for column in range(2)]


def terrain_world1():
    big = batch("decalB", 0, [(0, 0, 0, 0, 1.0)] * 2730, [(0, 0, 0)] * 910)
    blocks = [record(None), record(None), record(None), record(batch_list([big] * 260))]
    return blocks


def objects_list():
    cut = batch_list([TRIANGLE_A])
    bad_index = batch("decalA", 0, [(0, 0, 0, 0, 1.0)] * 3, [(0, 1, 3)])
    too_many = batch("decalA", 0, [(0, 0, 0, 0, 1.0)] * 3, [(0, 1, 2)] * 911)
    # Halves decoding to infinity and NaN, placed by hand.
    strange = struct.pack("<I", name_hash("decalA")) + b"\x00" + struct.pack("<iB", 2, 0)
    strange += struct.pack("<4Hf", 0x7C00, 0xFC00, 0, 0, 1.0) + struct.pack("<4Hf", 0x7E00, 0x3C00, 0, 0, 1.0)
    strange += struct.pack("<i", 0)
    special = {
        (2, 0): record(b"not a zlib stream at all", raw=True),
        (3, 0): record(cut[:len(cut) - 5]),
        (4, 0): record(batch_list([TRIANGLE_A, bad_index])),
        (5, 0): record(batch_list([TRIANGLE_A, too_many])),
        (6, 0): record(batch_list([strange])),
        (0, 2): record(batch_list([batch("decalB", 0, [(0, 0, 0, 0, 1.0), (9, 0, 1, 0, 1.0), (0, 9, 0, 1, 1.0)],
                                         [(0, 1, 2)])])),
    }
    out = []
    for row in range(N):
        for column in range(N):
            if column < N // 4 and row < N // 4:
                continue
            if (column, row) == (7, 7):
                out.append(b"\x01" + struct.pack("<i", 1000) + b"\x78\x9c")
            else:
                out.append(special.get((column, row), record(None)))
    return out


def write(folder, name, records):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(header_and(records))


def header_and(records):
    return struct.pack("<ii", BLOCK_SIZE, N) + b"".join(records)


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    objects = header_and(objects_list())
    for name, terrain in (("decal_lists_world0", terrain_world0()), ("decal_lists_world1", terrain_world1())):
        body = header_and(terrain)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(struct.pack("<H", min(len(body), 0xFFFF)) + body + objects)


def write_page_lists(folder):
    folder = os.path.join(folder, "vtex")
    os.makedirs(folder, exist_ok=True)
    terrain = [record(batch_list([TRIANGLE_A]))] + [record(None)] * 3
    write(folder, "decalsTerrain.dat", terrain)
    write(folder, "decalsObjects.dat", [record(None)] * (N * N - len(terrain)))


def write_triangle_lists(folder, points):
    folder = os.path.join(folder, "vtex")
    os.makedirs(folder, exist_ok=True)
    column, row = points[0][0] // BLOCK_SIZE, points[0][1] // BLOCK_SIZE
    centre = ((column + 0.5) * BLOCK_SIZE, (row + 0.5) * BLOCK_SIZE)
    corners = [(0, 0), (1, 0), (0, 1)]
    vertices = [(x - centre[0], y - centre[1], u, v, 1.0) for (x, y), (u, v) in zip(points, corners)]
    blocks = {(column, row): batch_list([batch("decalA", 0, vertices, [(0, 1, 2)])])}
    terrain = [record(blocks.get((c, r))) for r in range(N // 4) for c in range(N // 4)]
    write(folder, "decalsTerrain.dat", terrain)
    write(folder, "decalsObjects.dat", [record(None)] * (N * N - len(terrain)))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--fuzz-seeds":
        write_seeds(sys.argv[2])
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--page":
        write_page_lists(sys.argv[2])
        return
    if len(sys.argv) == 9 and sys.argv[1] == "--triangle":
        values = [int(v) for v in sys.argv[3:9]]
        write_triangle_lists(sys.argv[2], [(values[0], values[1]), (values[2], values[3]), (values[4], values[5])])
        return
    folder = os.path.join(sys.argv[1], "vtex")
    os.makedirs(folder, exist_ok=True)
    write(folder, "decalsTerrain.dat", terrain_world0())
    write(folder, "decalsTerrain2.dat", terrain_world1())
    write(folder, "decalsObjects.dat", objects_list())


if __name__ == "__main__":
    main()
