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

if __name__ == "__main__":
    for name, body in RECORDS.items():
        print(name, body.hex())
