#!/usr/bin/env python3
"""Pack files written and read without the engine, to check the engine's pack reader and writer.

  pack_files.py write <folder>
      Writes <folder>/independent.pak with entries of every kind, the expected content of each
      entry under <folder>/expected/<path>, and <folder>/manifest.txt with one line
      "<kind byte> <path>" per entry that must read back.

  pack_files.py check-tool <zv_pack> <scratch folder>  (one folder, then two)
      Packs a folder with zv_pack, reads the pack back here and checks every entry and the
      listing. Exits non-zero on the first difference.

Pack layout (little-endian): magic 0x12345678, index size 4 + 17 * N, N, then N records
{path hash, stored size, size, kind byte, offset}, then the entries' bytes.
"""

import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

MAGIC = 0x12345678
LISTING = "filepack.list"
# The entry a pack ends with: a checksum of each record before it.
SUMS = "filepack.sums"
LZX_FRAME = 32768

# Two paths with one hash: the first recorded must shadow the second.
COLLIDING = ("dup/a0080.txt", "dup/udaae.txt")


def path_hash(path):
    """The engine's path hash: ASCII letters folded to capitals, "\\" taken as "/"."""
    data = path.encode()
    weight = len(data)
    total = 0
    for c in data:
        if 97 <= c <= 122:
            c -= 32
        elif c == 92:
            c = 47
        total = (total + weight * c) & 0xFFFFFFFF
        weight = ((weight & 0xFFFF) * 18000 + (weight >> 16)) & 0xFFFFFFFF
    return total


def lzma_entry(data, size_known):
    """5 property bytes, the size in 4 bytes (all ones: unknown), then LZMA data with end marker."""
    alone = lzma.compress(data, format=lzma.FORMAT_ALONE, preset=6)
    size = len(data) if size_known else 0xFFFFFFFF
    return alone[:5] + struct.pack("<I", size) + alone[13:]


def lzx_bits(fields):
    """MSB-first bit fields as LZX's 16-bit little-endian words, padded to a word."""
    value = 0
    count = 0
    for field, width in fields:
        value = (value << width) | field
        count += width
    pad = -count % 16
    assert pad != 0, "a header ending on a word boundary is followed by 16 alignment bits"
    value <<= pad
    count += pad
    out = bytearray()
    for k in range(count // 16):
        out += struct.pack("<H", (value >> (count - 16 * (k + 1))) & 0xFFFF)
    return bytes(out)


def lzx_entry(data):
    """LZX as uncompressed blocks, one per 32 KiB frame, in the codec's chunk framing, after the
    two sizes of the LZX compressor's layout."""
    chunks = bytearray()
    for index, start in enumerate(range(0, len(data), LZX_FRAME)):
        frame = data[start:start + LZX_FRAME]
        fields = [(0, 1)] if index == 0 else []  # no call translation
        fields += [(3, 3), (len(frame), 24)]    # uncompressed block of the frame's size
        body = lzx_bits(fields) + struct.pack("<III", 1, 1, 1) + frame
        if len(frame) & 1:
            body += b"\0"
        if len(frame) == LZX_FRAME:
            chunks += struct.pack(">H", len(body))
        else:
            chunks += b"\xff" + struct.pack(">HH", len(frame), len(body))
        chunks += body
    return struct.pack("<ii", len(data), len(chunks)) + bytes(chunks)


def listing_bytes(names):
    out = bytearray(struct.pack("<I", len(names)))
    for name in names:
        encoded = name.encode()
        out += struct.pack("<H", len(encoded)) + encoded
    return bytes(out)


def write_pack(path, entries):
    """entries: (path, kind byte, content size, stored bytes), in index order."""
    count = len(entries)
    offset = 12 + 17 * count
    index = bytearray(struct.pack("<III", MAGIC, 4 + 17 * count, count))
    data = bytearray()
    for name, kind, size, stored in entries:
        index += struct.pack("<IIIBI", path_hash(name), len(stored), size, kind, offset + len(data))
        data += stored
    with open(path, "wb") as out:
        out.write(index + data)


def sample_content(rng, size):
    """Text-like runs and random runs, so that every codec has work of both sorts."""
    out = bytearray()
    words = [b"track", b"bike", b"ramp", b"loop", b"checkpoint", b"<node/>", b"\n"]
    while len(out) < size:
        if rng.random() < 0.7:
            out += b" ".join(rng.choice(words) for _ in range(rng.randint(5, 40)))
        else:
            out += bytes(rng.getrandbits(8) for _ in range(rng.randint(16, 600)))
    return bytes(out[:size])


def command_write(folder):
    rng = random.Random(20240611)
    content = {
        "readme.txt": b"Stored as it is.\n",
        "empty.txt": b"",
        "data/Level.xml": sample_content(rng, 5000),
        "data/big.bin": sample_content(rng, 300000),
        "data/whole.bin": sample_content(rng, 40000),
        "data/kind3.bin": sample_content(rng, 20000),
        "tex/unknown_size.tex": sample_content(rng, 70000),
        "tex/known_size.tex": sample_content(rng, 9000),
        "tex/kind16.tex": sample_content(rng, 3000),
        "lzx/small.bin": sample_content(rng, 1001),
        "lzx/frames.bin": sample_content(rng, 2 * LZX_FRAME + 4465),
        "lzx/kind12.bin": sample_content(rng, LZX_FRAME),
        COLLIDING[0]: b"recorded first\n",
        COLLIDING[1]: b"recorded second\n",
    }
    assert path_hash(COLLIDING[0]) == path_hash(COLLIDING[1])

    def zlib_entry(name, level):
        return zlib.compress(content[name], level)

    entries = [
        ("readme.txt", 0, content["readme.txt"]),
        ("empty.txt", 0, b""),
        ("data/Level.xml", 1, zlib_entry("data/Level.xml", 9)),
        ("data/big.bin", 1, zlib_entry("data/big.bin", 6)),
        ("data/whole.bin", 8, zlib_entry("data/whole.bin", 1)),
        ("data/kind3.bin", 3, zlib_entry("data/kind3.bin", 6)),
        ("tex/unknown_size.tex", 2, lzma_entry(content["tex/unknown_size.tex"], False)),
        ("tex/known_size.tex", 2, lzma_entry(content["tex/known_size.tex"], True)),
        ("tex/kind16.tex", 16, lzma_entry(content["tex/kind16.tex"], False)),
        ("lzx/small.bin", 4, lzx_entry(content["lzx/small.bin"])),
        ("lzx/frames.bin", 4, lzx_entry(content["lzx/frames.bin"])),
        ("lzx/kind12.bin", 12, lzx_entry(content["lzx/kind12.bin"])),
        (COLLIDING[0], 0, content[COLLIDING[0]]),
        (COLLIDING[1], 0, content[COLLIDING[1]]),
    ]
    names = [name for name, _, _ in entries]
    entries.append((LISTING, 0, listing_bytes(names)))

    os.makedirs(folder, exist_ok=True)
    write_pack(os.path.join(folder, "independent.pak"),
               [(name, kind, len(content.get(name, stored)), stored) for name, kind, stored in entries])
    with open(os.path.join(folder, "manifest.txt"), "w") as manifest:
        for name, kind, _ in entries:
            if name in content and name != COLLIDING[1]:
                expected = os.path.join(folder, "expected", name)
                os.makedirs(os.path.dirname(expected), exist_ok=True)
                with open(expected, "wb") as out:
                    out.write(content[name])
                manifest.write("%d %s\n" % (kind, name))
    return 0


def read_pack(path):
    """{hash: (kind, content)} in index order, the first of each hash kept, and the listing."""
    with open(path, "rb") as f:
        data = f.read()
    magic, index_size, count = struct.unpack_from("<III", data, 0)
    if magic != MAGIC or index_size != 4 + 17 * count:
        raise ValueError("bad header")
    found = {}
    for i in range(count):
        hash_, stored, size, kind, offset = struct.unpack_from("<IIIBI", data, 12 + 17 * i)
        raw = data[offset:offset + stored]
        if len(raw) != stored:
            raise ValueError("entry outside the pack")
        if kind == 0:
            body = raw[:size]
        elif kind & 1:
            if raw[:2] != b"x^":
                raise ValueError("zlib entry not written at level 2 (%r)" % raw[:2])
            body = zlib.decompress(raw)
        else:
            raise ValueError("unexpected kind %d from the engine's writer" % kind)
        if len(body) != size:
            raise ValueError("size mismatch")
        found.setdefault(hash_, (kind, body))
    listing = []
    if path_hash(LISTING) in found:
        raw = found[path_hash(LISTING)][1]
        (n,) = struct.unpack_from("<I", raw, 0)
        position = 4
        for _ in range(n):
            (length,) = struct.unpack_from("<H", raw, position)
            listing.append(raw[position + 2:position + 2 + length].decode())
            position += 2 + length
    return found, listing


def write_files(folder, files):
    for name, body in files.items():
        target = os.path.join(folder, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(body)


def packed_as_expected(tool, pack, folders, files):
    """The pack's entries when the tool packed exactly the files, sorted; None (printed) if not."""
    result = subprocess.run([tool, pack] + folders, capture_output=True, text=True)
    if result.returncode != 0:
        print(result.stdout, result.stderr)
        return None
    found, listing = read_pack(pack)
    if listing != sorted(listing) or sorted(listing) != sorted(files):
        print("listing", listing)
        return None
    for name, body in files.items():
        entry = found.get(path_hash(name))
        if entry is None or entry[1] != body:
            print("entry differs:", name)
            return None
    return found


def command_check_tool(tool, scratch):
    shutil.rmtree(scratch, ignore_errors=True)
    source = os.path.join(scratch, "source")
    rng = random.Random(7)
    files = {
        "top.txt": b"top level\n",
        "empty": b"",
        "Config/Conf_KZ.xml": sample_content(rng, 20000),
        "images/a/b/noise.bin": bytes(rng.getrandbits(8) for _ in range(5000)),
        "with space/name.txt": b"spaces\n",
    }
    write_files(source, files)
    # The pack is written inside the folder it packs: it must not pack itself.
    pack = os.path.join(source, "out.pak")
    found = packed_as_expected(tool, pack, [source], files)
    if found is None:
        return 1
    if os.path.exists(os.path.join(source, "_temp_.pak")):
        print("temporary pack left behind")
        return 1
    # The files, the listing and the sums.
    if len(found) != len(files) + 2 or path_hash(SUMS) not in found:
        print("unexpected entries:", len(found))
        return 1
    # A second folder adds its files and replaces the first folder's file of the same path.
    extra = os.path.join(scratch, "extra")
    overlay = {"top.txt": b"replaced\n", "tracks/new.trk": b"added"}
    write_files(extra, overlay)
    os.remove(pack)
    joined = os.path.join(scratch, "joined.pak")
    if packed_as_expected(tool, joined, [source, extra], dict(files, **overlay)) is None:
        return 1
    if os.path.exists(os.path.join(scratch, "_sources_")):
        print("joined folder left behind")
        return 1
    usage = subprocess.run([tool], capture_output=True, text=True)
    if usage.returncode == 0 or "usage" not in usage.stderr:
        print("no usage message")
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        return command_write(argv[2])
    if len(argv) == 4 and argv[1] == "check-tool":
        return command_check_tool(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
