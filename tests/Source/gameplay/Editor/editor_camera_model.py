#!/usr/bin/env python3
"""An independent model of the editor camera's side view, the placement preview position and the
preview turn, in numpy float64 on rotation matrices (column vectors, R v turns v).

Reads cases on stdin, one block each:

    case <name>
    op sideview <dx dz> | preview | turn <yaw pitch>
    camera <x y z w>          the camera orientation
    position <x y z>          the camera position
    offset <x y z>            the placement group's preview offset
    orientation <x y z w>     the group's orientation (preview, turn)
    radius <r>                the placement group's radius
    end

and prints "<name> orientation x y z w" (side view and turn), "<name> forward x y z" (side
view) and "<name> vector x y z" (preview position).
"""

import math
import sys

import numpy as np


def rotation(q):
    """The matrix of the unit quaternion (x, y, z, w)."""
    x, y, z, w = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def about(axis, angle):
    """Rodrigues' turn by the angle about the unit axis."""
    k = np.asarray(axis, dtype=float)
    k = k / np.linalg.norm(k)
    cross = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + math.sin(angle) * cross + (1 - math.cos(angle)) * cross @ cross


def quaternion(m):
    """The unit quaternion (x, y, z, w) of a rotation matrix, w >= 0."""
    w = math.sqrt(max(0.0, 1 + m[0, 0] + m[1, 1] + m[2, 2])) / 2
    x = math.sqrt(max(0.0, 1 + m[0, 0] - m[1, 1] - m[2, 2])) / 2
    y = math.sqrt(max(0.0, 1 - m[0, 0] + m[1, 1] - m[2, 2])) / 2
    z = math.sqrt(max(0.0, 1 - m[0, 0] - m[1, 1] + m[2, 2])) / 2
    x = math.copysign(x, m[2, 1] - m[1, 2])
    y = math.copysign(y, m[0, 2] - m[2, 0])
    z = math.copysign(z, m[1, 0] - m[0, 1])
    return np.array([x, y, z, w])


def unit(q):
    q = np.asarray(q, dtype=float)
    n = np.linalg.norm(q)
    return q / n if n > 1e-6 else None


def heading(dx, dz):
    """The side view's heading: the line's direction (cos h, sin h)."""
    if abs(dx) < 1e-6:
        return math.pi / 2 if dz >= 0 else 3 * math.pi / 2
    return math.atan2(dz, dx) % (2 * math.pi)


def show(name, key, values):
    print(name, key, " ".join("%.9g" % v for v in values))


def run(c):
    name = c["name"]
    op = c["op"]
    if op[0] == "sideview":
        h = heading(float(op[1]), float(op[2]))
        # Pitched down by a sixteenth turn about the camera's x axis, then turned by -h about the
        # vertical.
        m = about([0, 1, 0], -h) @ about([1, 0, 0], math.pi / 8)
        show(name, "orientation", quaternion(m))
        show(name, "forward", m @ np.array([0.0, 0.0, 1.0]))
        return
    camera = rotation(unit(c["camera"]))
    if op[0] == "preview":
        q = unit(c["orientation"])
        # A turn of no length leaves the offset as it is.
        a = rotation(q).T @ c["offset"] if q is not None else c["offset"]
        b = camera.T @ a
        d = 2 * c["radius"] ** 0.8 + 0.5
        local = np.array([0.25 * d - b[0], -0.05 * d - b[1], d - b[2]])
        show(name, "vector", c["position"] + camera @ local)
        return
    yaw, pitch = float(op[1]), float(op[2])
    up = camera @ np.array([0.0, 1.0, 0.0])
    right = camera @ np.array([1.0, 0.0, 0.0])
    m = about(right, pitch) @ about(up, yaw) @ rotation(unit(c["orientation"]))
    show(name, "orientation", quaternion(m))


def main():
    case = None
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        key, rest = words[0], words[1:]
        if key == "case":
            case = {"name": rest[0], "offset": np.zeros(3), "position": np.zeros(3), "radius": 1.5,
                    "camera": [0, 0, 0, 1], "orientation": [0, 0, 0, 1]}
        elif key == "op":
            case["op"] = rest
        elif key in ("camera", "orientation"):
            case[key] = [float(v) for v in rest]
        elif key in ("position", "offset"):
            case[key] = np.array([float(v) for v in rest])
        elif key == "radius":
            case[key] = float(rest[0])
        elif key == "end":
            run(case)


if __name__ == "__main__":
    main()
