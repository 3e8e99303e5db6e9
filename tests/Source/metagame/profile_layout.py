#!/usr/bin/env python3
"""The profile block's saved layout, written without the engine, as a reference for the store.

  profile_layout.py write <folder>
      Writes <folder>/defaults.bin, the 3000-byte block of a first start (every key at its
      default, the rest zero), and <folder>/keys.txt, one line "<name>\t<hash>\t<offset>\t<length>"
      per key in block order, the store's header first. Hashes are decimal.

Every key of up to 4 bytes holds a little-endian unsigned integer; longer keys hold bytes. Keys
follow each other in this order with no gaps; nothing may be moved, resized or removed.
"""

import os
import sys

BLOCK = 3000
HEADER = ("_data_header_", 2, 0xF1FA)

KEYBOARD1 = bytes([3, 4, 1, 2, 6, 8, 49, 21, 98, 99])
KEYBOARD2 = bytes([32, 35, 54, 50, 52, 40, 46, 47, 41, 42])
PAD = bytes([16, 17, 10, 8, 7, 9, 4, 3, 5, 6])

# (name, length, default): an integer for keys of up to 4 bytes, bytes or None (zeros) above.
KEYS = [
    ("TrackProgress", 32, None),
    ("Medals", 64, None),
    ("Money", 8, None),
    ("MoneyEarned", 8, None),
    ("MoneySpent", 8, None),
    ("Gear", 128, None),
    ("Tutorials", 16, None),
    ("License", 1, 0),
    ("Playtime", 8, None),
    ("MultiplayerPlaytime", 8, None),
    ("MultiplayerWins", 4, 0),
    ("BPresses", 4, 0),
    ("TimesDied", 4, 0),
    ("TimesPlayed", 4, 0),
    ("TracksPlayed", 4, 0),
    ("DistanceDriven", 8, None),
    ("GamePermanentVariables", 64, None),
    ("Vibration", 1, 1),
    ("WindowMode", 1, 1),
    ("VSync", 1, 1),
    ("AntiAliasing", 1, 1),
    ("UnitTypes", 1, 0),
    ("VoiceOver", 1, 0),
    ("Speaker", 1, 0),
    ("MusicVol", 1, 255),
    ("SoundFXVol", 1, 255),
    ("EditorMusicVol", 1, 128),
    ("AdvancedEffect", 1, 0),
    ("ShadowQuality", 1, 0),
    ("Resolution", 1, 0),
    ("TracksSeen", 32, None),
    ("TutorialsSeen", 16, None),
    ("MultiplayerRaces", 4, 0),
    ("MultiplayerXP", 8, None),
    ("KeyBoad1", 10, KEYBOARD1),
    ("KeyBoad2", 10, KEYBOARD2),
    ("GamePad1", 10, PAD),
    ("GamePad2", 10, PAD),
    ("GamePad3", 10, PAD),
    ("GamePad4", 10, PAD),
    ("ControlsIndex", 6, bytes([4, 5, 0, 1, 2, 3])),
    ("OptionSociality", 1, 0),
    ("OptionConnectionQuality", 1, 50),
    ("OptionMatchQuality", 1, 50),
    ("activeRiderGear", 24, None),
    ("riderGearColors", 48, None),
    ("activeBikeParts", 420, None),
    ("bikePartColors", 840, None),
    ("SeenGear", 128, None),
    ("ContentVersion", 4, 0),
    ("GhostOpponentDefault", 4, 4),
    ("editorMusicOn", 1, 1),
    ("editorTipsOn", 1, 1),
    ("editorSensitivity", 1, 50),
    ("editorRotateDegrees", 1, 90),
    ("editorSnapping", 1, 0),
    ("editorSnappingDistance", 4, 100),
    ("Brightness", 1, 128),
    (None, 1, None),
    ("userTrackLatestDownloads", 160, None),
    ("userTrackLastPlayed", 160, None),
    ("editorMinimap", 1, 1),
    ("nemesis", 8, None),
    ("editorDrivingLineHundredMinusAlpha", 1, 50),
    ("lastRepairRun", 4, 0),
    ("mpLastRepairRun", 4, 0),
    ("Foliage", 1, 1),
    ("ViewDistance", 1, 2),
    ("velbywinAction", 1, 0),
    ("velbywinReward", 1, 0),
    (None, 21, None),
    ("YoutubeRefreshToken", 128, None),
]


def string_hash(name):
    """The engine's 32-bit string hash: each character (signed) times a weight that starts at the
    length and steps as (weight & 0xFFFF) * 18000 + (weight >> 16)."""
    weight = len(name)
    total = 0
    for byte in name.encode("ascii"):
        signed = byte - 256 if byte >= 128 else byte
        total = (total + weight * signed) & 0xFFFFFFFF
        weight = ((weight & 0xFFFF) * 18000 + (weight >> 16)) & 0xFFFFFFFF
    return total


def default_bytes(length, default):
    if default is None:
        return bytes(length)
    if isinstance(default, int):
        return default.to_bytes(length, "little")
    assert len(default) == length
    return default


def write(folder):
    block = bytearray(BLOCK)
    lines = []
    offset = 0
    for name, length, default in [HEADER] + KEYS:
        block[offset:offset + length] = default_bytes(length, default)
        if name is not None:
            lines.append("%s\t%d\t%d\t%d" % (name, string_hash(name), offset, length))
        offset += length
    assert offset == 2487, offset
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "defaults.bin"), "wb") as out:
        out.write(block)
    with open(os.path.join(folder, "keys.txt"), "w") as out:
        out.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) != 3 or argv[1] != "write":
        sys.stderr.write(__doc__)
        return 2
    write(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
