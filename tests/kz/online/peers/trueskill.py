"""The two-player skill model worked out from its published formulas at high precision.

Prints one case a line: the function, its arguments (Python float reprs, exact) and its
values. The C++ test recomputes every line and compares. The model's single-precision constants
(the square root of 2 in the draw margin, 1/sqrt(2 pi) in the density, the draw probability)
are the float32 values, widened, as the game uses them.
"""

import struct

import mpmath
from mpmath import mp, mpf

mp.prec = 200


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


SQRT2_SINGLE = mpf(f32(2 ** 0.5))
INV_SQRT_2PI_SINGLE = mpf(f32(0.39894226))
DRAW_PROBABILITY = f32(0.1)
EPS = mpf(float.fromhex("0x1.fffffffe201a3p-538"))


def erfc(z):
    return mpmath.erfc(mpf(z))


def inverse_erfc(p):
    p = mpf(p)
    if p <= 0:
        return mpf(100)
    if p >= 2:
        return mpf(-100)
    # 1 - p needs many more bits than p when p is tiny.
    with mpmath.workprec(1200):
        return mpmath.erfinv(1 - p)


def cdf(x):
    return mpmath.erfc(-x / mpmath.sqrt(2)) / 2


def pdf(x):
    return mpmath.exp(-x * x / 2) * INV_SQRT_2PI_SINGLE


def draw_margin(p, beta):
    return SQRT2_SINGLE * mpf(beta) * (-mpmath.sqrt(2) * inverse_erfc(mpf(p) + 1))


def v(t, e):
    d = t - e
    phi = cdf(d)
    return -d if phi < EPS else pdf(d) / phi


def w(t, e):
    d = t - e
    if cdf(d) < EPS:
        return mpf(1) if t < 0 else mpf(0)
    vv = v(t, e)
    return vv * (vv + d)


def v_draw(t, e):
    a = abs(t)
    den = cdf(e - a) - cdf(-e - a)
    if den < EPS:
        return -t - e if t < 0 else e - t
    r = (pdf(-e - a) - pdf(e - a)) / den
    return -r if t < 0 else r


def w_draw(t, e):
    a = abs(t)
    den = cdf(e - a) - cdf(-e - a)
    if den < EPS:
        return mpf(1)
    vv = v_draw(t, e)
    return vv * vv + ((e - a) * pdf(e - a) - (-e - a) * pdf(-e - a)) / den


def quality(ma, sa, mb, sb, kind, beta):
    ma, sa, mb, sb, beta = map(mpf, (ma, sa, mb, sb, beta))
    e = sa * sa + sb * sb + 2 * beta * beta
    if kind == 1:
        return mpmath.sqrt(2 * beta * beta / e) * mpmath.exp(-(ma - mb) ** 2 / (2 * e))
    return erfc((mb - ma) / (mpmath.sqrt(2) * mpmath.sqrt(e)))/2


def update(m, s, mo, so, outcome, beta):
    m, s, mo, so, beta = map(mpf, (m, s, mo, so, beta))
    var = s * s
    c = mpmath.sqrt(var + so * so + 2 * beta * beta)
    t = ((mo - m) if outcome == 0 else (m - mo)) / c
    e = draw_margin(DRAW_PROBABILITY, beta) / c
    if outcome == 1:
        vv, ww, sign = v_draw(t, e), w_draw(t, e), 1
    else:
        vv, ww, sign = v(t, e), w(t, e), (-1 if outcome == 0 else 1)
    dmu = sign * (var / c) * vv
    sigma = min(mpmath.sqrt(var * (1 - ww * var / (c * c))) + mpf("0.01"), mpf(1))
    return dmu, sigma - s


def out(name, args, values):
    print(name, " ".join(repr(float(a)) for a in args), "=", " ".join(repr(float(x)) for x in values))


def main():
    for z in (-3.0, -0.5, 0.0, 0.3, 1.0, 2.5, 5.0, 10.0, 26.0):
        out("erfc", [z], [erfc(z)])
    for p in (1e-300, 1e-10, 0.01, 0.3, 0.5, 0.9, 1.1, 1.5, 1.9999, 0.0, 2.0, -1.0, 3.0):
        out("inverse_erfc", [p], [inverse_erfc(p)])
    for beta in (1.0, 0.5, 25.0 / 6.0):
        out("draw_margin", [DRAW_PROBABILITY, beta], [draw_margin(DRAW_PROBABILITY, beta)])
    margin = float(draw_margin(DRAW_PROBABILITY, 1.0) / 2)
    # Ordinary values, the limits where the cumulative probability falls below EPS (-27.5 and 30
    # against -27, which stays above it) and a large positive t.
    for t, e in ((-5.0, margin), (-1.0, margin), (0.0, margin), (0.5, margin), (3.0, margin), (10.0, margin),
                 (-27.0, margin), (-27.5, margin), (-40.0, margin), (0.0, 30.0), (2.0, 0.5), (-2.0, 0.5)):
        out("v", [t, e], [v(mpf(t), mpf(e))])
        out("w", [t, e], [w(mpf(t), mpf(e))])
    for t, e in ((0.0, margin), (0.3, margin), (-0.3, margin), (2.0, 0.5), (-2.0, 0.5), (5.0, 1.0),
                 (40.0, margin), (-40.0, margin)):
        out("v_draw", [t, e], [v_draw(mpf(t), mpf(e))])
        out("w_draw", [t, e], [w_draw(mpf(t), mpf(e))])
    for a, b in (((3, 1), (3, 1)), ((3, 1), (5, 0.5)), ((0, 1), (7, 0.2)), ((6.5, 0.1), (1, 0.9))):
        for kind in (1, 2, 0):
            out("quality", [a[0], a[1], b[0], b[1], kind, 1.0], [quality(a[0], a[1], b[0], b[1], kind, 1.0)])
    # Two fresh players, an upset, a near-certain win, a draw of unequal players, beta 0.5.
    for case in (((3, 1), (3, 1), 2, 1.0), ((3, 1), (3, 1), 0, 1.0), ((3, 1), (3, 1), 1, 1.0),
                 ((5, 0.3), (2, 0.9), 0, 1.0), ((1, 0.05), (6, 1), 2, 1.0), ((0, 1), (7, 0.01), 2, 1.0),
                 ((7, 0.01), (0, 1), 2, 1.0), ((4, 0.6), (2.5, 0.8), 1, 1.0), ((3, 1), (3.5, 0.7), 2, 0.5),
                 ((0.2, 1), (6.8, 1), 0, 1.0)):
        (m, s), (mo, so), outcome, beta = case
        out("update", [m, s, mo, so, outcome, beta], update(m, s, mo, so, outcome, beta))


if __name__ == "__main__":
    main()
