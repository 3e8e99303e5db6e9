#!/usr/bin/env python3
"""An independent model of the main editing state's camera and gizmo numbers, in numpy float64:
the speed and move factors, the pad camera's edge bands, one step of the turn towards the
selection, and the mouse's movement along the gizmo's axes.

A camera of heading h and pitch p (no roll) looks along (sin h cos p, -sin p, cos h cos p); its
quaternion q (x, y, z, w) turns its own frame into the world's (R(q) v, column vectors), so the
view sees a world vector a as R(q)^T a.

Reads cases on stdin, one block each:

    case <name>
    op speed <sensitivity>
    op factors <right trigger> <left trigger>
    op band <type> <cursor x y> <look x y> <move x y> <right left triggers> <width height>
    op focus <focusing 0|1>   with  position, angles <h p>, pivot, radius
    op gizmo <space> <dx dy>  with  camera <x y z w>, position, pivot, object <x y z w>
    end

and prints "<name> <key> numbers...": speed; move and boost; steer (yaw pitch x y z); focus
(heading pitch), forward, move and arrived; direction0..2 (x y) and delta (three numbers).
"""

import math
import sys

import numpy as np


def rotation(q):
    """The matrix of the unit quaternion (x, y, z, w)."""
    x, y, z, w = q / np.linalg.norm(q)
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def looking(h, p):
    return np.array([math.sin(h) * math.cos(p), -math.sin(p), math.cos(h) * math.cos(p)])


def show(name, key, values):
    print(name, key, " ".join("%.12g" % float(v) for v in values))


def move_factor(right, left):
    return ((right * 4 - left) * 0.0044444446 + 1) * 4.882813e-7


def band(at, low, high, stick):
    """How deep the cursor lies in the edge band the stick pushes towards; 0 outside."""
    if at < low and stick < -0.01:
        return low - at
    if at > high and stick > 0.01:
        return at - high
    return 0.0


def steer(op):
    kind = int(op[1])
    cx, cy, lx, ly, mx, my, right, left, width, height = (float(v) for v in op[2:12])
    factor = move_factor(right, left)
    across = band(cx, 320, width - 320, lx)
    down = band(cy, 180, height - 180, ly)
    if kind == 0:
        boost = right * 0.0044444446 + 1
        return [across * boost * lx * 1.6276042e-10, down * boost * ly * 1.6276042e-10, mx * factor, 0.0,
                my * factor]
    if kind == 1:
        return [0.0, 0.0, mx * factor + across * lx * factor * 0.005, down * ly * factor * -0.005, my * factor]
    return [0.0] * 5


def wrap(angle):
    return (angle + math.pi) % (2 * math.pi) - math.pi


def focus(name, c, focusing):
    d = c["pivot"] - c["position"]
    h, p = c["angles"]
    limit = 0.10471976
    dh = min(max(wrap(math.atan2(d[0], d[2]) - h), -limit), limit)
    dp = min(max(wrap(math.atan2(-d[1], math.hypot(d[0], d[2])) - p), -limit), limit)
    f = looking(h + dh, p + dp)
    ratio = max(c["radius"], 4.242) / np.linalg.norm(d)
    k = 3.0
    if focusing:
        ratio *= 2
        k = 6.0
    up = k + d[1]
    q = f * np.dot(f, d)
    move = np.zeros(3)
    arrived = 0
    share = None
    if ratio < 0.8:
        share = (1 - ratio * 0.8) / 60
    elif ratio > 1.2:
        share = (1 - ratio * 1.2) / 60
    elif up < -0.1 * k or up > 0.1 * k:
        share = (1 - ratio) / 60
    elif abs(dh) <= 0.010471975 and abs(dp) <= 0.010471975:
        arrived = 1
    if share is not None:
        move = np.array([q[0] * share, up / 60, q[2] * share])
    show(name, "focus", [h + dh, p + dp])
    show(name, "forward", f)
    show(name, "move", move)
    show(name, "arrived", [arrived])


def gizmo(name, c, space, dx, dy):
    camera = rotation(np.asarray(c["camera"], dtype=float))
    if space == 0:
        axes = np.eye(3)
    elif space == 1:
        # The object's own axes: an object's quaternion turns the world into its frame (the
        # engine's matrices turn row vectors), so its axes are R(q)^T e_i.
        axes = rotation(np.asarray(c["object"], dtype=float)).T
    else:
        # The world turned by the camera's heading: its flat right, up and flat forward.
        forward = camera @ np.array([0.0, 0.0, 1.0])
        h = math.atan2(forward[0], forward[2])
        axes = np.array([[math.cos(h), 0.0, math.sin(h)], [0.0, 1.0, 0.0], [-math.sin(h), 0.0, math.cos(h)]])
    o = np.linalg.norm(c["position"] - c["pivot"]) / 720
    mx = dx * o
    my = -dy * o
    delta = []
    for i in range(3):
        seen = camera.T @ axes[:, i]
        u = seen[:2]
        n = np.linalg.norm(u)
        if n > 0:
            u = u / n
        show(name, "direction%d" % i, u)
        delta.append(mx * u[0] + my * u[1])
    show(name, "delta", delta)


def run(c):
    name = c["name"]
    op = c["op"]
    if op[0] == "speed":
        show(name, "speed", [5 ** ((float(op[1]) - 50) * 0.02)])
    elif op[0] == "factors":
        right, left = float(op[1]), float(op[2])
        show(name, "move", [move_factor(right, left)])
        show(name, "boost", [right * 0.0044444446 + 1])
    elif op[0] == "band":
        show(name, "steer", steer(op))
    elif op[0] == "focus":
        focus(name, c, int(op[1]) != 0)
    elif op[0] == "gizmo":
        gizmo(name, c, int(op[1]), float(op[2]), float(op[3]))


def main():
    case = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        key, rest = words[0], words[1:]
        if key == "case":
            case = {"name": rest[0], "position": np.zeros(3), "pivot": np.zeros(3), "radius": 1.5,
                    "angles": (0.0, 0.0), "camera": [0, 0, 0, 1], "object": [0, 0, 0, 1]}
        elif key == "op":
            case["op"] = rest
        elif key in ("camera", "object"):
            case[key] = [float(v) for v in rest]
        elif key in ("position", "pivot"):
            case[key] = np.array([float(v) for v in rest])
        elif key == "angles":
            case[key] = (float(rest[0]), float(rest[1]))
        elif key == "radius":
            case[key] = float(rest[0])
        elif key == "end":
            run(case)


if __name__ == "__main__":
    main()
