/*
 * Passes a line's vertex registers to the constant buffer and binds it, or does nothing without a
 * buffer.
 */
#include "kz/graphics/engine/kzSrLine3D.h"

#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

void SrLine3D::setupPass(const void* record, uint8_t /*flag*/)
{
    if (m_buffer == nullptr)
        return;
    m_buffer->writeVertex(record);
    bindBuffer(m_buffer);
}

} // namespace kz::graphics
