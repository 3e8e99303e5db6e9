#!/usr/bin/env python3
"""The 42 easing curves of the curve data source, written from the curve table of the format's
description alone (never from the engine's code), in double precision. Prints, per curve, its
values at the positions 0, 0.25, 0.5, 0.75 and 1 as C++ initializer rows, which
DataSourceCurveTest embeds.

    python3 tests/Source/gameplay/logic/easing_reference.py
"""

import math

HALF_PI = 1.5707964
TWO_PI = 6.2831855
PI = 3.1415927
ELASTIC_FREQUENCY = 20.94395
ELASTIC_SHIFT = 0.075
BACK = 1.70158
BACK_IN_OUT = 2.5949094


def sine_wave(p):
    return (math.sin(TWO_PI * p - HALF_PI) + 1.0) * 0.5


def bounce_out(x):
    if x < 1.0 / 2.75:
        return 7.5625 * x * x
    if x < 2.0 / 2.75:
        return 7.5625 * (x - 0.54545456) ** 2 + 0.75
    if x < 2.5 / 2.75:
        return 7.5625 * (x - 0.8181818) ** 2 + 0.9375
    return 7.5625 * (x - 0.95454544) ** 2 + 0.984375


def out_in(out, inn):
    return lambda p: 0.5 * out(2 * p) if p < 0.5 else 0.5 * (inn(2 * p - 1) + 1)


def quad_in(p):
    return p * p


def quad_out(p):
    return p * (2 - p)


def sin_in(p):
    return 1 - math.cos(p * HALF_PI)


def sin_out(p):
    return math.sin(p * HALF_PI)


def exp_in(p):
    return 0.0 if p == 0 else 2 ** (10 * (p - 1))


def exp_out(p):
    return 1.0 if p == 1 else 1 - 2 ** (-10 * p)


def exp_in_out(p):
    if p in (0, 1):
        return p
    h = 2 * p - 1
    return 0.5 * 2 ** (10 * h) if h < 0 else 1 - 0.5 * 2 ** (-10 * h)


def circ_in(p):
    return 1 - math.sqrt(1 - p * p)


def circ_out(p):
    return math.sqrt(1 - (p - 1) ** 2)


def circ_in_out(p):
    b = 2 * p
    if b < 1:
        return (math.sqrt(1 - b * b) - 1) * -0.5
    return (math.sqrt(1 - (b - 2) ** 2) + 1) * 0.5


def bounce_in(p):
    return 1 - bounce_out(1 - p)


def bounce_in_out(p):
    return (1 - bounce_out(1 - 2 * p)) * 0.5 if p < 0.5 else (bounce_out(2 * p - 1) + 1) * 0.5


def elastic_in(p):
    if p in (0, 1):
        return p
    return -(2 ** (10 * (p - 1)) * math.sin((p - 1 - ELASTIC_SHIFT) * ELASTIC_FREQUENCY))


def elastic_out(p):
    if p in (0, 1):
        return p
    return 2 ** (-10 * p) * math.sin((p - ELASTIC_SHIFT) * ELASTIC_FREQUENCY) + 1


def elastic_in_out(p):
    if p in (0, 1):
        return p
    h = 2 * p - 1
    a = (h - ELASTIC_SHIFT) * ELASTIC_FREQUENCY
    return -0.5 * math.sin(a) * 2 ** (10 * h) if h < 0 else 0.5 * math.sin(a) * 2 ** (-10 * h) + 1


def back_in(p):
    return p * p * (2.70158 * p - BACK)


def back_out(p):
    return (p - 1) ** 2 * (2.70158 * (p - 1) + BACK) + 1


def back_in_out(p):
    b = 2 * p
    if b < 1:
        return 0.5 * b * b * (3.5949094 * b - BACK_IN_OUT)
    return 0.5 * (b - 2) ** 2 * (3.5949094 * (b - 2) + BACK_IN_OUT) + 1


CURVES = [
    lambda p: p,
    sine_wave,
    quad_in,
    quad_out,
    lambda p: 2 * p * p if p < 0.5 else 2 * (2 - p) * p - 1,
    out_in(quad_out, quad_in),
    lambda p: p ** 3,
    lambda p: (p - 1) ** 3 + 1,
    lambda p: 4 * p ** 3 if p < 0.5 else 4 * (p - 1) ** 3 + 1,
    lambda p: ((2 * p - 1) ** 3 + 1) * 0.5,
    lambda p: p ** 4,
    lambda p: 1 - (p - 1) ** 4,
    lambda p: 8 * p ** 4 if p < 0.5 else 1 - 8 * (p - 1) ** 4,
    lambda p: (1 - (2 * p - 1) ** 4) * 0.5 if p < 0.5 else ((2 * p - 1) ** 4 + 1) * 0.5,
    lambda p: p ** 5,
    lambda p: (p - 1) ** 5 + 1,
    lambda p: 16 * p ** 5 if p < 0.5 else 1 + 16 * (p - 1) ** 5,
    lambda p: ((2 * p - 1) ** 5 + 1) * 0.5,
    sin_in,
    sin_out,
    lambda p: (math.cos(PI * p) - 1) * -0.5,
    out_in(sin_out, sin_in),
    exp_in,
    exp_out,
    exp_in_out,
    out_in(exp_out, exp_in),
    circ_in,
    circ_out,
    circ_in_out,
    out_in(circ_out, circ_in),
    bounce_in,
    bounce_out,
    bounce_in_out,
    out_in(bounce_out, bounce_in),
    elastic_in,
    elastic_out,
    elastic_in_out,
    out_in(elastic_out, elastic_in),
    back_in,
    back_out,
    back_in_out,
    out_in(back_out, back_in),
]

POSITIONS = (0.0, 0.25, 0.5, 0.75, 1.0)

if __name__ == "__main__":
    assert len(CURVES) == 42
    for code, curve in enumerate(CURVES):
        values = ", ".join("%.9g" % curve(p) for p in POSITIONS)
        print("    {%s}, // %d" % (values, code))
