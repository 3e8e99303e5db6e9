#pragma once

#include "platform/gfx/gfxRules.h"

#include <vector>

namespace gfx {

// The CPU-side memory of a texture's subresources (or of a buffer): each row starts on a 64-byte
// boundary. The record device keeps every resource in one; the OpenGL device its staging resources
// and the maps of dynamic textures.
class HostImage {
public:
    void allocate(const TextureDesc& desc);
    void allocate(uint32_t bytes);

    uint8_t* data(uint32_t subresource) { return m_bytes.data() + m_layout[subresource].offset; }
    const uint8_t* data(uint32_t subresource) const { return m_bytes.data() + m_layout[subresource].offset; }
    uint32_t rowPitch(uint32_t subresource) const { return m_layout[subresource].rowPitch; }
    uint32_t depthPitch(uint32_t subresource) const { return m_layout[subresource].depthPitch; }
    bool empty() const { return m_bytes.empty(); }

    // Where texel (x, y, z) of a subresource starts (x and y on block edges for block formats).
    uint8_t* at(uint32_t subresource, uint32_t x, uint32_t y, uint32_t z);

private:
    struct Layout {
        size_t offset = 0;
        uint32_t rowPitch = 0;
        uint32_t depthPitch = 0;
    };
    std::vector<uint8_t> m_bytes;
    std::vector<Layout> m_layout;
    const FormatInfo* m_info = nullptr;
};

// Copies rows of bytes between two pitched images.
void copyRows(uint8_t* destination, uint32_t destinationRowPitch, uint32_t destinationDepthPitch,
              const uint8_t* source, uint32_t sourceRowPitch, uint32_t sourceDepthPitch, uint32_t rowBytes,
              uint32_t rows, uint32_t slices);

} // namespace gfx
