/*
 * Binds four textures and the caller's own constant buffers, without uploading anything.
 */
#include "kz/graphics/engine/kzSrFlashRenderBitmap.h"

#include "kz/graphics/engine/kzSrRecords.h"

namespace kz::graphics {

void SrFlashRenderBitmap::setupPass(const void* record, uint8_t flag)
{
    const auto& r = *static_cast<const RecordFlashRenderBitmap*>(record);
    bindPixelTexture(0, r.m_texture0);
    bindPixelTexture(1, r.m_texture1, true);
    bindPixelTexture(2, r.m_texture2, true);
    bindPixelTexture(3, r.m_texture3, true);
    bindBuffer(r.m_bufferQ);
    // Bound on flag 0 only; calls with another flag rely on what was bound before.
    if (flag == 0)
        bindBuffer(r.m_bufferP);
}

} // namespace kz::graphics
