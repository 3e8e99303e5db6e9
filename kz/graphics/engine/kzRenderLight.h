#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

class LightObject;

// The renderer's entry for one light of a frame, filled by LightObject::fillRenderLight. The two
// textures are held: the entry holds one reference on each until it is given another or dies.
struct RenderLight {
    RenderLight() = default;
    ~RenderLight();
    RenderLight(const RenderLight&) = delete;
    RenderLight& operator=(const RenderLight&) = delete;

    Vector3<float> m_position;
    // Not written for point lights: they keep what the entry held.
    Matrix<float> m_worldMatrix;
    Vector3<float> m_direction;
    float m_parameters[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    Color m_colors[3];
    int32_t m_type = 0;
    float m_range = 0.0f;
    bool m_update = false;

    // The lens streak of bright lights.
    float m_streakSize[2] = {0.0f, 0.0f};
    float m_streakSecondSize[2] = {0.0f, 0.0f};
    float m_streakIntensity = 0.0f;
    float m_streakValueA = 0.0f;
    float m_streakValueB = 0.0f;
    float m_streakDoubledValue = 0.0f;
    kz::Ref<Texture> m_streakTexture;
    bool m_streakOn = false;

    kz::Ref<Texture> m_secondTexture;
    int32_t m_extraValue = 0;
    LightObject* m_light = nullptr; // view
    float m_radius = 0.0f;
    float m_radiusSquared = 0.0f;
};

} // namespace kz::graphics::engine
