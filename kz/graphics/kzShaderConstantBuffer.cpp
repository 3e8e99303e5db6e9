#include "kz/graphics/kzShaderConstantBuffer.h"

#include "kz/graphics/kzRenderStateCache.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>

namespace kz::graphics {

ShaderConstantBuffer* ShaderConstantBuffer::create(Shader* shader, int32_t layoutIndex, int32_t flag)
{
    // Looked up at every call: the renderer registers the cache after the services that create
    // buffers through it.
    RenderStateCache* cache = getService<RenderStateCache>();
    if (cache == nullptr)
        return nullptr;
    return cache->createShaderConstantBuffer(shader, layoutIndex, flag);
}

void ShaderConstantBuffer::writePixel(const void* source)
{
    if (void* target = mapPixel()) {
        std::memcpy(target, source, size_t(m_pixelRegisters) * 16);
        unmapPixel();
    }
}

void ShaderConstantBuffer::writeVertex(const void* source)
{
    if (void* target = mapVertex()) {
        std::memcpy(target, source, size_t(m_vertexRegisters) * 16);
        unmapVertex();
    }
}

} // namespace kz::graphics
