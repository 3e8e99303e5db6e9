#!/usr/bin/env python3
"""Writes record bodies of the behaviour chunks from the format's description alone (never from
the engine's writer), as fixtures for the chunk tests: one line per record, its name and its bytes
in hex. Object references are the plain form, an i16 index into the file's object table with -1
for no object. Later families add their records here.

The trigger-system records assume the object table of TriggerChunkRecordsTest: 0 the sender,
1 and 2 events, 3 an object without a listener.

    python3 tests/Source/gameplay/Editor/chunk_fixtures.py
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

if __name__ == "__main__":
    for name, body in RECORDS.items():
        print(name, body.hex())
