/*
 * Copies the caller's floats unchanged into the pixel constants and binds them.
 */
#include "kz/graphics/engine/kzSrProjectorShadowBlur.h"

#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

void SrProjectorShadowBlur::setupPass(const void* record, uint8_t)
{
    if (record == nullptr || m_buffer == nullptr)
        return;
    // The count comes from the buffer, so the record must hold four floats for each pixel
    // register: 3 registers read 12.
    writeRegisters(static_cast<float*>(m_buffer->mapPixel()), m_buffer->getPixelRegisters(), 0,
                   static_cast<const float*>(record), m_buffer->getPixelRegisters());
    m_buffer->unmapPixel();
    bindBuffer(m_buffer);
}

} // namespace kz::graphics
