#pragma once

#include "kz/graphics/engine/kzSrGeometryBase.h"

#include <cstdint>

namespace kz::graphics {

// The trees' G-buffer pass ("GeometryTree"): the wind and ambient-occlusion factors in the shared
// object constants, the object colour after the material parameters, W and W x V in its pass
// buffer.
class SrGeometryTree : public SrGeometryBase {
public:
    // Name hash of the material parameter `windMul`.
    static constexpr uint32_t kWindMulHash = 0xD63BD684u;

    explicit SrGeometryTree(Shader* shader);

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
};

} // namespace kz::graphics
