/*
 * Uploads the vertex registers of a page copy, binds the buffer, then binds the record's textures
 * to consecutive pixel slots.
 */
#include "kz/graphics/engine/kzSrPageBlitVT.h"

#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

void SrPageBlitVT::setupPass(const void* record, uint8_t /*flag*/)
{
    const auto& r = *static_cast<const RecordPageBlitVT*>(record);
    if (m_buffer == nullptr)
        return;
    if (auto* stage = static_cast<float*>(m_buffer->mapVertex())) {
        // The copy is cut to the stage's own room: a shader with 5 vertex registers takes the
        // first 5 of the 8.
        writeRegisters(stage, m_buffer->getVertexRegisters(), 0, r.m_vertex, RecordPageBlitVT::kMaxVertexRegisters);
        m_buffer->unmapVertex();
    }
    bindBuffer(m_buffer);
    for (int32_t i = 0; i < int32_t(RecordPageBlitVT::kMaxTextures); ++i)
        bindPixelTexture(i, r.m_textures[i], true);
}

} // namespace kz::graphics
