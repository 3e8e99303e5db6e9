#pragma once

#include <type_traits>

#include "kz/base/kzMathDefs.h"

namespace kz {

// Four-float colour (r, g, b, a), laid out as the graphics interface takes it.
class Color {
public:
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}

    constexpr bool operator==(const Color& o) const = default;

    // Tinting one colour by another.
    constexpr Color modulate(const Color& o) const { return Color(r * o.r, g * o.g, b * o.b, a * o.a); }

    void clamp(float minimum, float maximum)
    {
        r = clampScalar(r, minimum, maximum);
        g = clampScalar(g, minimum, maximum);
        b = clampScalar(b, minimum, maximum);
        a = clampScalar(a, minimum, maximum);
    }
};

static_assert(sizeof(Color) == 16 && std::is_standard_layout_v<Color>);

} // namespace kz
