#pragma once

#include "kz/base/kzMatrix.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

// One light of the frame as the lighting, shadow, streak and foliage passes read it: filled by
// light selection on the Culler thread, read on the Render thread.
struct FrameLight {
    static constexpr int32_t kSun = 0;
    static constexpr int32_t kPoint = 1;
    static constexpr int32_t kSpot = 2;

    int32_t m_kind = kPoint;
    // Colour times intensity.
    float m_colour[3] = {1.0f, 1.0f, 1.0f};
    // Centre in view space, and the world matrix whose third row is the spot's axis.
    float m_viewPosition[3] = {};
    float m_radius = 0.0f;
    Matrix<float> m_world;
    // The local shadow slot (-1 none), the slot's map and the four shadow values of the record.
    int32_t m_shadowSlot = -1;
    Texture* m_shadowMap = nullptr;
    Texture* m_projectedTexture = nullptr;
    float m_shadowValues[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace kz::graphics::engine
