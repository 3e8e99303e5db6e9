#!/usr/bin/env python3
"""Checks movie files against the public file format, independently of the kit's reader.

    swfcheck.py FILE...             check each file; exit 1 on the first mismatch
    swfcheck.py --reference FOLDER  write the reference movies the kit's tests read

Checked: the signature and version, the header's length against the (inflated) data, the
bit-packed RECT, the frame rate and count, every tag header and length (nested sprite lists
included), that each list ends with End, the tag codes of the kit's set (the reference movies hold
one outside it on purpose), the action record framing
of every DoAction and DoInitAction block, and the layout of the project's source-line tag.
"""

import struct
import sys
import zlib

KNOWN = {0, 1, 9, 12, 39, 43, 56, 59, 65, 69, 71, 1000}
SPRITE_TAGS = {0, 1, 12, 43, 1000}
MAX_BODY = 16 << 20


class Mismatch(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Mismatch(message)


class Bits:
    def __init__(self, data, pos):
        self.data, self.pos, self.bit = data, pos, 0

    def take(self, count):
        value = 0
        for _ in range(count):
            expect(self.pos < len(self.data), "RECT past the end")
            value = value << 1 | (self.data[self.pos] >> (7 - self.bit)) & 1
            self.bit += 1
            if self.bit == 8:
                self.bit, self.pos = 0, self.pos + 1
        return value

    def signed(self, count):
        value = self.take(count)
        return value - (1 << count) if count and value >> (count - 1) else value

    def end(self):
        return self.pos + (1 if self.bit else 0)


def read_body(data):
    expect(len(data) >= 8, "shorter than a header")
    signature, version, length = data[:3], data[3], struct.unpack_from("<I", data, 4)[0]
    expect(signature in (b"FWS", b"CWS"), "bad signature %r" % signature)
    expect(version == 8, "version %d, not 8" % version)
    expect(8 <= length <= MAX_BODY + 8, "length %d out of range" % length)
    if signature == b"FWS":
        body = data[8:]
    else:
        inflater = zlib.decompressobj()
        body = inflater.decompress(data[8:])
        expect(inflater.eof, "zlib stream not ended")
        expect(not inflater.unused_data, "bytes after the zlib stream")
    expect(len(body) + 8 == length, "header length %d, data %d" % (length, len(body) + 8))
    return body


def check_actions(block, where):
    pos = 0
    while pos < len(block):
        code = block[pos]
        if code == 0 and pos + 1 == len(block):
            return
        if code >= 0x80:
            expect(pos + 3 <= len(block), "%s: action header past the end at %d" % (where, pos))
            length = struct.unpack_from("<H", block, pos + 1)[0]
            pos += 3 + length
            expect(pos <= len(block), "%s: action 0x%02x runs past the block" % (where, code))
        else:
            pos += 1
    raise Mismatch("%s: the block does not end with End" % where)


def read_text(body, pos, where):
    end = body.find(b"\0", pos)
    expect(end >= 0, "%s: text without its zero byte" % where)
    return body[pos:end].decode("utf-8", "replace"), end + 1


def check_lines(body, block_size, where):
    files = struct.unpack_from("<H", body, 0)[0]
    pos = 2
    for _ in range(files):
        _, pos = read_text(body, pos, where)
    expect(pos + 4 <= len(body), "%s: source lines cut short" % where)
    count = struct.unpack_from("<I", body, pos)[0]
    pos += 4
    expect(pos + 10 * count == len(body), "%s: %d marks do not fill the tag" % (where, count))
    previous = -1
    for i in range(count):
        offset, file, _ = struct.unpack_from("<IHI", body, pos + 10 * i)
        expect(previous <= offset < block_size and file < files, "%s: mark %d outside its block" % (where, i))
        previous = offset


def check_tags(body, pos, end, top, where, strict):
    previous_block = None
    while True:
        expect(pos + 2 <= end, "%s: tag header past the end" % where)
        head = struct.unpack_from("<H", body, pos)[0]
        code, length = head >> 6, head & 0x3F
        pos += 2
        if length == 0x3F:
            expect(pos + 4 <= end, "%s: long tag header past the end" % where)
            length = struct.unpack_from("<I", body, pos)[0]
            pos += 4
        expect(pos + length <= end, "%s: tag %d runs past its parent" % (where, code))
        expect(not strict or code in (KNOWN if top else SPRITE_TAGS), "%s: tag %d outside the kit's set" % (where, code))
        tag = body[pos:pos + length]
        label = "%s tag %d at %d" % (where, code, pos)
        block = None
        if code == 0:
            expect(length == 0, "%s: End with a body" % label)
            return pos
        if code == 12:
            block = tag
        elif code == 59:
            expect(length >= 2, "%s: no sprite id" % label)
            block = tag[2:]
        elif code == 39:
            expect(length >= 4, "%s: sprite header cut short" % label)
            inner_end = check_tags(body, pos + 4, pos + length, False, label, strict)
            expect(inner_end == pos + length, "%s: bytes after the sprite's End" % label)
        elif code == 1000:
            expect(previous_block is not None, "%s: source lines without a block" % label)
            check_lines(tag, len(previous_block), label)
        if block is not None:
            check_actions(block, label)
        previous_block = block
        pos += length


def check(data, strict=True):
    body = read_body(data)
    bits = Bits(body, 0)
    width = bits.take(5)
    for _ in range(4):
        bits.signed(width)
    pos = bits.end()
    expect(pos + 4 <= len(body), "frame rate and count past the end")
    end = check_tags(body, pos + 4, len(body), True, "movie", strict)
    expect(end == len(body), "bytes after the movie's End")


# --- reference movies -------------------------------------------------------------------------

def tag(code, body=b"", long_header=False):
    if len(body) < 0x3F and not long_header:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body


def rect(values):
    width = max(max(v.bit_length() + 1 for v in values), 1)
    bits = format(width, "05b") + "".join(format(v & ((1 << width) - 1), "0%db" % width) for v in values)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def movie(signature, values, rate, count, tags):
    body = rect(values) + struct.pack("<HH", rate, count) + b"".join(tags) + tag(0)
    payload = zlib.compress(body) if signature == b"CWS" else body
    return signature + bytes([8]) + struct.pack("<I", len(body) + 8) + payload


def text(value):
    return value.encode() + b"\0"


# trace("a"), trace("b") and a block with a constant pool, as action records.
TRACE_A = bytes([0x96, 0x03, 0x00, 0x00]) + b"a\0" + bytes([0x26, 0x00])
TRACE_B = bytes([0x96, 0x03, 0x00, 0x00]) + b"b\0" + bytes([0x26, 0x00])
POOLED = bytes([0x88, 0x04, 0x00, 0x01, 0x00]) + b"x\0" + bytes([0x96, 0x02, 0x00, 0x08, 0x00, 0x26, 0x00])

REFERENCES = {
    # Two frames, every movie-wide tag, a label, a negative RECT corner.
    "reference_plain.swf": movie(b"FWS", [-20, 25600, 0, 14400], 60 << 8, 2, [
        tag(69, struct.pack("<I", 0)),
        tag(65, struct.pack("<HH", 200, 15)),
        tag(9, bytes([0x10, 0x20, 0x30])),
        tag(43, text("start")),
        tag(12, TRACE_A),
        tag(1),
        tag(12, TRACE_B, long_header=True),
        tag(1),
    ]),
    # Compressed: a sprite with two frames, an export and an import, init actions with their
    # source lines, a tag outside the kit's set that the kit skips, and a 29.97 frame rate.
    "reference_library.swf": movie(b"CWS", [0, 2000, 0, 1000], 0x1DF8, 1, [
        tag(69, struct.pack("<I", 0x08)),
        tag(71, text("ExternalSwfAssets.swf") + bytes([1, 0]) + struct.pack("<H", 2) + struct.pack("<H", 3) + text("ui.Button")
            + struct.pack("<H", 4) + text("ui.List")),
        tag(39, struct.pack("<HH", 1, 2) + tag(43, text("idle")) + tag(12, TRACE_A) + tag(1) + tag(1) + tag(0)),
        tag(56, struct.pack("<H", 1) + struct.pack("<H", 1) + text("ui.Panel")),
        tag(59, struct.pack("<H", 1) + POOLED),
        tag(1000, struct.pack("<H", 1) + text("lib/panel.as") + struct.pack("<I", 2) + struct.pack("<IHI", 0, 0, 3)
            + struct.pack("<IHI", 8, 0, 4)),
        tag(2, bytes(range(10))),
        tag(12, TRACE_B),
        tag(1),
    ]),
}


def main(argv):
    if len(argv) == 3 and argv[1] == "--reference":
        for name, data in REFERENCES.items():
            check(data, strict=False)
            with open("%s/%s" % (argv[2], name), "wb") as out:
                out.write(data)
        return 0
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for path in argv[1:]:
        with open(path, "rb") as source:
            data = source.read()
        try:
            check(data)
        except (Mismatch, struct.error, zlib.error) as fault:
            print("%s: %s" % (path, fault), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
