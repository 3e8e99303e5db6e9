/*
 * Prepares one direction of a blur by binding the source and depth textures and uploading two
 * pixel registers. fillBlock computes those registers from the record alone, and setupPass sends
 * them to the buffer.
 */
#include "kz/graphics/engine/kzSrBilateralBlur.h"

#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

namespace kz::graphics {

namespace {

// The line through (lo, 1) and (hi, 0); flat at 1 for an empty range.
void weightLine(float lo, float hi, float& a, float& b)
{
    // Equal ends would divide by zero below.
    if (hi == lo) {
        a = 1.0f;
        b = 0.0f;
        return;
    }
    // For lo = 2 and hi = 6 this gives a = 1.5 and b = -0.25, so x = 2 weighs 1 and x = 6 weighs
    // 0.
    a = hi / (hi - lo);
    b = -1.0f / (hi - lo);
}

} // namespace

void SrBilateralBlur::fillBlock(const RecordBilateralBlur& record, float (&block)[kBlockFloats])
{
    // Just the low byte of the direction counts, so 0x100 selects the y offset like 0.
    const bool across = (record.m_direction & 0xFF) != 0;
    block[0] = across ? record.m_step : 0.0f;
    block[1] = across ? 0.0f : record.m_step;
    block[2] = block[3] = 0.0f;
    weightLine(record.m_ranges[0], record.m_ranges[1], block[4], block[5]);
    weightLine(record.m_ranges[2], record.m_ranges[3], block[6], block[7]);
}

void SrBilateralBlur::setupPass(const void* data, uint8_t)
{
    const auto* record = static_cast<const RecordBilateralBlur*>(data);
    if (record == nullptr)
        return;
    // The textures are bound before the buffer check, so they are set even without a buffer.
    bindPixelTexture(0, record->m_source);
    bindPixelTexture(1, record->m_depth);
    if (m_buffer == nullptr)
        return;
    float block[kBlockFloats];
    fillBlock(*record, block);
    writeRegisters(static_cast<float*>(m_buffer->mapPixel()), m_buffer->getPixelRegisters(), 0, block, 2);
    m_buffer->unmapPixel();
    bindBuffer(m_buffer);
}

} // namespace kz::graphics
