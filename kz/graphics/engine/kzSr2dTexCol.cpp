/*
 * Copies a Record2dTexCol into the vertex and pixel parts of the constant buffer, then binds that
 * buffer and the single texture.
 */
#include "kz/graphics/engine/kzSr2dTexCol.h"

#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

void Sr2dTexCol::setupPass(const void* record, uint8_t /*flag*/)
{
    const auto& r = *static_cast<const Record2dTexCol*>(record);
    if (m_buffer == nullptr)
        return;
    if (auto* stage = static_cast<float*>(m_buffer->mapVertex())) {
        writeRegisters(stage, m_buffer->getVertexRegisters(), 0, r.m_values, 3);
        m_buffer->unmapVertex();
    }
    if (auto* stage = static_cast<float*>(m_buffer->mapPixel())) {
        // Both stages read the same array: the pixel part repeats the first two of the three
        // registers given to the vertex part.
        writeRegisters(stage, m_buffer->getPixelRegisters(), 0, r.m_values, 2);
        m_buffer->unmapPixel();
    }
    bindBuffer(m_buffer);
    bindPixelTexture(0, r.m_texture);
}

} // namespace kz::graphics
