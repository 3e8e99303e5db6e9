/*
 * Binds two textures and the caller's own constant buffers; nothing is uploaded here.
 */
#include "kz/graphics/engine/kzSrFlashRender.h"

#include "kz/graphics/engine/kzSrRecords.h"

namespace kz::graphics {

void SrFlashRender::setupPass(const void* record, uint8_t flag)
{
    const auto& r = *static_cast<const RecordFlashRender*>(record);
    bindPixelTexture(0, r.m_textureA);
    bindPixelTexture(1, r.m_textureB);
    bindBuffer(r.m_bufferQ);
    // A non-zero flag leaves the earlier binding of this buffer alone.
    if (flag == 0)
        bindBuffer(r.m_bufferP);
}

} // namespace kz::graphics
