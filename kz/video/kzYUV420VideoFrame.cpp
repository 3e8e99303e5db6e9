/*
 * Copies a frame held in three textures of equal size into planar 4:2:0 buffers whose rows are
 * packed without padding. The V texture alone gives the frame's size, each side doubled: 320x180
 * texels make a 640x360 frame.
 */
#include "kz/video/kzYUV420VideoFrame.h"

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"

#include <cstring>

namespace kz {

int32_t YUV420VideoFrame::getWidth() { return m_v != nullptr ? 2 * m_v->getWidth() : 0; }

int32_t YUV420VideoFrame::getHeight() { return m_v != nullptr ? 2 * m_v->getHeight() : 0; }

int32_t YUV420VideoFrame::convertToYUV420(uint8_t* y, uint8_t* u, uint8_t* v)
{
    if (m_y == nullptr || m_u == nullptr || m_v == nullptr)
        return -1;
    graphics::TextureData* planes[3] = {m_y->getData(), m_u->getData(), m_v->getData()};
    if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr)
        return -1;
    uint32_t pitch[3] = {0, 0, 0};
    const uint8_t* rows[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i)
        rows[i] = planes[i]->lockLevel(0, &pitch[i], graphics::TextureData::kLockRead);
    const int32_t width = getWidth();
    const int32_t texelRows = getHeight() / 2;
    const bool locked = rows[0] != nullptr && rows[1] != nullptr && rows[2] != nullptr;
    for (int32_t row = 0; locked && row < texelRows; ++row) {
        // A Y texel row is 4 * (width / 2) = 2 * width bytes and already holds two luma rows in
        // order, so one copy moves both.
        std::memcpy(y, rows[0], static_cast<size_t>(2 * width));
        std::memcpy(u, rows[1], static_cast<size_t>(width / 2));
        std::memcpy(v, rows[2], static_cast<size_t>(width / 2));
        y += 2 * width;
        u += width / 2;
        v += width / 2;
        for (int i = 0; i < 3; ++i)
            rows[i] += pitch[i];
    }
    // Runs on failure too: a plane that did lock is released even when another didn't.
    for (int i = 0; i < 3; ++i)
        if (rows[i] != nullptr)
            planes[i]->unlockLevel(0);
    return locked ? 0 : -1;
}

} // namespace kz
