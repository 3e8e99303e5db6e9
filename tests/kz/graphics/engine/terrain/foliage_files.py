#!/usr/bin/env python3
"""Writes "foliage.raw" from the format's description alone, as the fixture of the foliage map's
tests, into the folder given (as <folder>/foliage.raw):

    16384 big-endian uint32 stream starts (relative to the end of the table), then one zlib stream
    per cell, cell i ending where cell i + 1 starts. A stream (big-endian): uint16 entry count n,
    the cell's minimum and maximum height as IEEE halves, n entry words (type code << 10 | count),
    then per entry its instances: object types (code 32-63) one uint32 word each; grass types
    either a byte 255 (the slot right of the previous one) or the bytes z, x.

Cells (x, z = 0 unless said):
    0   grass type 1: slots x = 5, 6, 7 of row z = 3, stored 3 5 255 255
    1   grass type 2: pairs (z 10, x 0), (10, 2), (31, 31) then a run byte; grass type 3: (0, 31)
    2   grass type 1: (1, 1); object type 129: words 0xABCDE123, 0x0000FFFF; object type 160: 0x12345678
    3   no entries: the 6-byte header only
    4   a stream that does not inflate
    5   257 entries
    6   a stream that inflates past 4608 bytes (object entries of 1023 and 200 instances)
    7   a short stream whose decoded data would pass 4608 bytes (two grass entries of 1023 runs)
    8   its start lies after the start of cell 9 (offsets decrease)
    99  a valid stream, but cell 100 starts past the data: both lose their bounds
    (127, 127)  the last cell: grass type 4 at (2, 2), ending at the end of the file

    python3 tests/kz/graphics/engine/terrain/foliage_files.py <folder>
"""

import os
import struct
import sys
import zlib

CELLS = 128 * 128
HALF_ONE = 0x3C00
HALF_TWO = 0x4000


def entry(type_id, count):
    code = type_id - 97 if type_id > 128 else type_id
    return (code << 10) | count


def stream(entries, body, low=HALF_ONE, high=HALF_TWO):
    head = struct.pack(">HHH", len(entries), low, high)
    head += b"".join(struct.pack(">H", e) for e in entries)
    return head + body


def pair(z, x):
    return bytes([z, x])


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    cells = [b""] * CELLS

    cells[0] = zlib.compress(stream([entry(1, 3)], bytes([3, 5, 255, 255])))
    cells[1] = zlib.compress(stream([entry(2, 4), entry(3, 1)],
                                    pair(10, 0) + pair(10, 2) + pair(31, 31) + b"\xff" + pair(0, 31)))
    cells[2] = zlib.compress(stream([entry(1, 1), entry(129, 2), entry(160, 1)],
                                    pair(1, 1) + struct.pack(">III", 0xABCDE123, 0x0000FFFF, 0x12345678)))
    cells[3] = zlib.compress(stream([], b""))
    cells[4] = b"\x01\x02\x03 not a zlib stream"
    cells[5] = zlib.compress(stream([entry(1, 0)] * 257, b""))
    cells[6] = zlib.compress(stream([entry(129, 1023), entry(130, 200)], b"\x00\x00\x00\x01" * 1223))
    cells[7] = zlib.compress(stream([entry(1, 1023), entry(2, 1023)], pair(0, 0) + b"\xff" * 1022 + pair(0, 0) + b"\xff" * 1022))
    cells[8] = zlib.compress(stream([entry(1, 1)], pair(4, 4)))
    cells[9] = zlib.compress(stream([entry(1, 1)], pair(5, 5)))
    cells[99] = zlib.compress(stream([entry(1, 1)], pair(6, 6)))
    cells[CELLS - 1] = zlib.compress(stream([entry(4, 1)], pair(2, 2)))

    starts = []
    at = 0
    for data in cells:
        starts.append(at)
        at += len(data)
    # Cell 8 starts after cell 9: its offsets decrease.
    starts[8] = starts[9] + 1
    starts[100] = at + 1000

    with open(os.path.join(folder, "foliage.raw"), "wb") as out:
        out.write(struct.pack(">%dI" % CELLS, *starts))
        out.write(b"".join(cells))


if __name__ == "__main__":
    main()
