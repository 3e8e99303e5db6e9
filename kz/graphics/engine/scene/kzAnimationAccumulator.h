#pragma once

#include <cstdint>

namespace kz::graphics::engine {

// Weighted sums of this frame's animated transform channels of one object; the object's
// transform update divides them out.
struct AnimationAccumulator {
    enum Channel {
        POSITION_X, POSITION_Y, POSITION_Z,
        ROTATION_X, ROTATION_Y, ROTATION_Z, ROTATION_W,
        SCALE_X, SCALE_Y, SCALE_Z,
        CHANNEL_COUNT
    };

    uint16_t m_written = 0; // bit i: channel i was written this frame
    float m_values[CHANNEL_COUNT] = {};
    float m_weights[CHANNEL_COUNT] = {};
};

} // namespace kz::graphics::engine
