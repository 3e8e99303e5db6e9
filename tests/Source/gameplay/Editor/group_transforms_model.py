#!/usr/bin/env python3
"""An independent model of the object group's moves and turns, in numpy float64, written from the
rules alone: Hamilton products, vectors turned by q v q*, the group's axis turn, the yaw of a
terrain stamp, both Euler decompositions, the world-limit box and the driving-line heading.

Reads cases on stdin, one block each:

    case <name>
    op rotate <angle> | setorientation <x y z w> | resetaxis | step <angle step> | translate <x y z>
    mode <axis mode: 0 Y, 1 X, 2 Z>
    pivot <x y z>
    orientation <x y z w>
    line <dx dz>                      direction of the nearest driving line
    limits <lo x y z> <hi x y z>      bounds and save box alike
    member <local position> <local rotation x y z w> <stamp 0/1> <radius> <parent 0/1>
           [<parent world position> <parent world rotation x y z w>]
    end

and prints, per case, "<name> refused <0/1>", "<name> step <0/1>", "<name> pivot x y z",
"<name> orientation x y z w" and "<name> member <i> <local position> <local rotation>" (what the
group stages for the member).
"""

import math
import sys

import numpy as np


def quat(x, y, z, w):
    return np.array([x, y, z, w], dtype=np.float64)


def mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return quat(aw * bx + ax * bw + ay * bz - az * by,
                aw * by - ax * bz + ay * bw + az * bx,
                aw * bz + ax * by - ay * bx + az * bw,
                aw * bw - ax * bx - ay * by - az * bz)


def conj(q):
    return quat(-q[0], -q[1], -q[2], q[3])


def normalised(q):
    n = np.linalg.norm(q)
    return q / n if n > 1e-6 else quat(0, 0, 0, 1)


def turn(q, v):
    """v turned by the unit quaternion q: the vector part of q (v, 0) q*."""
    p = mul(mul(q, quat(v[0], v[1], v[2], 0.0)), conj(q))
    return p[:3]


def row_matrix(q):
    """The engine's rotation matrix of q for row vectors: row k is axis k turned by q*."""
    return np.array([turn(conj(q), e) for e in np.eye(3)])


def to_euler(q):
    """Angles (a, b, c) of the rotation matrix read as Y(a) X(b) Z(c), b the pitch."""
    m = row_matrix(q)
    pitch = math.asin(max(-1.0, min(1.0, -m[1][2])))
    if abs(pitch) < math.pi / 2:
        return [math.atan2(m[0][2], m[2][2]), pitch, math.atan2(m[1][0], m[1][1])]
    t = math.atan2(-m[0][1], m[0][0])
    return [-t if pitch > 0 else t, pitch, 0.0]


def heading_attitude_bank(q):
    x, y, z, w = q
    pole = 2.0 * (x * y + z * w)
    if pole > 0.49902344:
        return [2.0 * math.atan2(x, w), math.pi / 2, 0.0]
    if pole < -0.49902344:
        return [-2.0 * math.atan2(x, w), -math.pi / 2, 0.0]
    return [math.atan2(2 * (y * w - x * z), 1 - 2 * (y * y + z * z)), math.asin(pole),
            math.atan2(2 * (x * w - y * z), 1 - 2 * (x * x + z * z))]


def from_euler(e):
    """The Part's explicit product of the three half-angle turns."""
    h1, h2, h3 = -e[0] / 2, -e[1] / 2, -e[2] / 2
    c1, s1, c2, s2, c3, s3 = math.cos(h1), math.sin(h1), math.cos(h2), math.sin(h2), math.cos(h3), math.sin(h3)
    return quat(c3 * s2 * c1 - s3 * c2 * s1, c3 * c2 * s1 + s3 * s2 * c1,
                c3 * s2 * s1 + s3 * c2 * c1, c3 * c2 * c1 - s3 * s2 * s1)


def line_angle(dx, dz):
    if abs(dx) < 1e-6:
        return math.pi / 2 if dz >= 0 else 3 * math.pi / 2
    a = math.atan(dz / dx)
    if dx > 0 and dz < 0:
        a += 2 * math.pi
    if dx < 0:
        a += math.pi
    return a


def group_axis_turn(o, mode, angle):
    if mode not in (0, 1, 2):
        return quat(0, 0, 0, 1)
    axis = turn(o, [np.eye(3)[1], np.eye(3)[0], np.eye(3)[2]][mode])
    h = angle / 2 if mode == 2 else -angle / 2
    return quat(axis[0] * math.sin(h), axis[1] * math.sin(h), axis[2] * math.sin(h), math.cos(h))


class Member:
    def __init__(self, values):
        self.local = np.array(values[0:3])
        self.rotation = quat(*values[3:7])
        self.stamp = values[7] != 0
        self.radius = values[8]
        self.has_parent = values[9] != 0
        if self.has_parent:
            self.parent_position = np.array(values[10:13])
            self.parent_rotation = normalised(quat(*values[13:17]))

    def world(self):
        if not self.has_parent:
            return self.local
        return self.parent_position + turn(conj(self.parent_rotation), self.local)

    def to_local(self, world):
        if not self.has_parent:
            return world
        return turn(self.parent_rotation, world - self.parent_position)


def clamp(limits, radius, p):
    lo, hi = limits
    inside = all(lo[i] + radius < p[i] < hi[i] - radius for i in range(3))
    return p.copy() if inside else np.minimum(np.maximum(p, lo), hi)


def turned(c, t):
    """Every member turned by t about the pivot, or None when one would leave the limits."""
    out = []
    for m in c["members"]:
        p = c["pivot"] + turn(conj(t), m.world() - c["pivot"])
        if not np.array_equal(clamp(c["limits"], m.radius, p), p):
            return None
        r = normalised(m.rotation)
        world_rotation = mul(mul(r, m.parent_rotation), t) if m.has_parent else mul(r, t)
        local = normalised(mul(world_rotation, conj(m.parent_rotation)) if m.has_parent else world_rotation)
        if m.stamp:
            h = to_euler(local)[0]
            local = quat(0, math.sin(-h / 2), 0, math.cos(-h / 2))
        out.append((m.to_local(p), local))
    return out


def run(c):
    name, op, args = c["name"], c["op"], c["args"]
    o = c["orientation"]
    staged, refused, step = None, False, None
    pivot = c["pivot"]
    if op == "rotate":
        t = group_axis_turn(o, c["mode"], args[0])
        staged = turned(c, t)
        o = o if staged is None else mul(o, t)
    elif op in ("setorientation", "resetaxis"):
        if op == "resetaxis":
            e = to_euler(conj(normalised(o)))
            if c["mode"] in (0, 1, 2):
                e[c["mode"]] = 0.0
            target = from_euler(e)
        else:
            target = quat(*args)
        staged = turned(c, mul(conj(normalised(o)), target))
        o = o if staged is None else target
    elif op == "step":
        theta = line_angle(*c["line"])
        q = conj(normalised(o))
        first = heading_attitude_bank(q)
        first[0] += theta
        second = to_euler(q)
        second[0] -= theta
        step = 0
        for angles in (first, second):
            if c["mode"] not in (0, 1, 2):
                continue
            r = math.fmod(abs(angles[c["mode"]]), args[0])
            if r < 0.01 or r > args[0] - 0.01:
                step = 1
                break
    elif op == "translate":
        v = np.array(args)
        kept = np.zeros(3)
        for m in c["members"]:
            wanted = m.world() + v
            correction = clamp(c["limits"], m.radius, wanted) - wanted
            for i in range(3):
                if abs(correction[i]) > abs(kept[i]):
                    kept[i] = correction[i]
        move = v + kept
        staged = [(m.local + (turn(m.parent_rotation, move) if m.has_parent else move), normalised(m.rotation))
                  for m in c["members"]]
        pivot = pivot + move
    refused = staged is None and op in ("rotate", "setorientation", "resetaxis")
    print(name, "refused", int(refused))
    if step is not None:
        print(name, "step", step)
    print(name, "pivot", *("%.9g" % x for x in pivot))
    print(name, "orientation", *("%.9g" % x for x in o))
    for i, (p, r) in enumerate(staged or []):
        print(name, "member", i, *("%.9g" % x for x in list(p) + list(r)))


def main():
    c = None
    for raw in sys.stdin:
        words = raw.split()
        if not words:
            continue
        key, rest = words[0], words[1:]
        if key == "case":
            c = {"name": rest[0], "members": [], "mode": 0, "line": (1.0, 0.0), "args": [],
                 "pivot": np.zeros(3), "orientation": quat(0, 0, 0, 1),
                 "limits": (np.full(3, -1e5), np.full(3, 1e5))}
        elif key == "op":
            c["op"], c["args"] = rest[0], [float(x) for x in rest[1:]]
        elif key == "mode":
            c["mode"] = int(rest[0])
        elif key == "pivot":
            c["pivot"] = np.array([float(x) for x in rest])
        elif key == "orientation":
            c["orientation"] = quat(*[float(x) for x in rest])
        elif key == "line":
            c["line"] = (float(rest[0]), float(rest[1]))
        elif key == "limits":
            values = [float(x) for x in rest]
            c["limits"] = (np.array(values[0:3]), np.array(values[3:6]))
        elif key == "member":
            c["members"].append(Member([float(x) for x in rest]))
        elif key == "end":
            run(c)


if __name__ == "__main__":
    main()
