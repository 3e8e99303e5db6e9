#pragma once

#include <cstdint>

namespace kz::mp {

// One component of a quantiser: values between minimum and maximum (relative to base) are stored
// as signed integers of `bits` bits, restored as multiples of step.
struct QuantizerChannel {
    float m_base = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    float m_scale = 0.0f;
    float m_step = 0.0f;

    // signBits 1 gives a range symmetric about the base, 0 one that starts at it.
    void setup(float range, int bits, int signBits);
    // Clamped to the range, scaled and truncated toward zero; a value that is not a number gives 0.
    int32_t quantize(float value) const;
    float restore(int32_t quantized) const { return m_base + m_step * static_cast<float>(quantized); }
};

} // namespace kz::mp
