/*
 * Turns a combine record into one vertex register, a pixel block and texture bindings.
 * fillPixelBlock starts from zeros and depends on its order, since some material parameters are
 * scaled in place after being copied. A null record does nothing, while a missing buffer still
 * lets the textures be bound.
 */
#include "kz/graphics/engine/kzSrPostEffect.h"

#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderConstantBuffer.h"

#include <algorithm>
#include <vector>

namespace kz::graphics {

void SrPostEffect::fillPixelBlock(const RecordPostEffect& record, float (&block)[kPixelFloats])
{
    std::fill(block, block + kPixelFloats, 0.0f);
    if (const int32_t floats = materialParameterFloats(record.m_material); floats > 0) {
        std::vector<float> values(size_t(floats), 0.0f);
        copyMaterialParameters(values.data(), record.m_material, nullptr, 0);
        // At most 13 floats are taken because the tint starts at float 13. A material with 6
        // leaves floats 6 to 12 at zero.
        std::copy(values.begin(), values.begin() + std::min<int32_t>(13, floats), block);
    }
    // The scaling has to follow the copy, which would overwrite it: a parameter of 0.5 arrives
    // here as 4.
    block[4] *= 8.0f;
    block[5] *= 8.0f;
    block[9] *= 2.0f;
    std::copy(record.m_tint, record.m_tint + 3, block + 13);
    if (const engine::Camera* camera = record.m_camera) {
        std::copy(camera->m_effectVector, camera->m_effectVector + 4, block + 16);
        const Matrix<float>& p = camera->getProjection();
        block[20] = p.m[2][2];
        block[21] = p.m[3][2];
        // This is the view z at which z * P22 + P32 is zero: P22 = 2 and P32 = -1 give 0.5. A zero
        // P22 gives 0 instead of a division by zero.
        block[22] = p.m[2][2] != 0.0f ? p.m[3][2] / -p.m[2][2] : 0.0f;
    }
    block[23] = record.m_underwater;
    // Floats 25 to 27 stay zero and fill up the seventh register.
    block[24] = record.m_time;
}

void SrPostEffect::setupPass(const void* data, uint8_t)
{
    const auto* record = static_cast<const RecordPostEffect*>(data);
    if (record == nullptr)
        return;
    if (m_buffer != nullptr) {
        writeRegisters(static_cast<float*>(m_buffer->mapVertex()), m_buffer->getVertexRegisters(), 0,
                       record->m_rectangle, 1);
        m_buffer->unmapVertex();
        float block[kPixelFloats];
        fillPixelBlock(*record, block);
        writeRegisters(static_cast<float*>(m_buffer->mapPixel()),
                       std::min(m_buffer->getPixelRegisters(), kMaxPixelRegisters), 0, block, kMaxPixelRegisters);
        m_buffer->unmapPixel();
        bindBuffer(m_buffer);
    }
    for (int32_t slot = 0; slot < 4; ++slot)
        bindPixelTexture(slot, record->m_textures[slot]);
    if (record->m_postMaterial != nullptr)
        bindPixelTexture(5, record->m_postMaterial->getTexture(0));
}

} // namespace kz::graphics
