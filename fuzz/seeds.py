#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets, one folder a target.

    seeds.py ROOT [--build TREE] [TARGET...]

ROOT/<target> receives the target's seeds: inputs written here, the files of the tests' fixture
scripts, the sample data of data/ and, with --build, what the data build wrote into TREE/data/
(track files, sound banks, shader objects, textures, menu movies). Targets that write seeds of
their own (ZV_FUZZ_SEEDS) add them into the same folder when they start. With TARGET names only
those folders are written. The test tree runs this once before the replays; for a fuzz run, copy
a folder into the target's corpus.
"""

import base64
import glob
import os
import shutil
import struct
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEEDS = {}


def seeds(*stems):
    def register(function):
        for stem in stems:
            SEEDS[stem] = function
        return function
    return register


def hexbytes(text):
    return bytes.fromhex(text.replace(" ", ""))


def write(folder, name, data):
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def copy(folder, paths, limit=None):
    for path in paths:
        if os.path.isfile(path) and (limit is None or os.path.getsize(path) <= limit):
            shutil.copy(path, os.path.join(folder, os.path.basename(path)))


def script(path, *args):
    subprocess.run([sys.executable, os.path.join(SOURCE, path)] + [str(a) for a in args], check=True,
                   stdout=subprocess.DEVNULL)


def generated(tree, pattern):
    """Files the data build wrote, sorted; none without a build tree."""
    if tree is None:
        return []
    return sorted(glob.glob(os.path.join(tree, "data", "generated", pattern), recursive=True))


def hash_string(text):
    """The engine's string hash (kz::hashString)."""
    total = 0
    weight = len(text)
    for ch in text.encode():
        signed = ch - 256 if ch >= 128 else ch
        total = (total + weight * (signed & 0xFFFFFFFF)) & 0xFFFFFFFF
        weight = ((weight & 0xFFFF) * 18000 + (weight >> 16)) & 0xFFFFFFFF
    return total


def datagrams(*packets):
    """Inputs of the datagram targets: each datagram a little-endian u16 length and its bytes."""
    return b"".join(struct.pack("<H", len(p)) + p for p in packets)


# --- Text and structured formats -----------------------------------------------------------------

@seeds("audio_collection")
def _(folder, tree):
    copy(folder, [os.path.join(SOURCE, "data", "audiocollection.xml")])


@seeds("constraint_presets")
def _(folder, tree):
    copy(folder, [os.path.join(SOURCE, "data", "constrainscollection.xml")])


@seeds("stamp_collection")
def _(folder, tree):
    write(folder, "tests.xml", '<stamps><decals><category id="7" name="C"><decal id="2"/></category></decals>'
          '<heights><category id="3" name="H"><decal id="1" alpha="0"/></category></heights></stamps>')


@seeds("db_text", "xml_parser")
def _(folder, tree):
    copy(folder, [os.path.join(SOURCE, "data", name) for name in
                  ("config.xml", "objectcategory.xml", "environment_presets.xml")])
    copy(folder, [os.path.join(SOURCE, "data", "config", "conf_kz.xml")])
    write(folder, "include.xml", "<config><include>1.40</include><a x=\"1\">t&amp;</a><!-- c --></config>")


@seeds("language_file")
def _(folder, tree):
    # Byte 0: the encoding (0 detect, 1 single byte, 2 UTF-8, 3 UTF-16); then the file.
    for path in sorted(glob.glob(os.path.join(SOURCE, "data", "localization", "english", "*.xml"))):
        with open(path, "rb") as source:
            text = source.read()
        name = os.path.basename(path)
        write(folder, name + ".detect", b"\x00" + text)
        plain = text[3:] if text.startswith(b"\xef\xbb\xbf") else text
        write(folder, name + ".utf16", b"\x00\xff\xfe" + plain.decode("utf-8").encode("utf-16-le"))
    entries = ('<root><string name="who"><value>{who} and \\n %1 %2</value></string>'
               '<string name="who"><value>again</value></string><string name="EMPTY"><value/></string>'
               '<string name="L1"><value>Gr\xfc\xdfe</value></string></root>')
    write(folder, "latin1", b"\x01" + entries.encode("latin-1"))
    write(folder, "utf8", b"\x02\xef\xbb\xbf" + entries.encode("utf-8"))
    write(folder, "utf16", b"\x03" + entries.encode("utf-16-le"))


@seeds("save_slot")
def _(folder, tree):
    def slot(data, length=None, digest=None):
        value = 2166136261
        for byte in data:
            value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
        return b"ZVSL" + struct.pack("<II", len(data) if length is None else length,
                                     value if digest is None else digest) + data
    write(folder, "profile", slot(bytes(range(200)) * 3))
    write(folder, "empty", slot(b""))
    write(folder, "short", slot(b"abc", length=9))
    write(folder, "hash", slot(b"abc", digest=1))
    write(folder, "long", slot(b"abc") + b"!")
    write(folder, "magic", b"ZVSX" + bytes(8))


@seeds("stats_answers")
def _(folder, tree):
    # Byte 0: query type and mode; byte 1: the board asked for; byte 2: the page capacity; then the
    # results: kind, board id, players (id, name, rank, properties of id, type and value).
    def value(kind, number):
        if kind == 3:
            text = str(number).encode()
            return bytes([3, len(text)]) + text
        return bytes([kind]) + (struct.pack("<d", number) if kind == 2 else struct.pack("<Q", number & (2 ** 64 - 1)))

    def player(pid, name, rank, properties):
        out = struct.pack("<I", pid) + bytes([len(name)]) + name.encode() + struct.pack("<IB", rank, len(properties))
        return out + b"".join(struct.pack("<H", key) + value(kind, number) for key, kind, number in properties)

    def result(statboard, board, players):
        return struct.pack("<BHB", 1 if statboard else 0, board, len(players)) + b"".join(players)

    me = player(7, "Me", 5, [(160, 1, 111), (162, 2, 12.5), (174, 0, 4), (177, 1, 123456), (159, 0, 3)])
    bea = player(22, "Bea", 3, [(163, 0, 9), (177, 0, -5), (105, 0, 61000), (134, 0, 2 ** 40)])
    amy = player(24, "amy", 8, [(100, 0, 3), (101, 0, 45000), (102, 0, 1), (104, 0, 9), (180, 0, 300)])
    chosen = player(25, "chosen-with-a-name-longer-than-its-field", 0, [(162, 2, float("nan")), (177, 3, 5)])
    track = result(False, 5, [me, bea, amy, chosen])
    totals = result(False, 1, [me, bea]) + result(True, 2, [me])
    multiplayer = result(False, 167, [me, player(2, "veteran", 2, [(162, 2, 1e9), (180, 0, 99999)]), chosen])
    write(folder, "track_full", bytes([1 | 1 << 2, 2, 10]) + track + totals)
    write(folder, "track_stats", bytes([0 | 1 << 2, 2, 3]) + track)
    write(folder, "totals", bytes([1 | 2 << 2, 0, 64]) + totals)
    write(folder, "older_board", bytes([1 | 1 << 2, 5, 2]) + result(False, 77, [me, bea]) + totals)
    write(folder, "multiplayer", bytes([1, 9, 2]) + multiplayer)
    write(folder, "single_value", bytes([3, 2, 4]) + track)
    write(folder, "many_unranked", bytes([1 | 1 << 2, 2, 5]) + result(False, 5, [player(100 + i, "p%d" % i, i % 3, []) for i in range(40)]))


@seeds("command_line")
def _(folder, tree):
    write(folder, "offline", b"zorvan\x00-velby_offline_mode")
    cases = {
        "help": ["x", "-velby_offline_mode", "--help"],
        "unknown": ["-Velby_offline_mode", "--fast"],
        "host": ["-online_host", "127.0.0.2:27910", "-velby_offline_mode", "x"],
        "join": ["-online_join", "127.0.0.2:27910", "-online_listen", "127.0.0.3:65535"],
        "join_alone": ["-online_join", "127.0.0.2:27910"],
        "host_and_join": ["-online_host", "1.2.3.4:1", "-online_join", "1.2.3.4:2", "-online_listen", "1.2.3.4:3"],
        "twice": ["-online_host", "1.2.3.4:1", "-online_host", "1.2.3.4:1"],
        "bad_address": ["-online_host", "256.0.0.1:80"],
        "bad_port": ["-online_listen", "1.2.3.4:65536", "-online_join", "1.2.3.4:0"],
        "no_address": ["-online_host"],
    }
    for name, arguments in cases.items():
        write(folder, name, b"\x00".join([b"zorvan"] + [a.encode() for a in arguments]))
    write(folder, "near", b"zorvan\x00-velby_offline_mode2\x00-VELBY_OFFLINE_MODE\x00\x00x")


@seeds("config_files")
def _(folder, tree):
    write(folder, "graphics", b"\x00<GraphicConfig>\r\n    <Window width=\"1280\" height=\"720\" fullscreen=\"1\"/>\r\n"
          b"    <GPU antialiansing=\"4\"/>\r\n    <PostEffect fxaa=\"1\" ssao_intensity=\"2\" ssao_sampleradius=\"3\"/>\r\n"
          b"    <Diagnostics profile_level=\"-1\" />\r\n    <Miscs perf_eval=\"0\" />\r\n</GraphicConfig>\r\n")
    write(folder, "graphics_odd", b"\x00<GraphicConfig><Window width=\"99999999999\" fullscreen=\"7\"/>"
          b"<GPU antialiansing=\"-3\"/></GraphicConfig>")
    write(folder, "login", b"\x01<GmvUser>\n<GMVUser LoginUser=\"rider7\" LoginPwd=\"s3cret-pw\"/>\n</GmvUser>\n")


@seeds("velby_local_store")
def _(folder, tree):
    write(folder, "account", b'\x00{"userName": "rider7", "accountId": "acc-7"}')
    write(folder, "friends", b'\x01[{"accountId": "f1", "name": "Ann", "status": 1, "state": 3}, {"name": "x"}]')
    write(folder, "party", b'\x02{"leader": "f2", "members": [{"accountId": "f2", "name": "Bo"}, 3]}')
    write(folder, "achievements", b'\x03[{"id": 3, "achieved": false}, {"id": 12, "achieved": true}, {"id": -1}]')
    write(folder, "steam", b'\x04{"persona": "R", "steamId": "76561197960287930", "appId": 480, "language": "koreana",'
          b' "secure": true, "friends": [{"id": "5", "name": "Pal"}]}')


@seeds("social_redirect")
def _(folder, tree):
    write(folder, "token", "https://social.zorvan.invalid/connect/login_success.html#access_token=AAB%2Bx+y&expires_in=5183999")
    write(folder, "denied", "https://social.zorvan.invalid/connect/login_success.html?error_reason=user_denied&error=access_denied"
          "&error_description=The+user+denied+your+request.")
    write(folder, "code", "https://social.zorvan.invalid/connect/login_success.html?code=AQD7&state=9#_=_")
    write(folder, "request_line", "GET /dialog/oauth?client_id=1&scope=a%2Cb&x&x=2&%zz=%4 HTTP/1.1\r\n")
    write(folder, "answer_id", '{"id":"123_456","post_id":"7"}')
    write(folder, "answer_error", '{"error":{"message":"Invalid OAuth access token.","type":"OAuthException"}}')
    write(folder, "answer_open", '{"id": "12')


@seeds("video_site_answers")
def _(folder, tree):
    write(folder, "device_spaced", '{\n  "device_code" : "4/dev",\n  "user_code" : "ABCD-EFGH",\n'
          '  "verification_url" : "https://video.zorvan.invalid/device",\n  "expires_in" : 1800,\n  "interval" : 5\n}\n')
    write(folder, "token_compact", '{"access_token":"ya\\u0029x","expires_in":3600,"token_type":"Bearer","refresh_token":"1/r"}')
    write(folder, "token_error", '{"error" : "invalid_grant"}')
    write(folder, "entry", "<?xml version='1.0'?><entry><media:group><media:player url='https://v.invalid/1'/></media:group></entry>")
    write(folder, "errors", "<errors><error><code>quota</code></error></errors>")
    write(folder, "title", b"Ride & \"jump\" <1> \xc3\xa9 \x01 &#x41; &#x")


@seeds("script_restore")
def _(folder, tree):
    # Saved variables as the game writes them, and scripts that make every kind of value.
    write(folder, "saved", 'a<-1;\r\nb<-"x";\r\nc<-[1.500000,1];\r\nd<-null;\r\ne<-{f=2};\r\n')
    write(folder, "keys", 'this["a b"]<-1;\r\nthis["if"]<-2;\r\nthis[3]<-4;\r\nm<-(-2147483647-1);\r\n')
    write(folder, "escapes", 's<-"q\\"b\\\\\\x01\\x0a\\x00z";\r\nt<-{k=[1,2,3]};\r\n')
    write(folder, "values", "class C { x = 1 } i <- C(); f <- function() {}; t <- [function() {}, 1, blob(2)];")


@seeds("db_binary")
def _(folder, tree):
    write(folder, "little", b"\x00\x01\x00\x00\x00\x00")
    write(folder, "values", b"\x02" + struct.pack("<8H", 1, 10, 2, 20, 1, 30, 3, 40))


@seeds("content_files")
def _(folder, tree):
    copy(folder, sorted(glob.glob(os.path.join(SOURCE, "data", "pack0", "*"))))


@seeds("track_data_files")
def _(folder, tree):
    # Byte 0: the file (0 categories, 1 object groups, 2 a base world, 3 environment presets, 4 the
    # music collection, 5 the visualizations, 6 the game's configuration, 7 the bike catalogue and a
    # bike configuration), byte 1 a number for the look-ups; then the file. The
    # target writes the base-world seeds itself.
    for kind, number, path in ((0, 2, "objectcategory.xml"), (1, 7, "pack0/objectgroups.xml"),
                               (3, 4, "environment_presets.xml"), (4, 2, "ingamemusiccollection.xml"),
                               (5, 1, "visualizationcollection.xml"), (6, 0, "config.xml")):
        with open(os.path.join(SOURCE, "data", path), "rb") as source:
            write(folder, os.path.basename(path), bytes([kind, number]) + source.read())
    write(folder, "categories_twice", b"\x00\x00<c><a id=\"7\" name=\"A\"><s id=\"3\" name=\"x\"/><s id=\"3\" name=\"y\"/>"
          b"</a><a id=\"7\" name=\"B\" package=\"9\"/><a id=\"-4\" name=\"0\"/></c>")
    write(folder, "presets_odd", b"\x03\x09<p><t><preset id=\"70000\" angle=\"-5\" sunColorR=\"300\"/></t><w/>"
          b"<water basecolorR=\"nan\" reflection=\"1e30\"/></p>")
    # Trees without the time-of-day group: no element under the root, or no element at all.
    write(folder, "presets_no_groups", b"\x03\x00<p/>")
    write(folder, "presets_no_element", b"\x03\x00<!--p><t><preset id=\"1\"/></t></p>")
    write(folder, "music_repeat", b"\x04\x01<m><t id=\"1\" name=\"A\"/><t id=\"1\" event=\"e\"/><t/><t id=\"-1\"/></m>")
    write(folder, "config_physics", b"\x06\x00<c><physics subSteps=\"4294967295\" iterations=\"-7\" dampingLinear=\"nan\"/>"
          b"<a><gravity x=\"1e39\" y=\"-9.8\"/></a></c>")
    with open(os.path.join(SOURCE, "data", "pack0", "bikes.xml"), "rb") as source:
        bikes = source.read()
    with open(os.path.join(SOURCE, "data", "bikes", "sample.xml"), "rb") as source:
        configuration = source.read()
    write(folder, "bikes", b"\x07\x00" + struct.pack("<H", len(bikes)) + bikes + configuration)
    write(folder, "bikes_twice", b"\x07\x00" + struct.pack("<H", 200) +
          b'<bikes><bike id="4" config="sample.xml"/><bike id="4" config="none.xml"/></bikes>'.ljust(200) +
          configuration.replace(b'rpmGearDiv="', b'rpmGearDiv="0,'))
    # A descriptor of no blocks and one of a side cut to two by a fractional size; a side of the
    # largest size tries 65,536 block files, which takes seconds: the track's tests hold that cap.
    for name, attributes in (("world_none", 'size="-2048" blocksize="512"'), ("world_cut", 'size="1.5" blocksize="1"')):
        descriptor = ('<root><world %s/></root>' % attributes).encode()
        write(folder, name, b"\x02\x00" + struct.pack("<H", len(descriptor)) + descriptor + b"GFX2\x01\x05")


@seeds("font_file")
def _(folder, tree):
    # Byte 0: bold (bit 0) and italic (bit 1); bytes 1-2: a code to render; then the font file.
    fonts = "/usr/share/fonts/truetype/dejavu/"
    with open(fonts + "DejaVuSans.ttf", "rb") as source:
        sans = source.read()
    write(folder, "sans", b"\x00" + struct.pack("<H", ord("V")) + sans)
    write(folder, "sans_styled", b"\x03" + struct.pack("<H", 0x20AC) + sans)
    write(folder, "sans_cut", b"\x00" + struct.pack("<H", ord("g")) + sans[:65536])
    write(folder, "sans_head", b"\x01" + struct.pack("<H", 0xFFFF) + sans[:4096])
    with open(fonts + "DejaVuSansMono-Bold.ttf", "rb") as source:
        write(folder, "mono_bold", b"\x02" + struct.pack("<H", ord("W")) + source.read())


@seeds("terrain_object")
def _(folder, tree):
    # The terrain's own record, after the base record the target writes.
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        script("tests/kz/graphics/engine/terrain/height_files.py", scratch)
        with open(os.path.join(scratch, "terrain.record"), "rb") as source:
            record = source.read()
    write(folder, "record", record)
    write(folder, "cut", record[:len(record) // 2])
    write(folder, "zero_size", struct.pack("<f", 0.0) + record[4:])
    # The record ends in the end tag and a byte left to the terrain's files' reader.
    write(folder, "tags_again", record[:-2] + b"\x02\x07\x00\x00\x00\x00")
    write(folder, "materials_cut", record[:-2] + b"\x01\x05\x00")


@seeds("cached_mesh")
def _(folder, tree):
    # Byte 0: compressed (bit 0), kept copies (bit 1), ranges as they stand (bit 2); the vertex and
    # index blocks' offsets and sizes; then the file: a head, the vertex block and the index block.
    import zlib
    vertices = b"".join(struct.pack("<3f", x, y, 0.5 * x) for x, y in ((0, 0), (1, 0), (1, 1), (0, 1), (2, 2)))
    indices = struct.pack("<6H", 0, 1, 2, 0, 2, 3)

    def mesh(flags, vertex_block, index_block, tail=b""):
        head = b"MESH"
        ranges = struct.pack("<4I", len(head), len(vertex_block), len(head) + len(vertex_block), len(index_block))
        return bytes([flags]) + ranges + head + vertex_block + index_block + tail

    write(folder, "stored", mesh(0, vertices, indices))
    write(folder, "stored_kept", mesh(2, vertices, indices + b"\x07"))
    write(folder, "deflated", mesh(1, zlib.compress(vertices), zlib.compress(indices)))
    write(folder, "deflated_kept", mesh(3, zlib.compress(vertices, 9), zlib.compress(indices * 40, 1)))
    write(folder, "deflated_cut", mesh(1, zlib.compress(vertices)[:-3], zlib.compress(indices)))
    write(folder, "zeros_inflate", mesh(1, zlib.compress(bytes(300000), 9), zlib.compress(indices)))
    write(folder, "past_the_end", bytes([4]) + struct.pack("<4I", 4, 60, 0xFFFFFFF0, 0x20) + b"MESH" + vertices)
    write(folder, "over_budget", bytes([4]) + struct.pack("<4I", 4, 60, 4, 0x45000000) + b"MESH" + vertices)


@seeds("material_inputs")
def _(folder, tree):
    # Byte 0: .tex (bit 0), volume (bit 1), the name (bits 2-3: base, normal, reflection, mask), a
    # sequence too (bit 4); byte 1: the granularity's power of two; then the image: the material
    # input tests' sources and the data build's textures.
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        script("tests/kz/graphics/engine/material_sources.py", scratch)

        def image(name):
            with open(os.path.join(scratch, name), "rb") as source:
                return source.read()
        write(folder, "base", b"\x00\x07" + image("base.png"))
        write(folder, "normal", b"\x04\x04" + image("normal.png"))
        write(folder, "reflection", b"\x08\x00" + image("refl.png"))
        write(folder, "mask_odd_size", b"\x0c\x05" + image("big.png"))
        write(folder, "frames", b"\x10\x03" + image("small0.png"))
        write(folder, "strip_volume", b"\x02\x00" + image("strip.png"))
        write(folder, "small_volume", b"\x02\x00" + image("small1.png"))
        write(folder, "broken", b"\x00\x00" + image("broken.png"))
    for number, path in enumerate(generated(tree, "**/*.tex")[:4]):
        if os.path.getsize(path) <= 1 << 18:
            with open(path, "rb") as source:
                write(folder, "tex%d" % number, bytes([1 | (number & 1) << 4, 4]) + source.read())


@seeds("shader_definition")
def _(folder, tree):
    copy(folder, sorted(glob.glob(os.path.join(SOURCE, "tests", "tools", "shaderobjects", "definitions", "*"))))
    copy(folder, sorted(glob.glob(os.path.join(SOURCE, "data", "shaders", "*.sd")))[:8])


@seeds("gfx_shader_object")
def _(folder, tree):
    copy(folder, [p for p in generated(tree, "shaders/*") if os.path.isfile(p)][:12], limit=1 << 16)
    # Without a data build, a descriptor cut short.
    write(folder, "short", bytes(16))


@seeds("material_channel_expression")
def _(folder, tree):
    for i, text in enumerate(("a[2]*b[3]", "a[0]+50[0]", "c[0]?64[0]", "a[0]/c[1]", "b[3]%a[1]-5[0]", "c[9]")):
        write(folder, "expr%d" % i, text)


@seeds("localized_format")
def _(folder, tree):
    write(folder, "plain", b"\x00Hello")
    write(folder, "signed", b"\x01" + struct.pack("<q", -5) + b"%d apples")
    write(folder, "two", b"\x12" + struct.pack("<qQ", 3, 7) + b"%d of %u")
    write(folder, "double", b"\x0d" + struct.pack("<d", 2.5) + b"%.2f%%")


@seeds("text_markup")
def _(folder, tree):
    write(folder, "markup", b"\x10<p align=\"center\"><b>Hi</b> <font color=\"#ff0000\">there</font></p>"
          b"<img src=\"it\" width=\"8\"/> and a long line that has to wrap")
    write(folder, "plain", b"\x81plain text\nsecond line")


@seeds("net_address")
def _(folder, tree):
    for i, text in enumerate(("proto://192.168.0.10:7000:3", "192.168.0.10:7000", "other://1.2.3.4:80", "10.1")):
        write(folder, "url%d" % i, text)


@seeds("vx_http_url")
def _(folder, tree):
    for i, text in enumerate(("http://a.test:8080/p/q?x=1&y=2#f", "https://user@host/", "http://[::1]/")):
        write(folder, "url%d" % i, text)


@seeds("vx_station_url")
def _(folder, tree):
    for i, text in enumerate(("vxudp:/address=127.0.0.1;port=40000;sid=15", "vxudp:/address=1.1.1.1;port=1;type=2",
                              "vxudp:/address=host.test;port=5;GVCID=3")):
        write(folder, "url%d" % i, text)


@seeds("user_track_names")
def _(folder, tree):
    write(folder, "track", "00000000000000010000001032-0-0000000000005")
    write(folder, "worldless", "000000000000000100000010-2-0-0000000000005")
    write(folder, "oldest", "000000000000000100000010-2-0.x")
    write(folder, "group", "000000000000000100000010-3.o")


# --- Back end, online SDK and web services -----------------------------------------------------

@seeds("gm_request")
def _(folder, tree):
    write(folder, "notification", hexbytes("00 8E 01 00 00 00 01 00 00 00 07 00 00 00 01 00 00 00 00 00 00 00 00 00"
                                           " 00 00 03 00 68 69 00 02 00 00 00"))
    write(folder, "test", hexbytes("00 94 02 00 00 00 01 00 00 00 03 00 68 69 00 00"))
    write(folder, "unknown", hexbytes("00 85 03 00 00 00 01 00 00 00"))
    write(folder, "probe", hexbytes("00 83 04 00 00 00 02 00 00 00 0C 00 75 64 70 3A 2F 70 6F 72 74 3D 39 00"))


def gm_string(text):
    data = text.encode() + b"\x00"
    return struct.pack("<H", len(data)) + data


@seeds("gm_response")
def _(folder, tree):
    write(folder, "login", hexbytes("00 01 01 01 00 01 00 2A 00 00 00"))
    write(folder, "account", hexbytes("02 07 01 01 00 01 00"))
    write(folder, "gathering", hexbytes("09 19 01 01 00 00 00 09 00 47 61 6D 65 52 6F 6F 6D 00 2E 00 00 00 2A 00 00 00")
          + bytes(range(42)))
    # Account management (protocol 2) methods 8 and 10 answer a bool and one "any" value, or a list
    # of them: the type name, then a block whose first word is the fields' length. Bit 7 of byte 0
    # registers the dynamic record, which takes any type name and reads the fields whole.
    def held(type_name, fields):
        return gm_string(type_name) + struct.pack("<II", 4 + len(fields), len(fields)) + fields
    write(folder, "private_data_dynamic", hexbytes("82 08 01 01") + held("GameStats", bytes(range(12))))
    write(folder, "public_list_dynamic", hexbytes("82 0A 01 01") + struct.pack("<I", 3) + held("A", b"\x01\x02")
          + gm_string("") + struct.pack("<I", 0) + held("PublicData", bytes(6)))
    write(folder, "private_data", hexbytes("02 08 01 01") + held("PrivateData", bytes(8)))
    write(folder, "tracking", hexbytes("0E 03 01") + struct.pack("<I", 7) + b"".join(gm_string(s) for s in
                                                                                    ("a", "b", "c", "d"))
          + struct.pack("<I", 9))


@seeds("gm_ddl")
def _(folder, tree):
    # Byte 0: the number of values less one; then each value's kind (fuzz/gm_ddl.cpp's table), then
    # the message.
    def program(kinds, message):
        return bytes([len(kinds) - 1]) + bytes(kinds) + message

    def held(type_name, fields):
        return gm_string(type_name) + struct.pack("<II", 4 + len(fields), len(fields)) + fields
    write(folder, "scalars", program(list(range(13)), bytes(range(1, 90))))
    write(folder, "texts", program([13, 16, 14, 20, 15], gm_string("hello") + gm_string("vxudp:/address=1.2.3.4;port=5")
                                   + struct.pack("<I", 3) + b"abc" + struct.pack("<I", 2) + gm_string("a")
                                   + gm_string("b") + b"tail"))
    write(folder, "holders", program([18, 18, 18, 19], held("Stats", bytes(range(9))) + held("PublicData", bytes(8))
                                     + gm_string("") + struct.pack("<I", 0)
                                     + held("GameRoom", bytes(range(42)))))
    write(folder, "containers", program([21, 22, 23, 17, 17], struct.pack("<III", 2, 7, 9) + struct.pack("<I", 1)
                                        + gm_string("k") + struct.pack("<I", 4) + struct.pack("<II", 1, 5)
                                        + struct.pack("<I", 1) + held("X", b"\x01") + bytes([1]) + struct.pack("<q", -3)
                                        + bytes([3]) + gm_string("v")))
    for kind in range(25, 31):
        write(folder, "record%d" % kind, program([kind], struct.pack("<I", 2) + bytes(range(1, 256)) * 2))


@seeds("gm_ticket")
def _(folder, tree):
    write(folder, "request", hexbytes("03 14 D2 04 00 00") + bytes(range(16)) + hexbytes("D2 04 00 00 77 00 00 00 29 00 00 00"))
    write(folder, "answer", b"\x02" + bytes(range(16)) + hexbytes("02 00 00 00 04 00 00 00 01 02 03 04"))
    write(folder, "short", b"\x00\x00")
    write(folder, "payload", b"\x04")


@seeds("gm_online_config")
def _(folder, tree):
    write(folder, "sandbox", b'\x00[{"Name":"SandboxUrl","Values":["vxudp:/address=127.0.0.1;port=5000"]}]')
    write(folder, "cases", b'\x00[{"name":"A","VALUES":["1","2"]},{"Name":"A"}]')
    write(folder, "override", b"\x01http://onlineconfig.example:8080\r\nsecond line")


@seeds("gm_cookie_store")
def _(folder, tree):
    write(folder, "cookies", "http://a.test/\tvisitor_id\tv-1\tMon,01-Jan-2080 00:00:00 GMT\nbroken line\n")


@seeds("hs_json")
def _(folder, tree):
    write(folder, "fault", b'\x01{"ErrorNumber": 3, "Description": "x"}')
    write(folder, "login", b'\x00{"Token": [1, "x", 300], "HovAccount": {"Name": "n", "Id": "a"}, "ExpirationDate": "d"}')
    write(folder, "base64", b"\x02Zm9v YmFy==")
    write(folder, "friends", b'\x03{"GetRelationshipsWithPresenceByTokenResult": [{"HovAccountIdFrom": "a", '
          b'"HovAccountIdTo": "b", "Relation": 1, "OnBlacklist": true, "FriendsDate": null, '
          b'"HovAccountUsernameTo": "c", "HovAccountPresenceTo": {"AccountId": "d"}}]}')


@seeds("kz_hovservice_tasks")
def _(folder, tree):
    write(folder, "get", b'\x00\x00{"GetResult": {"Id": "a", "ExternalAccounts": [{"ExternalAccountType": 11, "Id": "1"}]}}')
    write(folder, "login", b'\x00\x00{"LogInResult": {"Token": [1, "x", 300], "HovAccount": {"Id": "b"}}}')
    write(folder, "lookup", b'\x00\x00{"LookupHovAccountIDsByExternalAccountIDsResult": [{"Key": "s1", "Value": "v"}]}')
    write(folder, "fault", b'\x01\x04{"FaultNum": 11, "FaultDesc": "y"}')
    write(folder, "escape", b"\x00\x00a<b & c &#x41; &#xZZ; &#x0;")


@seeds("vx_streams")
def _(folder, tree):
    for mode in range(4):
        write(folder, "mode%d" % mode, bytes([mode]) + bytes([4, 1, 2, 3, 4, 2, 0x10, 0x20, 8]) + b"0123456789abcdef")


@seeds("vxudp_packet")
def _(folder, tree):
    write(folder, "syn", hexbytes("00 00 3F 31 20 00 00000000 0000 00000000 90"))
    write(folder, "zlib", hexbytes("01 07 3F 31 20 00 00000000 0000 00000000 90"))


@seeds("vxudp_receive")
def _(folder, tree):
    write(folder, "data", hexbytes("02 01 0200 01 01 AA 02 01 0300 00 01 BB 00 10"))


@seeds("vxudp_stream")
def _(folder, tree):
    write(folder, "packets", hexbytes("02 01 00 00 10 06 02 01 00 00 00 40 03 00"))


@seeds("vx_nat_message")
def _(folder, tree):
    write(folder, "probe", hexbytes("01 0D 00 07 00 00 00 E8 03 00 00 00 00 00 00 0F 00 07 01 16 02 75 64 70 3A 2F"
                                    " 61 64 64 72 65 73 73 3D 31 2E 32 2E 33 2E 34 00"))


# --- Engine network and online layer ----------------------------------------------------------

@seeds("rdp_endpoint")
def _(folder, tree):
    # The target's sockets: 1 bound, 2 listening, 3 connecting to UDP port 1000 as virtual port 7,
    # 4 connected to 1000 as 8 (reliable data from 100 on). Its datagrams come from UDP ports 1001
    # and 1000 by turns, so a datagram from the peer goes at an odd place (a runt fills a gap).
    def header(flags, destination, source, sequence=0):
        return struct.pack("<4H", sequence, flags, destination, source)

    def run(*steps):
        packets = []
        for from_peer, packet in steps:
            if (len(packets) % 2 == 1) != from_peer:
                packets.append(b"\x00")
            packets.append(packet)
        return datagrams(*packets)

    peer = lambda flags, destination=4, sequence=0, payload=b"": (True, header(flags, destination, 8 if destination == 4 else 7, sequence) + payload)
    write(folder, "data", run(peer(0x0001, sequence=100, payload=b"ab"), peer(0x0401, sequence=100, payload=b"cd"),
                              peer(0x0201, sequence=101, payload=b"ef"), peer(0x0601, sequence=102, payload=b"gh"),
                              peer(0x0801, sequence=103, payload=b"ij")))
    write(folder, "records", run(peer(0x0008, payload=struct.pack("<HH", 101, 3)),
                                 peer(0x0006, payload=struct.pack("<HH", 100, 0)),
                                 peer(0x0010, payload=struct.pack("<3H", 2, 100, 101))))
    write(folder, "open_close", run((False, header(0x0002, 2, 9, 1)), peer(0x0002, destination=3, sequence=1),
                                    peer(0x0004, sequence=104)))
    write(folder, "sync_probe", run(peer(0x0005, payload=b"\x00"), peer(0x0005, payload=b"\x01\x07" + bytes(4)),
                                    peer(0x0011, destination=3, payload=bytes(8)), peer(0x0017, payload=bytes(8))))
    write(folder, "strangers", run((False, header(0x0001, 4, 8, 100) + b"x"), (False, header(0x0001, 1, 3, 1)),
                                   (False, header(0x0002, 3, 7, 1)), peer(0x0001, destination=2)))
    write(folder, "short", datagrams(b"\x01\x02"))


@seeds("net_stream")
def _(folder, tree):
    # A datagram is a run of stream packets: a type byte (0x40: a u16 length follows, 0x80: the
    # first of a multi-packet message, whose u32 total follows the stream index), the stream index
    # (11 plain, 12 LZMA-coded) and the bytes. A coded message is the coder's five property bytes
    # and the coded stream with its end mark.
    import lzma

    def packet(stream, data, first_of=None):
        body = bytes([stream]) + (struct.pack("<I", first_of) if first_of is not None else b"") + data
        return bytes([0x40 | (0x80 if first_of is not None else 0)]) + struct.pack("<H", len(body)) + body

    def coded(data):
        alone = lzma.compress(data, format=lzma.FORMAT_ALONE, preset=1)
        return alone[:5] + alone[13:]

    text = b"the quick brown fox jumps over the lazy dog " * 6
    write(folder, "single", datagrams(packet(11, b"hello") + packet(11, b"world") + b"\x00\x0bend"))
    write(folder, "coded", datagrams(packet(12, coded(b"hello, coded")), packet(12, coded(text))))
    write(folder, "multi", datagrams(packet(11, text[:100], first_of=len(text)), packet(11, text[100:])))
    message = coded(text * 4)
    half = len(message) // 2
    write(folder, "coded_multi", datagrams(packet(12, message[:half], first_of=len(message)),
                                           packet(12, message[half:])))


@seeds("net_message")
def _(folder, tree):
    write(folder, "fixed", struct.pack("<HHI", 7, 0, 4) + b"\x01\x02\x03\x04")
    write(folder, "payload", struct.pack("<HHI", 64, 1, 8) + b"payload!")


@seeds("online_version_response")
def _(folder, tree):
    write(folder, "version", b"\x00\x01\x00\x00\x00" + struct.pack("<H", 5) + b"1.0.0")


@seeds("online_session_messages")
def _(folder, tree):
    for loader in range(18):
        write(folder, "loader%02d" % loader, bytes([loader]) + bytes(range(1, 24)))


@seeds("lan_datagrams")
def _(folder, tree):
    # First byte 0: a reply read by the client; 1: a query handled by the server.
    wire = fixture_module("tests/kz/online/lan_wire.py")
    write(folder, "reply_two", b"\x00" + wire.CASES["reply_two"])
    write(folder, "reply_cut", b"\x00" + wire.CASES["reply_two"][:90])
    write(folder, "query", b"\x01" + wire.CASES["query_mode3"])
    write(folder, "query_short", b"\x01\x01")


@seeds("online_ugc_metadata")
def _(folder, tree):
    blob = bytes([3, 3]) + struct.pack("<H", 4) + b"name" + bytes(8)
    write(folder, "blob", struct.pack("<H", len(blob)) + blob + bytes([1, 0]) + struct.pack("<q", 5)
          + bytes([2, 2, 3]) + b"abc")
    write(folder, "short", b"\x01\x00\x04")


@seeds("composite_state", "bike_image_state")
def _(folder, tree):
    write(folder, "state", struct.pack("<I", 10) + bytes([20]) + bytes(range(64)))
    write(folder, "empty", struct.pack("<I", 0))


# --- Game data, user data and scores ------------------------------------------------------------

@seeds("editor_menu_calls")
def _(folder, tree):
    # Calls of the editor's table by index (tEditorUiBindings.cpp's order), each with its values.
    def call(index, *args):
        return bytes([index, len(args)]) + b"".join(args)
    undefined = bytes([0])
    null = bytes([1])
    def boolean(b):
        return bytes([2, 1 if b else 0])
    def integer(n):
        return bytes([3]) + struct.pack("<i", n)
    def real(f):
        return bytes([4]) + struct.pack("<f", f)
    def text(t):
        t = t.encode()
        return bytes([5, len(t)]) + t
    # Members by their place in the target's name list: 0 value, 1 selectedItem, 2 items, 3 id,
    # 5 musicVol, 9 rotateDegrees, 10-12 snappingX-Z, 13 snappingDistance, 14 drivingLineAlpha,
    # 24 time, 25 sunSize, 26 sunColor, 27 longitude, 28 maxViewDistance, 29 fogColor,
    # 30 windDirection, 31 currentList, 32 musicOn, 33 shuffleOn, 34 playlistType, 35 gameCharacter,
    # 36 supercross, 37 drivingLineGap, 38 skillgame, 39 scores, 40 type, 41 format, 42 placement,
    # 43 label, 44 visualization, 45 sortAscending, 46 target, 47 objectPointer, 48 medalTimes,
    # 49 silver, 50 gold, 51 primaryScore, 52 difficulty, 53 description, 54 allowedBikes, 55 enabled,
    # 56 descriptionDetailed.
    def obj(*members):
        return bytes([6, len(members)]) + b"".join(bytes([name]) + value for name, value in members)
    def arr(*values):
        return bytes([7, len(values)]) + b"".join(values)
    def range_of(n):
        return obj((0, integer(n)))
    write(folder, "lists", call(53, boolean(True), boolean(True), boolean(False)) + call(54) + call(52, integer(3))
          + call(58) + call(56) + call(57) + call(55) + call(45) + call(68))
    page = obj((5, range_of(50)), (9, obj((1, integer(3)), (2, arr(obj((3, integer(2))))))), (10, boolean(True)),
               (12, boolean(True)), (13, range_of(400)), (14, range_of(30)))
    write(folder, "settings", call(18) + call(19, page) + call(40) + call(20))
    write(folder, "keyboard", call(48, integer(0), integer(65535)) + call(48, integer(0), integer(3))
          + call(48, integer(1), integer(5)) + call(48, integer(2)) + call(48, integer(3)) + call(48, integer(4))
          + call(48, integer(5), integer(1), text("typed")) + call(48, integer(9)))
    write(folder, "tracks", call(6, integer(1000)) + call(8, text("new")) + call(7, integer(3))
          + call(51, integer(1), text("renamed")) + call(51, integer(1), text("")) + call(50, integer(1)) + call(4))
    write(folder, "modes", call(0, integer(1), boolean(False)) + call(36) + call(37) + call(30, boolean(True))
          + call(31) + call(69, text("undo")) + call(60, boolean(True)) + call(62, boolean(True)) + call(49)
          + call(65, integer(300)) + call(66) + call(67) + call(38, text("2")) + call(39) + call(75, boolean(True))
          + call(1) + call(2))
    def choice(index, *keys):
        return obj((1, integer(index)), (2, arr(*[obj((3, text(str(key)))) for key in keys])))
    write(folder, "track_settings", call(9) + call(11, choice(1, 1, 2)) + call(13, choice(0, 1, 2))
          + call(12, range_of(400))
          + call(14, obj((24, choice(1, 0, 1)), (25, range_of(300)), (26, arr(integer(1), integer(2), integer(3))),
                         (27, range_of(90))))
          + call(15, obj((28, range_of(325)), (29, arr(integer(255))), (30, range_of(-1))))
          + call(16, obj((31, arr(obj((3, integer(1))), obj((3, integer(99999))))), (32, boolean(True)),
                         (34, choice(0, 2))))
          + call(17) + call(9))
    write(folder, "track_settings_hostile", call(11, obj((1, integer(-1)))) + call(11, choice(5))
          + call(13, obj((1, real(float("nan"))), (2, null))) + call(14, arr()) + call(15, null)
          + call(14, obj((24, choice(0, 99)), (26, obj((22, integer(1)))), (27, obj((0, real(1e30))))))
          + call(16, obj((31, obj((3, real(float("nan"))))), (34, choice(0, 7))))
          + call(16, obj((31, arr(null, undefined, obj((3, real(float("inf")))))))) + call(12) + call(9))
    def mode(index, **members):
        return obj((1, integer(index)), (2, arr(obj((3, text("0"))), obj((3, text("3"))), obj((3, text("2"))))),
                   *members.get("more", ()))
    score = obj((40, choice(2, 1, 2, 3)), (41, choice(2, 0, 1, 2)), (42, choice(0, 1, 2)), (43, choice(76, *range(77))),
                (44, obj((1, integer(1)), (2, arr(arr(obj((3, text("101")))), arr(obj((3, text("102")))))))),
                (15, range_of(-20)), (16, range_of(500)), (45, choice(1, 0, 1)),
                (46, arr(obj((47, text("1"))))))
    medals = obj((49, obj((51, integer(10)))), (50, obj((51, integer(12)))))
    bikes = arr(obj((3, integer(3)), (55, boolean(True))), obj((3, integer(4)), (55, boolean(False))))
    write(folder, "game_mode", call(9) + call(10, mode(2, more=((36, obj((37, range_of(250)))),))) + call(10, mode(2))
          + call(10, mode(1, more=((38, obj((56, text("d")), (39, arr(score, score, score, score, score, score)))),
                                   (48, medals), (52, choice(3, 0, 1, 2, 3, 4)), (53, text("x")), (54, bikes))))
          + call(10, mode(0, more=((35, choice(2, 0, 1, 2)),))) + call(9))
    write(folder, "game_mode_hostile", call(10, obj((1, integer(-1)))) + call(10, mode(7))
          + call(10, mode(2, more=((36, obj((37, obj((0, real(float("nan"))))))),)))
          + call(10, mode(1, more=((38, obj((39, arr(obj((44, obj((1, integer(-5)), (2, null)))), null,
                                                          obj((46, arr(obj((47, text("99999999999")))))))))),
                                   (54, obj((3, integer(1)))), (48, arr()))))
          + call(10, mode(1, more=((38, obj((39, obj((0, integer(1)))))),))) + call(10, null) + call(9))
    write(folder, "hostile", call(48, real(float("nan")), real(float("inf"))) + call(19, arr(null, undefined))
          + call(53, obj((4, text("x"))), real(-0.0), null) + call(5, real(1e10)) + call(0, real(float("-inf")))
          + call(19, obj((5, obj((0, real(float("nan"))))), (9, obj((1, integer(-7)), (2, null))),
                         (14, range_of(-2147483648))))
          + call(48, integer(5), integer(-1), obj()) + call(65, integer(-1)) + call(38, text("99999999999")))


@seeds("leaderboard_row")
def _(folder, tree):
    # Records of a metadata word, a packed score ((field 0 << 29 | field 1) << 6) and a value.
    def row(word, field0, field1, value):
        return struct.pack("<QQi", word, ((field0 << 29) | field1) << 6, value)
    mask0, mask1 = (1 << 27) - 1, (1 << 28) - 1
    skill = 0x100 | (1 << 9) | (2 << 15) | (3 << 22) | (1 << 25) | (2 << 26) | (5 << 32) | (1 << 39)
    write(folder, "timed", row(0, mask0 - 3, mask1 - 61234, 61234) + row(0, 1 << 27 | 2, 5, -1))
    write(folder, "skill", row(skill, (1 << 27) | 1500, mask1 - 20, 1500) + row(skill | (1 << 42), 0, 0, 0x7FFFFFFF))
    write(folder, "extremes", row(0xFFFFFFFFFFFFFFFF, mask0, (1 << 29) - 1, -0x80000000))


@seeds("ghost_blob")
def _(folder, tree):
    state = 1
    blob = bytearray()
    for _ in range(240):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        blob.append(state >> 16 & 0xFF)
    write(folder, "forwards", bytes([8, 0]) + struct.pack("<I", 60000) + bytes(blob))
    write(folder, "backwards", bytes([3, 1]) + struct.pack("<I", 1000) + bytes(240))


@seeds("leaderboard_cache_file")
def _(folder, tree):
    writer = fixture_module("tests/Source/sharing/leaderboard_cache_file.py")
    rows = [{"userId": 11, "rank": 1, "score": 900, "descriptor": 0x51, "country": 17, "ghost": "01" * 240,
             "replay": "aabbcc"},
            {"userId": 22, "rank": 2, "score": 5, "country": 3}]
    for name, first in (("read", 0), ("merge", 1)):
        path = os.path.join(folder, name)
        writer.write(path, {"saveTime": 5000000, "rows": rows})
        with open(path, "rb") as f:
            body = f.read()
        write(folder, name, bytes([first]) + body)
    write(folder, "empty", bytes([0]) + struct.pack(">IBIQi", 0xB0BEDA75, 9, 4999990, 0, 0))


@seeds("sharing_blobs")
def _(folder, tree):
    ghost = bytes(range(240))
    write(folder, "row_v1", bytes([0]) + struct.pack("<BI", 1, 42) + bytes(10))
    write(folder, "row_v2", bytes([0]) + struct.pack("<BI", 2, 7) + ghost + bytes([1]) + bytes(54))
    write(folder, "row_v3", bytes([0]) + struct.pack("<BIBQ", 3, 9, 1, 123456789012) + bytes(20))
    write(folder, "row_short", bytes([0]) + struct.pack("<BIBQ", 3, 9, 1, 5)[:13])
    image = bytes(200)
    blob = struct.pack("<III", 12 + len(image), 64, 32) + image
    write(folder, "screenshot", bytes([1]) + struct.pack("<I", len(blob)) + blob)
    write(folder, "screenshot_big", bytes([1]) + struct.pack("<I", 29989) + struct.pack("<III", 29989, 64, 32))


@seeds("full_replay")
def _(folder, tree):
    # The sample data's recorded runs, as a row's replay holds them, and their damaged forms.
    copy(folder, generated(tree, "replays/*.rep"), limit=1 << 16)
    write(folder, "empty", b"")
    write(folder, "header_only", hexbytes("BE 7A FE 7A"))
    write(folder, "wrong_header", hexbytes("7A FE 7A BE 00 00 00 00 04 01 02 03 04"))
    write(folder, "no_record", hexbytes("BE 7A FE 7A 00 00 00 00 00"))
    write(folder, "record_too_long", hexbytes("BE 7A FE 7A 00 00 00 20 01") + bytes(16))
    # A record whose words decode to no ticks: refused, not shown as an empty replay.
    write(folder, "record_of_no_ticks", base64.b64decode(
        "vnr+egEAAAAisAAAWs+OAQAAAAIAPBrgQAbxlMLWXf/////fggABAH/aBAVs4GXmzFwGH5aRg/EwuzIA"))


@seeds("input_record")
def _(folder, tree):
    write(folder, "raw", b"\x00" + struct.pack("<4I", 1, 2, 3, 4))
    write(folder, "compressed", b"\x01" + bytes(16))


def fixture_module(path):
    """A fixture script of the tests, imported for its writers."""
    import importlib.util
    spec = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0],
                                                  os.path.join(SOURCE, path))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@seeds("track_file")
def _(folder, tree):
    script("tests/Source/gameplay/track_files.py", "seeds", folder)
    # Placed cameras (the fixture makes objects of their type cameras) and their chunk, a record a
    # camera, in every version the reader knows; the content-pack chunk beside them.
    files = fixture_module("tests/Source/gameplay/track_files.py")
    be = lambda fmt, *values: struct.pack(">" + fmt, *values)

    def camera_record(version, target=1, tint=(255, 128, 0)):
        out = be("B", 1) if version >= 6 else b""
        out += be("BBff", 1, 2, 1.2, 250.0)
        if version >= 3:
            out += be("B", 1)
        if version >= 7:
            out += be("f", 1.5) + bytes(tint)
        elif version >= 4:
            out += b"\x00"
        if version >= 5:
            out += be("ff", 0.25, 0.75)
        out += be("B", target)
        if version <= 1:
            return out + (be("h", 0) if target == 1 else b"")
        if version >= 8 or target == 1:
            out += files.ref(0)
        if version >= 9:
            out += be("BfhBff", 1, 12.0, 1, 2, 0.1, 0.9)
        return out

    camera = 0xFCFA47CC
    placed = [(0x11223344, 1, 0, (0, 0, 0), (0, 0, 0, 1)), (camera, 1, 0, (1, 2, 3), (0, 0, 0, 1)),
              (camera, 2, 0, (4, 5, 6), (0, 0, 0, 1))]
    for version in range(0, 10):
        data = files.track(files.content_packs(5, 2) + files.objects(placed)
                           + files.chunk("CAM%d" % version, camera_record(version) + camera_record(version, target=0))
                           + files.end())
        for mode in (0, 1):
            write(folder, "cameras%d-%d" % (version, mode), bytes([mode]) + data)


@seeds("profile_block")
def _(folder, tree):
    scratch = folder + ".layout"
    script("tests/Source/metagame/profile_layout.py", "write", scratch)
    copy(folder, [os.path.join(scratch, "defaults.bin")])
    shutil.rmtree(scratch)


@seeds("sound_project", "sound_bank")
def _(folder, tree):
    scratch = folder + ".sound"
    script("tests/support/make_sound_project.py", scratch)
    if os.path.basename(folder) == "sound_project":
        copy(folder, [os.path.join(scratch, "test.fev")])
    else:
        # The game's music bank (of the data build) brings Vorbis entries.
        copy(folder, [os.path.join(scratch, "test.fsb")] + generated(tree, "soundsystem/**/*music*.pak"), limit=8 << 20)
    shutil.rmtree(scratch)



def sound_bank_entries(path):
    """The entries of a sound bank file: (name, channels, rate, encoding, loop start, loop end, flags, data)."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:4] != b"ZVSB":
        return []
    count = struct.unpack_from("<H", data, 8)[0]
    at = 10
    entries = []
    for _ in range(count):
        length = struct.unpack_from("<H", data, at)[0]
        name = data[at + 2:at + 2 + length].decode("utf-8", "replace")
        at += 2 + length
        channels, rate, encoding, loop_start, loop_end, flags, size = struct.unpack_from("<BIBIIBI", data, at)
        at += struct.calcsize("<BIBIIBI")
        entries.append((name, channels, rate, encoding, loop_start, loop_end, flags, data[at:at + size]))
        at += size
    return entries


@seeds("sound_events")
def _(folder, tree):
    # Byte 0: the read alignment and the memory limit; a u32 project size, the project, the bank.
    maker = fixture_module("tests/support/make_sound_project.py")
    scratch = folder + ".sound"
    script("tests/support/make_sound_project.py", scratch)
    with open(os.path.join(scratch, "test.fev"), "rb") as source:
        project = source.read()
    with open(os.path.join(scratch, "test.fsb"), "rb") as source:
        bank = source.read()
    shutil.rmtree(scratch)

    def event_input(mode, project, bank):
        return bytes([mode]) + struct.pack("<I", len(project)) + project + bank

    for mode in (0, 7, 8 | 2):
        write(folder, "fixture-%d" % mode, event_input(mode, project, bank))

    def bank_of(entries):
        out = b"ZVSB" + struct.pack("<IH", 1, len(entries))
        for name, channels, rate, encoding, loop_start, loop_end, flags, data in entries:
            out += maker.text(name) + struct.pack("<BIBIIBI", channels, rate, encoding, loop_start, loop_end,
                                                 flags, len(data)) + data
        return out

    def project_of(events):
        out = b"ZVEP" + struct.pack("<I", 1) + maker.text("Fuzz") + struct.pack("<H", 1) + maker.text("fuzz.fsb")
        out += struct.pack("<H", 1) + maker.text("master") + struct.pack("<hf", -1, 1.0)
        out += struct.pack("<H", 1) + maker.text("Group")
        out += struct.pack("<H", len(events)) + b"".join(events)
        return out + struct.pack("<HH", 0, 0)

    # The fixture's project over short samples of the same names (a streamed one among them).
    small = [("tone1k", 1, 48000, 0, 0, 0, 0, maker.tone(1000.0, 0.04)), ("short", 1, 48000, 0, 0, 0, 0, maker.tone(500.0, 0.01)),
             ("stream1k", 1, 48000, 0, 200, 1500, 1, maker.tone(1000.0, 0.06))]
    write(folder, "fixture-small", event_input(1, project, bank_of(small)))

    # Vorbis entries of the game's music bank, cut to a few pages: streamed (looping between loop
    # points, and once through) and loaded whole.
    for path in generated(tree, "soundsystem/**/*music*.pak")[:1]:
        vorbis = [e for e in sound_bank_entries(path) if e[3] == 1][:1]
        for name, channels, rate, encoding, _, _, _, data in vorbis:
            cut = data[:48 << 10]
            entries = [("streamed", channels, rate, 1, 1000, 20000, 1, cut), ("whole", channels, rate, 1, 0, 0, 0, cut),
                       ("pcm", 1, 22050, 0, 100, 900, 1, maker.tone(440.0, 0.05)[:2000])]
            events = [maker.event("Stream", 1, 0, "streamed"), maker.event("Once", 2, 0, "streamed", loop=False),
                      maker.event("Whole", 3, 0, "whole", loop=False, is3d=True),
                      maker.event("Pcm", 4, 0, "pcm", parameters=[("rpm", 0.0, 1.0, 0.0, 1.0)],
                                  curves=[maker.curve(1, 0, [(0.0, 0.5), (1.0, 2.0)])])]
            for mode in (0, 3, 8):
                write(folder, "vorbis-%d" % mode, event_input(mode, project_of(events), bank_of(entries)))

# --- Graphics files ------------------------------------------------------------------------------

@seeds("object_serializer")
def _(folder, tree):
    # The target wraps these records into objects of their kinds when it starts.
    script("tests/kz/graphics/engine/decal_records.py", "--seeds", folder)
    script("tests/kz/graphics/engine/world_object_records.py", "--seeds", folder)


@seeds("object_file")
def _(folder, tree):
    scratch = folder + ".objects"
    os.makedirs(scratch, exist_ok=True)
    script("tests/kz/graphics/engine/object_files.py", scratch, "shaded=%d" % hash_string("shaded"), "plain=1")
    for path in sorted(glob.glob(os.path.join(scratch, "*.obj"))):
        with open(path, "rb") as source:
            write(folder, os.path.basename(path) + ".3", b"\x03" + source.read()[3:])
    shutil.rmtree(scratch)


@seeds("tex_reader")
def _(folder, tree):
    copy(folder, generated(tree, "**/*.tex")[:8], limit=1 << 18)
    write(folder, "short", b"T8X\x00")


@seeds("baked_mesh_file", "physics_record", "shape_snapshot")
def _(folder, tree):
    write(folder, "zeros", bytes(32))
    write(folder, "counts", struct.pack("<8I", 1, 2, 3, 4, 1, 0, 0, 0))


# --- Menu movies ----------------------------------------------------------------------------------

@seeds("swf_reader")
def _(folder, tree):
    script("tests/tools/swfcheck.py", "--reference", folder)
    copy(folder, generated(tree, "*.swf"), limit=1 << 20)


@seeds("swf_jpeg")
def _(folder, tree):
    # Pictures as a movie loads them: baseline and progressive, colour and grey, each subsampling.
    import io
    from PIL import Image
    image = Image.new("RGB", (19, 11))
    image.putdata([((x * 13) % 256, (y * 23) % 256, ((x + y) * 7) % 256) for y in range(11) for x in range(19)])
    for name, picture, options in (("baseline", image, {}), ("progressive", image, {"progressive": True}),
                                   ("grey", image.convert("L"), {}), ("444", image, {"subsampling": 0}),
                                   ("422", image, {"subsampling": 1, "quality": 30}),
                                   ("optimized", image, {"optimize": True, "progressive": True, "quality": 95})):
        out = io.BytesIO()
        picture.save(out, "JPEG", **options)
        write(folder, name + ".jpg", out.getvalue())


# Targets whose seeds a fixture script of the tests writes: the script and its arguments, FOLDER
# standing for the seed folder.
FOLDER = object()
SCRIPTED = {
    "track_companion": ("tests/Source/gameplay/track_files.py", "companion-seeds", FOLDER),
    "track_behaviour_chunks": ("tests/Source/gameplay/Editor/chunk_fixtures.py", "--fuzz-seeds", FOLDER),
    "session_scores": ("tests/Source/stats/session_scores.py", "seeds", FOLDER),
    "decal_polygon": ("tests/kz/graphics/engine/decal_records.py", "--seeds", FOLDER),
    "height_file": ("tests/kz/graphics/engine/terrain/height_files.py", FOLDER),
    "foliage_map": ("tests/kz/graphics/engine/terrain/foliage_files.py", FOLDER),
    "vt_page_files": ("tests/kz/graphics/virtualtexture/vtex_files.py", "--fuzz-seeds", FOLDER),
    "vt_decal_lists": ("tests/kz/graphics/virtualtexture/decal_lists.py", "--fuzz-seeds", FOLDER),
    "dds_reader": ("tests/kz/graphics/dx11/fixtures/make_dds.py", FOLDER),
    "gfx_texture": ("tests/kz/graphics/fixtures/make_gfx.py", FOLDER),
    "png_reader": ("tests/kz/graphics/fixtures/make_pngs.py", FOLDER),
}


def scripted(stem):
    def write_seeds(folder, tree):
        command = SCRIPTED[stem]
        script(command[0], *[folder if argument is FOLDER else argument for argument in command[1:]])
    return write_seeds


for _stem in SCRIPTED:
    SEEDS[_stem] = scripted(_stem)


def main(argv):
    args = argv[1:]
    if not args or args[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    root = args.pop(0)
    tree = None
    if args[:1] == ["--build"]:
        tree = args[1]
        args = args[2:]
    for stem in args or sorted(SEEDS):
        if stem not in SEEDS:
            print("no seeds for target '%s'" % stem, file=sys.stderr)
            return 2
        folder = os.path.join(root, stem)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        SEEDS[stem](folder, tree)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
