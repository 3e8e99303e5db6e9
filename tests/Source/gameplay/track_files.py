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


def sized_chunk(ident, body, size):
    """A chunk whose size field claims `size` bytes whatever the body holds."""
    return ident.encode("ascii") + struct.pack(">i", size) + body


def version_number(character):
    """'0'..'9' as 0..9, 'A'..'Z' as 10..35."""
    return int(character) if character.isdigit() else ord(character) - ord("A") + 10


def short_text(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return bytes([len(data)]) + data


def ref(index):
    return struct.pack(">h", index)


# ---- Bike settings chunk ----

BIKE_DEFAULTS = dict(
    rider_hidden=0, bike_hidden=0, rider_freeze=0, bike_freeze=0, rider_keep=0, bike_keep=0,
    rider_vibration=1, bike_vibration=1, rider_sounds=1, bike_sounds=1, rider_invulnerable=0,
    bike_invulnerable=0, power=1.0, engine_brake=1.0, front_brake=1.0, rear_brake=1.0, reverse=1.0,
    headlight=1.0, toughness=1.0, ejection_min=1.0, ejection_max=1.0, durability=1.0, bike_lock=0,
    rider_lock=0, rider_buoyancy=1.0, bike_mass=1.0, bike_friction=1.0, bike_linear=0.0, bike_angular=0.0,
    bike_global=0, rider_linear=0.0, rider_angular=0.0, rider_global=0, bike_gravity_off=0, bike_gravity=0.0,
    bike_buoyancy=1.0, rider_mass=1.0, rider_friction=1.0, rider_gravity_off=0, rider_gravity=0.0,
    colour=(255, 255, 255))


def bike_body(version="D", **values):
    """The body of a bike-settings chunk: the fields of its version, in stream order."""
    v = version_number(version)
    f = dict(BIKE_DEFAULTS, **values)
    flags = lambda *names: bytes(f[n] for n in names)
    floats = lambda *names: b"".join(f32(f[n]) for n in names)
    out = b""
    if v >= 8:
        out += flags("rider_hidden", "bike_hidden")
    if v >= 9:
        out += flags("rider_freeze", "bike_freeze")
    if v >= 13:
        out += flags("rider_keep", "bike_keep")
    if v >= 11:
        out += flags("rider_vibration", "bike_vibration")
    if v >= 12:
        out += flags("rider_sounds", "bike_sounds")
    if v >= 1:
        out += flags("rider_invulnerable", "bike_invulnerable")
    out += floats("power", "engine_brake", "front_brake", "rear_brake", "reverse")
    if v >= 2:
        out += floats("headlight")
    if v >= 3:
        out += floats("toughness")
    if v >= 7:
        out += floats("ejection_min")
    if v >= 6:
        out += floats("ejection_max")
    if v >= 3:
        out += floats("durability")
    if v >= 4:
        out += flags("bike_lock", "rider_lock")
    if v >= 5:
        out += floats("rider_buoyancy", "bike_mass", "bike_friction")
    if v >= 7:
        out += floats("bike_linear", "bike_angular") + flags("bike_global")
        out += floats("rider_linear", "rider_angular") + flags("rider_global")
    if v >= 5:
        out += flags("bike_gravity_off") + (floats("bike_gravity") if f["bike_gravity_off"] else b"")
        out += floats("bike_buoyancy", "rider_mass", "rider_friction")
        out += flags("rider_gravity_off") + (floats("rider_gravity") if f["rider_gravity_off"] else b"")
    if v >= 2:
        out += bytes(f["colour"])
    return out


def bike(version="D", extra_size=0, **values):
    data = bike_body(version, **values)
    return sized_chunk("BIK" + version, data, len(data) + extra_size)


# ---- Environment chunk ----

ENV_DEFAULTS = dict(
    time_preset=0, longitude=0, weather_preset=0, view=6000.0, object_view=1000.0, time_custom=1, day=1,
    sun_angle=45, sun_size=50, sun_colour=(1, 2, 3), sun_light=(4, 5, 6), sun_intensity=40, ambient=(7, 8, 9),
    ambient_sky=(10, 11, 12), sky_horizon=(13, 14, 15), sky_mid=(16, 17, 18), sky_zenith=(19, 20, 21),
    sky_ground=(22, 23, 24), ramp=25, height=26, level=27, stars=28, weather_custom=1, fog=(29, 30, 31),
    fog_exp=32, view_slot=0, fog_far=33, fog_sky=34, fog_start=35, wind=270, wind_magnitude=36, high_cloud=37,
    low_cloud=38, cloud_alpha=39, cloud_brightness=40, cloud_shadow=41, water=(42, 43, 44),
    water_substance=(45, 46, 47), water_fade=48, water_amount=49, water_reflection=50, water_waves=51,
    sun_bytes=(64, 128), sun_degrees=(90, 180))


def environment_body(version="B", **values):
    """The body of an environment chunk of a version: versions 0 and 1 have the old layout, 2 to B
    the fields of their version, the two groups present as their custom flags say (always from A)."""
    v = version_number(version)
    f = dict(ENV_DEFAULTS, **values)
    u8 = lambda *names: bytes(f[n] for n in names)
    col = lambda *names: b"".join(bytes(f[n]) for n in names)
    u16 = lambda name: struct.pack(">H", f[name])
    if v <= 1:
        sun = bytes(f["sun_bytes"]) if v == 0 else struct.pack(">HH", *f["sun_degrees"])
        return col("ambient", "sun_light") + sun + col("fog") + u8("fog_far", "fog_exp") + \
            col("sky_horizon", "sky_zenith") + u8("ramp")
    preset = (lambda name: struct.pack(">H", f[name])) if v >= 4 else (lambda name: bytes([f[name]]))
    out = preset("time_preset") + u16("longitude") + preset("weather_preset")
    if v >= 8:
        out += f32(f["view"]) + f32(f["object_view"])
    out += u8("time_custom")
    if v >= 10 or f["time_custom"]:
        out += u8("day") + u16("sun_angle") + u8("sun_size") + col("sun_colour")
        if v >= 3:
            out += col("sun_light")
        if v >= 6:
            out += u8("sun_intensity")
        out += col("ambient")
        if v >= 6:
            out += col("ambient_sky")
        out += col("sky_horizon", "sky_mid", "sky_zenith", "sky_ground") + u8("ramp", "height", "level", "stars")
    out += u8("weather_custom")
    if v >= 10 or f["weather_custom"]:
        out += col("fog") + u8("fog_exp")
        if v <= 6:
            out += u8("view_slot")
        elif v == 7:
            out += f32(f["view"])
        out += u8("fog_far", "fog_sky")
        if v >= 11:
            out += u8("fog_start")
        out += u16("wind") + u8("wind_magnitude", "high_cloud", "low_cloud", "cloud_alpha", "cloud_brightness")
    if v >= 10:
        out += u8("cloud_shadow") + col("water", "water_substance")
        out += u8("water_fade", "water_amount", "water_reflection", "water_waves")
    return out


def environment(version="B", extra=b"", **values):
    return chunk("ENV" + version, environment_body(version, **values) + extra)


# ---- Track settings chunk ----

def default_camera_record(version=8, fov=1.0, view_range=100.0):
    """A default camera record of version 4 to 8 with no objects, relative to the game character."""
    out = (b"\x00" if version >= 5 else b"") + b"\x00" + f32(fov) + f32(view_range) + b"\x00"
    out += b"\x00" if version <= 5 else f32(1.0)
    if version == 8:
        out += b"\x00" + f32(20.0) + ref(-1) + b"\x00" + f32(0.5) + f32(2.0)
    if version >= 6:
        out += b"\xff\xff\xff"
    out += f32(1.0) + f32(1.0) + b"\x00\x00\x00" + (ref(-1) if version >= 7 else b"")
    # Offsets and places of the camera and its target, the angle, an unturned rotation, direction x.
    return out + f32(0.0) * 13 + f32(0.0) * 3 + f32(1.0) + f32(1.0) + f32(0.0)


def activation_record(version=3, show=0, behaviour=2, follow=0, custom=-1, position=(1.0, 0.0, 0.0)):
    """A physics activation record of a version 0 to 3."""
    out = (bytes([show]) if version >= 2 else b"") + bytes([behaviour, follow])
    if version >= 3 or follow == 1:
        out += ref(custom)
    out += f32(0.0) * 3 + b"".join(f32(c) for c in position) + (f32(20.0) * 3 if version >= 1 else b"")
    return out + f32(0.0) * 3 + f32(1.0) + f32(0.0) * 2


def oldest_environment(ambient=(1, 2, 3), sun_light=(4, 5, 6), sun=(64, 128), fog=(7, 8, 9), fog_far=10):
    """The environment of settings version 5: colours and the sun position padded by one byte."""
    return bytes(ambient) + b"\xee" + bytes(sun_light) + b"\xee" + bytes(sun) + b"\xee" + bytes(fog) + \
        b"\xee" + bytes([fog_far])


def score_config(version, type_byte, placement=1, format_byte=2, visualization=0x1234, label=3, ascending=1,
                 low=-5, high=500, target=None):
    """One skill-game score configuration of the layout of a settings version up to R."""
    v = version_number(version)
    tgt = b"\x00" if target is None else b"\x01" + struct.pack(">H", target)
    if v <= 12:
        stored_type = type_byte if v == 12 else (type_byte - 1) % 256
        out = bytes([type_byte])
        if stored_type != 3:
            return out
        out += bytes([placement, format_byte])
        if v >= 11:
            out += struct.pack(">IB", visualization, label)
        return out + bytes([ascending]) + struct.pack(">ii", low, high) + tgt
    out = bytes([type_byte, placement]) + struct.pack(">IBii", visualization, ascending, low, high)
    if type_byte == 3:
        out += bytes([format_byte, label]) + tgt
    return out


def settings_body(version="X", mode=0, targets=(), detailed="", configs=None, environment=None, count=1, gap=10,
                  medals=None, medals_changed=0, difficulty=0, description="", bikes=(), music_on=1,
                  playlist_type=0, shuffle=1, playlist=(), character=0, character_ref=-1, camera_block=None,
                  cameras=None, user_camera=-1, activation=None):
    """The body of a track settings chunk: the fields of its version, in stream order. `targets` are
    the has-target and index pairs of versions S to X (None for no target), `configs` the five
    configuration records of older versions, `cameras` the default camera records."""
    v = version_number(version)
    skill = mode == 3
    out = b"" if v == 28 else bytes([mode])
    if skill and 15 <= v <= 27:
        out += short_text(detailed)
    if skill and v <= 27:
        out += b"".join(configs or [])
    if skill and v >= 28:
        for target in targets:
            out += b"\x00" if target is None else b"\x01" + struct.pack(">H", target)
    if v in (5, 6):
        out += environment
    out += struct.pack(">h", count) if v <= 7 else bytes([count % 256])
    out += bytes([gap])
    if 7 <= v <= 27:
        out += b"".join(struct.pack(">ii", *pair) for pair in (medals or [(0, 0)] * 5))
    if 25 <= v <= 27:
        out += bytes([medals_changed])
    if 14 <= v <= 27:
        out += bytes([difficulty]) + short_text(description)
    if 15 <= v <= 27:
        out += bytes([len(bikes)]) + b"".join(struct.pack(">i", b) for b in bikes)
    if v >= 17:
        out += bytes([music_on])
        if v >= 19:
            out += bytes([playlist_type])
        out += bytes([shuffle, len(playlist)]) + b"".join(struct.pack(">i", p) for p in playlist)
    if v >= 32:
        out += bytes([character]) + (ref(character_ref) if character == 2 else b"")
    if 10 <= v <= 13:
        out += struct.pack(">I", camera_block)
    if v >= 8:
        out += b"".join(cameras or [])
    if mode != 2 and v >= 31:
        out += ref(user_camera)
    if mode != 2 and v >= 21 and activation is not None:
        out += activation
    return out


def settings(version="X", extra=b"", **values):
    return chunk("SET" + version, settings_body(version, **values) + extra)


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


class _RangeDecoder:
    """The LZMA range decoder over a byte string."""

    def __init__(self, data):
        if len(data) < 5 or data[0] != 0:
            raise ValueError("not an LZMA range-coded stream")
        self.data = data
        self.at = 5
        self.range = 0xFFFFFFFF
        self.code = int.from_bytes(data[1:5], "big")

    def _normalize(self):
        if self.range < (1 << 24):
            if self.at >= len(self.data):
                raise ValueError("the LZMA stream ends early")
            self.range = (self.range << 8) & 0xFFFFFFFF
            self.code = ((self.code << 8) | self.data[self.at]) & 0xFFFFFFFF
            self.at += 1

    def bit(self, probs, index):
        prob = probs[index]
        bound = (self.range >> 11) * prob
        if self.code < bound:
            probs[index] = prob + ((2048 - prob) >> 5)
            self.range = bound
            result = 0
        else:
            probs[index] = prob - (prob >> 5)
            self.code -= bound
            self.range -= bound
            result = 1
        self._normalize()
        return result

    def direct(self, count):
        result = 0
        for _ in range(count):
            self.range >>= 1
            bit = 1 if self.code >= self.range else 0
            if bit:
                self.code -= self.range
            result = (result << 1) | bit
            self._normalize()
        return result

    def tree(self, probs, bits, offset=0):
        m = 1
        for _ in range(bits):
            m = (m << 1) | self.bit(probs, offset + m)
        return m - (1 << bits)

    def reverse_tree(self, probs, bits, offset=0):
        m, symbol = 1, 0
        for i in range(bits):
            bit = self.bit(probs, offset + m)
            m = (m << 1) | bit
            symbol |= bit << i
        return symbol


class _LengthDecoder:
    def __init__(self):
        self.choice = [1024, 1024]
        self.low = [[1024] * 8 for _ in range(16)]
        self.mid = [[1024] * 8 for _ in range(16)]
        self.high = [1024] * 256

    def decode(self, rc, pos_state):
        if rc.bit(self.choice, 0) == 0:
            return rc.tree(self.low[pos_state], 3)
        if rc.bit(self.choice, 1) == 0:
            return 8 + rc.tree(self.mid[pos_state], 3)
        return 16 + rc.tree(self.high, 8)


def lzma1_decode(props, size, packed):
    """Raw LZMA data decoded with the given property byte into exactly size bytes. The engine's
    strongest setting (lp 4, pb 4) lies outside what python's lzma module accepts (lc + lp at most
    4), so the decoder is written out here, independent of the engine's."""
    lc, rest = props % 9, props // 9
    lp, pb = rest % 5, rest // 5
    if pb > 4:
        raise ValueError("bad LZMA properties")
    rc = _RangeDecoder(packed)
    literals = [1024] * (0x300 << (lc + lp))
    is_match = [1024] * (12 << 4)
    is_rep, is_rep_g0, is_rep_g1, is_rep_g2 = ([1024] * 12 for _ in range(4))
    is_rep0_long = [1024] * (12 << 4)
    pos_slots = [[1024] * 64 for _ in range(4)]
    pos_probs = [1024] * 115
    align = [1024] * 16
    lengths, rep_lengths = _LengthDecoder(), _LengthDecoder()
    out = bytearray()
    state = 0
    reps = [0, 0, 0, 0]
    while len(out) < size:
        pos_state = len(out) & ((1 << pb) - 1)
        if rc.bit(is_match, (state << 4) + pos_state) == 0:
            previous = out[-1] if out else 0
            base = 0x300 * (((len(out) & ((1 << lp) - 1)) << lc) + (previous >> (8 - lc)))
            symbol = 1
            if state >= 7:
                match = out[len(out) - reps[0] - 1]
                while symbol < 0x100:
                    match_bit = (match >> 7) & 1
                    match = (match << 1) & 0xFF
                    bit = rc.bit(literals, base + ((1 + match_bit) << 8) + symbol)
                    symbol = (symbol << 1) | bit
                    if bit != match_bit:
                        break
            while symbol < 0x100:
                symbol = (symbol << 1) | rc.bit(literals, base + symbol)
            out.append(symbol & 0xFF)
            state = 0 if state < 4 else (state - 3 if state < 10 else state - 6)
            continue
        if rc.bit(is_rep, state):
            if not out:
                raise ValueError("a repeat before any data")
            if rc.bit(is_rep_g0, state) == 0:
                if rc.bit(is_rep0_long, (state << 4) + pos_state) == 0:
                    state = 9 if state < 7 else 11
                    out.append(out[len(out) - reps[0] - 1])
                    continue
            else:
                if rc.bit(is_rep_g1, state) == 0:
                    distance = reps.pop(1)
                elif rc.bit(is_rep_g2, state) == 0:
                    distance = reps.pop(2)
                else:
                    distance = reps.pop(3)
                reps.insert(0, distance)
            length = rep_lengths.decode(rc, pos_state)
            state = 8 if state < 7 else 11
        else:
            reps = [0] + reps[:3]
            length = lengths.decode(rc, pos_state)
            state = 7 if state < 7 else 10
            slot = rc.tree(pos_slots[min(length, 3)], 6)
            if slot < 4:
                distance = slot
            else:
                bits = (slot >> 1) - 1
                distance = (2 | (slot & 1)) << bits
                if slot < 14:
                    distance += rc.reverse_tree(pos_probs, bits, distance - slot)
                else:
                    distance += rc.direct(bits - 4) << 4
                    distance += rc.reverse_tree(align, 4)
            if distance == 0xFFFFFFFF:
                break
            if distance >= len(out):
                raise ValueError("a match reaching before the data")
            reps[0] = distance
        for _ in range(min(length + 2, size - len(out))):
            out.append(out[len(out) - reps[0] - 1])
    if len(out) != size:
        raise ValueError("the LZMA stream ends before its size")
    return bytes(out)


def decode_group(data):
    """The chunk stream of an object-group file: the magic and the version byte, then 5 property
    bytes, the stream's size (4 bytes little-endian) and raw LZMA data. None when the magic is not
    the group's."""
    if len(data) < 14 or struct.unpack(">I", data[:4])[0] != GROUP_MAGIC:
        return None
    size = struct.unpack("<I", data[10:14])[0]
    return lzma1_decode(data[5], size, data[14:])


def group_chunk_ids(data):
    """The ids of an object-group file's chunks in their order, one line; "not a group" when the
    magic is wrong."""
    chunks = decode_group(data)
    if chunks is None:
        return "not a group"
    found, _ = chunks_of(chunks)
    return " ".join(ident for ident, _ in found)


def hexed(data):
    return data.hex()


def ref(index):
    """An object reference by object-table index (-1: none)."""
    return struct.pack(">h", index)


def start_objects(type_ids):
    return chunk("STA0", struct.pack(">H", len(type_ids)) + b"".join(struct.pack(">I", t) for t in type_ids))


def content_packs(mask, base_track):
    return chunk("DLC0", struct.pack(">iB", mask, base_track))


def control_points(handles, wide=True, count=None):
    """Handles are (automatic, length) per user point of the driving line, in line order."""
    count = len(handles) if count is None else count
    out = struct.pack(">H" if wide else ">B", count)
    for automatic, length in handles:
        out += b"\x01" if automatic else b"\x00" + f32(length)
    return chunk("CPS1" if wide else "CPS0", out)


def checkpoint_entry(index, lines, markers=None):
    """lines: (height, upper, point, position) per line; markers: (height, tilt, [(x, y, z)], [(x, y, z, w)])."""
    out = ref(index) + struct.pack(">B", len(lines))
    out += b"".join(f32(line[0]) for line in lines) + b"".join(f32(line[1]) for line in lines)
    out += b"".join(struct.pack(">i", line[2]) for line in lines) + b"".join(f32(line[3]) for line in lines)
    if markers is None:
        return out + b"\x00"
    out += b"\x01" + f32(markers[0]) + f32(markers[1])
    out += b"".join(f32(v) for p in markers[2] for v in p) + b"".join(f32(v) for q in markers[3] for v in q)
    return out


def checkpoints(entries):
    return chunk("CHE1", b"".join(entries))


def old_checkpoints(entries):
    """CHE0 entries: (index, respawn height, respawn tilt)."""
    return chunk("CHE0", struct.pack(">B", len(entries)) + b"".join(ref(i) + f32(h) + f32(t) for i, h, t in entries))


def checkpoint_cameras(entries):
    """(index, (x, y, z) position, (x, y, z) direction) per checkpoint but the last."""
    return chunk("CPC0", b"".join(ref(i) + b"".join(f32(v) for v in p + d) for i, p, d in entries))


def removed_world_objects(ids):
    return chunk("WOR1", struct.pack(">H", len(ids)) + b"".join(struct.pack(">I", i) for i in ids))


def building_bases(seeds, objects=None):
    out = struct.pack(">H", len(seeds)) + b"".join(struct.pack(">H", s) for s in seeds)
    if objects is None:
        return chunk("BAS0", out)
    return chunk("BAS1", out + struct.pack(">H", len(objects)) + b"".join(struct.pack(">H", o) for o in objects))


def old_glue_groups(groups, world=False):
    """(key index, kind flag, members): a member is a table index or ("world", id) in GLU0."""
    out = struct.pack(">H", len(groups))
    for key, kind, members in groups:
        out += struct.pack(">i?H", key, kind, len(members))
        for member in members:
            if world and isinstance(member, tuple):
                out += b"\x01" + struct.pack(">I", member[1])
            else:
                out += (b"\x00" if world else b"") + struct.pack(">H", member)
    return chunk("GLU0" if world else "GLU1", out)


def vibration_record(enabled=1, left=0.5, right=0.5, controller=0):
    """One record of the VIB0 body: enabled, the two motor speeds, the controller index."""
    return struct.pack(">Bffi", enabled, left, right, controller)


def small_chunk_files():
    """Track files with the small chunks and the manager chunks, for fuzzing seeds."""
    one = (0x11223344, 1, 0x1020, (1, 2, 3), (0, 0, 0, 1))
    two = (0x11223344, 1, 0, (4, 5, 6), (0, 0, 0, 1))
    table = objects([one, two])
    entry = checkpoint_entry(0, [(1, 2, 3, 3.5)], (1.5, 0.25, [(1, 2, 3)], [(0, 0, 0, 1)]))
    return {
        "small": track(content_packs(3, 0) + start_objects([0x11223344, 0x0BADBAD0]) + table +
                       control_points([]) + checkpoints([entry]) + checkpoint_cameras([]) +
                       removed_world_objects([5, 6]) + building_bases([0, 1], [0, 7]) + end()),
        "old-small": track(table + control_points([], wide=False) + old_checkpoints([(0, 1.5, 0.1)]) +
                           building_bases([2]) + old_glue_groups([(0, True, [1, ("world", 9)])], world=True) +
                           old_glue_groups([(1, False, [0, 1])]) + end()),
        "managers": track(table + chunk("GLU3", b"\x01\x00\x01\x00\x01") + chunk("GLU2", b"\x01") +
                          chunk("CAM9", b"\x00" * 12) + chunk("CAM3") + end()),
        "absent": track(table + chunk("TER4", b"\x00\x01") + end()),
        "vibration": track(objects([one, (0x201F2264, 1, 0, (0, 0, 0), (0, 0, 0, 1))]) +
                           chunk("VIB0", vibration_record(1, 0.25, 1.0, 2)) + end()),
    }


# ---- Metadata chunk and companion files ----

DEFAULT_LIMITS = ((0, 0), (15, 90000), (5, 60000), (0, 50000), (0, 50000))
METADATA_MAGIC = 0xDA7ABABE
SCORE_MAGIC = 0xB0BAFE77
THUMBNAIL_MAGIC = 0xCE7A1E75
REPLAY_MAGIC = 0xBE7AFE7A


def met_score_config(kind, placement=0, visualization=0, ascending=0, low=0, high=0, fmt=0, label=0):
    out = struct.pack(">BBiBii", kind, placement, visualization, ascending, low, high)
    return out + (struct.pack(">BB", fmt, label) if kind == 3 else b"")


def met_body(version=2, mode=0, detailed="", configs=None, limits=DEFAULT_LIMITS, changed=0, difficulty=0,
             description="", bikes=(), base=0):
    out = struct.pack(">B", mode)
    if mode == 3:
        out += short_text(detailed) + b"".join(configs or [met_score_config(0)] * 5)
    out += b"".join(struct.pack(">ii", a, b) for a, b in limits)
    out += struct.pack(">BB", changed, difficulty) + short_text(description)
    out += struct.pack(">B", len(bikes)) + b"".join(struct.pack(">i", b) for b in bikes)
    return out + (struct.pack(">B", base) if version == 2 else b"")


def met(version=2, extra=b"", cut=0, **fields):
    content = met_body(version, **fields) + extra
    return chunk("MET%d" % version, content[:len(content) - cut])


class Cursor:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        values = struct.unpack(fmt, self.data[self.at:self.at + size])
        self.at += size
        return values if len(values) > 1 else values[0]

    def text(self):
        size = self.take(">B")
        self.at += size
        return self.data[self.at - size:self.at].decode("utf-8")


def read_met(data):
    """A MET2 body as 'name value' lines; the last line says how many bytes were left over."""
    c = Cursor(data)
    mode = c.take(">B")
    lines = ["mode %d" % mode]
    if mode == 3:
        lines.append("detailed %s" % c.text())
        for i in range(5):
            kind, placement, visualization, ascending, low, high = c.take(">BBiBii")
            extra = c.take(">BB") if kind == 3 else ()
            lines.append("config%d %d %d %d %d %d %d %s" % ((i, kind, placement, visualization, ascending, low, high,
                                                            " ".join(str(v) for v in extra))))
    lines.append("limits " + " ".join(str(v) for v in c.take(">10i")))
    lines.append("changed %d difficulty %d" % c.take(">BB"))
    lines.append("description %s" % c.text())
    count = c.take(">B")
    lines.append("bikes " + " ".join(str(c.take(">i")) for _ in range(count)))
    lines.append("base %d" % c.take(">B"))
    lines.append("rest %d" % (len(data) - c.at))
    return "\n".join(lines)


def read_saved_met(chunks):
    """The first chunk of a decoded chunk stream, which a save makes MET2, read as read_met does."""
    found, _ = chunks_of(chunks)
    return found[0][0] + "\n" + read_met(found[0][1])


# (name, layout, first version); the description is a short text.
METADATA_FIELDS = [
    ("creator", "<Q", 1), ("tags", ">4i", 1), ("my_rating", ">i", 1), ("created", "<Q", 1), ("allowed", ">B", 1),
    ("leaderboard", "<Q", 1), ("extra", "<Q", 2), ("world", ">B", 3), ("online", "<Q", 3), ("difficulty", ">B", 3),
    ("type", ">B", 3), ("saved", ">I", 3), ("downloads", ">I", 3), ("rating_count", ">I", 3), ("rating", ">I", 3),
    ("status", ">b", 3), ("banned", ">b", 3), ("score_formats", "<Q", 4), ("limits", ">10i", 5),
    ("description", None, 6), ("multi", ">b", 7)]

METADATA_DEFAULTS = {"tags": (0,) * 4, "limits": (0,) * 10, "description": ""}


def metadata_file(version=7, magic=METADATA_MAGIC, cut=0, **values):
    out = struct.pack(">IB", magic, version)
    for name, layout, since in METADATA_FIELDS:
        if max(version, 1) < since:
            continue
        value = values.get(name, METADATA_DEFAULTS.get(name, 0))
        if layout is None:
            out += short_text(value)
        else:
            out += struct.pack(layout, *(value if isinstance(value, tuple) else (value,)))
    return out[:len(out) - cut]


def read_metadata(data):
    """A version-7 metadata file as 'name value' lines."""
    c = Cursor(data)
    lines = ["magic %08x version %d" % c.take(">IB")]
    for name, layout, _ in METADATA_FIELDS:
        value = c.text() if layout is None else c.take(layout)
        lines.append("%s %s" % (name, " ".join(str(v) for v in value) if isinstance(value, tuple) else value))
    lines.append("rest %d" % (len(data) - c.at))
    return "\n".join(lines)


def score_file(user=0, score0=0, score1=0, medal=0, sort_key=0, blob=b"", blob_size=None, version=2,
               magic=SCORE_MAGIC):
    size = len(blob) if blob_size is None else blob_size
    return (struct.pack(">IB", magic, version) + struct.pack("<Q", user) + struct.pack(">iii", score0, score1, medal) +
            struct.pack("<q", sort_key) + struct.pack(">i", size) + blob)


def pattern(size, seed=1):
    return bytes((i * 7 + seed) & 0xFF for i in range(size))


def thumbnail_file(image=b"", size=None, magic=THUMBNAIL_MAGIC):
    return struct.pack(">IBI", magic, 1, len(image) if size is None else size) + image


def replay_file(replay=b"", size=None, magic=REPLAY_MAGIC):
    return struct.pack(">IBI", magic, 1, len(replay) if size is None else size) + replay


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
        "settings": track(objects([one]) + bike("D", bike_gravity_off=1, bike_gravity=-3.5) +
                          settings("X", mode=3, targets=(0,), character=2, character_ref=0,
                                   cameras=[default_camera_record()], activation=activation_record()) +
                          environment("B") + end()),
        "settings-old": track(bike("5") + settings("M", mode=3, detailed="d", description="e", bikes=(1,),
                                                   configs=[score_config("M", 3, target=0)] * 5,
                                                   cameras=[default_camera_record(4)],
                                                   activation=activation_record(0)) +
                              environment("4", time_custom=0) + end()),
        "settings-oldest": track(bike("0") + settings("5", environment=oldest_environment()) +
                                 settings("A", camera_block=4, cameras=[bytes(4)]) + environment("0") + end()),
        "settings-supercross": track(settings("S", mode=2, cameras=[default_camera_record(7)] * 2) + end()),
    }
    files.update(small_chunk_files())
    skill = [met_score_config(3, 1, 7, 1, -5, 99, 2, 4), met_score_config(1), met_score_config(2), met_score_config(0), met_score_config(0)]
    files.update({
        "met0": track(met(0, mode=1, description="old", bikes=(1,)) + end()),
        "met1": track(met(1, difficulty=2, bikes=(1, 2)) + objects([one]) + end()),
        "met2": track(met(2, changed=1, description="desc", bikes=(3,), base=4) + objects([one]) + end()),
        "met-skill": track(met(2, mode=3, detailed="rules", configs=skill, description="") + end()),
    })
    for name, data in files.items():
        for mode in (0, 1):
            extra = 2 if name == "group" else 0
            with open(os.path.join(folder, "%s-%d" % (name, mode)), "wb") as out:
                out.write(bytes([mode | extra]) + data)
    old_object_seeds(folder)


# ---- Object chunks of versions 5 to P, from their layout tables ----

OLD_VERSIONS = "56789ABCDEFGHIJKLMNOP"
# Sections after the transform planes: P property, C control points, T trigger data, H physics,
# L light, F force factor, S scale.
OLD_SECTIONS = dict([(v, "PT") for v in "5"] + [(v, "PCT") for v in "6"] + [(v, "PC") for v in "7"] +
                    [(v, "PHC") for v in "89"] + [(v, "PHLC") for v in "A"] + [(v, "PHL") for v in "BCDEFGHIJK"] +
                    [(v, "PHLF") for v in "LMN"] + [(v, "PHLFS") for v in "OP"])


def old_header_form(version):
    """struct form of a header record: gameFlags u8 up to J, u16 from K; buoyancy in 9, A and B."""
    if version in "9AB":
        return ">IIBf"
    return ">IIH" if version >= "K" and version.isalpha() else ">IIB"


def old_physics_fields(version):
    """(name, struct form) of a physics record's fields after the object index."""
    scaled = [("mass", "f"), ("friction", "B"), ("restitution", "B"), ("angular", "B"), ("linear", "B")]
    floats = [("mass", "f"), ("friction", "f"), ("restitution", "f"), ("angular", "f"), ("linear", "f"),
              ("gravity", "f"), ("world", "?")]
    tail = [("buoyancy", "f"), ("hit", "f")]
    if version == "8":
        return scaled
    if version in "9AB":
        return scaled + [("enabled", "?")]
    if version in "CD":
        return scaled + [("enabled", "?")] + tail
    if version == "E":
        return scaled + tail
    if version == "F":
        return floats + tail
    if version == "G":
        return floats + tail + [("force", "f")]
    if version in "HIJK":
        return floats + [("global", "?")] + tail + [("force", "f")]
    return floats + [("global", "?")] + tail


def old_light_fields(version):
    base = [("enabled", "?")]
    colour = [("r", "B"), ("g", "B"), ("b", "B"), ("cutoff", "B"), ("range", "f")]
    if version in "ABC":
        return base + colour
    if version in "DEFGH":
        return base + [("intensity", "f")] + colour
    return base + [("intensity", "f")] + colour + [("shadows", "?")]


PHYSICS_DEFAULTS = {"mass": 1.0, "friction": 0, "restitution": 0, "angular": 0, "linear": 0, "gravity": -9.81,
                    "world": True, "global": True, "buoyancy": 1.0, "hit": 0.0, "force": 1.0, "enabled": True}
LIGHT_DEFAULTS = {"enabled": True, "intensity": 1.0, "r": 255, "g": 255, "b": 255, "cutoff": 45, "range": 10.0,
                  "shadows": False}


def fields_record(index, fields, defaults, values):
    out = struct.pack(">H", index)
    for name, form in fields:
        out += struct.pack(">" + form, values.get(name, defaults[name]))
    return out


def old_physics(version, index, **values):
    return fields_record(index, old_physics_fields(version), PHYSICS_DEFAULTS, values)


def old_light(version, index, **values):
    return fields_record(index, old_light_fields(version), LIGHT_DEFAULTS, values)


def old_property(index, entries, byte_count=None):
    """A property record: entries are (hash, key, [values]) with int or float values; a 0 ends the list."""
    data = b""
    for name_hash, key, values in entries:
        data += struct.pack(">BII", len(values), name_hash, key)
        data += b"".join(struct.pack(">f" if isinstance(v, float) else ">i", v) for v in values)
    data += b"\x00"
    return struct.pack(">HI", index, len(data) if byte_count is None else byte_count) + data


def old_control_points(count, entries):
    """The control-point section: a count byte, then (automatic, length) per point with a handle."""
    out = bytes([count])
    for automatic, length in entries:
        out += struct.pack(">?", automatic) + (b"" if automatic else f32(length))
    return out


def old_object_body(entries, version, sections=None, extra=b""):
    """The body of an object chunk of versions 5 to P. entries are (type, variation, flags, (x, y, z),
    (qx, qy, qz, qw)[, buoyancy]); sections maps a section letter to a list of records, or for C and
    T to the section's bytes."""
    form = old_header_form(version)
    out = struct.pack(">H", len(entries))
    for e in entries:
        fields = [e[0], e[1], e[2]] + ([e[5] if len(e) > 5 else 1.0] if form.endswith("f") else [])
        out += struct.pack(form, *fields)
    for axis in range(3):
        out += b"".join(f32(e[3][axis]) for e in entries)
    for component in range(4):
        out += b"".join(f32(e[4][component]) for e in entries)
    sections = sections or {}
    for letter in OLD_SECTIONS[version]:
        if letter == "C":
            out += sections.get("C", old_control_points(0, []))
        elif letter == "T":
            data = sections.get("T", b"")
            out += struct.pack(">I", len(data)) + data
        else:
            records = sections.get(letter, [])
            out += struct.pack(">H", len(records)) + b"".join(records)
    return out + extra


def old_objects(entries, version, sections=None, extra=b""):
    return chunk("OBJ" + version, old_object_body(entries, version, sections, extra))


def old_object_seeds(folder):
    """Seeds of every old version: a plain object and a lamp with a record of every section the
    version has, in a track (real load and dry run) and, from A on, in an object group. The
    fuzzing track has no driving line, so a real load reads no control-point entry."""
    import os
    plain = (0x11223344, 1, 0x41, (1, 2, 3), (0, 0, 0, 1), 2.0)
    lamp = (0x55667788, 1, 0x2, (0, 0, 0), (0, 0, 0, 1), 1.0)
    for version in OLD_VERSIONS:
        for mode in (0, 1):
            sections = {"P": [old_property(0, [(0x12345678, 0, [1, 2, 3])])],
                        "C": old_control_points(mode, [(False, 2.5)] * mode),
                        "H": [old_physics(version, 0, friction=200 if version <= "E" else 0.5, enabled=False)],
                        "L": [old_light(version, 1, enabled=False)],
                        "F": [struct.pack(">H", 0) + f32(2.0)],
                        "S": [struct.pack(">H", 0) + f32(1.5)]}
            chunks = old_objects([plain, lamp], version, sections) + end()
            with open(os.path.join(folder, "old-%s-%d" % (version, mode)), "wb") as out:
                out.write(bytes([mode]) + track(chunks))
            if version >= "A" and mode == 0:
                with open(os.path.join(folder, "old-%s-group" % version), "wb") as out:
                    out.write(bytes([2]) + group(chunks))


def companion_seeds(folder):
    """Seeds of the companion-file target: a reader byte (0 metadata, 1 score, 2 thumbnail, 3 replay)
    and a file."""
    import os
    os.makedirs(folder, exist_ok=True)
    files = {
        "metadata7": (0, metadata_file(creator=5, tags=(1, 2, 3, 4), limits=tuple(range(10)), description="d", multi=1)),
        "metadata2": (0, metadata_file(version=2, extra=7)),
        "metadata0": (0, metadata_file(version=0)),
        "score": (1, score_file(5, 10, 20, 2, 30, blob=pattern(16))),
        "score-none": (1, score_file()),
        "thumbnail": (2, thumbnail_file(pattern(64))),
        "thumbnail-empty": (2, thumbnail_file()),
        "replay": (3, replay_file(pattern(100))),
        "replay-empty": (3, replay_file()),
    }
    for name, (reader, data) in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bytes([reader]) + data)


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "companion-seeds":
        companion_seeds(sys.argv[2])
    else:
        print("usage: track_files.py seeds|companion-seeds <folder>")
