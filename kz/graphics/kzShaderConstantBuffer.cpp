#include "kz/graphics/kzShaderConstantBuffer.h"

#include "kz/graphics/kzRenderStateCache.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics {

ShaderConstantBuffer* ShaderConstantBuffer::create(Shader* shader, int32_t layoutIndex, int32_t flag)
{
    // Looked up at every call: the renderer registers the cache after the services that create
    // buffers through it.
    RenderStateCache* cache = getServiceAs<RenderStateCache>(ServiceRenderStateCache);
    if (cache == nullptr)
        return nullptr;
    return cache->createShaderConstantBuffer(shader, layoutIndex, flag);
}

} // namespace kz::graphics
