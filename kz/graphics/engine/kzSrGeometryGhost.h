#pragma once

#include "kz/graphics/kzGraphicsBackEnd.h"

#include <cstdint>

namespace kz::graphics {

class ShaderConstantBuffer;

// The ghost rider's pass ("GeometryGhost"): one buffer of layout 1 with W x V and, in its pixel
// part, the object's own multipliers; no object constants and no textures.
class SrGeometryGhost : public ShaderRenderer {
public:
    explicit SrGeometryGhost(Shader* shader);
    ~SrGeometryGhost() override;

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void*, uint8_t) override {}

    ShaderConstantBuffer* getBuffer() const { return m_buffer; }

protected:
    // The skinned ghost writes B_i x V for every bone instead.
    SrGeometryGhost(Shader* shader, bool skinned);

private:
    ShaderConstantBuffer* m_buffer = nullptr;
    bool m_skinned;
};

} // namespace kz::graphics
