#!/usr/bin/env python3
"""Writes a set of virtual-texture page files from the format's description alone, as the fixture
of the page files' and the loader's tests, into <folder>/vtex/:

    Header "vtex_terrain<suffix>.raw.hdr" and "vtex_objects.raw.hdr" (little-endian): int32 count,
    then count entries of 11 bytes sorted by key: uint32 key (x | y << 12 | level << 24), uint32
    location (bits 0-29 offset / 4, bit 30 ignored, bit 31 compose), uint16 size / 4, uint8 file.
    Data file i: 255 "vtex_upper_terrain<suffix>.raw", 254 "vtex_upper_objects.raw", else
    "vtex_<kind>_<column>_<row>.raw" (column = i % 16, row = i // 16) with kind "terrain<suffix>"
    for column < 4 and row < 4, else "objects". The suffix is "" for world 0 and "2" for world 1.
    A stored page is a zlib stream of the 32768-byte page: layer 0 then layer 1, 16384 bytes each.

Layer bytes of a page (key k, layer l, source s: 0 terrain world 0, 1 objects, 2 terrain world 1):
the first four bytes are k (little-endian), byte 4 is l, byte 5 is s, byte i from 6 on is
(k * 7 + l * 131 + s * 31 + i * 13 + (i >> 8)) & 0xff.

Terrain, world 0 (page x, y, level -> file, notes):
    (1, 2, 3)   file 0, location bit 30 set (ignored)
    (4, 4, 3)   file 0; the objects header has the same key (its entry comes first when merged)
    (5, 6, 3)   file 255
    (2, 5, 3)   file 3, which is not written (missing data file)
    (6, 1, 3)   file 0, size field 8193 (32772 bytes: oversize)
    (7, 0, 3)   file 17, stream cut to half its length (size says the cut length)
    (0, 7, 3)   file 17, size reaching past the end of the file (short read)
    (2, 2, 7)   file 0, location bit 31 (read as stored only, the offset drops the bit)
    (3, 3, 8)   file 17, location bit 31 (stored base, composed)
    (9, 9, 8)   file 17, stored
Objects (both worlds):
    (4, 4, 3)   file 4 (vtex_objects_4_0.raw)
    (6, 5, 3)   file 4
    (7, 7, 3)   file 254
Terrain, world 1:
    (1, 2, 3)   file 0 (vtex_terrain2_0_0.raw)
    (3, 1, 3)   file 255 (vtex_upper_terrain2.raw)

    python3 tests/kz/graphics/virtualtexture/vtex_files.py <folder>

With --solid <folder> <side> R G B S G it writes instead the terrain pages of world 0 of one colour
(vtex_terrain.raw.hdr and file 0, and an objects header without entries): every page of levels 0
to 7 over the terrain's square (the first 65536 texels on each axis), and every page of levels 8 to
11 over the first <side> texels on each axis. Layer 0 is the colour R G B with alpha 255, layer 1
has S in red and G in green (the specular intensity and the glossiness), both as block-compressed
layers of one colour; the values are exact only where a 5-6-5 colour holds them. Every entry names
the same stored stream. With "compose" after the values, every entry also has location bit 31 (the
stored base with the block renderer's decals over it).

With --fuzz-seeds <folder> it writes instead one input of the page files' fuzz target per data
file of worlds 0 and 1: the world byte, the data-file index byte, the terrain header and the
objects header (each after its 16-bit little-endian length), then the data file.
"""

import os
import struct
import sys
import zlib

LAYER_BYTES = 16384
SOURCE_TERRAIN0, SOURCE_OBJECTS, SOURCE_TERRAIN1 = 0, 1, 2


def key(x, y, level):
    return x | (y << 12) | (level << 24)


BASE = bytes((i * 13 + (i >> 8)) & 0xFF for i in range(LAYER_BYTES))


def layer(k, l, s):
    shift = (k * 7 + l * 131 + s * 31) & 0xFF
    data = bytearray(BASE.translate(bytes((b + shift) & 0xFF for b in range(256))))
    data[0:4] = struct.pack("<I", k)
    data[4] = l
    data[5] = s
    return bytes(data)


def page(k, s):
    return layer(k, 0, s) + layer(k, 1, s)


def file_name(index, suffix):
    if index == 255:
        return "vtex_upper_terrain%s.raw" % suffix
    if index == 254:
        return "vtex_upper_objects.raw"
    column, row = index % 16, index // 16
    kind = "terrain" + suffix if column < 4 and row < 4 else "objects"
    return "vtex_%s_%d_%d.raw" % (kind, column, row)


class PageSet:
    """The data files of one header, and its entries."""

    def __init__(self, suffix):
        self.suffix = suffix
        self.files = {}
        self.entries = []

    def add(self, page_key, file_index, stream, location_bits=0, size_field=None, skip_file=False):
        data = self.files.setdefault(file_index, bytearray())
        offset = len(data)
        data += stream
        data += b"\0" * (-len(data) % 4)
        size = size_field if size_field is not None else (len(stream) + 3) // 4
        self.entries.append((page_key, (offset // 4) | location_bits, size, file_index))
        if skip_file:
            self.files[file_index] = None

    def header(self):
        self.entries.sort(key=lambda e: e[0])
        data = struct.pack("<i", len(self.entries))
        for k, location, size, file_index in self.entries:
            data += struct.pack("<IIHB", k, location, size, file_index)
        return data

    def write(self, folder, header_name, written):
        with open(os.path.join(folder, header_name), "wb") as out:
            out.write(self.header())
        for file_index, data in self.files.items():
            if data is None:
                continue
            name = file_name(file_index, self.suffix)
            assert name not in written
            written.add(name)
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)


def stored(k, s):
    return zlib.compress(page(k, s), 6)


def terrain_world0():
    pages = PageSet("")
    pages.add(key(1, 2, 3), 0, stored(key(1, 2, 3), SOURCE_TERRAIN0), location_bits=1 << 30)
    pages.add(key(4, 4, 3), 0, stored(key(4, 4, 3), SOURCE_TERRAIN0))
    pages.add(key(5, 6, 3), 255, stored(key(5, 6, 3), SOURCE_TERRAIN0))
    pages.add(key(2, 5, 3), 3, stored(key(2, 5, 3), SOURCE_TERRAIN0), skip_file=True)
    pages.add(key(6, 1, 3), 0, stored(key(6, 1, 3), SOURCE_TERRAIN0), size_field=8193)
    cut = stored(key(7, 0, 3), SOURCE_TERRAIN0)
    pages.add(key(7, 0, 3), 17, cut[: len(cut) // 2])
    pages.add(key(2, 2, 7), 0, stored(key(2, 2, 7), SOURCE_TERRAIN0), location_bits=1 << 31)
    pages.add(key(3, 3, 8), 17, stored(key(3, 3, 8), SOURCE_TERRAIN0), location_bits=1 << 31)
    pages.add(key(9, 9, 8), 17, stored(key(9, 9, 8), SOURCE_TERRAIN0))
    # Last in its file, its size reaches 4096 bytes past the file's end.
    short = stored(key(0, 7, 3), SOURCE_TERRAIN0)
    pages.add(key(0, 7, 3), 17, short, size_field=(len(short) + 3) // 4 + 1024)
    return pages


def objects():
    pages = PageSet("")
    for x, y, file_index in ((4, 4, 4), (6, 5, 4), (7, 7, 254)):
        pages.add(key(x, y, 3), file_index, stored(key(x, y, 3), SOURCE_OBJECTS))
    return pages


def terrain_world1():
    pages = PageSet("2")
    pages.add(key(1, 2, 3), 0, stored(key(1, 2, 3), SOURCE_TERRAIN1))
    pages.add(key(3, 1, 3), 255, stored(key(3, 1, 3), SOURCE_TERRAIN1))
    return pages


TERRAIN_TEXELS = 65536
FINEST_LEVEL = 11
PAGE_TEXELS = 128


def solid_block(r, g, b):
    """A compressed 4 x 4 block of one colour: alpha 255 in both ends, both colour ends 5-6-5."""
    colour = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)
    return bytes([255, 255, 0, 0, 0, 0, 0, 0]) + struct.pack("<HHI", colour, colour, 0)


def solid_pages(side, albedo, specular_gloss, compose=False):
    page_bytes = solid_block(*albedo) * (LAYER_BYTES // 16) + solid_block(*specular_gloss, 0) * (LAYER_BYTES // 16)
    pages = PageSet("")
    stream = zlib.compress(page_bytes, 9)
    pages.files[0] = bytearray(stream + b"\0" * (-len(stream) % 4))
    for level in range(FINEST_LEVEL + 1):
        page_side = PAGE_TEXELS << (FINEST_LEVEL - level)
        covered = TERRAIN_TEXELS if level < 8 else side
        count = max(1, -(-covered // page_side))
        for y in range(count):
            for x in range(count):
                pages.entries.append((key(x, y, level), 0x80000000 if compose else 0, (len(stream) + 3) // 4, 0))
    return pages


def write_solid(folder, side, albedo, specular_gloss, compose=False):
    folder = os.path.join(folder, "vtex")
    os.makedirs(folder, exist_ok=True)
    written = set()
    solid_pages(side, albedo, specular_gloss, compose).write(folder, "vtex_terrain.raw.hdr", written)
    PageSet("").write(folder, "vtex_objects.raw.hdr", written)


def write_fuzz_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    shared = objects()
    for world, terrain in ((0, terrain_world0()), (1, terrain_world1())):
        for pages in (terrain, shared):
            for file_index, data in pages.files.items():
                if data is None:
                    continue
                seed = bytes([world, file_index])
                for header in (terrain.header(), shared.header()):
                    seed += struct.pack("<H", len(header)) + header
                seed += bytes(data)
                with open(os.path.join(folder, "vtex_%d_%d" % (world, file_index)), "wb") as out:
                    out.write(seed)


def main():
    if sys.argv[1] == "--fuzz-seeds":
        write_fuzz_seeds(sys.argv[2])
        return
    if sys.argv[1] == "--solid":
        values = [int(v) for v in sys.argv[4:9]]
        write_solid(sys.argv[2], int(sys.argv[3]), values[0:3], values[3:5], sys.argv[9:10] == ["compose"])
        return
    folder = os.path.join(sys.argv[1], "vtex")
    os.makedirs(folder, exist_ok=True)
    written = set()
    terrain_world0().write(folder, "vtex_terrain.raw.hdr", written)
    objects().write(folder, "vtex_objects.raw.hdr", written)
    terrain_world1().write(folder, "vtex_terrain2.raw.hdr", written)


if __name__ == "__main__":
    main()
