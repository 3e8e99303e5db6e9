#!/usr/bin/env python3
"""Writes and reads the user-track leaderboard cache file on its own, from its layout.

32-bit fields are stored most significant byte first, 64-bit fields least significant byte first.

  leaderboard_cache_file.py write PATH JSON   the file JSON describes
  leaderboard_cache_file.py writeall JSON     every file of JSON's {path: description}
  leaderboard_cache_file.py read PATH         the file as JSON on stdout
"""
import json
import struct
import sys

IDENTIFIER = 0xB0BEDA75


def write(path, spec):
    rows = spec.get("rows", [])
    out = bytearray()
    out += struct.pack(">I", spec.get("identifier", IDENTIFIER))
    out += struct.pack("B", spec.get("version", 9))
    out += struct.pack(">I", spec["saveTime"])
    out += struct.pack("<Q", spec.get("hash", 0))
    out += struct.pack(">i", spec.get("count", len(rows)))
    for row in rows:
        ghost = bytes.fromhex(row.get("ghost", ""))
        replay = bytes.fromhex(row.get("replay", ""))
        out += struct.pack("<Q", row["userId"])
        out += struct.pack(">I", row["rank"])
        out += struct.pack("<q", row["score"])
        out += struct.pack("<Q", row.get("descriptor", 0))
        out += struct.pack(">I", row.get("country", 0))
        out += struct.pack("B", row.get("ghostLoaded", 1 if ghost else 0))
        out += struct.pack(">I", row.get("ghostSize", len(ghost)))
        out += ghost
        out += struct.pack(">I", len(replay))
        out += replay
    cut = spec.get("cut", 0)
    with open(path, "wb") as f:
        f.write(bytes(out[: len(out) - cut]))


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 0

    def take(fmt):
        nonlocal at
        value = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return value[0]

    spec = {
        "identifier": take(">I"),
        "version": take("B"),
        "saveTime": take(">I"),
        "hash": take("<Q"),
    }
    count = take(">i")
    rows = []
    for _ in range(count):
        row = {
            "userId": take("<Q"),
            "rank": take(">I"),
            "score": take("<q"),
            "descriptor": take("<Q"),
            "country": take(">I"),
            "ghostLoaded": take("B"),
        }
        size = take(">I")
        row["ghost"] = data[at : at + size].hex()
        at += size
        size = take(">I")
        row["replay"] = data[at : at + size].hex()
        at += size
        rows.append(row)
    spec["rows"] = rows
    spec["trailing"] = len(data) - at
    return spec


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], json.loads(sys.argv[3]))
    elif sys.argv[1] == "writeall":
        for target, description in json.loads(sys.argv[2]).items():
            write(target, description)
    else:
        json.dump(read(sys.argv[2]), sys.stdout, sort_keys=True)
