#!/usr/bin/env python3
"""Writes the LAN discovery datagrams from their published byte layout alone, as fixtures for
LANWireTest: one line per case, its name and the bytes in hex.

    python3 tests/kz/online/lan_wire.py

Everything little-endian, unaligned.
Query: u8 type 1, u8 session mode.
Reply: u8 type 2, u8 count, count descriptions.
Description: 8-byte session id; the settings record; host address (u8 transport, u8 address
flag, u32 IPv4, u16 port, u16 virtual port); u32 trailing value.
Settings record: (u8, u32 flags); (u64, u32); (u64, u32); (u32, u32); u16 n + n x (u32, u32);
u16 m + m x (string, u32); u32 flags; user record.
User record: (u32, u32); u16 k + k member entries; (u32, u32); u16 j + j x (u32, u32); blob; u32.
Member entry: (u32, u32); (u8, u32); (string, u32); (string, u32); (u8, u32); (u8, u32);
(blob, u32); u32.
String: u16 length + bytes. Blob: u32 length + bytes.
"""

import struct


def string(s):
    b = s.encode("latin-1")
    return struct.pack("<H", len(b)) + b


def blob(b):
    return struct.pack("<I", len(b)) + b


def pairs(entries):
    return struct.pack("<H", len(entries)) + b"".join(struct.pack("<II", v, f) for v, f in entries)


def member_entry(m):
    return (struct.pack("<II", m["id"], 3) + struct.pack("<BI", m["type"], 3) + string(m["name"]) +
            struct.pack("<I", 3) + string(m["description"]) + struct.pack("<I", 3) +
            struct.pack("<BI", m["difficulty"], 3) + struct.pack("<BI", m["rounds"], 3) + blob(m["data"]) +
            struct.pack("<I", m["data_word"]) + struct.pack("<I", m["flags"]))


def user_record(u):
    return (struct.pack("<II", len(u["members"]), 3) + struct.pack("<H", len(u["members"])) +
            b"".join(member_entry(m) for m in u["members"]) + struct.pack("<II", u["selected"], 3) +
            pairs([]) + blob(b"") + struct.pack("<I", 0))


def double_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def settings_record(s):
    out = struct.pack("<BI", s["type"], 3)
    out += struct.pack("<QI", double_bits(s["mean"]), 3)
    out += struct.pack("<QI", double_bits(s["sigma"]), 3)
    out += struct.pack("<II", s["nat"], 3)
    out += pairs([(0, 0), (s["mode"], 3)])
    out += struct.pack("<H", 2)
    for text, flags in [("", 0), ("rudp://127.0.0.2:%d" % s["port"], 3)]:
        out += string(text) + struct.pack("<I", flags)
    out += struct.pack("<I", s["flags"])
    return out + user_record(s["user"])


def description(d):
    host = struct.pack("<BBIHH", 6, 0, (127 << 24) | 2, d["settings"]["port"], 0)
    return struct.pack("<Q", d["id"]) + settings_record(d["settings"]) + host + struct.pack("<I", d["trailing"])


TRACK = {"id": 7, "type": 1, "name": "Dunes", "description": "Sand and jumps", "difficulty": 2, "rounds": 3,
         "data": b"\x01\x02\x03", "data_word": 5, "flags": 2}
FIRST = {"id": 0x1122334455667788, "trailing": 5,
         "settings": {"type": 3, "mean": 25.0, "sigma": 8.25, "nat": 2, "mode": 3, "port": 4000, "flags": 0x80,
                      "user": {"members": [TRACK], "selected": 0}}}
SECOND = {"id": 42, "trailing": 1,
          "settings": {"type": 2, "mean": 0.0, "sigma": 1.5, "nat": 1, "mode": 3, "port": 4001, "flags": 0x81,
                       "user": {"members": [], "selected": 0}}}

CASES = {
    "query_mode3": struct.pack("<BB", 1, 3),
    "description_first": description(FIRST),
    "description_second": description(SECOND),
    "reply_two": struct.pack("<BB", 2, 2) + description(FIRST) + description(SECOND),
}

if __name__ == "__main__":
    for name, data in CASES.items():
        print(name, data.hex())
