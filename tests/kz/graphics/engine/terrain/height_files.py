#!/usr/bin/env python3
"""Writes terrain height files from the format's description alone, as fixtures for the height map's
tests, into the folder given:

    terrain.game     every tile of all five levels holds height(i, j) at its level-0 coordinates
    zero_tile.game   the same, but tile 0 (level 0, tile (0, 0)) has only zero residuals
    bad_tile.game    the same, but tile 1 is a zlib stream of 1000 bytes
    unordered.game   the same, with the offsets of tiles 5 and 6 swapped
    short.game       terrain.game cut in the middle of tile 600: later offsets lie past its end
    terrain.record   a terrain's own record (after the base record, which the tests write with the
                     engine): size 2048, data path "hm:/", detail materials, values 2 and 3, an
                     unknown tag, the end tag, and a trailing byte that is not 0xFF
    foliagemap/foliage_height.raw   16384 floats, cell n holding n / 4

    python3 tests/kz/graphics/engine/terrain/height_files.py <folder>

The height function (the tests hold the same): 2 i + 3 j + 500, plus (i j) mod 97 on the level-0
square [1024, 1280) x [2048, 2304), all modulo 65536. Sample (a, b) of level L lies at level-0
(a 3^L, b 3^L).
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "base"))
from db_binary_writer import name_hash  # noqa: E402  the engine's string hash

TILE = 256
TILES_PER_SIDE = [32, 11, 4, 2, 1]
BUMP = (1024, 1280, 2048, 2304)


def height(i, j):
    value = 2 * i + 3 * j + 500
    if BUMP[0] <= i < BUMP[1] and BUMP[2] <= j < BUMP[3]:
        value += (i * j) % 97
    return value % 65536


def zigzag(difference):
    d = difference % 65536
    if d >= 32768:
        d -= 65536
    return 2 * d if d >= 0 else -2 * d - 1


def residuals_slow(tx, ty, scale):
    """The 2-D predictor over every sample of the tile."""
    v = [[height((TILE * tx + x) * scale, (TILE * ty + y) * scale) for x in range(TILE)] for y in range(TILE)]
    out = []
    for y in range(TILE):
        for x in range(TILE):
            if x == 0 and y == 0:
                predicted = 32
            elif y == 0:
                predicted = v[0][x - 1]
            elif x == 0:
                predicted = v[y - 1][0]
            else:
                predicted = v[y][x - 1] + v[y - 1][x] - v[y - 1][x - 1]
            out.append(zigzag(v[y][x] - predicted))
    return struct.pack("<%dH" % len(out), *out)


def residuals_plane(tx, ty, scale):
    """Where the function is the plane 2 i + 3 j + 500, the residuals are the first sample, the two
    slopes along the first row and column, and zeros."""
    first = height(TILE * tx * scale, TILE * ty * scale)
    along_x = zigzag(2 * scale)
    along_y = zigzag(3 * scale)
    first_row = struct.pack("<H", zigzag(first - 32)) + struct.pack("<H", along_x) * (TILE - 1)
    other_row = struct.pack("<H", along_y) + b"\x00\x00" * (TILE - 1)
    return first_row + other_row * (TILE - 1)


def touches_bump(tx, ty, scale):
    edge = TILE * scale
    return tx * edge < BUMP[1] and tx * edge + edge > BUMP[0] and ty * edge < BUMP[3] and ty * edge + edge > BUMP[2]


def tile_streams():
    streams = []
    scale = 1
    for tiles in TILES_PER_SIDE:
        for ty in range(tiles):
            for tx in range(tiles):
                if touches_bump(tx, ty, scale):
                    raw = residuals_slow(tx, ty, scale)
                else:
                    raw = residuals_plane(tx, ty, scale)
                assert len(raw) == TILE * TILE * 2
                streams.append(zlib.compress(raw, 6))
        scale *= 3
    assert len(streams) == 1166
    return streams


def height_file(streams, offsets=None):
    table_size = 4 * len(streams)
    computed = []
    at = table_size
    for stream in streams:
        computed.append(at)
        at += len(stream)
    if offsets is None:
        offsets = computed
    return struct.pack("<%di" % len(offsets), *offsets) + b"".join(streams), computed


def terrain_record():
    path = b"hm:/"
    record = struct.pack("<f", 2048.0)
    record += struct.pack("<IH", name_hash(path.decode("latin-1")), len(path)) + path
    record += struct.pack("<BII", 1, 1111, 2222)
    record += struct.pack("<BI", 2, 33)
    record += struct.pack("<BI", 3, 0xFFFFFFFE)
    record += struct.pack("<B", 77)  # unknown: reads nothing
    record += struct.pack("<B", 0)
    return record + b"\x42"


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    streams = tile_streams()

    def write(name, data):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)

    whole, offsets = height_file(streams)
    write("terrain.game", whole)

    zero = list(streams)
    zero[0] = zlib.compress(b"\x00" * (TILE * TILE * 2), 6)
    write("zero_tile.game", height_file(zero)[0])

    bad = list(streams)
    bad[1] = zlib.compress(b"\x00" * 1000, 6)
    write("bad_tile.game", height_file(bad)[0])

    swapped = list(offsets)
    swapped[5], swapped[6] = swapped[6], swapped[5]
    write("unordered.game", height_file(streams, swapped)[0])

    write("short.game", whole[: offsets[600] + len(streams[600]) // 2])
    write("terrain.record", terrain_record())
    os.makedirs(os.path.join(folder, "foliagemap"), exist_ok=True)
    write(os.path.join("foliagemap", "foliage_height.raw"), struct.pack("<16384f", *[n / 4 for n in range(16384)]))


if __name__ == "__main__":
    main()
