#pragma once

#include "kz/graphics/kzRenderStateDesc.h"

#include <cstdint>

namespace kz::graphics {

class Shader;
class ShaderConstantBuffer;
class Texture;

// The one object through which pipeline state and the passes' constant buffers are set outside
// the renderer itself; the back end implements it and start-up registers it as service 45.
// State objects are made once per distinct key and known afterwards by their index, which stays
// valid for the life of the cache. The get operations may run on any thread; the others on the
// Render thread only. The defaults here are those of a cache without a device: no index (-1), and
// nothing is bound.
class RenderStateCache {
public:
    // Texture stages.
    static constexpr int32_t kStagePixel = 0, kStageVertex = 1, kStageGeometry = 2, kStageCount = 3;
    // View slots per stage; the first kSamplerSlots also take the texture's sampler.
    static constexpr int32_t kTextureSlots = 20, kSamplerSlots = 16;

    virtual ~RenderStateCache() = default;
    // A new constant buffer of the shader's constant layout layoutIndex, or null when it cannot
    // make one. flag does not change the buffer.
    virtual ShaderConstantBuffer* createShaderConstantBuffer(Shader* shader, int32_t layoutIndex, int32_t flag) = 0;
    // A constant buffer of fixed shape, for buffers no one shader's layout describes (the geometry
    // passes' shared buffers); null when it cannot make one.
    virtual ShaderConstantBuffer* createConstantBuffer(int32_t, uint32_t, uint32_t) { return nullptr; }

    virtual int32_t getRasterizerState(const RasterizerStateDesc&) { return -1; }
    virtual int32_t getBlendState(const BlendStateDesc&) { return -1; }
    virtual int32_t getDepthStencilState(const DepthStencilStateDesc&) { return -1; }
    virtual int32_t getSamplerState(const SamplerStateDesc&) { return -1; }

    // Each skips the device call when the index is the one applied last.
    virtual void setRasterizerState(int32_t) {}
    virtual void setBlendState(int32_t) {}
    virtual void setDepthStencilState(int32_t) {}

    // Skipped when the slot holds the texture already; slots below kSamplerSlots also get the
    // texture's sampler.
    virtual void bindTexture(int32_t, int32_t, Texture*) {}
    // Forgets every binding and empties every view slot of the three stages.
    virtual void unbindAllTextures() {}
    // Pixel and vertex buffers at the buffer's slot, and the vertex buffer on the geometry stage
    // when bit 0 of withGeometry is set. Never skipped.
    virtual void bindConstantBuffer(ShaderConstantBuffer*, uint32_t) {}
};

} // namespace kz::graphics
