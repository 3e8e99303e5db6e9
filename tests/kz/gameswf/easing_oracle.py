#!/usr/bin/env python3
"""The easing equations in numpy float32, written from their formulas, for the engine's tests.

Reads lines "<id> <name> <t> <b> <c> <d>" (numbers as C99 hex floats or decimals) and prints
"<id> <result as float32 bits in hex>" for each. A name outside the table eases linearly.
"""

import sys

import numpy as np

F = np.float32
np.seterr(all="ignore")

HALF_PI, PI, TWO_PI = F(1.5707964), F(3.1415927), F(6.2831855)
S, S1 = F(1.70158), F(2.70158)
S2, S21 = F(2.5949094), F(3.5949094)
ONE, TWO, TEN = F(1), F(2), F(10)


def pw(x):
    return np.power(TWO, TEN * x)


def mul(x, p):
    r = x
    for _ in range(p - 1):
        r = r * x
    return r


def quad_out(t, b, c, d):
    u = t / d
    return -c * u * (u - TWO) + b


def quad_in_out(t, b, c, d):
    v = t / (d / TWO)
    if v < ONE:
        return c / TWO * v * v + b
    w = v - ONE
    return -c / TWO * (w * (w - TWO) - ONE) + b


def odd_out(p):
    def f(t, b, c, d):
        w = t / d - ONE
        return c * (mul(w, p) + ONE) + b
    return f


def odd_in_out(p):
    def f(t, b, c, d):
        v = t / (d / TWO)
        if v < ONE:
            return c / TWO * mul(v, p) + b
        w = v - TWO
        return c / TWO * (mul(w, p) + TWO) + b
    return f


def quart_out(t, b, c, d):
    w = t / d - ONE
    return -c * (mul(w, 4) - ONE) + b


def quart_in_out(t, b, c, d):
    v = t / (d / TWO)
    if v < ONE:
        return c / TWO * mul(v, 4) + b
    w = v - TWO
    return -c / TWO * (mul(w, 4) - TWO) + b


def sine_in(t, b, c, d):
    return -c * np.cos(t / d * HALF_PI) + c + b


def sine_out(t, b, c, d):
    return c * np.sin(t / d * HALF_PI) + b


def sine_in_out(t, b, c, d):
    return -c / TWO * (np.cos(PI * (t / d)) - ONE) + b


def expo_in(t, b, c, d):
    if t == 0:
        return b
    return c * pw(t / d - ONE) + b - c * F(0.001)


def expo_out(t, b, c, d):
    if t == d:
        return b + c
    return c * F(1.001) * (ONE - pw(-(t / d))) + b


def expo_in_out(t, b, c, d):
    if t == 0:
        return b
    if t == d:
        return b + c
    v = t / (d / TWO)
    if v < ONE:
        return c / TWO * pw(v - ONE) + b - c * F(0.0005)
    return c / TWO * F(1.0005) * (TWO - pw(-(v - ONE))) + b


def circ_in(t, b, c, d):
    u = t / d
    return -c * (np.sqrt(ONE - u * u) - ONE) + b


def circ_out(t, b, c, d):
    w = t / d - ONE
    return c * np.sqrt(ONE - w * w) + b


def circ_in_out(t, b, c, d):
    v = t / (d / TWO)
    if v < ONE:
        return -c / TWO * (np.sqrt(ONE - v * v) - ONE) + b
    w = v - TWO
    return c / TWO * (np.sqrt(ONE - w * w) + ONE) + b


def elastic_in(t, b, c, d):
    if t == 0:
        return b
    u = t / d
    if u == 1:
        return b + c
    p = d * F(0.3)
    s = p * F(0.25)
    w = u - ONE
    return -(c * pw(w) * np.sin((d * w - s) * TWO_PI / p)) + b


def elastic_out(t, b, c, d):
    if t == 0:
        return b
    u = t / d
    if u == 1:
        return b + c
    p = d * F(0.3)
    s = p * F(0.25)
    return c * pw(-u) * np.sin((d * u - s) * TWO_PI / p) + c + b


def bounce_out(t, b, c, d):
    u = t / d
    k = F(7.5625)
    if u < F(1 / 2.75):
        return c * (k * u * u) + b
    if u < F(2 / 2.75):
        w = u - F(1.5 / 2.75)
        return c * (k * w * w + F(0.75)) + b
    if u < F(2.5 / 2.75):
        w = u - F(2.25 / 2.75)
        return c * (k * w * w + F(0.9375)) + b
    w = u - F(2.625 / 2.75)
    return c * (k * w * w + F(0.984375)) + b


def bounce_in(t, b, c, d):
    return c - bounce_out(d - t, F(0), c, d) + b


def back_in(t, b, c, d):
    u = t / d
    return c * u * u * (S1 * u - S) + b


def back_out(t, b, c, d):
    w = t / d - ONE
    return c * (w * w * (S1 * w + S) + ONE) + b


def back_in_out(t, b, c, d):
    v = t / (d / TWO)
    if v < ONE:
        return c / TWO * (v * v * (S21 * v - S2)) + b
    w = v - TWO
    return c / TWO * (w * w * (S21 * w + S2) + TWO) + b


def out_in(out, inn):
    def f(t, b, c, d):
        if t < d / TWO:
            return out(t * TWO, b, c / TWO, d)
        return inn(t * TWO - d, b + c / TWO, c / TWO, d)
    return f


def power_in_fn(p):
    return lambda t, b, c, d: c * mul(t / d, p) + b


def linear(t, b, c, d):
    return c * t / d + b


TABLE = {"easeNone": linear}
FAMILIES = {
    "Quad": (power_in_fn(2), quad_out, quad_in_out),
    "Cubic": (power_in_fn(3), odd_out(3), odd_in_out(3)),
    "Quart": (power_in_fn(4), quart_out, quart_in_out),
    "Quint": (power_in_fn(5), odd_out(5), odd_in_out(5)),
    "Sine": (sine_in, sine_out, sine_in_out),
    "Expo": (expo_in, expo_out, expo_in_out),
    "Circ": (circ_in, circ_out, circ_in_out),
}
for family, (fin, fout, finout) in FAMILIES.items():
    TABLE["easeIn" + family] = fin
    TABLE["easeOut" + family] = fout
    TABLE["easeInOut" + family] = finout
    TABLE["easeOutIn" + family] = out_in(fout, fin)
TABLE.update({
    "easeInElastic": elastic_in, "easeOutElastic": elastic_out,
    "easeInBounce": bounce_in, "easeOutBounce": bounce_out,
    "easeInBack": back_in, "easeOutBack": back_out, "easeInOutBack": back_in_out,
})


def number(text):
    return F(float.fromhex(text)) if "0x" in text.lower() else F(float(text))


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 6:
            continue
        ident, name = parts[0], parts[1]
        t, b, c, d = (number(x) for x in parts[2:])
        result = F(TABLE.get(name, linear)(t, b, c, d))
        print("%s %08x" % (ident, result.view(np.uint32)))


if __name__ == "__main__":
    main()
