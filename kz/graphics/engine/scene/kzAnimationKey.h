#pragma once

#include <cstdint>

namespace kz::graphics::engine {

// Interpolation of the segment that ends at a key, and the tangent rule of the key itself.
enum AnimationKeyType : uint8_t {
    KeySmooth = 0,   // cubic Hermite; tangents computed with tension, bias and continuity 0
    KeyBezier = 1,   // cubic Bezier through the in-tangent fields of both keys
    KeyReserved = 2, // evaluates to 0.0
    KeyLinear = 3,
    KeyStep = 4,     // holds the start key's value
    KeyTcb = 5,      // cubic Hermite; tangents computed from the key's own tension, bias, continuity
};

struct AnimationKey {
    uint8_t m_type = KeySmooth;
    float m_time = 0.0f; // seconds from frame 0 of the clip
    float m_value = 0.0f;
    float m_inTangent = 0.0f;  // Hermite in-tangent, or the Bezier control value
    float m_outTangent = 0.0f;
    float m_tension = 0.0f;
    float m_bias = 0.0f;
    float m_continuity = 0.0f;
};

} // namespace kz::graphics::engine
