#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>

namespace kz::graphics::engine {
class SceneRendererDeferredX;
}

namespace kz::graphics {

// The light constants of one run of screen tiles, handed to the lighting pass's setupPass.
struct DeferredLightConstants {
    static constexpr int32_t kEntries = 5;

    struct Spot {
        float m_colour[4];
        float m_viewPosition[3];
        float m_radius;
        // View space to the light's shadow map.
        float m_shadowMatrix[16];
        float m_shadowValues[4];
    };
    struct Point {
        float m_colour[4];
        float m_viewPosition[3];
        float m_radius;
    };

    // Bound to PS 6-10 and PS 11-15, the first m_spotCount of each.
    Texture* m_shadowMaps[kEntries] = {};
    Texture* m_projectedTextures[kEntries] = {};
    // The pixel constants of layout 1 start here.
    Spot m_spots[kEntries] = {};
    float m_unused[4] = {};
    Point m_points[kEntries] = {};
    int32_t m_spotCount = 0;
    int32_t m_pointCount = 0;
    int32_t m_padding[2] = {};

    // Each spot's shadow matrix zero and its shadow values (1, 0, 0, 0).
    DeferredLightConstants();
    static constexpr uint32_t kPixelRegisters = 47;
};

// The pass of the tiled deferred lighting program: setupObject writes the frame-wide lighting
// block (layout 0) and binds the G-buffers, the depth, the shadow atlas, the cloud texture and the
// occlusion; setupPass writes a run's light constants (layout 1) and binds its light textures.
class SrDeferredLights : public SrPassBase {
public:
    static constexpr uint32_t kBlockRegisters = 24;

    explicit SrDeferredLights(Shader* shader);
    ~SrDeferredLights() override;

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void* record, uint8_t flag) override;

    // The 24 registers of the lighting block for the renderer's frame and the lighting material.
    static void fillLightingBlock(float (&block)[kBlockRegisters * 4], const engine::SceneRendererDeferredX& renderer,
                                  Material* material);

    ShaderConstantBuffer* getLayout1() const { return m_layout1; }

private:
    ShaderConstantBuffer* m_layout1 = nullptr;
};

} // namespace kz::graphics
