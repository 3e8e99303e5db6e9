#!/usr/bin/env python3
"""An independent model of building generation: the engine's random generator, the weighted
block choice, the broken test and the broken pattern. It prints the golden table of
BuildingGenerationTest.cpp: for fixed random seeds, every outer face of a small building with its
object id and variation. The building and its library are the test's (keep both in step)."""

MASK = 0xFFFFFFFF


class Random:
    WORDS = 11

    def __init__(self, value):
        value &= MASK
        if value == 0:
            value = MASK
        self.state = []
        for _ in range(self.WORDS):
            value ^= (value << 13) & MASK
            value ^= value >> 17
            value ^= (value << 5) & MASK
            self.state.append(value)
        self.a, self.b = 0, 7
        for _ in range(9):
            self.next()

    def next(self):
        total = (self.state[self.a] + self.state[self.b]) & MASK
        result = ((total << 13) | (total >> 19)) & MASK
        self.state[self.a] = result
        self.a = self.a - 1 if self.a > 0 else self.WORDS - 1
        self.b = self.b - 1 if self.b > 0 else self.WORDS - 1
        return result

    def next_int(self, n):
        raw = self.next()
        magnitude = (-raw) & MASK if raw & 0x80000000 and raw != 0x80000000 else raw
        return magnitude % n


def f32(x):
    import struct
    return struct.unpack('<f', struct.pack('<f', x))[0]


STEPS = [(-1, 0, 0), (1, 0, 0), (0, -1, 0), (0, 1, 0), (0, 0, -1), (0, 0, 1)]
PATTERN = [
    [(0, 1, 0), (0, 0, 1), None, (0, 0, -1), (0, -1, 0)],
    [(0, 1, 0), (0, 0, -1), None, (0, 0, 1), (0, -1, 0)],
    [(0, 0, -1), (1, 0, 0), None, (-1, 0, 0), (0, 0, 1)],
    [(0, 0, -1), (-1, 0, 0), None, (1, 0, 0), (0, 0, 1)],
    [(0, 1, 0), (-1, 0, 0), None, (1, 0, 0), (0, -1, 0)],
    [(0, 1, 0), (1, 0, 0), None, (-1, 0, 0), (0, -1, 0)],
]

# The test's library: type -> variations [(variation, prob or None, broken_matrix or None)].
WHOLE_A, WHOLE_B, BROKEN_A, BROKEN_B = 0x100, 0x101, 0x200, 0x201
LIBRARY = {
    WHOLE_A: [(1, 70, None), (2, 30, None)],
    WHOLE_B: [],
    BROKEN_A: [(4, None, 11111), (8, None, 10101), (16, None, 111), (32, None, 11110)],
    BROKEN_B: [(64, None, 11111), (128, None, 1110)],
}
# Every side of every level: (weight, object, broken object).
CHOICES = [(60, WHOLE_A, BROKEN_A), (40, WHOLE_B, BROKEN_B)]


def side_of_step(d):
    return STEPS.index(d) if d in STEPS else 0


class Building:
    def __init__(self, seed, probability, cells, walls, origin):
        self.seed, self.p, self.cells, self.walls, self.origin = seed, probability, set(cells), walls, origin

    def wall(self, cell, side):
        return self.walls.get((cell, side), 0)

    def random_id(self, cell, side):
        dx, dy, dz = (cell[i] - self.origin[i] for i in range(3))
        return (side + self.seed + 400000 * dz + 2000 * dy + 10 * dx + 40201000) & MASK

    def beyond(self, cell, side):
        s = STEPS[side]
        return tuple(cell[i] + s[i] for i in range(3)) in self.cells

    def broken(self, cell, side):
        if self.beyond(cell, side):
            return False
        wall = self.wall(cell, side)
        if wall == 2:
            return True
        if wall == 0:
            r = Random(self.random_id(cell, side)).next_int(100)
            return r * f32(0.01) < f32(self.p)
        return False

    def pattern(self, cell, side):
        digits = ''
        step = STEPS[side]
        for d in PATTERN[side]:
            if d is None:
                digits += '1'
                continue
            n = tuple(cell[i] + d[i] for i in range(3))
            if n in self.cells:
                hit = self.broken(n, side)
            else:
                hit = self.broken(cell, side_of_step(d))
            if not hit:
                corner = tuple(cell[i] + d[i] + step[i] for i in range(3))
                hit = corner in self.cells and self.broken(corner, side_of_step(tuple(-v for v in d)))
            digits += '1' if hit else '0'
        return int(digits)

    def choose(self, rid, broken):
        rng = Random(rid)
        r = rng.next_int(100)
        chosen, total = CHOICES[0], 0
        for choice in CHOICES:
            total += choice[0]
            if total >= r:
                chosen = choice
                break
        object_id = chosen[2] if broken else chosen[1]
        variations = LIBRARY.get(object_id)
        if not variations:
            return object_id, 1
        r2 = rng.next_int(100)
        total = 0
        for variation, prob, _ in variations:
            if prob is None:
                return object_id, variation
            total += prob
            if total >= r2:
                return object_id, variation
        return object_id, 1

    def for_pattern(self, object_id, pattern):
        for variation, _, matrix in LIBRARY.get(object_id, []):
            if matrix == pattern:
                return variation
        return 1

    def faces(self):
        for cell in sorted(self.cells):
            for side in range(6):
                if self.beyond(cell, side):
                    continue
                wall = self.wall(cell, side)
                broken = self.broken(cell, side) or wall == 3
                object_id, variation = self.choose(self.random_id(cell, side), broken)
                if wall == 3:
                    variation = self.for_pattern(object_id, 11111)
                elif broken:
                    variation = self.for_pattern(object_id, self.pattern(cell, side))
                yield cell, side, object_id, variation


CELLS = [(0, 4, 0), (1, 4, 0), (0, 5, 0), (0, 4, 1), (1, 4, 1)]
WALLS = {((1, 4, 0), 4): 2, ((0, 5, 0), 3): 3}
ORIGIN = (0, 4, 0)


def main():
    print('// Generated by tests/Source/gameplay/managers/building_model.py.')
    for seed in (12345, 0xDEADBEEF):
        for probability in (0.3, 0.75):
            building = Building(seed, probability, CELLS, WALLS, ORIGIN)
            for cell, side, object_id, variation in building.faces():
                print('    {%uu, %.2ff, {%d, %d, %d}, %d, 0x%Xu, %du},' %
                      (seed, probability, cell[0], cell[1], cell[2], side, object_id, variation))


if __name__ == '__main__':
    main()
