#!/usr/bin/env python3
"""Writes record bodies of the behaviour chunks from the format's description alone (never from
the engine's writer), as fixtures for the chunk tests: one line per record, its name and its bytes
in hex. Object references are the plain form, an i16 index into the file's object table with -1
for no object. Later families add their records here.

The trigger-system records assume the object table of TriggerChunkRecordsTest: 0 the sender,
1 and 2 events, 3 an object without a listener.

    python3 tests/Source/gameplay/Editor/chunk_fixtures.py
    python3 tests/Source/gameplay/Editor/chunk_fixtures.py --fuzz-seeds <folder>
"""

import struct


def u16s(*values):
    return struct.pack("<%dH" % len(values), *values)


def refs(*values):
    return struct.pack("<%dh" % len(values), *values)


def sender_v0_2(*indices):
    return u16s(len(indices)) + u16s(*indices)


def sender_v3_6(*indices):
    return u16s(len(indices)) + refs(*indices)


def sender_v7(enabled, *references):
    return struct.pack("<BH", enabled, len(references)) + refs(*references)


def target_list(*references):
    return u16s(len(references)) + refs(*references)


RECORDS = {
    # Sender records, each for a node of four outputs.
    "sender_v2": sender_v0_2(1, 2, 3, 1),
    "sender_v5": sender_v3_6(2, -1, 1, 3),
    "sender_v42": sender_v7(0, 1, 2, -1, 2),
    "sender_v42_count5": sender_v7(0, 1, 2, 1, 2, 1),
    "sender_v2_count5": sender_v0_2(2, 1, 2, 1, 2),
    "sender_v5_outside": sender_v3_6(40, 1),
    "sender_v42_short": sender_v7(1, 1, 2, 1, 2)[:-1],
    # Target lists: a reference to no object is skipped.
    "targets": target_list(2, -1, 3),
    # Three targets of which the middle one is not saved: two are written.
    "targets_saved": target_list(2, 3),
}


def interval(version, sender, tick_start, interval_ticks, disable=0, most=1, checkpoint_restart=1, when_enabled=0):
    out = sender + struct.pack("<II", tick_start, interval_ticks)
    if version >= 28:
        out += struct.pack("<Bi", disable, most)
    if version >= 31:
        out += struct.pack("<B", checkpoint_restart)
    if version >= 36:
        out += struct.pack("<B", when_enabled)
    return out


# Trigger records, each for a one-output trigger whose output leads to object 1.
RECORDS.update({
    "checkpoint_v6": sender_v3_6(1) + b"\x00",
    "player_state_v42": sender_v7(1, 1) + b"\x02",
    "player_state_v42_code9": sender_v7(1, 1) + b"\x09",
    "interval_v5": interval(5, sender_v3_6(1), 5, 30),
    "interval_v27": interval(27, sender_v7(1, 1), 5, 30),
    "interval_v30": interval(30, sender_v7(1, 1), 5, 30, 1, 3),
    "interval_v35": interval(35, sender_v7(1, 1), 5, 30, 1, 3, 0),
    "interval_v42": interval(42, sender_v7(0, 1), 5, 30, 1, 3, 0, 1),
    "interval_v42_zero": interval(42, sender_v7(1, 1), 0, 0),
})



def button(version, sender, controller, state, diagonal=0):
    out = sender
    if version >= 20:
        out += struct.pack("<B", controller)
    out += struct.pack("<B", state)
    if version >= 39:
        out += struct.pack("<B", diagonal)
    return out


# Controller-button records, each for a three-output trigger: ON_PRESS to object 1, ON_RELEASE to
# object 2.
RECORDS.update({
    "button_v15": button(15, sender_v7(1, 1, -1, 2), 0, 1),
    "button_v20_controller4": button(20, sender_v7(1, 1, -1, 2), 4, 1),
    "button_v38": button(38, sender_v7(1, 1, -1, 2), 2, 2),
    "button_v42": button(42, sender_v7(0, 1, -1, 2), 3, 1, 0),
})

def generic(version, sender, comparison, values):
    out = sender + struct.pack("<B", comparison)
    if version <= 9:
        # Each value a flag, then an i16 (flag set) or an i32: read and dropped.
        for flag, value in values:
            out += struct.pack("<Bh", 1, value) if flag else struct.pack("<Bi", 0, value)
    elif version <= 11:
        out += struct.pack("<ii", *values)
    else:
        out += struct.pack("<ff", *values)
    return out


def delay(version, sender, ticks, reset_in_checkpoint):
    out = sender + struct.pack("<I", ticks)
    if version >= 36:
        out += struct.pack("<B", reset_in_checkpoint)
    return out


# Filter records, each for a filter in slot 0 of the table: ON_TRUE to object 1, ON_FALSE to
# object 2 (the splitter: its outputs 0 and 7 to objects 1 and 2).
RECORDS.update({
    "generic_v9": generic(9, sender_v7(1, 1, 2), 3, [(1, 7), (0, -70000)]),
    "generic_v11": generic(11, sender_v7(1, 1, 2), 2, [-16777217, 5]),
    "generic_v12": generic(12, sender_v7(0, 1, 2), 5, [0.1, -2.5]),
    "generic_v11_count3": generic(11, sender_v7(1, 1, 2, 1), 4, [3, 4]),
    "generic_v12_count3": generic(12, sender_v7(1, 1, 2, 1), 4, [3.0, 4.0]),
    "game_condition_v42": sender_v7(1, 1, 2) + struct.pack("<B", 6),
    "player_condition_v42": sender_v7(1, 1, 2) + struct.pack("<B", 2),
    "player_condition_v42_count3": sender_v7(1, 1, 2, 1) + struct.pack("<B", 2),
    "counter_v42": sender_v7(1, 1, -1) + struct.pack("<iii", 3, 2, -1),
    "counter_v42_short": (sender_v7(1, 1, -1) + struct.pack("<iii", 3, 2, -1))[:-1],
    "delay_v35": delay(35, sender_v7(1, 1, -1), 25, 0),
    "delay_v36": delay(36, sender_v7(1, 1, -1), 25, 0),
    "splitter_v42": sender_v7(0, 1, -1, -1, -1, -1, -1, -1, 2),
    "splitter_v42_count9": sender_v7(0, 1, -1, -1, -1, -1, -1, -1, 2, 1),
})

def bindings(*entries):
    """Data-source binding list: (reference, [property codes]) per entry."""
    out = u16s(len(entries))
    for reference, codes in entries:
        out += refs(reference) + u16s(len(codes)) + u16s(*codes)
    return out


# Data-source records, each for a node whose object is table entry 0, feeding entries 1 and 2.
# Codes: 21 light intensity, 22 light range, 4 variation, 314 sound object enabled.
DS_BINDINGS = bindings((1, [21, 22]), (2, [314]))
RECORDS.update({
    "ds_bindings_unresolved": bindings((1, [21]), (-1, [4, 22]), (2, [314])),
    "ds_bindings_bad_code": bindings((1, [500, 21])),
    "variable_v5": struct.pack("<BH", 1, 77),
    "variable_v7_i32": struct.pack("<Bi", 0, 77),
    "variable_v8": struct.pack("<BBi", 0, 0, 5),
    "variable_v9": DS_BINDINGS + struct.pack("<BBH", 0, 1, 3),
    "variable_v11": DS_BINDINGS + struct.pack("<Bi", 0, -12),
    "variable_v28": DS_BINDINGS + struct.pack("<Bf", 1, 2.5),
    "variable_v42": DS_BINDINGS + struct.pack("<BfBfBff", 0, 2.5, 1, 0.25, 1, 3.0, 40.0),
    "random_v10": DS_BINDINGS + struct.pack("<Iff", 99, 6.0, 1.0),
    "random_v11": DS_BINDINGS + struct.pack("<Iii", 99, 6, 1),
    "random_v42": DS_BINDINGS + struct.pack("<IffI", 99, 6.0, 1.0, 30),
    "random_v42_interval0": DS_BINDINGS + struct.pack("<IffI", 99, 6.0, 1.0, 0),
    "game_variable_v19": DS_BINDINGS + struct.pack("<B", 3),
    "game_variable_v29_gas": DS_BINDINGS + struct.pack("<BB", 1, 2),
    "game_variable_v29_time": DS_BINDINGS + struct.pack("<B", 7),
    "game_variable_v42": DS_BINDINGS + struct.pack("<BBB", 7, 1, 1),
    "game_variable_v42_slot9": DS_BINDINGS + struct.pack("<BBB", 3, 9, 0),
})



# ---- Sound objects and area conditions (track-file byte order, big-endian) ----

def sound_record(version, sound_id, volume, pitch, enabled=1, static=0, values=()):
    """One SOU record: version 0 stops after the pitch; version 1 adds enabled and the values with
    no count; version 2 counts them; version 3 adds static before the count."""
    out = struct.pack(">iff", sound_id, volume, pitch)
    if version == 0:
        return out
    out += struct.pack(">B", enabled)
    if version >= 3:
        out += struct.pack(">B", static)
    if version >= 2:
        out += struct.pack(">B", len(values))
    return out + struct.pack(">%df" % len(values), *values)


# The zone every CON fixture describes; a version stores only its own fields.
ZONE = dict(enabled=0, target_type=2, target=-1, fade=40, intensity=60, show=1, size=7.5,
            wind_direction=-90, wind_magnitude=12, fog_sky=13, ignored=99, max_view=2500.0,
            max_object_view=700.0, fog_far=14, fog_exp=15, fog_start=16, longitude=200, angle=35,
            sun_intensity=17, sun_size=18, sun_light=(255, 0, 0), sun=(0, 255, 0),
            ambient_bottom=(0, 0, 255), ambient_top=(51, 102, 153), fog=(10, 20, 30),
            ramp=21, level=22, height=23, sky_horizon=(255, 255, 0), sky_mid=(0, 255, 255),
            sky_zenith=(255, 0, 255), stars=24, high_cloud=25, low_cloud=26, cloud_alpha=27,
            cloud_shadow=28, cloud_brightness=29, night=1)


def zone_record(version, z=ZONE):
    """One CON record of the version, field by field as the version table lists them."""
    def b(*names):
        return bytes(z[n] for n in names)

    def rgb(*names):
        return b"".join(bytes(z[n]) for n in names)

    out = b("enabled")
    if version >= 7:
        out += b("target_type") + struct.pack(">h", z["target"])
    if version >= 2:
        out += b("fade")
    if version >= 11:
        out += b("intensity")
    if version >= 6:
        out += b("show")
    out += struct.pack(">fh", z["size"], z["wind_direction"]) + b("wind_magnitude", "fog_sky")
    if version <= 7:
        out += b("ignored")
    else:
        out += struct.pack(">f", z["max_view"])
        if version >= 9:
            out += struct.pack(">f", z["max_object_view"])
    out += b("fog_far", "fog_exp")
    if version >= 12:
        out += b("fog_start")
    if version >= 1:
        out += struct.pack(">HH", z["longitude"], z["angle"])
    if version >= 3:
        out += b("sun_intensity")
    if version >= 4:
        out += b("sun_size")
    out += rgb("sun_light", "sun", "ambient_bottom")
    if version >= 3:
        out += rgb("ambient_top")
    out += rgb("fog")
    if version >= 4:
        out += b("ramp", "level", "height") + rgb("sky_horizon", "sky_mid", "sky_zenith")
        out += b("stars", "high_cloud", "low_cloud", "cloud_alpha")
        if version >= 10:
            out += b("cloud_shadow")
        out += b("cloud_brightness")
    if version >= 5:
        out += b("night")
    return out


RECORDS.update({
    "sound_v0": sound_record(0, 0x0BADF00D, 1.5, 0.25),
    "sound_v1_renamed": sound_record(1, 0xC710622C - (1 << 32), 0.5, -0.5, 0, values=(0.25, 0.75)),
    "sound_v1_single": sound_record(1, 0x217861B6, 1.0, 0.0, 1, values=(0.5,)),
    "sound_v1_missing": sound_record(1, 0x0BADF00D, 1.0, 0.0, 1),
    "sound_v2": sound_record(2, 0x33, 1.0, 0.0, 1, values=(0.25, 0.5)),
    "sound_v3": sound_record(3, 0x33, 1.6, 0.5, 0, 1, values=(0.25, 0.5)),
    "vibration_v0": struct.pack(">Bffi", 1, 0.25, 1.0, 2),
})
RECORDS.update({"zone_v%d" % v: zone_record(v) for v in range(13)})


def force_record(version, enabled=1, inverted=0, amount=25.0, kind=2, target=0, own=0):
    """One FOR record: version 0 starts with the record's own table index; versions 0-2 carry an
    i16 target index only for type 2 (Target), version 3 a reference only for type 2, version 4
    always; versions 0 and 1 have no amount."""
    out = struct.pack(">H", own) if version == 0 else b""
    out += struct.pack(">BB", enabled, inverted)
    if version >= 2:
        out += struct.pack(">f", amount)
    out += struct.pack(">B", kind)
    if version >= 4 or kind == 2:
        out += struct.pack(">h", target)
    return out


def area_force_record(version, show=1, enabled=1, inverted=0, shape=0, damping=0.5, fade=1.0, amount=4.0,
                      reject=2.0, size=3.0, damage=0, list_type=1, mask=0x01, instances=(0,), types=(-1,)):
    """One AFO record, field by field as the version table lists them; version 1 lists u16 table
    indices, later versions references."""
    out = struct.pack(">B", show) if version >= 6 else b""
    out += struct.pack(">BBBfff", enabled, inverted, shape, damping, fade, amount)
    if version >= 5:
        out += struct.pack(">f", reject)
    if version >= 1:
        out += struct.pack(">f", size)
    if version >= 7:
        out += struct.pack(">B", damage)
    if version >= 3:
        out += struct.pack(">B", list_type)
    if version >= 1:
        out += struct.pack(">B", mask)
        entry = ">%dH" if version == 1 else ">%dh"
        for listed in (instances, types):
            values = [max(v, 0) for v in listed] if version == 1 else list(listed)
            out += struct.pack(">H", len(values)) + struct.pack(entry % len(values), *values)
    return out


def effect_record(version, rgb=(255, 128, 0), alpha=0.5, sound=0):
    """One PAR record: RGB bytes, alpha from version 1, the sound flag from version 2."""
    out = bytes(rgb)
    if version >= 1:
        out += struct.pack(">f", alpha)
    if version >= 2:
        out += struct.pack(">B", sound)
    return out


RECORDS.update({"force_v%d" % v: force_record(v) for v in range(5)})
RECORDS.update({"force_v3_local": force_record(3, kind=0), "force_v0_outside": force_record(0, own=40)})
RECORDS.update({"area_force_v%d" % v: area_force_record(v) for v in range(8)})
RECORDS.update({"effect_v%d" % v: effect_record(v) for v in range(3)})


def phy_record(version, category=0x1234, preset=0x5678, strength=1, targets=(-1, -1)):
    """One PHY record of a connection whose pivot blocks hold only their modes (a target is
    missing): targets as u16 indices up to version 2, references from version 3; the rider-relative
    poses from version 9 (7 floats a side, 14 from version 10, then the bike's rotation); enabled
    from version 7; one ignored float at version 3; the linear and angular blocks (damping,
    restitution, softness and stiffness up to version 3, softness and stiffness / softness alone
    from 4 to 12, all four from 13); the pivot rotations after the disable-collision flag up to
    version 2 (one a side at version 0); the linear motor from version 2; strength from 6."""
    out = struct.pack(">hh", *targets) + struct.pack(">BB", 0, 0)
    if version >= 9:
        poses = (28 if version >= 10 else 14) + 4
        out += struct.pack(">%df" % poses, *([0.0] * poses))
    if version >= 7:
        out += struct.pack(">B", 1)
    out += struct.pack(">IIBB", category, preset, 0, 1)
    if version == 3:
        out += struct.pack(">f", 0.0)
    linear = 4 if version >= 13 or version <= 3 else 2
    angular = 4 if version >= 13 or version <= 3 else 1
    out += struct.pack(">B6f", 0, -1.0, 0.0, 0.0, 1.0, 0.0, 0.0)
    out += struct.pack(">%df" % linear, *([0.5] * linear))
    out += struct.pack(">6f", -0.5, 0.0, 0.0, 0.5, 0.0, 0.0)
    out += struct.pack(">%df" % angular, *([0.25] * angular))
    out += struct.pack(">B", 0)
    if version <= 2:
        sides = 2 if version == 0 else 1
        out += struct.pack(">%df" % (4 * sides), *([0.0, 0.0, 0.0, 1.0] * sides))
    out += struct.pack(">Bff", 0, 0.1, 0.0)
    if version >= 2:
        out += struct.pack(">Bff", 0, 0.0, 0.0)
    if version >= 6:
        out += struct.pack(">B", strength)
    return out


RECORDS.update({"phy_v%d" % v: phy_record(v) for v in range(14)})
RECORDS.update({"phy_v11_strength5": phy_record(11, strength=5), "phy_v12_strength5": phy_record(12, strength=5)})


TOWER_CELLS = [((0, 4, 0), [4, 0, 0, 0, 0, 0], {0: 0}), ((1, 4, 0), [0, 0, 0, 0, 2, 0], {})]


def see_body(version, cells=TOWER_CELLS, origin=(0, 4, 0), definition=0, count=None, seed=4242, order="<"):
    """A SEE body of one building of the tests' tower definition: the u16 seed count, then the record
    of the version (definition index from 4; broken probability from 1; physics type at 7; colour 1
    from 2 and colour 2 from 3; cells with a user mask and a broken mask at 0, six wall types and
    the user faces' object indices at 1 to 4 (user-defined stored as 3), six faces of wall type and
    index from 5, behind a has-faces byte from 6). cells: (x, y, z), six wall types, {side: index}."""
    out = struct.pack(order + "H", 1)
    if version >= 4:
        out += struct.pack(order + "B", definition)
    out += struct.pack(order + "3f4f3hI", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, *origin, seed)
    if version >= 1:
        out += struct.pack(order + "f", 0.0)
    if version >= 7:
        out += struct.pack(order + "i", 0)
    if version >= 2:
        out += struct.pack(order + "3B", 255, 255, 255)
    if version >= 3:
        out += struct.pack(order + "3B", 255, 255, 255)
    out += struct.pack(order + "I", len(cells) if count is None else count)
    for (x, y, z), walls, users in cells:
        out += struct.pack(order + "3b", x, y, z)
        if version == 0:
            out += struct.pack(order + "B", sum(1 << s for s in users))
            out += b"".join(struct.pack(order + "H", users[s]) for s in sorted(users))
            out += struct.pack(order + "B", sum(1 << s for s in range(6) if walls[s] == 2))
        elif version <= 4:
            out += bytes(3 if w == 4 else w for w in walls)
            out += b"".join(struct.pack(order + "H", users[s]) for s in range(6) if walls[s] == 4)
        else:
            if version >= 6:
                out += struct.pack(order + "B", 1)
            for s in range(6):
                out += struct.pack(order + "B", walls[s])
                if walls[s] == 4:
                    out += struct.pack(order + "H", users[s])
    return out


def see_object_after_carry(order="<"):
    """Two buildings naming object 0: the first's user face is covered by its second cell, so
    generation carries a copy outward and removes the object; the second must not take it."""
    first = see_body(7, cells=[((0, 4, 0), [0, 4, 0, 0, 0, 0], {1: 0}), ((1, 4, 0), [0] * 6, {})], order=order)
    return struct.pack(order + "H", 2) + first[2:] + see_body(7, order=order)[2:]


RECORDS.update({"see_v%d" % v: see_body(v) for v in range(8)})
RECORDS.update({
    # An example track's building: origin y 100, cells at 100 and 101.
    "see_v7_origin100": see_body(7, cells=[((0, 100, 0), [0] * 6, {}), ((0, 101, 0), [0] * 6, {})],
                                 origin=(0, 100, 0)),
    "see_v7_missing_definition": see_body(7, definition=3),
    "see_v7_lying_count": see_body(7, count=100000),
    "see_v7_outside_grid": see_body(7, cells=TOWER_CELLS + [((6, 4, 0), [0] * 6, {})]),
    "see_v5_repeated_cell": see_body(5, cells=TOWER_CELLS + [((1, 4, 0), [2] * 6, {})]),
    "see_v4_repeated_cell": see_body(4, cells=TOWER_CELLS + [((1, 4, 0), [2] * 6, {})]),
    "see_v7_object_outside": see_body(7, cells=[((0, 4, 0), [4, 0, 0, 0, 0, 0], {0: 9}), TOWER_CELLS[1]]),
    "see_v7_truncated": see_body(7)[:-3],
    "see_v7_same_object_twice": see_body(7, cells=[TOWER_CELLS[0], ((1, 4, 0), [0, 4, 0, 0, 0, 0], {1: 0})]),
    # Two buildings naming object 0: the first's user face is covered by its second cell, so
    # generation carries a copy outward and removes the object; the second must not take it.
    "see_v7_object_after_carry": see_object_after_carry(),
    # Version 0: the user face of (0, 4, 0) is named by the broken mask as well.
    "see_v0_user_face_broken": see_body(0, cells=[((0, 4, 0), [2, 0, 0, 0, 0, 0], {0: 0}), TOWER_CELLS[1]]),
})


# ---- Area clears (big-endian). Two records: the clear under test, then a plain one. ----

def area_clear_record(version, show, radius, filters):
    """One ARE record: version 0 starts with an ignored i16, version 2 with the show flag."""
    out = struct.pack(">h", 0) if version == 0 else b""
    if version >= 2:
        out += struct.pack(">B", show)
    return out + struct.pack(">fH", radius, filters)


def area_clear_body(version, show, radius, filters):
    head = struct.pack(">h", 7) if version == 0 else b""
    return head + area_clear_record(version, show, radius, filters) + area_clear_record(version, 0, 5.0, 0x003)


RECORDS.update({
    "area_clear_v0": area_clear_body(0, 0, 3.0, 0x301),
    "area_clear_v1": area_clear_body(1, 0, 12.5, 0x001),
    "area_clear_v2": area_clear_body(2, 1, 0.75, 0x201),
    # What the writer makes of them with the test's groups: group 2's one key is group 0's, so
    # it shows on wherever group 0 is on.
    "area_clear_v0_newest": area_clear_record(2, 0, 3.0, 0x305) + area_clear_record(2, 0, 5.0, 0x007),
    "area_clear_v1_newest": area_clear_record(2, 0, 12.5, 0x005) + area_clear_record(2, 0, 5.0, 0x007),
    "area_clear_v2_newest": area_clear_record(2, 1, 0.75, 0x205) + area_clear_record(2, 0, 5.0, 0x007),
})

# ---- Terrain stamps (big-endian) ----

def stamp_record(version, colour=1, clear=0, height_type=2, amount=2.5, scale=(2.0, 1.0, 3.0), alpha=0.5,
                 rgb=(255, 128, 0)):
    """One TER record: version 0 packs colour and height type in a flag byte; version 2 adds the
    clear-foliage flag; version 4 the alpha and the colour."""
    if version == 0:
        flags = colour | (0x2 if height_type == 1 else 0) | (0x4 if height_type == 2 else 0)
        out = struct.pack(">B", flags)
    else:
        out = struct.pack(">B", colour)
        if version >= 2:
            out += struct.pack(">B", clear)
        out += struct.pack(">B", height_type)
    out += struct.pack(">ffff", amount, *scale)
    if version >= 4:
        out += struct.pack(">f", alpha) + bytes(rgb)
    return out


RECORDS.update({"stamp_v%d" % v: stamp_record(v) for v in range(5)})
RECORDS.update({
    # Versions before 2 keep the clear flag (on by default), before 4 the alpha and colour.
    "stamp_v0_newest": stamp_record(4, clear=1, alpha=1.0, rgb=(255, 255, 255)),
    "stamp_v1_newest": stamp_record(4, clear=1, alpha=1.0, rgb=(255, 255, 255)),
    "stamp_v2_newest": stamp_record(4, clear=0, alpha=1.0, rgb=(255, 255, 255)),
    "stamp_v3_newest": stamp_record(4, clear=0, alpha=1.0, rgb=(255, 255, 255)),
    "stamp_v4_newest": stamp_record(4),
    # Three stamps of height type 1 at one height, version 2: the second and third are raised.
    "stamp_v2_three": b"".join(stamp_record(2, height_type=1, scale=(1.0, 1.0, 1.0)) for _ in range(3)),
})

def fuzz_seeds():
    """Inputs of fuzz_track_behaviour_chunks: the family byte (1 SOU, 2 VIB, 3 CON, 4 GRP, 5 FOR, 6 AFO, 7 PAR, 8 PHY, 9 SEE, 10 ARE, 11 TER: a whole body), the version
    byte, then one record per object of the family in the target's order (a looping and a
    one-shot sound object; one vibration object; one zone)."""
    seeds = {}
    for v in range(4):
        single = (0.5,) if v == 1 else (0.25, 0.5)
        seeds["sound_v%d" % v] = bytes([1, v]) + sound_record(v, 0x9BDA0FCE - (1 << 32), 1.0, 0.0) + \
            sound_record(v, 0x217861B6, 1.6, 0.5, 0, 1, single if v >= 1 else ())
    seeds["vibration_v0"] = bytes([2, 0]) + RECORDS["vibration_v0"]
    for v in range(13):
        seeds["zone_v%d" % v] = bytes([3, v]) + zone_record(v, dict(ZONE, target=0))
    # Family 4 GRP: the object-group bodies (the version character is not read).
    seeds.update({name: bytes([4, 0]) + body for name, body in RECORDS.items() if name.startswith("grp_")})
    # Families 5 FOR, 6 AFO and 7 PAR: one force object, one area force, one effect object.
    for v in range(5):
        seeds["force_v%d" % v] = bytes([5, v]) + force_record(v)
    for v in range(8):
        seeds["area_force_v%d" % v] = bytes([6, v]) + area_force_record(v)
    for v in range(3):
        seeds["effect_v%d" % v] = bytes([7, v]) + effect_record(v)
    # Family 8 PHY: one connection object, every version.
    for v in range(14):
        seeds["physics_connection_v%d" % v] = bytes([8, v]) + phy_record(v)
    # Family 9 SEE: one building of the tower definition the target loads, every version.
    for v in range(8):
        seeds["building_seed_v%d" % v] = bytes([9, v]) + see_body(v, order=">")
    seeds["building_seed_v7_object_after_carry"] = bytes([9, 7]) + see_object_after_carry(">")
    # Families 10 ARE and 11 TER: one area clear; two terrain stamps.
    for v in range(3):
        head = struct.pack(">h", 0) if v == 0 else b""
        seeds["area_clear_v%d" % v] = bytes([10, v]) + head + area_clear_record(v, 1, 6.5, 0x203)
    for v in range(5):
        seeds["stamp_v%d" % v] = bytes([11, v]) + stamp_record(v) + stamp_record(v, height_type=1)
    return seeds



# Event records of the bike, race and player events, each for an event whose object is table
# entry 0 (its own target where it has targets) and whose one output leads nowhere. The "v42"
# rows are what the writer makes of the older rows.
def fire(affect_bike, affect_rider, mode, amount):
    return struct.pack("<BBBf", affect_bike, affect_rider, mode, amount)


def player_state(kind, value, reset):
    return struct.pack("<BiB", kind, value, reset)


EVENT_SENDER = sender_v7(1, -1)
EVENT_DISABLED = sender_v7(0, -1)
RECORDS.update({"event_" + name: body for name, body in {
    "afterburner_v42": EVENT_DISABLED + struct.pack("<Bffi", 2, 900.0, 40.0, 300),
    "bike_control_v39_brake": EVENT_SENDER + struct.pack("<Bb", 1, -2),
    "bike_control_v39_gas": EVENT_SENDER + struct.pack("<Bb", 0, 7),
    "bike_control_v42_brake": EVENT_SENDER + struct.pack("<Bf", 1, -128.0),
    "bike_control_v42_gas": EVENT_SENDER + struct.pack("<Bf", 0, 224.0),
    "fire_v12": EVENT_SENDER,
    "fire_v13": EVENT_SENDER + struct.pack("<i", 2),
    "fire_v20": EVENT_SENDER + struct.pack("<B", 2),
    "fire_v24_set": EVENT_SENDER + struct.pack("<Bf", 3, 7.5),
    "fire_v24_on": EVENT_SENDER + struct.pack("<B", 0),
    "fire_v29_set": EVENT_SENDER + fire(1, 0, 3, 7.5),
    "fire_v29_off": EVENT_SENDER + struct.pack("<BBB", 0, 1, 1),
    "fire_v42_defaults": EVENT_SENDER + fire(1, 1, 0, 0.0),
    "fire_v42_toggle": EVENT_SENDER + fire(1, 1, 2, 0.0),
    "fire_v42_set": EVENT_SENDER + fire(1, 1, 3, 7.5),
    "fire_v42_set_bike_only": EVENT_SENDER + fire(1, 0, 3, 7.5),
    "fire_v42_off_rider_only": EVENT_SENDER + fire(0, 1, 1, 0.0),
    "detach_v42": EVENT_SENDER + target_list(0),
    "camera_v42": EVENT_DISABLED + target_list(0),
    "end_v42": EVENT_SENDER,
    "game_v42": EVENT_SENDER + struct.pack("<BBB", 0, 2, 0) + target_list(0),
    "developer_v42": EVENT_SENDER + struct.pack("<IB", 5, 0),
    "set_value_v9_short": EVENT_SENDER + struct.pack("<BBH", 2, 1, 9) + target_list(0),
    "set_value_v9_long": EVENT_SENDER + struct.pack("<BBi", 2, 0, 9) + target_list(0),
    "set_value_v11": EVENT_SENDER + struct.pack("<Bi", 2, -7) + target_list(0),
    "set_value_v42_zero": EVENT_SENDER + struct.pack("<Bf", 2, 0.0) + target_list(0),
    "set_value_v42_minus7": EVENT_SENDER + struct.pack("<Bf", 2, -7.0) + target_list(0),
    "set_value_v42": EVENT_SENDER + struct.pack("<Bf", 3, 2.5) + target_list(0),
    # Variable, bit, size, value: the bit comes before the size.
    "permanent_v42": EVENT_SENDER + struct.pack("<iiii", 1, 3, 1, 1),
    "player_state_v25_type1": EVENT_SENDER + struct.pack("<B", 1),
    "player_state_v25_type2": EVENT_SENDER + struct.pack("<B", 2),
    "player_state_v25_type9": EVENT_SENDER + struct.pack("<B", 9),
    "player_state_v26": EVENT_SENDER + struct.pack("<B", 3),
    "player_state_v42_unconscious": EVENT_SENDER + player_state(0, 0, 1),
    "player_state_v42_detach": EVENT_SENDER + player_state(1, 0, 1),
    "player_state_v42_type3": EVENT_SENDER + player_state(3, 0, 1),
    "player_state_v42": EVENT_SENDER + player_state(2, 3, 0),
}.items()})


def grp(*records):
    """GRP body: u16 group count, then per group a u16 member count and the u16 indices into the
    file's object table; the track file's 16-bit fields are big-endian."""
    out = struct.pack(">H", len(records))
    for indices in records:
        out += struct.pack(">H", len(indices)) + struct.pack(">%dH" % len(indices), *indices)
    return out


# Object-group bodies for a file whose object table holds four objects (600 for grp_600).
RECORDS.update({
    "grp_empty": grp(),
    "grp_two_groups": grp([0, 1], [2, 3]),
    "grp_twice": grp([1, 1]),
    "grp_outside": grp([0, 9, 1]),
    "grp_moved": grp([0, 1, 2], [2, 3]),
    "grp_600": grp(list(range(600))),
    "grp_short": grp([0, 1, 2])[:-1],
    "grp_lying_count": struct.pack(">HH", 1, 40) + struct.pack(">2H", 0, 1),
})

# The curve, operation, object-info and distance records of every layout band, with the same
# bindings. Old curve codes before version 24 and old one-operand codes before 34 are remapped.
RECORDS.update({
    "curve_v11": DS_BINDINGS + struct.pack("<BBiiiiB", 9, 1, -5, 20, 90, 10, 1),
    "curve_v16": DS_BINDINGS + struct.pack("<BBffiiB", 9, 0, -5.5, 20.5, 90, 10, 1),
    "curve_v20": DS_BINDINGS + struct.pack("<BBffiiBB", 9, 0, -5.5, 20.5, 90, 10, 1, 1),
    "curve_v28": DS_BINDINGS + struct.pack("<BBffiiBB", 40, 0, -5.5, 20.5, 90, 10, 1, 1),
    "curve_v31": DS_BINDINGS + struct.pack("<BBffiiBBB", 40, 0, -5.5, 20.5, 90, 10, 1, 1, 1),
    "curve_v42": DS_BINDINGS + struct.pack("<BBffiiBBBB", 40, 0, -5.5, 20.5, 90, 10, 1, 1, 1, 0),
    "curve_v42_duration0": DS_BINDINGS + struct.pack("<BBffiiBBBB", 41, 1, 0.0, 1.0, 0, 300000, 0, 0, 0, 1),
    "operation_v8": struct.pack("<BBHBi", 3, 1, 5, 0, 7),
    "operation_v9": DS_BINDINGS + struct.pack("<BBHBi", 3, 1, 5, 0, 7),
    "operation_v11": DS_BINDINGS + struct.pack("<Bii", 3, -6, 4),
    "operation_v42": DS_BINDINGS + struct.pack("<Bff", 17, 1.5, -2.5),
    "single_operation_v8": struct.pack("<BBH", 7, 1, 9),
    "single_operation_v9": DS_BINDINGS + struct.pack("<BBi", 2, 0, 9),
    "single_operation_v11": DS_BINDINGS + struct.pack("<Bi", 7, -9),
    "single_operation_v20": DS_BINDINGS + struct.pack("<Bf", 7, 2.5),
    "single_operation_v42": DS_BINDINGS + struct.pack("<Bf", 7, 2.5),
    # Operands: entries 1 and 2; a reference to no object adds nothing.
    "noperation_v42": DS_BINDINGS + struct.pack("<BH", 6, 3) + refs(1, -1, 2),
    "object_info_v39": DS_BINDINGS + struct.pack("<B", 20) + refs(1),
    "object_info_v42": DS_BINDINGS + struct.pack("<B", 20) + refs(2),
    # Version 0: a table index (flag set), then an object id the track does not hold.
    "distance_v0": struct.pack("<BBHBI", 2, 1, 1, 0, 77),
    # Versions 1 to 14: an i16 index, -2 and a bike part's name hash, other negative values none.
    "distance_v5": struct.pack("<Bhh", 1, 1, -2) + struct.pack("<I", 0x12345678),
    "distance_v9": DS_BINDINGS + struct.pack("<Bhh", 3, 2, -5),
    "distance_v42": DS_BINDINGS + struct.pack("<B", 2) + refs(1, 2),
})

if __name__ == "__main__":
    import os
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == "--fuzz-seeds":
        for name, data in fuzz_seeds().items():
            with open(os.path.join(sys.argv[2], name), "wb") as seed:
                seed.write(data)
        sys.exit(0)
    for name, body in RECORDS.items():
        print(name, body.hex())
