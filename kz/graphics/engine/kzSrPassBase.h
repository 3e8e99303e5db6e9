#pragma once

#include "kz/graphics/kzGraphicsBackEnd.h"

#include <cstdint>

namespace kz::graphics {

class RenderStateCache;
class ShaderConstantBuffer;
class Texture;

// The common ground of the passes that draw no scene objects: an empty setupObject, the pass's
// buffer of one layout (made by the constructor when the shader has that layout), and binding
// through the render-state cache (service 45).
class SrPassBase : public ShaderRenderer {
public:
    // layout -1: the pass keeps no buffer of its own.
    SrPassBase(Shader* shader, int32_t layout);
    ~SrPassBase() override;

    void setupObject(engine::SceneRenderer*, Material*, GraphicsObject*, PolygonMesh*, int32_t, uint32_t, uint32_t,
                     uint32_t) override
    {
    }

    ShaderConstantBuffer* getBuffer() const { return m_buffer; }

protected:
    static RenderStateCache* cache();
    // Nothing for a missing texture; withData also skips a texture without texture data.
    static void bindPixelTexture(int32_t slot, Texture* texture, bool withData = false);
    static void bindBuffer(ShaderConstantBuffer* buffer);
    // Copies at most the stage's room of registers from source into the mapped stage.
    static void writeRegisters(float* stage, uint32_t room, uint32_t at, const float* source, uint32_t registers);

    ShaderConstantBuffer* m_buffer = nullptr;
};

} // namespace kz::graphics
