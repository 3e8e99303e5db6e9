#!/usr/bin/env python3
"""VXUDP packet peer for tests: writes, parses and checks VXUDP packets and datagrams.

It is a second, separate implementation of the wire format (standard library only: struct,
zlib, socket, json, random), so that tests can hold the transport's own codec against it.  It can
be imported as a module or run as a command-line tool.

Wire form of one packet (all multi-byte fields little-endian, no padding):
    source (1)       stream type << 4 | source virtual port
    destination (1)  stream type << 4 | destination virtual port
    type+flags (1)   packet type in bits 0-2, flags in bits 3-7
    session id (1), signature (4), sequence id (2)
    connection signature (4)   SYN and CONNECT only
    part number (1)            DATA only
    payload size (2)           only with FLAG_HAS_SIZE
    payload (...)              compressed, then encrypted, as the stream settings say
    checksum (1, or 4)         keyed additive checksum of every byte of the packet before it
A RAW packet is its payload alone.

Stream settings
---------------
StreamSettings(checksum_key=0, checksum_size=1, include_payload_size=False, compression=None,
               flat_compression=False, encryption=None, rc4_key=None)
    checksum_key          32-bit key of the packet checksum (only its low 8 bits count when
                          checksum_size is 1)
    checksum_size         1 (the normal one-byte checksum) or 4 (the four-byte "enhanced" one)
    include_payload_size  the writer sets FLAG_HAS_SIZE and writes the payload-size field
    compression           None or "zlib" (a ratio byte, then a zlib stream or the stored payload)
    flat_compression      with "zlib": always the stored form
    encryption            None or "rc4" (RC4 whose key stream restarts for every payload)
    rc4_key               the RC4 key bytes (5 to 64); None means the default key, read as hex
                          text from "rc4DefaultKey" in sdk-test.json beside this file
SettingsTable(default=StreamSettings(), per_type={stream type: StreamSettings})
    the settings that the writer and parser pick by the packet's source stream type; every
    function below takes either a StreamSettings (used for every stream type) or a SettingsTable.
settings_from_json(obj) -> SettingsTable
    obj holds the StreamSettings keys above, plus optionally "checksum_key_text" (the key made
    from a text: the sum of its bytes modulo 256), "rc4_key" as hex text, and "per_type":
    {"<stream type>": {...}} whose entries override the top-level keys for that stream type.
    Example: {"compression": "zlib", "encryption": "rc4", "checksum_key_text": "abc"}.

Packets
-------
Packet(source_type, source_port, destination_type, destination_port, type, flags=0,
       session_id=0, signature=0, sequence_id=0, connection_signature=0, part_number=0,
       payload=b"")
    type is one of TYPE_SYN .. TYPE_RAW (0-7); flags a mask of FLAG_ACK 0x08, FLAG_RELIABLE 0x10,
    FLAG_NEED_ACK 0x20, FLAG_HAS_SIZE 0x40, FLAG_V 0x80.  The parser keeps the source and
    destination stream types apart as they came.
packet_to_json(packet) -> dict, packet_from_json(dict) -> Packet
    JSON form: {"stream_type", "source_port", "destination_type", "destination_port", "type" (name
    such as "DATA" or number), "flags" (number, or a list of names "ACK", "RELIABLE", "NEED_ACK",
    "HAS_SIZE", "V"), "session_id", "signature", "sequence_id", "connection_signature",
    "part_number", "payload" (hex)}.  "stream_type" is the source stream type; a missing
    "destination_type" is the same.  Instead of "payload", "payload_text" gives the payload as
    text (UTF-8).  The output also carries "source" and "destination" (the two bytes) and
    "flag_names"; on input the two bytes stand for the type and port keys that are not given.
    Missing keys are 0 (type: DATA).

Functions
---------
checksum(data, key, size=1) -> int           the packet checksum of the bytes
checksum_key_from_text(text) -> int          sum of the text's bytes modulo 256
rc4(data, key) -> bytes                      RC4 from a fresh key schedule (encrypts and decrypts)
compress_payload(data, flat=False) -> bytes  ratio byte + zlib stream, or 0 + the payload
decompress_payload(data) -> bytes            raises DecompressionFailure
write_packet(packet, settings) -> bytes      one packet (a RAW packet: its payload alone)
write_datagram(packets, settings) -> bytes   the packets one after the other (to share a datagram
                                             the packets need FLAG_HAS_SIZE, or the first one
                                             takes the rest of the datagram when parsed)
parse_packet(data, settings, source="") -> ParseResult
    one packet from the start of data.  ParseResult.packet is the Packet or None;
    .end the offset just past its checksum (set when the header and size checks passed);
    .failure None, or a Failure(kind, text) where kind is one of FAILURE_KINDS and text is the
    Warning trace (empty for the silent drops); .log the lines that the transport logs, as
    (level, text) pairs with level "Warning", "Error" or "Fatal".  source is the sender's address
    text, used in the "Corrupted Payload size field" trace.
decode_datagram(data, settings, source="") -> DecodeResult
    every packet of a datagram, front to back, each parsed after the bytes before it were removed;
    the first failure ends the datagram.  .packets, .failure (None when every byte was used),
    .log, .consumed (bytes used by the packets decoded).
trace_line(packet, incoming, local_udp_port, peer_address) -> str
    the one-line packet trace; the local and peer virtual ports come from the packet's
    destination and source (incoming) or source and destination (outgoing).
decode_nat_message(data) -> dict or None
    an address-translation message (type byte, then for PROBE and PROBE_REPLY a u32 connection
    id and a u64 time in ms, little-endian; for ECHO the URL text up to its NUL):
    {"type": "PROBE"|"PROBE_REPLY", "cid", "time"}, {"type": "ECHO", "url"},
    {"type": "KEEP_ALIVE"} (an ECHO request may be the type byte alone); None for no bytes, a
    probe shorter than 13 bytes or a type above 3.
nat_probe(reply, cid, time) -> bytes        the 13 bytes of a PROBE or PROBE_REPLY
DatagramPeer(port=0, settings=None)
    a UDP socket bound to 127.0.0.1 (.port holds the port); .send(bytes, Packet or list of
    Packets, (host, port)); .receive(timeout seconds) -> (bytes, (host, port), DecodeResult) or
    None; .close().
ScriptedPeer(settings=None, stream_type=4, port=15, remote_port=14)
    one side of a connection: .hear(datagram) decodes what the other side sent and remembers the
    connection signature it asked this side to use (from its SYN acknowledgement or its CONNECT
    request) in .expected, and its session id in .remote_session; .make(fields) writes a packet
    from .port to .remote_port, "signature": "expected" standing for .expected.
random_payloads(seed, count, max_size=963) -> list of bytes
    seeded payloads of 0..max_size bytes of mixed kinds (random bytes, which zlib cannot shrink,
    and repetitive ones, which it can); the first is empty and one is max_size long.

Command line (settings are JSON text, or @file; every hex output is lower-case without blanks;
hex input may hold blanks)
------------
vxudp.py write --settings S --fields F
    F is one packet's JSON, or a list of them (written one after the other into one datagram);
    prints the hex.
vxudp.py parse --settings S [--source ADDR] [--raw] HEX
    prints {"packets": [...], "failure": null or {"kind", "text"}, "log": [[level, text], ...],
    "consumed": n}.  --raw: the datagram is taken as one RAW packet (what a receiver that does not
    speak VXUDP sees), no header parsed.
vxudp.py write-random --settings S --count N --seed K [--max-size 963] [--fields F]
    N packets whose payloads are random_payloads(K, N, max-size); F is the template packet
    (default: unreliable DATA, stream type 2, port 15 to port 1) with its sequence id replaced by
    the index (modulo 65536).  Prints one JSON line per packet: {"index", "fields": packet JSON
    as it travels (FLAG_HAS_SIZE set when the settings add it), "hex"}; the "fields" can go back
    as "expect" of parse-lines.
vxudp.py write-lines --settings S
    reads one packet JSON per line on standard input, prints one line of hex per packet.
vxudp.py parse-lines --settings S
    reads JSON lines on standard input, each a hex string or {"hex", "source"?, "expect"?};
    "expect" is one packet JSON or a list of them (keys not given are not compared, and the
    "payload" key compares the decoded payload).  Prints one result line per input, as "parse"
    does, plus "index" and, with "expect", "match" (true or false) and "mismatch" (what differs).
    Exit code 1 when an expectation failed.
vxudp.py trace --fields F (--in | --out) --local-port P --peer ADDR
    prints the packet's trace line.
vxudp.py listen --settings S [--port P] [--count N] [--timeout SECONDS]
    binds 127.0.0.1 (port 0: one the system chooses), prints {"port": P}, then one line per
    datagram received, as "parse" prints it plus "from" ("host:port") and "hex".  Ends after N
    datagrams (exit 0), or after SECONDS without one (exit 1 when N was given and not reached).
vxudp.py send --to HOST:PORT (HEX | --lines)
    sends the hex as one datagram, or with --lines every hex line of standard input as one.
vxudp.py peer --settings S [--stream-type 4] [--port 15] [--remote-port 14]
    plays one side of a connection (ScriptedPeer) for a test that talks to it line by line: each
    line of standard input is {"hear": HEX} (a datagram the other side sent; prints what "parse"
    prints plus "expected", the signature the other side asked for so far) or {"make": F} (prints
    {"hex"} of the packet F from this peer's port to the remote port; "signature": "expected"
    stands for the remembered signature) or {"reset": true} (forgets what it heard, for the next
    connection).  One output line per input line, flushed.
vxudp.py nat-responder --cid N [--settings S]
    a station for the address-translation tests: binds 127.0.0.1, prints {"port": P}, then
    answers every message it receives and prints one line per datagram:
    {"from": "host:port", "scheme": "udp" or "vxudp", "message": decode_nat_message(...) or
    null, "answered": true/false}.  A datagram that starts with the marker of sdk-test.json
    ("natMarker", 4 bytes) is a udp message: a PROBE gets marker + PROBE_REPLY (this station's
    --cid and the PROBE's time), an ECHO gets marker, 02, the sender's URL text
    "udp:/address=A;port=P" and a NUL byte (the echo server's answer).  Any other datagram is
    read as VXUDP packets: a USER packet to stream type 5, port 1 carrying a PROBE gets a
    PROBE_REPLY as a USER packet from stream type 5, port 1.  The line "quit" (or the end of
    standard input) ends it with status 0.
vxudp.py checksum --key K [--size 1|4] HEX
    prints the checksum as a number.
vxudp.py selftest
    checks the module against known packets and its own round trips (vxudp_selftest.py beside
    this file); exit code 0 on success.
Exit codes: 0 success, 1 a failed expectation or self-test, 2 bad arguments or input.

Behaviour worth knowing
-----------------------
- An empty payload is no payload: it is neither compressed nor encrypted, and with the size
  field the writer writes a size of 0.  A received size of 0 gives an empty payload.
- FLAG_HAS_SIZE in a packet's own flags makes the writer write the size field too, even when
  the settings do not ask for it (handy for building datagrams of several packets).
- The parser has no shortcut for RAW: a datagram is always read as VXUDP packets (type 7 is
  then read like any other type).  "parse --raw" / decode_raw give what a receiver that does
  not speak VXUDP sees.
- The default RC4 key is the hex text of sdk-test.json's "rc4DefaultKey", as bytes (5 bytes).
- Decompression gives up, as the transport does, when the output would exceed four times its
  first output buffer (the larger of 1024 bytes and ratio byte x compressed length, the ratio
  byte counted), or when the zlib stream is bad or incomplete.  Bytes after the end of a
  complete zlib stream are ignored.
- The checksum of each packet covers that packet's bytes only, also in a shared datagram.
"""
import argparse
import json
import os
import random
import socket
import struct
import sys
import zlib

TYPE_SYN, TYPE_CONNECT, TYPE_DATA, TYPE_DISCONNECT, TYPE_PING, TYPE_USER, TYPE_ROUTE, TYPE_RAW = range(8)
TYPE_NAMES = ["SYN", "CONNECT", "DATA", "DISCONNECT", "PING", "USER", "ROUTE", "RAW"]

FLAG_ACK = 0x08
FLAG_RELIABLE = 0x10
FLAG_NEED_ACK = 0x20
FLAG_HAS_SIZE = 0x40
FLAG_V = 0x80
FLAG_NAMES = [("ACK", FLAG_ACK), ("RELIABLE", FLAG_RELIABLE), ("NEED_ACK", FLAG_NEED_ACK),
              ("HAS_SIZE", FLAG_HAS_SIZE), ("V", FLAG_V)]

STREAM_TYPE_NAMES = {1: "DO", 2: "GV", 3: "GVSec", 4: "SBMGMT", 5: "NAT", 6: "SessionDiscovery",
                     7: "NATEcho", 8: "Routing"}
LAST_STREAM_TYPE = 8
HEADER_SIZE = 10
TRACE_SIZE_OVERHEAD = 29
RC4_KEY_MIN, RC4_KEY_MAX = 5, 64
POOL_BLOCK = 1024          # capacity of the receive side's temporary buffers
DECOMPRESS_ATTEMPTS = 3    # the output buffer is doubled between attempts

DECOMPRESSION_FAILURE_CODE = 0x8005000C
DECOMPRESSION_ERROR_TEXT = ("[[Error Code == Transport::DecompressionFailure (%x)]]   "
                            "An error occured while decompressing received data." % DECOMPRESSION_FAILURE_CODE)
DECOMPRESSION_FATAL_TEXT = ("It is possible that the compression algorithm used is not the same on the "
                            "party's side. See Network::UseCompressionAlgorithm.")

FAILURE_KINDS = (
    "empty",                 # nothing to parse
    "short_header",          # fewer than 10 bytes (silent)
    "connection_signature",  # "Unable to extract: ConnectionSignature"
    "part_number",           # "Unable to extract: PartNumber"
    "payload_size",          # "Unable to extract: PayloadSize"
    "corrupted_size",        # "Corrupted Payload size field from ..."
    "bad_stream_type",       # source stream type above 8 (silent)
    "checksum_field",        # "Unable to extract: CheckSum" / "... enhanced CheckSum"
    "checksum_mismatch",     # (silent)
    "content_size",          # "Buffer content size is smaller than the position of the byte stream."
    "decompression",         # DecompressionFailure, Error and Fatal lines
)

HERE = os.path.dirname(os.path.abspath(__file__))
SDK_TEST_JSON = os.path.join(HERE, "sdk-test.json")


class DecompressionFailure(Exception):
    """The compressed payload is not a valid, complete zlib stream within the output limit."""


# ---------------------------------------------------------------------------------------------
# Checksum, compression, encryption

def checksum(data, key, size=1):
    """Keyed additive checksum: 32-bit little-endian word sum with the tail bytes added apart."""
    data = bytes(data)
    words = len(data) // 4
    total = 0 if size == 1 else key & 0xFFFFFFFF
    for (word,) in struct.iter_unpack("<I", data[:words * 4]):
        total = (total + word) & 0xFFFFFFFF
    tail = data[words * 4:]
    if size == 4:
        return (total + int.from_bytes(tail, "little")) & 0xFFFFFFFF
    if size != 1:
        raise ValueError("checksum size must be 1 or 4, not %r" % size)
    folded = (total & 0xFF) + ((total >> 8) & 0xFF) + ((total >> 16) & 0xFF) + (total >> 24)
    return ((key & 0xFF) + sum(tail) + folded) & 0xFF


def checksum_key_from_text(text):
    """The checksum key of a key text: the sum of its bytes modulo 256."""
    raw = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    return sum(raw) & 0xFF


def rc4(data, key):
    """RC4 over data with a key stream started afresh; the same call encrypts and decrypts.
    An empty key leaves the data unchanged."""
    data = bytes(data)
    key = bytes(key)
    if not key:
        return data
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) & 0xFF
        state[i], state[j] = state[j], state[i]
    out = bytearray(len(data))
    i = j = 0
    for n, byte in enumerate(data):
        i = (i + 1) & 0xFF
        j = (j + state[i]) & 0xFF
        state[i], state[j] = state[j], state[i]
        out[n] = byte ^ state[(state[i] + state[j]) & 0xFF]
    return bytes(out)


def compress_payload(data, flat=False):
    """Compressed payload: a ratio byte then a zlib stream when that is shorter than the payload,
    else the byte 0 then the payload as it is."""
    data = bytes(data)
    if not flat:
        stream = zlib.compress(data, -1)
        if len(stream) < len(data):
            ratio = min(255, int(len(data) / len(stream) + 1))
            return bytes([ratio]) + stream
    return b"\x00" + data


def decompress_payload(data):
    """Inverse of compress_payload.  The output may not exceed four times the first output buffer
    (the larger of 1024 bytes and ratio x the compressed payload's length, ratio byte included)."""
    data = bytes(data)
    if not data:
        raise DecompressionFailure("no ratio byte")
    ratio = data[0]
    if ratio == 0:
        return data[1:]
    limit = max(POOL_BLOCK, ratio * len(data)) << (DECOMPRESS_ATTEMPTS - 1)
    inflater = zlib.decompressobj()
    try:
        out = inflater.decompress(data[1:], limit)
    except zlib.error as error:
        raise DecompressionFailure(str(error)) from None
    if not inflater.eof:
        raise DecompressionFailure("incomplete stream or more than %d bytes" % limit)
    return out


def default_rc4_key():
    with open(SDK_TEST_JSON, encoding="utf-8") as handle:
        return bytes.fromhex(json.load(handle)["rc4DefaultKey"])


# ---------------------------------------------------------------------------------------------
# Settings

class StreamSettings:
    def __init__(self, checksum_key=0, checksum_size=1, include_payload_size=False, compression=None,
                 flat_compression=False, encryption=None, rc4_key=None):
        if checksum_size not in (1, 4):
            raise ValueError("checksum_size must be 1 or 4, not %r" % (checksum_size,))
        if compression not in (None, "zlib"):
            raise ValueError("compression must be none or zlib, not %r" % (compression,))
        if encryption not in (None, "rc4"):
            raise ValueError("encryption must be none or rc4, not %r" % (encryption,))
        if encryption == "rc4" and rc4_key is None:
            rc4_key = default_rc4_key()
        if rc4_key is not None and not RC4_KEY_MIN <= len(rc4_key) <= RC4_KEY_MAX:
            raise ValueError("an RC4 key has 5 to 64 bytes, not %d" % len(rc4_key))
        self.checksum_key = int(checksum_key) & 0xFFFFFFFF
        self.checksum_size = checksum_size
        self.include_payload_size = bool(include_payload_size)
        self.compression = compression
        self.flat_compression = bool(flat_compression)
        self.encryption = encryption
        self.rc4_key = None if rc4_key is None else bytes(rc4_key)

    def encode_payload(self, payload):
        if self.compression == "zlib":
            payload = compress_payload(payload, self.flat_compression)
        if self.encryption == "rc4":
            payload = rc4(payload, self.rc4_key)
        return payload

    def decode_payload(self, payload):
        if self.encryption == "rc4":
            payload = rc4(payload, self.rc4_key)
        if self.compression == "zlib":
            payload = decompress_payload(payload)
        return payload


class SettingsTable:
    def __init__(self, default=None, per_type=None):
        self.default = default if default is not None else StreamSettings()
        self.per_type = dict(per_type or {})

    def for_type(self, stream_type):
        return self.per_type.get(stream_type, self.default)


def _table(settings):
    if settings is None:
        return SettingsTable()
    if isinstance(settings, StreamSettings):
        return SettingsTable(settings)
    return settings


SETTINGS_KEYS = ("checksum_key", "checksum_key_text", "checksum_size", "include_payload_size",
                 "compression", "flat_compression", "encryption", "rc4_key")


def _settings_from_dict(obj):
    unknown = set(obj) - set(SETTINGS_KEYS)
    if unknown:
        raise ValueError("unknown settings keys: %s" % ", ".join(sorted(unknown)))
    key = obj.get("checksum_key", 0)
    if "checksum_key_text" in obj:
        key = checksum_key_from_text(obj["checksum_key_text"])
    rc4_key = obj.get("rc4_key")
    none_words = (None, "", "none")
    return StreamSettings(
        checksum_key=key, checksum_size=obj.get("checksum_size", 1),
        include_payload_size=obj.get("include_payload_size", False),
        compression=None if obj.get("compression") in none_words else obj["compression"],
        flat_compression=obj.get("flat_compression", False),
        encryption=None if obj.get("encryption") in none_words else obj["encryption"],
        rc4_key=None if rc4_key is None else bytes.fromhex(rc4_key))


def settings_from_json(obj):
    if isinstance(obj, str):
        obj = json.loads(obj)
    obj = dict(obj)
    per_type_obj = obj.pop("per_type", {})
    per_type = {}
    for type_text, override in per_type_obj.items():
        merged = dict(obj)
        merged.update(override)
        if "checksum_key" in override:
            merged.pop("checksum_key_text", None)
        per_type[int(type_text)] = _settings_from_dict(merged)
    return SettingsTable(_settings_from_dict(obj), per_type)


# ---------------------------------------------------------------------------------------------
# Packets

class Packet:
    FIELDS = ("source_type", "source_port", "destination_type", "destination_port", "type", "flags",
              "session_id", "signature", "sequence_id", "connection_signature", "part_number",
              "payload")

    def __init__(self, source_type=0, source_port=0, destination_type=None, destination_port=0,
                 type=TYPE_DATA, flags=0, session_id=0, signature=0, sequence_id=0,
                 connection_signature=0, part_number=0, payload=b""):
        self.source_type = source_type
        self.source_port = source_port
        self.destination_type = source_type if destination_type is None else destination_type
        self.destination_port = destination_port
        self.type = type
        self.flags = flags
        self.session_id = session_id
        self.signature = signature
        self.sequence_id = sequence_id
        self.connection_signature = connection_signature
        self.part_number = part_number
        self.payload = bytes(payload)

    @property
    def source(self):
        return (self.source_type & 0xF) << 4 | (self.source_port & 0xF)

    @property
    def destination(self):
        return (self.destination_type & 0xF) << 4 | (self.destination_port & 0xF)

    def __eq__(self, other):
        return isinstance(other, Packet) and all(getattr(self, f) == getattr(other, f) for f in self.FIELDS)

    def __repr__(self):
        return "Packet(%s)" % ", ".join("%s=%r" % (f, getattr(self, f)) for f in self.FIELDS)


def _flag_value(flags):
    if isinstance(flags, int):
        return flags & 0xF8
    names = dict(FLAG_NAMES)
    value = 0
    for name in flags:
        if name not in names:
            raise ValueError("unknown flag %r" % (name,))
        value |= names[name]
    return value


def packet_from_json(obj):
    known = set(Packet.FIELDS) | {"stream_type", "payload_text", "source", "destination", "flag_names"}
    unknown = set(obj) - known
    if unknown:
        raise ValueError("unknown packet keys: %s" % ", ".join(sorted(unknown)))
    kind = obj.get("type", TYPE_DATA)
    if isinstance(kind, str):
        if kind not in TYPE_NAMES:
            raise ValueError("unknown packet type %r" % (kind,))
        kind = TYPE_NAMES.index(kind)
    source_byte = obj.get("source", 0)
    source_type = obj.get("stream_type", obj.get("source_type", source_byte >> 4))
    destination_byte = obj.get("destination", source_type << 4)
    if "payload_text" in obj:
        payload = obj["payload_text"].encode("utf-8")
    else:
        payload = bytes.fromhex(obj.get("payload", ""))
    return Packet(source_type=source_type, source_port=obj.get("source_port", source_byte & 0xF),
                  destination_type=obj.get("destination_type", destination_byte >> 4),
                  destination_port=obj.get("destination_port", destination_byte & 0xF), type=kind,
                  flags=_flag_value(obj.get("flags", 0)), session_id=obj.get("session_id", 0),
                  signature=obj.get("signature", 0), sequence_id=obj.get("sequence_id", 0),
                  connection_signature=obj.get("connection_signature", 0),
                  part_number=obj.get("part_number", 0), payload=payload)


def packet_to_json(packet):
    return {
        "source": packet.source, "destination": packet.destination,
        "stream_type": packet.source_type, "source_port": packet.source_port,
        "destination_type": packet.destination_type, "destination_port": packet.destination_port,
        "type": TYPE_NAMES[packet.type], "flags": packet.flags,
        "flag_names": [name for name, bit in FLAG_NAMES if packet.flags & bit],
        "session_id": packet.session_id, "signature": packet.signature,
        "sequence_id": packet.sequence_id, "connection_signature": packet.connection_signature,
        "part_number": packet.part_number, "payload": packet.payload.hex(),
    }


def write_packet(packet, settings=None):
    """The wire bytes of one packet; a RAW packet is its payload alone."""
    if packet.type == TYPE_RAW:
        return bytes(packet.payload)
    stream = _table(settings).for_type(packet.source_type)
    flags = packet.flags & 0xF8
    if stream.include_payload_size:
        flags |= FLAG_HAS_SIZE
    out = bytearray(struct.pack("<BBBBIH", packet.source, packet.destination, (packet.type & 7) | flags,
                                packet.session_id & 0xFF, packet.signature & 0xFFFFFFFF,
                                packet.sequence_id & 0xFFFF))
    if packet.type in (TYPE_SYN, TYPE_CONNECT):
        out += struct.pack("<I", packet.connection_signature & 0xFFFFFFFF)
    elif packet.type == TYPE_DATA:
        out += struct.pack("<B", packet.part_number & 0xFF)
    payload = stream.encode_payload(packet.payload) if packet.payload else b""
    if flags & FLAG_HAS_SIZE:
        out += struct.pack("<H", len(payload) & 0xFFFF)
    out += payload
    value = checksum(out, stream.checksum_key, stream.checksum_size)
    out += value.to_bytes(stream.checksum_size, "little")
    return bytes(out)


def write_datagram(packets, settings=None):
    return b"".join(write_packet(packet, settings) for packet in packets)


class Failure:
    def __init__(self, kind, text=""):
        assert kind in FAILURE_KINDS
        self.kind = kind
        self.text = text

    def to_json(self):
        return {"kind": self.kind, "text": self.text}

    def __repr__(self):
        return "Failure(%r, %r)" % (self.kind, self.text)


class ParseResult:
    def __init__(self):
        self.packet = None
        self.end = None
        self.failure = None
        self.log = []

    def fail(self, kind, text=""):
        self.failure = Failure(kind, text)
        if text:
            self.log.append(("Warning", text))
        return self


def parse_packet(data, settings=None, source=""):
    """Parses one packet from the start of data (see the module's documentation)."""
    data = bytes(data)
    result = ParseResult()
    if not data:
        return result.fail("empty")
    if len(data) < HEADER_SIZE:
        return result.fail("short_header")
    src, dst, type_flags, session_id, signature, sequence_id = struct.unpack_from("<BBBBIH", data, 0)
    kind = type_flags & 7
    flags = type_flags & 0xF8
    position = HEADER_SIZE
    packet = Packet(source_type=src >> 4, source_port=src & 0xF, destination_type=dst >> 4,
                    destination_port=dst & 0xF, type=kind, flags=flags, session_id=session_id,
                    signature=signature, sequence_id=sequence_id)
    if kind in (TYPE_SYN, TYPE_CONNECT):
        if len(data) < position + 4:
            return result.fail("connection_signature", "Unable to extract: ConnectionSignature")
        (packet.connection_signature,) = struct.unpack_from("<I", data, position)
        position += 4
    elif kind == TYPE_DATA:
        if len(data) < position + 1:
            return result.fail("part_number", "Unable to extract: PartNumber")
        packet.part_number = data[position]
        position += 1
    stream = _table(settings).for_type(packet.source_type)
    size_of_checksum = stream.checksum_size
    content_size = len(data)
    if flags & FLAG_HAS_SIZE:
        if len(data) < position + 2:
            return result.fail("payload_size", "Unable to extract: PayloadSize")
        (payload_size,) = struct.unpack_from("<H", data, position)
        position += 2
        end = position + payload_size + size_of_checksum
        if end > content_size:
            return result.fail("corrupted_size",
                               "Corrupted Payload size field from %s, ignoring the packet. (Expected Size=%d "
                               "bytes; Real Size=%d bytes)" % (source, end, content_size))
    else:
        end = content_size
    if packet.source_type > LAST_STREAM_TYPE:
        return result.fail("bad_stream_type")
    if end < size_of_checksum:
        return result.fail("checksum_field", "Unable to extract: CheckSum" if size_of_checksum == 1
                           else "Unable to extract: enhanced CheckSum")
    received = int.from_bytes(data[end - size_of_checksum:end], "little")
    if received != checksum(data[:end - size_of_checksum], stream.checksum_key, size_of_checksum):
        return result.fail("checksum_mismatch")
    if end - size_of_checksum < position:
        return result.fail("content_size", "Buffer content size is smaller than the position of the byte stream.")
    payload = data[position:end - size_of_checksum]
    if payload:
        try:
            payload = stream.decode_payload(payload)
        except DecompressionFailure:
            result.failure = Failure("decompression", DECOMPRESSION_ERROR_TEXT)
            result.log += [("Error", DECOMPRESSION_ERROR_TEXT), ("Fatal", DECOMPRESSION_FATAL_TEXT)]
            return result
    packet.payload = payload
    result.packet = packet
    result.end = end
    return result


class DecodeResult:
    def __init__(self):
        self.packets = []
        self.failure = None
        self.log = []
        self.consumed = 0

    def to_json(self):
        return {"packets": [packet_to_json(p) for p in self.packets],
                "failure": None if self.failure is None else self.failure.to_json(),
                "log": [list(line) for line in self.log], "consumed": self.consumed}


def decode_datagram(data, settings=None, source=""):
    """Every packet of a datagram; the first packet that fails ends it (the rest is discarded)."""
    data = bytes(data)
    result = DecodeResult()
    while result.consumed < len(data):
        parsed = parse_packet(data[result.consumed:], settings, source)
        result.log += parsed.log
        if parsed.packet is None:
            result.failure = parsed.failure
            break
        result.packets.append(parsed.packet)
        result.consumed += parsed.end
    if not data:
        result.failure = Failure("empty")
    return result


def decode_raw(data):
    """A datagram taken as one RAW packet: its bytes are the payload."""
    result = DecodeResult()
    result.packets.append(Packet(type=TYPE_RAW, payload=data))
    result.consumed = len(data)
    return result


def trace_line(packet, incoming, local_udp_port, peer_address):
    """The packet trace line of an incoming or outgoing packet."""
    size = len(packet.payload) if packet.type == TYPE_RAW else len(packet.payload) + TRACE_SIZE_OVERHEAD
    letters = "".join(letter if packet.flags & bit else " "
                      for letter, bit in (("R", FLAG_RELIABLE), ("A", FLAG_ACK), ("W", FLAG_NEED_ACK), ("V", FLAG_V)))
    if incoming:
        local_port, peer_port, arrow = packet.destination_port, packet.source_port, "<-"
    else:
        local_port, peer_port, arrow = packet.source_port, packet.destination_port, "->"
    return "(%s) (%5d)(%5d)(%5d) %s(%s)  %d,%d%s %s,%d" % (
        STREAM_TYPE_NAMES.get(packet.source_type, "Unknown!"), packet.session_id, packet.sequence_id, size,
        TYPE_NAMES[packet.type].ljust(11), letters, local_udp_port, local_port, arrow, peer_address, peer_port)


def random_payloads(seed, count, max_size=963):
    """Seeded payloads of mixed kinds: random bytes, runs, a small alphabet, repeated text."""
    rng = random.Random(seed)
    payloads = []
    for index in range(count):
        if index == 0:
            size = 0
        elif index == 1:
            size = max_size
        else:
            size = rng.randint(0, max_size)
        kind = index % 4
        if kind == 0:
            payload = bytes(rng.getrandbits(8) for _ in range(size))
        elif kind == 1:
            payload = bytes([rng.getrandbits(8)]) * size
        elif kind == 2:
            alphabet = bytes(rng.getrandbits(8) for _ in range(4))
            payload = bytes(rng.choice(alphabet) for _ in range(size))
        else:
            phrase = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 40)))
            payload = (phrase * (size // len(phrase) + 1))[:size]
        payloads.append(payload)
    return payloads


class DatagramPeer:
    """A UDP socket on 127.0.0.1 that sends datagrams and decodes what it receives."""

    def __init__(self, port=0, settings=None):
        self.settings = settings
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", port))
        self.port = self.socket.getsockname()[1]

    def send(self, datagram, address):
        """Sends bytes, one Packet or a list of Packets (written into one datagram) to (host, port)."""
        if isinstance(datagram, Packet):
            datagram = [datagram]
        if isinstance(datagram, list):
            datagram = write_datagram(datagram, self.settings)
        self.socket.sendto(bytes(datagram), address)

    def receive(self, timeout):
        """(datagram bytes, sender (host, port), DecodeResult), or None after timeout seconds."""
        self.socket.settimeout(timeout)
        try:
            data, sender = self.socket.recvfrom(65535)
        except socket.timeout:
            return None
        return data, sender, decode_datagram(data, self.settings, "%s:%d" % sender)

    def close(self):
        self.socket.close()


class ScriptedPeer:
    """One side of a VXUDP connection that a test scripts packet by packet.  Whatever role it
    plays, the signature it must write is the connection signature the other side named last: in
    its acknowledgement of this side's SYN, or in its own CONNECT request."""

    def __init__(self, settings=None, stream_type=4, port=15, remote_port=14):
        self.settings = settings
        self.stream_type = stream_type
        self.port = port
        self.remote_port = remote_port
        self.expected = 0
        self.remote_session = 0

    def hear(self, data):
        decoded = decode_datagram(data, self.settings)
        for packet in decoded.packets:
            acknowledges = bool(packet.flags & FLAG_ACK)
            if (packet.type == TYPE_SYN and acknowledges) or (packet.type == TYPE_CONNECT and not acknowledges):
                self.expected = packet.connection_signature
            if packet.type != TYPE_SYN and packet.session_id:
                self.remote_session = packet.session_id
        return decoded

    def make(self, fields):
        fields = dict(fields)
        if fields.get("signature") == "expected":
            fields["signature"] = self.expected
        fields.update({"stream_type": self.stream_type, "source_port": self.port,
                       "destination_port": self.remote_port})
        return write_packet(packet_from_json(fields), self.settings)


def _peer(args):
    peer = ScriptedPeer(_settings_arg(args.settings), args.stream_type, args.port, args.remote_port)
    for line in sys.stdin:
        if not line.strip():
            continue
        request = json.loads(line)
        if "hear" in request:
            out = peer.hear(_hex_arg(request["hear"])).to_json()
            out["expected"] = peer.expected
            out["remote_session"] = peer.remote_session
        elif "make" in request:
            out = {"hex": peer.make(request["make"]).hex()}
        elif "reset" in request:
            peer.expected = peer.remote_session = 0
            out = {"reset": True}
        else:
            raise ValueError("a peer request holds 'hear', 'make' or 'reset'")
        _print_json(out)
        sys.stdout.flush()
    return 0


# ---------------------------------------------------------------------------------------------
# Address-translation messages

NAT_TYPES = ("PROBE", "PROBE_REPLY", "ECHO", "KEEP_ALIVE")
NAT_STREAM_TYPE = 5
NAT_PORT = 1


def nat_probe(reply, cid, time):
    return struct.pack("<BIQ", 1 if reply else 0, cid & 0xFFFFFFFF, time & 0xFFFFFFFFFFFFFFFF)


def decode_nat_message(data):
    data = bytes(data)
    if len(data) < 1 or data[0] > 3:
        return None
    name = NAT_TYPES[data[0]]
    if data[0] <= 1:
        if len(data) < 13:
            return None
        _, cid, time = struct.unpack_from("<BIQ", data)
        return {"type": name, "cid": cid, "time": time}
    if data[0] == 2:
        return {"type": name, "url": data[1:].split(b"\0", 1)[0].decode("latin-1")}
    return {"type": name}


def nat_marker():
    with open(SDK_TEST_JSON) as handle:
        return bytes.fromhex(json.load(handle)["natMarker"])


class NATResponder:
    """Answers PROBEs and ECHOs on one UDP socket on 127.0.0.1, over udp (marker first) and
    over vxudp (USER packets of the NAT stream)."""

    def __init__(self, cid, settings=None):
        self.cid = cid
        self.marker = nat_marker()
        self.peer = DatagramPeer(0, settings)

    def handle(self, data, sender):
        out = {"from": "%s:%d" % sender, "scheme": "udp", "message": None, "answered": False}
        if len(data) >= 5 and data[:4] == self.marker:
            message = decode_nat_message(data[4:])
            out["message"] = message
            if message and message["type"] == "PROBE":
                self.peer.send(self.marker + nat_probe(True, self.cid, message["time"]), sender)
                out["answered"] = True
            elif message and message["type"] == "ECHO":
                url = "udp:/address=%s;port=%d" % sender
                self.peer.send(self.marker + b"\x02" + url.encode() + b"\0", sender)
                out["answered"] = True
            return out
        out["scheme"] = "vxudp"
        for packet in decode_datagram(data, self.peer.settings).packets:
            if (packet.type != TYPE_USER or packet.destination_type != NAT_STREAM_TYPE
                    or packet.destination_port != NAT_PORT):
                continue
            message = decode_nat_message(packet.payload)
            out["message"] = message
            if message and message["type"] == "PROBE":
                answer = Packet(NAT_STREAM_TYPE, NAT_PORT, NAT_STREAM_TYPE, packet.source_port, TYPE_USER,
                                payload=nat_probe(True, self.cid, message["time"]))
                self.peer.send(answer, sender)
                out["answered"] = True
        return out


def _nat_responder(args):
    import select
    responder = NATResponder(args.cid, _settings_arg(args.settings))
    _print_json({"port": responder.peer.port})
    sys.stdout.flush()
    try:
        while True:
            ready, _, _ = select.select([responder.peer.socket, sys.stdin], [], [])
            if responder.peer.socket in ready:
                data, sender = responder.peer.socket.recvfrom(65535)
                _print_json(responder.handle(data, sender))
                sys.stdout.flush()
            if sys.stdin in ready:
                line = sys.stdin.readline()
                if not line or line.strip() == "quit":
                    return 0
    finally:
        responder.peer.close()


# ---------------------------------------------------------------------------------------------
# Command line

class UsageError(Exception):
    pass


def _json_arg(text):
    if text.startswith("@"):
        with open(text[1:], encoding="utf-8") as handle:
            text = handle.read()
    return json.loads(text)


def _hex_arg(text):
    return bytes.fromhex("".join(text.split()))


def _settings_arg(text):
    return settings_from_json(_json_arg(text)) if text else SettingsTable()


def _compare(expected, packet):
    actual = packet_to_json(packet)
    wanted = packet_to_json(packet_from_json(expected))
    return {key: {"expected": wanted[key], "actual": actual[key]}
            for key in expected if key in wanted and wanted[key] != actual[key]}


def _parse_line(line, settings, index):
    item = json.loads(line)
    if isinstance(item, str):
        item = {"hex": item}
    decoded = decode_datagram(_hex_arg(item["hex"]), settings, item.get("source", ""))
    out = decoded.to_json()
    out["index"] = index
    if "expect" in item:
        expected = item["expect"] if isinstance(item["expect"], list) else [item["expect"]]
        mismatch = {}
        if len(expected) != len(decoded.packets):
            mismatch["count"] = {"expected": len(expected), "actual": len(decoded.packets)}
        for number, (want, got) in enumerate(zip(expected, decoded.packets)):
            differences = _compare(want, got)
            if differences:
                mismatch[str(number)] = differences
        out["match"] = not mismatch
        out["mismatch"] = mismatch
    return out


def _print_json(obj):
    sys.stdout.write(json.dumps(obj, sort_keys=True) + "\n")


def _listen(args):
    peer = DatagramPeer(args.port, _settings_arg(args.settings))
    _print_json({"port": peer.port})
    sys.stdout.flush()
    received = 0
    try:
        while args.count == 0 or received < args.count:
            got = peer.receive(args.timeout)
            if got is None:
                return 1 if args.count else 0
            data, sender, decoded = got
            out = decoded.to_json()
            out["from"] = "%s:%d" % sender
            out["hex"] = data.hex()
            _print_json(out)
            sys.stdout.flush()
            received += 1
    finally:
        peer.close()
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description="VXUDP packet peer; see the module's documentation.")
    commands = parser.add_subparsers(dest="command", required=True)
    write = commands.add_parser("write")
    write.add_argument("--settings", default="")
    write.add_argument("--fields", required=True)
    parse = commands.add_parser("parse")
    parse.add_argument("--settings", default="")
    parse.add_argument("--source", default="")
    parse.add_argument("--raw", action="store_true")
    parse.add_argument("hex", nargs="+")
    write_random = commands.add_parser("write-random")
    write_random.add_argument("--settings", default="")
    write_random.add_argument("--count", type=int, required=True)
    write_random.add_argument("--seed", type=int, required=True)
    write_random.add_argument("--max-size", type=int, default=963)
    write_random.add_argument("--fields", default="")
    for name in ("write-lines", "parse-lines"):
        commands.add_parser(name).add_argument("--settings", default="")
    trace = commands.add_parser("trace")
    trace.add_argument("--fields", required=True)
    direction = trace.add_mutually_exclusive_group(required=True)
    direction.add_argument("--in", dest="incoming", action="store_true")
    direction.add_argument("--out", dest="incoming", action="store_false")
    trace.add_argument("--local-port", type=int, required=True)
    trace.add_argument("--peer", required=True)
    listen = commands.add_parser("listen")
    listen.add_argument("--settings", default="")
    listen.add_argument("--port", type=int, default=0)
    listen.add_argument("--count", type=int, default=0)
    listen.add_argument("--timeout", type=float, default=10.0)
    send = commands.add_parser("send")
    send.add_argument("--to", required=True)
    send.add_argument("--lines", action="store_true")
    send.add_argument("hex", nargs="*")
    check = commands.add_parser("checksum")
    check.add_argument("--key", type=lambda text: int(text, 0), default=0)
    check.add_argument("--size", type=int, choices=(1, 4), default=1)
    check.add_argument("hex", nargs="*")
    peer = commands.add_parser("peer")
    peer.add_argument("--settings", default="")
    peer.add_argument("--stream-type", type=int, default=4)
    peer.add_argument("--port", type=int, default=15)
    peer.add_argument("--remote-port", type=int, default=14)
    responder = commands.add_parser("nat-responder")
    responder.add_argument("--settings", default="")
    responder.add_argument("--cid", type=lambda text: int(text, 0), required=True)
    commands.add_parser("selftest")
    args = parser.parse_args(argv)

    try:
        if args.command == "selftest":
            return selftest()
        if args.command == "write":
            fields = _json_arg(args.fields)
            packets = [packet_from_json(f) for f in (fields if isinstance(fields, list) else [fields])]
            print(write_datagram(packets, _settings_arg(args.settings)).hex())
        elif args.command == "parse":
            data = _hex_arg(" ".join(args.hex))
            decoded = decode_raw(data) if args.raw else decode_datagram(data, _settings_arg(args.settings), args.source)
            _print_json(decoded.to_json())
        elif args.command == "write-random":
            settings = _settings_arg(args.settings)
            template = _json_arg(args.fields) if args.fields else {
                "stream_type": 2, "source_port": 15, "destination_port": 1, "type": "DATA"}
            for index, payload in enumerate(random_payloads(args.seed, args.count, args.max_size)):
                fields = dict(template)
                fields.pop("payload_text", None)
                fields["payload"] = payload.hex()
                fields["sequence_id"] = index & 0xFFFF
                packet = packet_from_json(fields)
                wire = write_packet(packet, settings)
                if packet.type != TYPE_RAW and settings.for_type(packet.source_type).include_payload_size:
                    packet.flags |= FLAG_HAS_SIZE  # as it travels
                _print_json({"index": index, "fields": packet_to_json(packet), "hex": wire.hex()})
        elif args.command == "write-lines":
            settings = _settings_arg(args.settings)
            for line in sys.stdin:
                if line.strip():
                    print(write_packet(packet_from_json(json.loads(line)), settings).hex())
        elif args.command == "parse-lines":
            settings = _settings_arg(args.settings)
            failed = False
            for index, line in enumerate(l for l in sys.stdin if l.strip()):
                out = _parse_line(line, settings, index)
                failed = failed or out.get("match") is False
                _print_json(out)
            return 1 if failed else 0
        elif args.command == "trace":
            print(trace_line(packet_from_json(_json_arg(args.fields)), args.incoming, args.local_port, args.peer))
        elif args.command == "listen":
            return _listen(args)
        elif args.command == "send":
            host, _, port = args.to.rpartition(":")
            datagrams = ([_hex_arg(line) for line in sys.stdin if line.strip()] if args.lines
                         else [_hex_arg(" ".join(args.hex))])
            peer = DatagramPeer()
            for datagram in datagrams:
                peer.send(datagram, (host, int(port)))
            peer.close()
        elif args.command == "peer":
            return _peer(args)
        elif args.command == "nat-responder":
            return _nat_responder(args)
        elif args.command == "checksum":
            print(checksum(_hex_arg(" ".join(args.hex)), args.key, args.size))
    except (ValueError, KeyError, TypeError, OSError) as error:
        sys.stderr.write("vxudp.py: %s: %s\n" % (type(error).__name__, error))
        return 2
    sys.stdout.flush()
    return 0


# ---------------------------------------------------------------------------------------------
# Self-test

def selftest():
    """Runs vxudp_selftest.py, kept beside this file."""
    if HERE not in sys.path:
        sys.path.insert(0, HERE)
    import vxudp_selftest
    return vxudp_selftest.run()


if __name__ == "__main__":
    sys.exit(main())
