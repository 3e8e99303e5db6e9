#pragma once

#include "kz/base/kzMatrix.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

// One light of the frame as the lighting, shadow, streak and foliage passes read it: filled by
// light selection on the Culler thread, read on the Render thread. The records are made once with
// these defaults and exported into again every frame.
struct FrameLight {
    static constexpr int32_t kSun = 0;
    static constexpr int32_t kPoint = 1;
    static constexpr int32_t kSpot = 2;

    int32_t m_kind = kPoint;
    // The light's colour times its tint; the lighting multiplies it by the intensity.
    float m_colour[3] = {1.0f, 1.0f, 1.0f};
    float m_intensity = 1.0f;
    // Centre in view space, and the world matrix whose third row is the spot's axis.
    float m_viewPosition[3] = {};
    float m_worldPosition[3] = {};
    // The direction the light shines in, world space.
    float m_direction[3] = {};
    float m_radius = 0.0f;
    // Full cone angle in radians.
    float m_coneAngle = 0.0f;
    Matrix<float> m_world;
    // The light object (owner of shadow slots) and the key of its shadow camera's view.
    const void* m_id = nullptr;
    uint32_t m_viewKey = 0;
    // The lens streak (its defaults until a light with a streak exports one).
    float m_streakSize[2] = {0.4f, 0.4f};
    float m_streakSecondSize[2] = {0.1f, 0.1f};
    float m_streakStrength = 1.0f;
    float m_streakPower = 1.0f;
    float m_streakFocus = 0.0f;
    float m_streakRange = 15.0f;
    // World space; the sun's streak sits where it points, and a streak is strongest looking along it.
    float m_streakDirection[3] = {0.0f, 0.0f, 1.0f};
    bool m_streakEnabled = false;
    Texture* m_streakTexture = nullptr;
    // Cleared when the light casts no shadow this frame (switched off, or outside the focus).
    uint8_t m_shadowFlag = 1;
    uint8_t m_furtherFlag = 0;
    // The local shadow slot (-1 none), the slot's map and the four shadow values of the record:
    // depth scale, depth bias and two further values.
    int32_t m_shadowSlot = -1;
    Texture* m_shadowMap = nullptr;
    Texture* m_projectedTexture = nullptr;
    Matrix<float> m_shadowMatrix;
    float m_shadowValues[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace kz::graphics::engine
