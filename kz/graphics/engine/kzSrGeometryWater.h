#pragma once

#include "kz/graphics/engine/kzSrGeometryBase.h"

#include <cstdint>

namespace kz::graphics {

// Water surfaces in the post-mesh step ("GeometryWater"): W x V, the sun's tint and the inverse
// view in its pass buffer (layout 2); the water material's first 20 parameter floats in the shared
// object constants, four of them (13, 14, 18, 19: the wave motion) also for the vertex program.
// Its setupPass takes the deferred frame's water record: the reflection flag, the inverse screen
// size and how far the camera looks down, and binds the recorded reflection plane's target.
class SrGeometryWater : public SrGeometryBase {
public:
    static constexpr int32_t kParameterFloats = 20;
    static constexpr int32_t kReflectionSlot = 4;

    explicit SrGeometryWater(Shader* shader) : SrGeometryBase(shader) {}

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    // The record is a SceneRendererDeferredX::WaterPassRecord; the flag is not read.
    void setupPass(const void* record, uint8_t flag) override;
};

} // namespace kz::graphics
