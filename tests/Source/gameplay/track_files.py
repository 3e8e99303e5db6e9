"""Track and object-group files written and read independently of the engine.

Fields are big-endian except 64-bit ids (little-endian). A body is 5 LZMA property bytes, the
chunk stream's size as 4 bytes little-endian, then raw LZMA data (lc 3, lp 0, pb 2).
"""
import lzma
import struct

TRACK_MAGIC = 0xDEADBABE
GROUP_MAGIC = 0xBABEBABE


def chunk(ident, body=b""):
    return ident.encode("ascii") + struct.pack(">i", len(body)) + body


def end():
    return chunk("END0")


def body(chunks, stored_size=None, corrupt=False):
    filters = [{"id": lzma.FILTER_LZMA1, "lc": 3, "lp": 0, "pb": 2, "dict_size": 1 << 16}]
    packed = lzma.compress(chunks, format=lzma.FORMAT_RAW, filters=filters)
    if corrupt:
        packed = bytes([packed[0]]) + bytes(b ^ 0x5A for b in packed[1:])
    props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", 1 << 16)
    size = len(chunks) if stored_size is None else stored_size
    return props + struct.pack("<I", size) + packed


def track(chunks, version=4, user=0, timestamp=0, pallastre=0, parent=0, magic=TRACK_MAGIC, **options):
    out = struct.pack(">IB", magic, version)
    fields = struct.pack("<Q", user) + struct.pack(">I", timestamp) + struct.pack("<QQ", pallastre, parent)
    if version == 4:
        out += struct.pack(">i", len(fields)) + fields
    elif version == 3:
        out += fields
    return out + body(chunks, **options)


def group(chunks, **options):
    return struct.pack(">IB", GROUP_MAGIC, 2) + body(chunks, **options)


def f32(value):
    return struct.pack(">f", value)


def objects(entries, version="X", sections=None, first_member=None, extra=b""):
    """An object chunk: entries are (type, variation, flags, (x, y, z), (qx, qy, qz, qw))."""
    out = struct.pack(">H", len(entries))
    for type_id, variation, flags, _, _ in entries:
        out += struct.pack(">IIH", type_id, variation, flags)
    for axis in range(3):
        out += b"".join(f32(e[3][axis]) for e in entries)
    for component in range(4):
        out += b"".join(f32(e[4][component]) for e in entries)
    if first_member is not None:
        out += struct.pack(">h", first_member)
    count = 6 if version >= "R" else 5
    sections = sections or {}
    for s in range(count):
        records = sections.get(s, [])
        out += struct.pack(">H", len(records)) + b"".join(records)
    return chunk("OBJ" + version, out + extra)


def chunks_of(data):
    """(id, body) of each chunk of a chunk stream, up to and including END0."""
    out = []
    at = 0
    while at + 8 <= len(data):
        ident = data[at:at + 4].decode("ascii")
        size = struct.unpack(">i", data[at + 4:at + 8])[0]
        out.append((ident, data[at + 8:at + 8 + size]))
        at += 8 + size
        if ident == "END0":
            break
    return out, at


def describe(data):
    """One line per chunk: its id and size, and whether the stream ends right after END0."""
    found, used = chunks_of(data)
    lines = ["%s %d" % (ident, len(content)) for ident, content in found]
    lines.append("rest %d" % (len(data) - used))
    return "\n".join(lines)


def hexed(data):
    return data.hex()


def seeds(folder):
    """Fuzzing seeds: each file is a mode byte (bit 0 dry run, bit 1 object group) and a file."""
    import os
    os.makedirs(folder, exist_ok=True)
    one = (0x11223344, 1, 0x1020, (1, 2, 3), (0, 0, 0, 1))
    water = (0x046cd6b0, 1, 0, (0, 0, 0), (0, 0, 0, 1))
    light = b"\x00\x01\x01" + f32(2) + b"\xff\x80\x00" + bytes([45]) + f32(3) + b"\x01"
    sections = {0: [b"\x00\x00\x03\x10\x20\x30"], 1: [b"\x00\x00" + f32(1) * 6 + b"\x01\x00" + f32(0.5) + f32(40)],
                2: [light], 3: [b"\x00\x00" + f32(2)], 4: [b"\x00\x00" + f32(1.5)],
                5: [b"\x00\x02\x10\x20\x30" + f32(0.5) + b"\x40\x50\x60" + f32(1) + f32(2) + f32(0.5)]}
    files = {
        "end": track(end()),
        "v3": track(end(), version=3, user=5),
        "objects": track(objects([one, (0x55667788, 1, 0, (0, 0, 0), (0, 0, 0, 1)), water], sections=sections) + end()),
        "old": track(objects([one, (0x234920df, 1, 0, (0, 0, 0), (0, 0, 0, 1))], version="Q") + end()),
        "group": group(objects([one, one], first_member=1) + end()),
    }
    for name, data in files.items():
        for mode in (0, 1):
            extra = 2 if name == "group" else 0
            with open(os.path.join(folder, "%s-%d" % (name, mode)), "wb") as out:
                out.write(bytes([mode | extra]) + data)


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    else:
        print("usage: track_files.py seeds <folder>")
