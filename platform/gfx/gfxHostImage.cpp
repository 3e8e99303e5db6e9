/*
 * Lays out zeroed CPU memory for a texture's subresources, or for a buffer, as one byte vector
 * plus a table of offsets and pitches. An allocate call must come before data, at or the pitch
 * getters, which index that table unchecked. Allocating again replaces both, so pointers handed
 * out earlier go stale.
 */
#include "platform/gfx/gfxHostImage.h"

#include <cstring>

namespace gfx {

void HostImage::allocate(const TextureDesc& desc)
{
    m_info = formatInfo(desc.format);
    m_layout.clear();
    size_t total = 0;
    for (uint32_t s = 0; s < desc.mipLevels * desc.arraySize; ++s) {
        const SubresourceExtent e = subresourceExtent(desc, s);
        Layout layout;
        layout.offset = total;
        layout.rowPitch = hostRowPitch(*m_info, e.width);
        // Rows are counted in elements, so a block-compressed image has one row per row of blocks,
        // as at() expects.
        layout.depthPitch = layout.rowPitch * elementsAcross(*m_info, e.height);
        m_layout.push_back(layout);
        total += size_t(layout.depthPitch) * e.depth;
    }
    m_bytes.assign(total, 0);
}

void HostImage::allocate(uint32_t bytes)
{
    m_info = nullptr;
    m_layout.assign(1, Layout{0, bytes, bytes});
    m_bytes.assign(bytes, 0);
}

uint8_t* HostImage::at(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z)
{
    const Layout& l = m_layout[subresource];
    const uint32_t block = m_info ? m_info->blockSize : 1;
    const uint32_t bytes = m_info ? m_info->elementBytes : 1;
    // With 4x4 blocks of 8 bytes, x = 8 and y = 4 lands one row pitch plus 16 bytes past the
    // slice's start.
    return m_bytes.data() + l.offset + size_t(z) * l.depthPitch + size_t(y / block) * l.rowPitch + (x / block) * bytes;
}

void copyRows(uint8_t* destination, uint32_t destinationRowPitch, uint32_t destinationDepthPitch,
              const uint8_t* source, uint32_t sourceRowPitch, uint32_t sourceDepthPitch, uint32_t rowBytes,
              uint32_t rows, uint32_t slices)
{
    for (uint32_t z = 0; z < slices; ++z) {
        for (uint32_t y = 0; y < rows; ++y)
            std::memmove(destination + size_t(z) * destinationDepthPitch + size_t(y) * destinationRowPitch,
                         source + size_t(z) * sourceDepthPitch + size_t(y) * sourceRowPitch, rowBytes);
    }
}

} // namespace gfx
