#!/usr/bin/env python3
"""An independent model of the selection gizmo's frames, turns and member moves, in numpy
float64, on the quaternion, member and world-limit rules of the group transforms model: frame
vectors (Global, Local, Screen), the turn quaternion on a basis, the gizmo turn, the local member
move of pivot mode 3, the member turn (refused as a whole at the world limits) and the gizmo
clamped to the group radius.

Reads cases on stdin, one block each:

    case <name>
    op frame <x y z> | gizmoturn <angle> | localmove <x y z> | turnmembers <angle> | clampgizmo <x y z> <radius>
    axis <active axis: 0 Y, 1 X, 2 Z>
    frame <0 Global, 1 Local, 2 Screen>
    yaw <editor camera yaw>
    pivotmode <0..3>
    pivot <x y z>
    orientation <x y z w>             the gizmo orientation (frame, gizmoturn) or the group's
    limits <lo x y z> <hi x y z>
    member ... as in group_transforms_model.py
    end

and prints "<name> vector x y z", "<name> orientation x y z w", "<name> refused <0/1>",
"<name> pivot x y z", "<name> gizmo x y z" and "<name> member <i> <local position> <local
rotation>", each as the op gives them.
"""

import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from group_transforms_model import Member, clamp, conj, mul, normalised, quat, to_euler, turn  # noqa: E402


def rotation_matrix(q):
    """R(q) as the Part writes it, rows first (not assuming a unit q)."""
    x, y, z, w = q
    return np.array([[x * x - y * y - z * z + w * w, 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), y * y - x * x - z * z + w * w, 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z]])


def yaw_matrix(a):
    return np.array([[math.cos(a), 0, math.sin(a)], [0, 1, 0], [-math.sin(a), 0, math.cos(a)]])


def frame_vector(c, v):
    if c["frame"] == 1:
        return rotation_matrix(c["orientation"]).T @ v
    if c["frame"] == 2:
        return yaw_matrix(c["yaw"]).T @ v
    return v


def turn_quaternion(c, angle, orientation):
    """The turn by the angle on the basis of the frame: a column of the basis, by axis."""
    if c["frame"] == 1:
        basis = np.linalg.inv(rotation_matrix(orientation))
    elif c["frame"] == 2:
        basis = np.linalg.inv(yaw_matrix(c["yaw"]))
    else:
        basis = np.eye(3)
    column, signed = {0: (1, -angle), 1: (0, -angle), 2: (2, angle)}[c["axis"]]
    h = signed / 2
    return quat(*(math.sin(h) * basis[:, column]), math.cos(h))


def local_move(c, v):
    kept = np.zeros(3)
    for m in c["members"]:
        wanted = m.world() + rotation_matrix(m.rotation).T @ v
        correction = clamp(c["limits"], m.radius, wanted) - wanted
        for i in range(3):
            if abs(correction[i]) > abs(kept[i]):
                kept[i] = correction[i]
    total = np.zeros(3)
    staged = []
    for m in c["members"]:
        d = rotation_matrix(m.rotation).T @ v + kept
        total += d
        if m.has_parent:
            d = turn(m.parent_rotation, d)
        staged.append((m.local + d, normalised(m.rotation)))
    return staged, c["pivot"] + total / len(c["members"])


def turn_members(c, angle):
    q = turn_quaternion(c, angle, c["orientation"])
    solo = c["pivotmode"] == 3
    staged = []
    for m in c["members"]:
        qm = turn_quaternion(c, angle, m.rotation) if solo and c["frame"] == 1 else q
        p = m.world()
        centre = p if solo else c["pivot"]
        moved = centre + turn(conj(qm), p - centre)
        if not np.array_equal(clamp(c["limits"], m.radius, moved), moved):
            return None, c["orientation"]
        if m.has_parent:
            unit = m.parent_rotation
            position = turn(unit, moved - m.parent_position)
            rotation = mul(m.rotation, mul(mul(m.parent_rotation, qm), conj(unit)))
        else:
            position, rotation = moved, mul(m.rotation, qm)
        rotation = normalised(rotation)
        if m.stamp:
            h = to_euler(rotation)[0]
            rotation = quat(0, math.sin(-h / 2), 0, math.cos(-h / 2))
        staged.append((position, rotation))
    return staged, mul(c["orientation"], q)


def show(name, key, values):
    print(name, key, *("%.9g" % x for x in values))


def run(c):
    name, op, args = c["name"], c["op"], c["args"]
    if op == "frame":
        show(name, "vector", frame_vector(c, np.array(args)))
    elif op == "gizmoturn":
        show(name, "orientation", mul(c["orientation"], turn_quaternion(c, args[0], c["orientation"])))
    elif op == "localmove":
        staged, pivot = local_move(c, np.array(args))
        show(name, "pivot", pivot)
        for i, (p, r) in enumerate(staged):
            show(name, "member %d" % i, list(p) + list(r))
    elif op == "turnmembers":
        staged, orientation = turn_members(c, args[0])
        print(name, "refused", int(staged is None))
        show(name, "orientation", orientation)
        for i, (p, r) in enumerate(staged or []):
            show(name, "member %d" % i, list(p) + list(r))
    elif op == "clampgizmo":
        gizmo, radius = np.array(args[0:3]), args[3]
        d = gizmo - c["pivot"]
        if np.linalg.norm(d) > radius:
            gizmo = c["pivot"] + d * radius / np.linalg.norm(d)
        show(name, "gizmo", gizmo)


def main():
    c = None
    for raw in sys.stdin:
        words = raw.split()
        if not words:
            continue
        key, rest = words[0], words[1:]
        if key == "case":
            c = {"name": rest[0], "members": [], "axis": 0, "frame": 0, "yaw": 0.0, "pivotmode": 0, "args": [],
                 "pivot": np.zeros(3), "orientation": quat(0, 0, 0, 1),
                 "limits": (np.full(3, -1e5), np.full(3, 1e5))}
        elif key == "op":
            c["op"], c["args"] = rest[0], [float(x) for x in rest[1:]]
        elif key in ("axis", "frame", "pivotmode"):
            c[key] = int(rest[0])
        elif key == "yaw":
            c["yaw"] = float(rest[0])
        elif key == "pivot":
            c["pivot"] = np.array([float(x) for x in rest])
        elif key == "orientation":
            c["orientation"] = quat(*[float(x) for x in rest])
        elif key == "limits":
            values = [float(x) for x in rest]
            c["limits"] = (np.array(values[0:3]), np.array(values[3:6]))
        elif key == "member":
            c["members"].append(Member([float(x) for x in rest]))
        elif key == "end":
            run(c)


if __name__ == "__main__":
    main()
