#!/usr/bin/env python3
"""The local session score file written and read without the engine, as a reference for its layout.

  session_scores.py write <folder>
      Writes <folder>/good.dat, <folder>/good.txt (the rows and splits it must show, one per line,
      tab-separated), and the damaged forms <folder>/damaged/<name>.dat with <folder>/damaged.txt
      ("<name>\t<field>\t<offset>" per form: the field the loader must name and its offset).

  session_scores.py seeds <folder>
      Writes the good file, an empty one and the damaged forms into <folder>, as a fuzz corpus.

  session_scores.py decode <file>
      Prints the file's content: split runs, pairs, rows (decoded as the standard mode's faults and
      milliseconds) and players. Exits non-zero when the layout does not hold.

Layout (little-endian, no header): 250 x u16 split start (0xFFFF none); u32 N; N x {i32, i32};
250 x 12 x {u32 low, i32 high} packed scores; 250 x 12 player bytes (0xFF empty); 30 x {u64 id,
u32 sequence, u32 name length (at most 25), name bytes}.
"""

import os
import struct
import sys

BOARDS = 250
ROWS = 12
PLAYERS = 30
NO_PLAYER = 0xFF
NO_SPLITS = 0xFFFF
MAX_NAME = 25
SHOWN_NAME = 15
MAX_PAIRS = BOARDS * 54
RAISED = (72, 74, 79, 81)
RAISE = 1000000

FIRST_WIDTH = 28
SECOND_WIDTH = 29


def encode_lower_better(value, width):
    """A field in which a smaller value scores higher: mask - value for value >= 0."""
    mask = (1 << (width - 1)) - 1
    flag = 1 << (width - 1)
    if value < 0:
        return flag | min(-value, mask)
    return mask - min(value, mask)


def decode_lower_better(field, width):
    mask = (1 << (width - 1)) - 1
    flag = 1 << (width - 1)
    magnitude = field & mask
    return -magnitude if field & flag else mask - magnitude


def pack_standard(faults, milliseconds):
    field0 = encode_lower_better(faults, FIRST_WIDTH)
    field1 = encode_lower_better(milliseconds, SECOND_WIDTH)
    return ((field0 << SECOND_WIDTH) | field1) << 6


def unpack_standard(score):
    field1 = (score >> 6) & ((1 << SECOND_WIDTH) - 1)
    field0 = (score >> (6 + SECOND_WIDTH)) & ((1 << FIRST_WIDTH) - 1)
    return decode_lower_better(field0, FIRST_WIDTH), decode_lower_better(field1, SECOND_WIDTH)


class Tables:
    def __init__(self):
        self.split_start = [NO_SPLITS] * BOARDS
        self.pool = []
        self.scores = [[0] * ROWS for _ in range(BOARDS)]
        self.row_players = [[NO_PLAYER] * ROWS for _ in range(BOARDS)]
        self.players = [(0, 0, b"") for _ in range(PLAYERS)]

    def encode(self, pair_count=None, name_lengths=None):
        out = bytearray()
        out += struct.pack("<250H", *self.split_start)
        out += struct.pack("<I", len(self.pool) if pair_count is None else pair_count)
        for first, second in self.pool:
            out += struct.pack("<ii", first, second)
        for board in range(BOARDS):
            for score in self.scores[board]:
                out += struct.pack("<Ii", score & 0xFFFFFFFF, struct.unpack("<i", struct.pack("<I", score >> 32))[0])
        for board in range(BOARDS):
            out += bytes(self.row_players[board])
        for index, (ident, sequence, name) in enumerate(self.players):
            length = len(name) if not name_lengths or index not in name_lengths else name_lengths[index]
            out += struct.pack("<QII", ident, sequence, length) + name
        return bytes(out)


def good_tables():
    """Two leaderboards, three players, one 30-pair split run."""
    t = Tables()
    t.players[0] = (0x1122334455667788, 3, b"Ada")
    t.players[1] = (42, 1, b"Brimmel Rider")
    t.players[2] = (7, 2, b"Quellion of the Long Name")
    # Leaderboard 5 (standard): best first.
    rows5 = [(1, 0, 61234), (0, 2, 59000), (2, 2, 70001)]
    for row, (player, faults, ms) in enumerate(rows5):
        t.row_players[5][row] = player
        t.scores[5][row] = pack_standard(faults, ms)
    # Leaderboard 79 keeps its faults raised by a million.
    rows79 = [(2, 3, 45000), (0, 10, 44000)]
    for row, (player, faults, ms) in enumerate(rows79):
        t.row_players[79][row] = player
        t.scores[79][row] = pack_standard(faults + RAISE, ms)
    t.split_start[5] = 0
    t.pool = [(1000 * (i + 1), 7 * i - 3) for i in range(30)]
    return t


def expectations(t):
    """What the engine must show of the tables: its rows and its split runs."""
    lines = []
    for board in range(1, BOARDS):
        for row in range(ROWS):
            player = t.row_players[board][row]
            if player == NO_PLAYER:
                break
            ident, _, name = t.players[player]
            faults, ms = unpack_standard(t.scores[board][row])
            if board in RAISED:
                faults -= RAISE
            lines.append("row\t%d\t%d\t%d\t%s\t%d\t%d" % (board, row, ident, name[:SHOWN_NAME].decode(), faults, ms))
        start = t.split_start[board]
        if start != NO_SPLITS:
            run = t.pool[start:start + 30]
            lines.append("splits\t%d\t%s" % (board, " ".join("%d,%d" % pair for pair in run)))
    return "\n".join(lines) + "\n"


def damaged_forms(t):
    good = t.encode()
    n = len(t.pool)
    pool_at = 504
    scores_at = pool_at + 8 * n
    players_at = scores_at + 8 * BOARDS * ROWS
    entries_at = players_at + BOARDS * ROWS
    forms = []
    # Cut at every block boundary: the field that starts there is missing.
    forms.append(("cut-empty", good[:0], "split start", 0))
    forms.append(("cut-in-split-start", good[:321], "split start", 0))
    forms.append(("cut-before-count", good[:500], "pair count", 500))
    forms.append(("cut-before-pool", good[:pool_at], "split pool", pool_at))
    forms.append(("cut-before-scores", good[:scores_at], "row scores", scores_at))
    forms.append(("cut-before-row-players", good[:players_at], "row players", players_at))
    offset = entries_at
    for index, (_, _, name) in enumerate(t.players):
        forms.append(("cut-before-player-%d" % index, good[:offset], "player id", offset))
        offset += 16 + len(name)
    assert offset == len(good)
    # Inside an entry: its id, its sequence, its length and its name.
    forms.append(("cut-in-player-id", good[:entries_at + 5], "player id", entries_at))
    forms.append(("cut-in-player-sequence", good[:entries_at + 10], "player sequence", entries_at + 8))
    forms.append(("cut-in-player-name-length", good[:entries_at + 14], "player name length", entries_at + 12))
    forms.append(("cut-in-player-name", good[:entries_at + 17], "player name", entries_at + 16))
    # Lying pair counts.
    forms.append(("count-all-ones", t.encode(pair_count=0xFFFFFFFF), "pair count", 500))
    forms.append(("count-past-bound", t.encode(pair_count=MAX_PAIRS + 1), "pair count", 500))
    fits = (len(good) - pool_at) // 8
    forms.append(("count-one-past-fit", t.encode(pair_count=fits + 1), "split pool", pool_at))
    # Row players: a byte of 30, a free entry.
    for name, value in (("row-player-30", 30), ("row-player-free", 4)):
        broken = good_tables()
        broken.row_players[5][3] = value
        forms.append((name, broken.encode(), "row player", players_at + 5 * ROWS + 3))
    broken = good_tables()
    broken.split_start[7] = n
    forms.append(("split-start-past-pool", broken.encode(), "split start", 14))
    broken = good_tables()
    length_at = entries_at + 16 + len(t.players[0][2]) + 12
    forms.append(("name-length-26", broken.encode(name_lengths={1: 26}), "player name length", length_at))
    forms.append(("trailing-byte", good + b"\0", "end of file", len(good)))
    return forms


def write(folder):
    t = good_tables()
    os.makedirs(os.path.join(folder, "damaged"), exist_ok=True)
    with open(os.path.join(folder, "good.dat"), "wb") as f:
        f.write(t.encode())
    with open(os.path.join(folder, "good.txt"), "w") as f:
        f.write(expectations(t))
    with open(os.path.join(folder, "damaged.txt"), "w") as manifest:
        for name, data, field, offset in damaged_forms(t):
            with open(os.path.join(folder, "damaged", name + ".dat"), "wb") as f:
                f.write(data)
            manifest.write("%s\t%s\t%d\n" % (name, field, offset))


def seeds(folder):
    os.makedirs(folder, exist_ok=True)
    t = good_tables()
    files = [("good", t.encode()), ("empty", Tables().encode())]
    files += [(name, data) for name, data, _, _ in damaged_forms(t)]
    for name, data in files:
        with open(os.path.join(folder, name + ".dat"), "wb") as f:
            f.write(data)


def decode(path):
    data = open(path, "rb").read()
    at = 0

    def take(fmt):
        nonlocal at
        size = struct.calcsize(fmt)
        if at + size > len(data):
            sys.exit("cut short at %d" % at)
        values = struct.unpack_from(fmt, data, at)
        at += size
        return values

    starts = take("<250H")
    (n,) = take("<I")
    pool = [take("<ii") for _ in range(n)]
    scores = [[0] * ROWS for _ in range(BOARDS)]
    for board in range(BOARDS):
        for row in range(ROWS):
            low, high = take("<Ii")
            scores[board][row] = ((high & 0xFFFFFFFF) << 32) | low
    row_players = [list(take("<12B")) for _ in range(BOARDS)]
    players = []
    for _ in range(PLAYERS):
        ident, sequence, length = take("<QII")
        if length > MAX_NAME:
            sys.exit("name length %d" % length)
        (name,) = take("<%ds" % length)
        players.append((ident, sequence, name))
    if at != len(data):
        sys.exit("%d bytes after the players" % (len(data) - at))
    print("pairs %d" % n)
    for board, start in enumerate(starts):
        if start != NO_SPLITS:
            print("splits %d start %d: %s" % (board, start, " ".join("%d,%d" % p for p in pool[start:start + 30])))
    for board in range(BOARDS):
        for row in range(ROWS):
            player = row_players[board][row]
            if player == NO_PLAYER:
                if scores[board][row] != 0:
                    sys.exit("score in an empty row")
                continue
            faults, ms = unpack_standard(scores[board][row])
            print("row %d %d player %d faults %d ms %d" % (board, row, player, faults, ms))
    for index, (ident, sequence, name) in enumerate(players):
        if ident != 0 or sequence != 0 or name:
            print("player %d id %d sequence %d name %s" % (index, ident, sequence, name.decode()))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "decode":
        decode(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
