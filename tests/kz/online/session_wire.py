#!/usr/bin/env python3
"""Writes game-session messages from their published byte layout alone, as fixtures for
SessionMessagesTest: one line per case, its name and the message's bytes in hex.

    python3 tests/kz/online/session_wire.py

Everything little-endian, unaligned. Header: first byte (0, 2 for the join answer), type byte
(31 + message type), sender (0xFF unset), routing flags; a target type byte when the flags' low
two bits are 1 or 3 or bit 4 is set, and a u32 target id after target types 3, 5 and 6.
Primitives: text = u16 count + bytes; buffer = u32 count + bytes; setting value = value + u32
flags; option list = u16 n + n x (u32, u32); parameter list = u16 n + n x (text, u32);
short address = u32 ip, u16 port, u16 vport; long address = u8 transport, u8 flags, short.
"""

import struct


def text(s):
    b = s.encode("latin-1")
    return struct.pack("<H", len(b)) + b


def buf(b):
    return struct.pack("<I", len(b)) + b


def options(entries):
    return struct.pack("<H", len(entries)) + b"".join(struct.pack("<iI", v, f) for v, f in entries)


def parameters(entries):
    return struct.pack("<H", len(entries)) + b"".join(text(t) + struct.pack("<I", f) for t, f in entries)


def header(wire, group=0, sender=0xFF, flags=0x04, target=4, target_id=None):
    out = struct.pack("<BBBB", group, wire, sender, flags)
    if (flags & 3) in (1, 3) or flags & 4:
        out += struct.pack("<B", target)
        if target in (3, 5, 6):
            out += struct.pack("<I", target_id)
    return out


def rating():
    # rank[3], 4 zero bytes, skill[3] (mean, deviation), xp[3] (value, last change), total XP
    out = struct.pack("<III", 11, 22, 33) + b"\0\0\0\0"
    out += b"".join(struct.pack("<dd", 3.5 + i, 0.25 * (i + 1)) for i in range(3))
    out += b"".join(struct.pack("<dd", 100.0 * (i + 1), 1.5 * i) for i in range(3))
    out += struct.pack("<dd", 600.0, 2.5)
    assert len(out) == 128
    return out


def user_settings():
    # NAT type, locale, flags, options, buffer, word
    return (struct.pack("<iI", 3, 3) + struct.pack("<iI", 1033, 1) + struct.pack("<I", 0x14)
            + options([(0, 0), (7, 3), (2, 1)]) + buf(b"\x01\x02\x03") + struct.pack("<I", 9))


def user(name="rider"):
    return struct.pack("<QB", 0x1122334455667788, 5) + text(name) + rating() + user_settings()


def long_address(ip, port, vport):
    return struct.pack("<BB", 1, 0) + struct.pack("<IHH", ip, port, vport)


def member(mid, name):
    return struct.pack("<IIB", mid, 0x2, 5) + user(name) + long_address(0x7F000003, 4000 + mid, mid)


def track(i):
    return (struct.pack("<iI", 100 + i, 3) + struct.pack("<BI", 2, 3) + text("track%d" % i)
            + struct.pack("<I", 3) + text("desc") + struct.pack("<I", 1) + struct.pack("<BI", 4, 3)
            + struct.pack("<BI", 3, 3) + buf(b"TRK" * i) + struct.pack("<I", 0) + struct.pack("<I", 0x2))


def game():
    return (struct.pack("<iI", 2, 3) + struct.pack("<H", 2) + track(1) + track(2)
            + struct.pack("<iI", 1, 3) + options([(1, 3)]) + buf(b"") + struct.pack("<I", 0))


def session():
    return (struct.pack("<BI", 2, 3) + struct.pack("<dI", 3.25, 3) + struct.pack("<dI", 0.75, 3)
            + struct.pack("<iI", 2, 3)
            + options([(0, 0), (1, 3), (0, 0), (4, 3), (2, 3)])
            + parameters([("", 0), ("rudp://127.0.0.2:5000", 3)])
            + struct.pack("<I", 0x401) + game())


CASES = {
    "game_settings": header(32) + game(),
    "session_settings": header(33) + session(),
    "user_joining": header(38, flags=0x04, target=6, target_id=0x5) + member(2, "third"),
    "user_left": header(40) + struct.pack("<HI", 3, 123456),
    "user_settings": header(41) + struct.pack("<H", 1) + user_settings(),
    "user_finished": header(42) + struct.pack("<HB", 2, 1),
    "user_faulted": header(43) + struct.pack("<H", 4),
    "join_request": header(44, flags=0x01, target=1) + struct.pack("<IHH", 0x7F000002, 5001, 7) + user()
                    + struct.pack("<I", 0),
    "join_response": header(45, group=2, flags=0x00) + struct.pack("<IBBHQ", 0, 1, 0, 2, 0xABCDEF0102030405)
                     + session() + struct.pack("<H", 2) + member(0, "host") + member(1, "second"),
    "ranking_data": header(46) + struct.pack("<IiIHI", 65000, -3, 77, 2, 0x10),
    "session_nonce": header(47) + struct.pack("<Q", 0x0102030405060708),
    "session_info": header(48, flags=0x04, target=3, target_id=0x2) + struct.pack("<Q", 99) + session()
                    + long_address(0x7F000002, 5000, 0) + struct.pack("<IB", 3, 1),
    "host_rank": header(49) + struct.pack("<I", 0x23000001),
    "mesh_resolved": header(50) + struct.pack("<I", 0x6),
    "enter_matchmaking": header(51),
    "leave_matchmaking": header(52),
    "play_time": header(54) + struct.pack("<I", 90000),
}

for name, data in CASES.items():
    print(name, data.hex())
