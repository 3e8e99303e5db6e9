#pragma once

#include "kz/graphics/engine/kzSrPassBase.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

class Material;

// Matte sky meshes: their material parameters, written once into both parts of the per-object
// buffer, and the material's first two textures.
class SrSkyMatte : public SrPassBase {
public:
    explicit SrSkyMatte(Shader* shader) : SrPassBase(shader, -1) {}

    void setupObject(engine::SceneRenderer* renderer, Material* material, GraphicsObject* object,
                     PolygonMesh* meshPart, int32_t reserved, uint32_t index, uint32_t frameId,
                     uint32_t alreadyBound) override;
    void setupPass(const void*, uint8_t) override {}

protected:
    // A derived sky pass that keeps a pass buffer of the layout.
    SrSkyMatte(Shader* shader, int32_t layout) : SrPassBase(shader, layout) {}
    // The per-object buffer (layout 1) of the part (bit 0 cleared) and object from the object
    // constant manager; a new one gets the block made by fill in both its parts. Null without a
    // manager or when no buffer can be made.
    template <typename Fill>
    ShaderConstantBuffer* skyObjectConstants(PolygonMesh* meshPart, GraphicsObject* object, Fill fill)
    {
        bool made = false;
        ShaderConstantBuffer* buffer = findOrMakeObjectBuffer(meshPart, object, made);
        if (made)
            writeBothParts(buffer, fill());
        return buffer;
    }

private:
    ShaderConstantBuffer* findOrMakeObjectBuffer(PolygonMesh* meshPart, GraphicsObject* object, bool& made);
    // Whole registers of the block, as many as each part has room for.
    static void writeBothParts(ShaderConstantBuffer* buffer, const std::vector<float>& block);
};

} // namespace kz::graphics
