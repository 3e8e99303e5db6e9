#pragma once

#include <cstdint>

namespace kz::graphics {

class Shader;
class ShaderConstantBuffer;

// The one object through which pipeline state and the passes' constant buffers are set outside
// the renderer itself; the renderer implements it and registers it as service 45.
class RenderStateCache {
public:
    virtual ~RenderStateCache() = default;
    // A new constant buffer of the shader's constant layout layoutIndex, or null when it cannot
    // make one. flag does not change the buffer.
    virtual ShaderConstantBuffer* createShaderConstantBuffer(Shader* shader, int32_t layoutIndex, int32_t flag) = 0;
};

} // namespace kz::graphics
