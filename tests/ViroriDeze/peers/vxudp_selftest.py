#!/usr/bin/env python3
"""Self-test of vxudp.py: known packets, checksums, the payload transforms, the parser's drops and
the command line.  Run through "vxudp.py selftest" or directly; exit code 0 when all pass."""
import json
import os
import random
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
if HERE not in sys.path:
    sys.path.insert(0, HERE)

import vxudp  # noqa: E402
from vxudp import (FLAG_HAS_SIZE, FLAG_NEED_ACK, FLAG_RELIABLE, FLAG_V, Packet, StreamSettings,  # noqa: E402
                   TYPE_DATA, TYPE_RAW, TYPE_SYN)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def data_hi(**extra):
    fields = dict(source_type=1, source_port=15, destination_port=1, type=TYPE_DATA, session_id=0x5A,
                  signature=0x11223344, sequence_id=7, payload=b"hi")
    fields.update(extra)
    return Packet(**fields)


def syn(**extra):
    fields = dict(source_type=3, source_port=15, destination_port=1, type=TYPE_SYN, flags=FLAG_NEED_ACK)
    fields.update(extra)
    return Packet(**fields)


PLAIN = StreamSettings()
SIZED = StreamSettings(include_payload_size=True)
ZLIB = StreamSettings(compression="zlib")
ZLIB_RC4 = StreamSettings(compression="zlib", encryption="rc4")


def test_known_packets():
    check(vxudp.checksum_key_from_text("abc") == 38, "the key of \"abc\" is 38")
    cases = [
        ("SYN", PLAIN, syn(), "3F 31 20 00 00 00 00 00 00 00 00 00 00 00 90"),
        ("SYN, key of abc", StreamSettings(checksum_key=vxudp.checksum_key_from_text("abc")), syn(),
         "3F 31 20 00 00 00 00 00 00 00 00 00 00 00 B6"),
        ("unreliable DATA", PLAIN, data_hi(), "1F 11 02 5A 44 33 22 11 07 00 00 68 69 0E"),
        ("unreliable DATA with size", SIZED, data_hi(), "1F 11 42 5A 44 33 22 11 07 00 00 02 00 68 69 50"),
    ]
    for name, settings, packet, text in cases:
        wire = bytes.fromhex(text)
        written = vxudp.write_packet(packet, settings)
        check(written == wire, "%s: written %s, wanted %s" % (name, written.hex(), wire.hex()))
        decoded = vxudp.decode_datagram(wire, settings)
        expected = Packet(**{f: getattr(packet, f) for f in Packet.FIELDS})
        if settings.include_payload_size:
            expected.flags |= FLAG_HAS_SIZE
        check(decoded.packets == [expected] and decoded.failure is None and decoded.consumed == len(wire),
              "%s: parsed %r, failure %r" % (name, decoded.packets, decoded.failure))
    raw = Packet(source_type=5, source_port=15, destination_port=1, type=TYPE_RAW, payload=b"\x01raw payload")
    for settings in (PLAIN, SIZED, ZLIB_RC4):
        check(vxudp.write_packet(raw, settings) == b"\x01raw payload", "RAW: the payload alone")


def test_checksum():
    cases = [
        (b"", 0, 1, 0),
        (bytes([1, 2, 3, 4, 5]), 0, 1, 0x0F),
        (bytes([0xFF, 0, 0, 0, 1, 0, 0, 0]), 0, 1, 1),           # carries stay in the word sum
        (bytes([1, 2, 3, 4, 5]), 0x1234, 1, (0x34 + 0x0F) & 0xFF),  # only the key's low byte counts
        (bytes([1, 2, 3, 4, 5]), 0xFF, 1, 0x0E),                  # modulo 256
        (bytes([1, 2, 3, 4, 5]), 0, 4, 0x04030206),
        (bytes([1, 2, 3, 4, 5]), 0x10000000, 4, 0x14030206),      # four-byte mode takes the whole key
        (bytes([0xFF] * 8), 0, 4, 0xFFFFFFFE),
    ]
    for data, key, size, expected in cases:
        got = vxudp.checksum(data, key, size)
        check(got == expected, "checksum(%s, %#x, %d) = %#x, wanted %#x" % (data.hex(), key, size, got, expected))


def test_transforms():
    # The generic RC4 reference values.
    for key, plain, cipher in [(b"Key", b"Plaintext", "bbf316e8d940af0ad3"),
                               (b"Secret", b"Attack at dawn", "45a01f645fc35b383552544b9bf5")]:
        check(vxudp.rc4(plain, key).hex() == cipher, "RC4 of %r" % plain)
        check(vxudp.rc4(bytes.fromhex(cipher), key) == plain, "RC4 back to %r" % plain)
    check(vxudp.rc4(b"abc", b"") == b"abc", "RC4 without a key leaves the data")
    for key in (b"1234", b"x" * 65):
        try:
            StreamSettings(encryption="rc4", rc4_key=key)
            check(False, "an RC4 key of %d bytes is refused" % len(key))
        except ValueError:
            pass
    for key in (b"12345", b"x" * 64):
        StreamSettings(encryption="rc4", rc4_key=key)
    check(ZLIB_RC4.rc4_key == bytes.fromhex("5A3C91E7B2"), "the default RC4 key comes from sdk-test.json")

    rng = random.Random(7)
    noise = bytes(rng.getrandbits(8) for _ in range(900))
    check(vxudp.compress_payload(noise) == b"\x00" + noise, "a payload zlib cannot shrink travels stored")
    run = b"\x07" * 1000
    stream = zlib.compress(run)
    check(vxudp.compress_payload(run) == bytes([int(1000 / len(stream) + 1)]) + stream,
          "a run travels as ratio byte + zlib stream")
    check(vxudp.compress_payload(run, flat=True) == b"\x00" + run, "flat compression stores")
    check(vxudp.decompress_payload(b"\x00") == b"", "a lone 0 is the empty payload")
    # An understated ratio: the output buffer (1024 bytes here) doubles twice, to 4096 bytes.
    for size, ok in [(4096, True), (4097, False)]:
        try:
            got = vxudp.decompress_payload(b"\x01" + zlib.compress(b"\x00" * size))
            check(ok and got == b"\x00" * size, "understated ratio, %d bytes" % size)
        except vxudp.DecompressionFailure:
            check(not ok, "understated ratio, %d bytes, decompresses" % size)
    for bad in [b"\x05", b"\x05not zlib", b"\x02" + zlib.compress(b"abc" * 50)[:-3]]:
        try:
            vxudp.decompress_payload(bad)
            check(False, "%s does not decompress" % bad.hex())
        except vxudp.DecompressionFailure:
            pass


def test_round_trips():
    payloads = vxudp.random_payloads(48, 200)
    check(len(payloads[0]) == 0 and len(payloads[1]) == 963 and max(len(p) for p in payloads) == 963,
          "the seeded payloads span 0 to 963 bytes")
    for name, settings in [
            ("plain", PLAIN), ("zlib", ZLIB), ("rc4", StreamSettings(encryption="rc4")),
            ("zlib + rc4", ZLIB_RC4), ("zlib + rc4, sized", StreamSettings(compression="zlib", encryption="rc4",
                                                                          include_payload_size=True)),
            ("zlib + rc4, key 38, four-byte checksum", StreamSettings(compression="zlib", encryption="rc4",
                                                                      checksum_key=38, checksum_size=4))]:
        forms = set()
        for index, payload in enumerate(payloads):
            packet = Packet(source_type=2, source_port=15, destination_port=1, type=TYPE_DATA,
                            flags=FLAG_RELIABLE | FLAG_NEED_ACK, session_id=index & 0xFF, signature=0xA5A5A5A5,
                            sequence_id=index, part_number=index % 3, payload=payload)
            wire = vxudp.write_packet(packet, settings)
            decoded = vxudp.decode_datagram(wire, settings)
            if settings.include_payload_size:
                packet.flags |= FLAG_HAS_SIZE
            if decoded.packets != [packet] or decoded.failure is not None:
                check(False, "%s: payload %d (%d bytes) does not come back: %r" % (
                    name, index, len(payload), decoded.failure))
                break
            if payload and settings.compression:
                body = wire[11 + (2 if settings.include_payload_size else 0):-settings.checksum_size]
                forms.add(vxudp.rc4(body, settings.rc4_key)[0] if settings.encryption else body[0])
        if settings.compression:
            check(0 in forms and len(forms) > 1, "%s: both stored and zlib payloads travel" % name)
    # Several size-flagged packets in one datagram, each under its own checksum.
    settings = StreamSettings(compression="zlib", encryption="rc4", include_payload_size=True)
    packets = [Packet(source_type=2, source_port=15, destination_port=1, type=TYPE_DATA, sequence_id=n,
                      flags=FLAG_HAS_SIZE, payload=p) for n, p in enumerate(payloads[:6])]
    decoded = vxudp.decode_datagram(vxudp.write_datagram(packets, settings), settings)
    check(decoded.packets == packets and decoded.failure is None, "six packets share a datagram")


def test_parser_drops():
    zlib_sized = StreamSettings(compression="zlib", include_payload_size=True)
    good_sized = vxudp.write_packet(data_hi(), SIZED)
    lying = bytearray(good_sized)
    lying[11:13] = struct.pack("<H", 64)
    lying[-1] = vxudp.checksum(lying[:-1], 0)
    lying = bytes(lying)
    two = vxudp.write_datagram([data_hi(), data_hi(sequence_id=8, payload=b"")], SIZED)
    self_flagged = vxudp.write_datagram([data_hi(flags=FLAG_HAS_SIZE), data_hi(flags=FLAG_HAS_SIZE)], PLAIN)
    wrong_type = bytearray(vxudp.write_packet(data_hi(source_type=9), PLAIN))
    bad_sum = vxudp.write_packet(data_hi(), PLAIN)[:-1] + b"\x0F"
    # A SYN one byte short whose last connection-signature byte happens to equal the checksum.
    matching_short = vxudp.write_packet(syn(connection_signature=0x90000000), PLAIN)[:-1]
    bad_zlib = Packet(source_type=2, source_port=15, destination_port=1, type=TYPE_DATA, payload=b"x")
    bad_zlib = vxudp.write_packet(bad_zlib, SIZED)  # a payload "x": ratio byte 0x78, no zlib stream behind
    zero_size = vxudp.write_packet(data_hi(payload=b""), StreamSettings(compression="zlib", encryption="rc4",
                                                                         include_payload_size=True))
    corrupted = ("Corrupted Payload size field from 10.0.0.2:3074, ignoring the packet. "
                 "(Expected Size=%d bytes; Real Size=%d bytes)")
    content = "Buffer content size is smaller than the position of the byte stream."
    cases = [
        # name, datagram, settings, packets decoded, failure kind, log lines
        ("SYN one byte short", bytes.fromhex("3F31200000000000000000000000"), PLAIN, 0, "checksum_mismatch", []),
        ("SYN one byte short, last byte matching", matching_short, PLAIN, 0, "content_size",
         [("Warning", content)]),
        ("lying size field", lying + good_sized, SIZED, 0, "corrupted_size",
         [("Warning", corrupted % (13 + 64 + 1, len(lying) + len(good_sized)))]),
        ("lying size field after a good packet", good_sized + lying[:13] + b"\x00\x00", SIZED, 1, "corrupted_size",
         [("Warning", corrupted % (13 + 64 + 1, 15))]),
        ("two size-flagged packets", two, SIZED, 2, None, []),
        ("two packets flagged by themselves", self_flagged, PLAIN, 2, None, []),
        ("source byte 0x90", bytes(wrong_type), PLAIN, 0, "bad_stream_type", []),
        ("checksum mismatch", bad_sum, PLAIN, 0, "checksum_mismatch", []),
        ("checksum mismatch after a good packet", good_sized + bad_sum, SIZED, 1, "checksum_mismatch", []),
        ("decompression failure", bad_zlib, zlib_sized, 0, "decompression",
         [("Error", "[[Error Code == Transport::DecompressionFailure (8005000c)]]   "
                    "An error occured while decompressing received data."),
          ("Fatal", "It is possible that the compression algorithm used is not the same on the party's side. "
                    "See Network::UseCompressionAlgorithm.")]),
        ("payload size 0", zero_size, ZLIB_RC4, 1, None, []),
        ("empty datagram", b"", PLAIN, 0, "empty", []),
        ("short header", bytes.fromhex("1F1102"), PLAIN, 0, "short_header", []),
        ("DATA without its part number", bytes.fromhex("1F11025A44332211070000")[:10], PLAIN, 0,
         "part_number", [("Warning", "Unable to extract: PartNumber")]),
        ("SYN without its connection signature", bytes.fromhex("3F312000000000000000"), PLAIN, 0,
         "connection_signature", [("Warning", "Unable to extract: ConnectionSignature")]),
        ("size flag without its size field", bytes.fromhex("1F11425A4433221107") + b"\x00\x02", SIZED, 0,
         "payload_size", [("Warning", "Unable to extract: PayloadSize")]),
    ]
    check(zero_size[11:13] == b"\x00\x00" and len(zero_size) == 14, "an empty payload writes a size field of 0")
    for name, datagram, settings, count, kind, log in cases:
        decoded = vxudp.decode_datagram(datagram, settings, "10.0.0.2:3074")
        got_kind = None if decoded.failure is None else decoded.failure.kind
        check(len(decoded.packets) == count and got_kind == kind and decoded.log == log,
              "%s: %d packets, failure %s, log %r" % (name, len(decoded.packets), got_kind, decoded.log))
    decoded = vxudp.decode_datagram(zero_size, ZLIB_RC4)
    check(decoded.packets and decoded.packets[0].payload == b"", "a size field of 0 gives no payload")


def test_trace():
    packet = data_hi(source_type=2, flags=FLAG_RELIABLE | FLAG_NEED_ACK)
    cases = [
        (packet, True, "(GV) (   90)(    7)(   31) DATA       (R W )  3074,1<- 10.0.0.2:3074,15"),
        (packet, False, "(GV) (   90)(    7)(   31) DATA       (R W )  3074,15-> 10.0.0.2:3074,1"),
        (syn(flags=FLAG_NEED_ACK | FLAG_V | vxudp.FLAG_ACK), False,
         "(GVSec) (    0)(    0)(   29) SYN        ( AWV)  3074,15-> 10.0.0.2:3074,1"),
        (Packet(source_type=5, type=TYPE_RAW, payload=b"abc"), False,
         "(NAT) (    0)(    0)(    3) RAW        (    )  3074,0-> 10.0.0.2:3074,0"),
        (Packet(source_type=0, type=7, payload=b""), True,
         "(Unknown!) (    0)(    0)(    0) RAW        (    )  3074,0<- 10.0.0.2:3074,0"),
    ]
    for packet, incoming, line in cases:
        got = vxudp.trace_line(packet, incoming, 3074, "10.0.0.2:3074")
        check(got == line, "trace %r, wanted %r" % (got, line))


def cli(args, stdin=""):
    run = subprocess.run([sys.executable, os.path.join(HERE, "vxudp.py")] + args, input=stdin,
                         capture_output=True, text=True, timeout=120)
    return run.returncode, run.stdout


def test_command_line():
    code, out = cli(["write", "--settings", "{}", "--fields", '{"stream_type": 3, "source_port": 15, '
                     '"destination_port": 1, "type": "SYN", "flags": ["NEED_ACK"]}'])
    check(code == 0 and out.strip() == "3f31200000000000000000000000" + "90", "write prints the SYN: %r" % out)
    code, out = cli(["parse", "--settings", '{"include_payload_size": true}',
                     "1F 11 42 5A 44 33 22 11 07 00 00 02 00 68 69 50"])
    parsed = json.loads(out) if code == 0 else {}
    check(parsed.get("failure") is None and len(parsed.get("packets", [])) == 1
          and parsed["packets"][0]["payload"] == "6869" and parsed["packets"][0]["sequence_id"] == 7
          and parsed["packets"][0]["session_id"] == 0x5A, "parse prints the DATA packet: %r" % out)
    code, out = cli(["parse", "--raw", "0102"])
    check(code == 0 and json.loads(out)["packets"][0]["payload"] == "0102", "parse --raw gives the bytes")
    for settings in ('{"compression": "zlib", "encryption": "rc4", "include_payload_size": true}',
                     '{"compression": "zlib", "encryption": "rc4", "checksum_key_text": "abc"}'):
        code, out = cli(["write-random", "--settings", settings, "--count", "200", "--seed", "48"])
        lines = [json.loads(line) for line in out.splitlines()] if code == 0 else []
        check(len(lines) == 200, "write-random prints 200 lines")
        exchange = "".join(json.dumps({"hex": line["hex"], "expect": line["fields"]}) + "\n" for line in lines)
        code, out = cli(["parse-lines", "--settings", settings], exchange)
        results = [json.loads(line) for line in out.splitlines()]
        check(code == 0 and len(results) == 200 and all(r["match"] for r in results),
              "200 random packets under %s parse back through parse-lines" % settings)
    tampered = json.dumps({"hex": lines[5]["hex"], "expect": dict(lines[5]["fields"], sequence_id=6)}) + "\n"
    code, out = cli(["parse-lines", "--settings", settings], '"00"\n' + tampered)
    results = [json.loads(line) for line in out.splitlines()]
    check(code == 1 and len(results) == 2 and results[1]["match"] is False
          and "sequence_id" in results[1]["mismatch"].get("0", {}), "parse-lines reports a mismatch")
    code, out = cli(["write-lines", "--settings", '{"include_payload_size": true}'],
                    '{"stream_type": 1, "source_port": 15, "destination_port": 1, "session_id": 90, '
                    '"signature": 287454020, "sequence_id": 7, "payload_text": "hi"}\n')
    check(code == 0 and out.strip() == "1f11425a4433221107000002006869" + "50", "write-lines: %r" % out)
    code, out = cli(["checksum", "--key", "0", "0102030405"])
    check(code == 0 and out.strip() == "15", "checksum prints 15")
    code, _ = cli(["parse", "--settings", '{"compression": "lzo"}', "00"])
    check(code == 2, "bad settings exit with 2")


def test_datagram_peer():
    settings = StreamSettings(compression="zlib", encryption="rc4", include_payload_size=True)
    receiver = vxudp.DatagramPeer(settings=settings)
    sender = vxudp.DatagramPeer(settings=settings)
    try:
        packets = [data_hi(flags=FLAG_HAS_SIZE), data_hi(sequence_id=8, flags=FLAG_HAS_SIZE, payload=b"\x00" * 500)]
        sender.send(packets, ("127.0.0.1", receiver.port))
        got = receiver.receive(5.0)
        check(got is not None and got[2].packets == packets and got[1][1] == sender.port,
              "a datagram of two packets crosses the loopback")
        check(receiver.receive(0.05) is None, "receive answers None after its time-out")
    finally:
        receiver.close()
        sender.close()
    listener = subprocess.Popen([sys.executable, os.path.join(HERE, "vxudp.py"), "listen", "--count", "2",
                                 "--timeout", "10"], stdout=subprocess.PIPE, text=True)
    try:
        port = json.loads(listener.stdout.readline())["port"]
        code, _ = cli(["send", "--to", "127.0.0.1:%d" % port, "1F 11 02 5A 44 33 22 11 07 00 00 68 69 0E"])
        code2, _ = cli(["send", "--to", "127.0.0.1:%d" % port, "--lines"], "00\n")
        lines = [json.loads(line) for line in listener.stdout]
        check(code == 0 and code2 == 0 and listener.wait(10) == 0 and len(lines) == 2
              and lines[0]["packets"][0]["payload"] == "6869" and lines[1]["failure"]["kind"] == "short_header",
              "listen prints what send sent: %r" % lines)
    finally:
        if listener.poll() is None:
            listener.kill()
        listener.wait()


def run():
    for test in (test_known_packets, test_checksum, test_transforms, test_round_trips, test_parser_drops,
                 test_trace, test_command_line, test_datagram_peer):
        try:
            test()
        except Exception as error:  # a crash in one group is reported, the others still run
            failures.append("%s raised %s: %s" % (test.__name__, type(error).__name__, error))
    for failure in failures:
        sys.stderr.write("FAILED: %s\n" % failure)
    if not failures:
        print("vxudp self-test passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(run())
