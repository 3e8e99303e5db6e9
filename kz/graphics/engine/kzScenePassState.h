#pragma once

#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/kzFrameLight.h"

#include <cstdint>

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

class Camera;

// What the shader passes read of the frame being drawn. The deferred frame fills it on the Render
// thread before it draws; the passes read it from the scene renderer they are handed.
struct ScenePassState {
    static constexpr int32_t kMaxBones = 24;
    static constexpr int32_t kCascadeCount = 4;
    static constexpr int32_t kMaxTargets = 16;

    Matrix<float> m_view;
    Matrix<float> m_projection;
    Matrix<float> m_viewProjection;
    Matrix<float> m_inverseView;
    Matrix<float> m_inverseProjection;
    Matrix<float> m_inverseViewProjection;
    // The bone matrices of the object being drawn; an object without a skeleton has its world
    // matrix alone.
    const Matrix<float>* m_bones[kMaxBones] = {};
    int32_t m_boneCount = 0;
    Camera* m_camera = nullptr;
    float m_animationTime = 0.0f;
    // The sun's direction in view space, and its colour times its intensity.
    float m_sunDirection[4] = {};
    float m_sunColour[4] = {};
    float m_cloudOffset[2] = {};
    float m_cloudShadow = 0.0f;
    Matrix<float> m_cascadeMatrices[kCascadeCount];
    // Per cascade: its split depths and its texel scale, as the shadow passes lay them out.
    float m_cascadeRecords[kCascadeCount][4] = {};
    Texture* m_targets[kMaxTargets] = {};
    // The frame's lights (the lighting uses the first 32) and, per local shadow slot, its shadow
    // matrix (world space to the slot's map).
    static constexpr int32_t kMaxLights = 64;
    static constexpr int32_t kLocalShadowSlots = 16;
    FrameLight m_lights[kMaxLights];
    int32_t m_lightCount = 0;
    Matrix<float> m_localShadowMatrices[kLocalShadowSlots];
};

} // namespace kz::graphics::engine
