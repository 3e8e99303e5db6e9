#!/usr/bin/env python3
"""Writes the online server's version responses from the message layout alone, as fixtures for
VersionCheckTest: one line per case, its name and the message's bytes in hex.

    python3 tests/kz/online/version_responses.py

Layout, little-endian: group u8, type u8, 0xFF u8, routing flags u8; a target type u8 when the
flags' route mode is 1 or 3 or flag 4 is set; a target id u32 after target types 3, 5 and 6; a
u32, a u8 and a u8 of the server's own; the version as a u16 byte count and its bytes.
"""

import struct


def response(version, flags=0, target=None, target_id=None, count=None, fields=(7, 1, 2)):
    data = version.encode("latin-1")
    out = struct.pack("<BBBB", 0, 1, 0xFF, flags)
    if target is not None:
        out += struct.pack("<B", target)
    if target_id is not None:
        out += struct.pack("<I", target_id)
    out += struct.pack("<IBB", *fields)
    out += struct.pack("<H", len(data) if count is None else count) + data
    return out


CASES = {
    "plain": response("Zorvan-1.0.7"),
    "host": response("Zorvan-1.0.7", flags=1, target=1),
    "member": response("Zorvan-1.0.7", flags=1, target=3, target_id=0x25),
    "unhandled": response("Zorvan-1.0.7", flags=4, target=7),
    "cut": response("Zorvan-1.0.7", count=200),
    "case": response("zorvan-1.0.7"),
    "empty": response(""),
    # Only the header and part of the first field arrive.
    "short": response("Zorvan-1.0.7")[:6],
}

for name, data in CASES.items():
    print(name, data.hex())
