/*
 * Writes the record unchanged into the pixel constants and binds the buffer, doing nothing without
 * one.
 */
#include "kz/graphics/engine/kzSrDrivingLineFill.h"

#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

void SrDrivingLineFill::setupPass(const void* record, uint8_t /*flag*/)
{
    if (m_buffer == nullptr)
        return;
    m_buffer->writePixel(record);
    bindBuffer(m_buffer);
}

} // namespace kz::graphics
