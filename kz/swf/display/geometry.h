#pragma once

#include <algorithm>
#include <cmath>

namespace gameswf {

// A 2x3 affine transform in twips: x' = a x + c y + tx, y' = b x + d y + ty.
struct matrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    void transform(float& x, float& y) const
    {
        const float nx = a * x + c * y + tx;
        const float ny = b * x + d * y + ty;
        x = nx;
        y = ny;
    }
    // this after `inner`: points go through `inner` first.
    matrix concat(const matrix& inner) const
    {
        matrix m;
        m.a = a * inner.a + c * inner.b;
        m.b = b * inner.a + d * inner.b;
        m.c = a * inner.c + c * inner.d;
        m.d = b * inner.c + d * inner.d;
        m.tx = a * inner.tx + c * inner.ty + tx;
        m.ty = b * inner.tx + d * inner.ty + ty;
        return m;
    }
    // A singular matrix inverts to the identity's translation-free form: points collapse to 0.
    matrix inverse() const
    {
        const float det = a * d - b * c;
        matrix m;
        if (det == 0 || !std::isfinite(det)) {
            m.a = m.d = 0;
            return m;
        }
        m.a = d / det;
        m.b = -b / det;
        m.c = -c / det;
        m.d = a / det;
        m.tx = -(m.a * tx + m.c * ty);
        m.ty = -(m.b * tx + m.d * ty);
        return m;
    }
};

// An axis-aligned rectangle; empty until a point is added.
struct rect {
    float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    bool empty = true;

    void add(float x, float y)
    {
        if (empty) {
            x_min = x_max = x;
            y_min = y_max = y;
            empty = false;
            return;
        }
        x_min = std::min(x_min, x);
        x_max = std::max(x_max, x);
        y_min = std::min(y_min, y);
        y_max = std::max(y_max, y);
    }
    void add(const rect& other)
    {
        if (!other.empty) {
            add(other.x_min, other.y_min);
            add(other.x_max, other.y_max);
        }
    }
    // The bounds of this rectangle's four corners after `m`.
    rect transformed(const matrix& m) const
    {
        rect out;
        if (empty)
            return out;
        const float xs[2] = {x_min, x_max};
        const float ys[2] = {y_min, y_max};
        for (float x : xs) {
            for (float y : ys) {
                float px = x, py = y;
                m.transform(px, py);
                out.add(px, py);
            }
        }
        return out;
    }
    bool contains(float x, float y) const { return !empty && x >= x_min && x <= x_max && y >= y_min && y <= y_max; }
    bool overlaps(const rect& other) const
    {
        return !empty && !other.empty && x_min <= other.x_max && other.x_min <= x_max && y_min <= other.y_max && other.y_min <= y_max;
    }
};

// Colour transform: each channel c' = c * mul + add (add in 0..255 units).
struct color_transform {
    float r_mul = 1, g_mul = 1, b_mul = 1, a_mul = 1;
    float r_add = 0, g_add = 0, b_add = 0, a_add = 0;
};

} // namespace gameswf
