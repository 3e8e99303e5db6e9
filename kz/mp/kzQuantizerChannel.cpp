/*
 * Derives the limits and scale of one component and turns floats into whole steps with them.
 */
#include "kz/mp/kzQuantizerChannel.h"

#include <cmath>

namespace kz::mp {

void QuantizerChannel::setup(float range, int bits, int signBits)
{
    m_minimum = -range * static_cast<float>(signBits);
    m_maximum = range;
    // Range 100 with 16 bits and one sign bit gives 32767 / 100 = 327.67, so with base 0 the value
    // 50 is stored as 16383.
    m_scale = static_cast<float>((1u << (bits - signBits)) - 1u) / range;
    m_step = 1.0f / m_scale;
}

int32_t QuantizerChannel::quantize(float value) const
{
    float v = value - m_base;
    if (std::isnan(v) || !std::isfinite(m_scale))
        return 0;
    if (v < m_minimum)
        v = m_minimum;
    if (v > m_maximum)
        v = m_maximum;
    return static_cast<int32_t>(m_scale * v);
}

} // namespace kz::mp
