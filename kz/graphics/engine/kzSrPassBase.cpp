/*
 * Gives passes a constant buffer they own and helpers that tolerate null. A derived pass maps a
 * stage, gives the pointer and the stage's register count to writeRegisters, unmaps it and calls
 * bindBuffer.
 */
#include "kz/graphics/engine/kzSrPassBase.h"

#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>

namespace kz::graphics {

SrPassBase::SrPassBase(Shader* shader, int32_t layout) : ShaderRenderer(shader)
{
    // Layout -1, or one the shader lacks, leaves m_buffer null, so derived passes must test it
    // before mapping.
    if (shader != nullptr && layout >= 0 && size_t(layout) < shader->getConstantBufferRanges().size())
        m_buffer = ShaderConstantBuffer::create(shader, layout, 0);
}

SrPassBase::~SrPassBase()
{
    delete m_buffer;
}

RenderStateCache* SrPassBase::cache()
{
    return getService<RenderStateCache>();
}

void SrPassBase::bindPixelTexture(int32_t slot, Texture* texture, bool withData)
{
    if (texture == nullptr || (withData && texture->getData() == nullptr))
        return;
    if (RenderStateCache* states = cache())
        states->bindTexture(RenderStateCache::kStagePixel, slot, texture);
}

void SrPassBase::bindBuffer(ShaderConstantBuffer* buffer)
{
    RenderStateCache* states = cache();
    if (states != nullptr && buffer != nullptr)
        states->bindConstantBuffer(buffer, 0);
}

void SrPassBase::writeRegisters(float* stage, uint32_t room, uint32_t at, const float* source, uint32_t registers)
{
    if (stage == nullptr || at >= room)
        return;
    // at is below room here, so the subtraction cannot wrap: with room 4, at 3 and 2 registers
    // asked for, one is copied.
    if (registers > room - at)
        registers = room - at;
    // The offset counts floats, four a register, while the size counts bytes, 16 a register.
    std::memcpy(stage + at * 4, source, registers * 16);
}

} // namespace kz::graphics
