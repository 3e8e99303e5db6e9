#pragma once

#include "kz/graphics/engine/kzSrGeometryBase.h"

#include <cstdint>

namespace kz::graphics {

// Transparent meshes drawn over the lit scene in the post-mesh steps ("GeometryPost"): the material
// parameters in the shared object constants; W x V and the post-mesh block (the inverse view, the
// ambient light with a share of the sun, the projection terms and the fog of the renderer's fog
// material) in its pass buffer (layout 2); the depth copy at PS 4.
class SrGeometryPost : public SrGeometryBase {
public:
    static constexpr uint32_t kBlockRegisters = 7;
    static constexpr int32_t kDepthSlot = 4;

    explicit SrGeometryPost(Shader* shader) : SrGeometryBase(shader) {}

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void*, uint8_t) override {}

    // The post-mesh block for the renderer's pass state, its lighting material's "ambientRefTop"
    // and its fog material (zeros for what either lacks).
    static void fillPostBlock(float (&block)[kBlockRegisters * 4], const engine::SceneRenderer& renderer);
};

} // namespace kz::graphics
