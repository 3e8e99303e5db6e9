/*
 * Turns a Record2d into the state of one draw: registers for the vertex and pixel parts of the
 * constant buffer, then the textures. The three counts in the record are limited first, each part
 * is written between its own map and unmap, and the buffer is bound once both are done.
 */
#include "kz/graphics/engine/kzSr2d.h"

#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

void Sr2d::setupPass(const void* record, uint8_t /*flag*/)
{
    const auto& r = *static_cast<const Record2d*>(record);
    // Without a buffer the whole pass is skipped, textures included.
    if (m_buffer == nullptr)
        return;
    // Counts beyond the record's room would read past it.
    const uint32_t textures = r.m_textureCount < Record2d::kMaxTextures ? r.m_textureCount : Record2d::kMaxTextures;
    const uint32_t vertex = r.m_vertexCount < Record2d::kMaxVertexRegisters ? r.m_vertexCount
                                                                            : Record2d::kMaxVertexRegisters;
    const uint32_t pixel = r.m_pixelCount < Record2d::kMaxPixelRegisters ? r.m_pixelCount
                                                                         : Record2d::kMaxPixelRegisters;
    if (auto* stage = static_cast<float*>(m_buffer->mapVertex())) {
        const uint32_t room = m_buffer->getVertexRegisters();
        // Register 0 is reserved for m_vertex0, so the variable array starts at register 1: a
        // count of 3 fills registers 1 to 3.
        writeRegisters(stage, room, 0, r.m_vertex0, 1);
        if (vertex != 0)
            writeRegisters(stage, room, 1, r.m_vertex, vertex);
        m_buffer->unmapVertex();
    }
    // The pixel part has no fixed register, so its array starts at 0.
    if (auto* stage = static_cast<float*>(m_buffer->mapPixel())) {
        if (pixel != 0)
            writeRegisters(stage, m_buffer->getPixelRegisters(), 0, r.m_pixel, pixel);
        m_buffer->unmapPixel();
    }
    bindBuffer(m_buffer);
    for (uint32_t i = 0; i < textures; ++i)
        bindPixelTexture(int32_t(i), r.m_textures[i]);
}

} // namespace kz::graphics
