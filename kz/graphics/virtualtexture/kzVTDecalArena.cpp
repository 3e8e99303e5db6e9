/*
 * Hands out pieces of fixed-size blocks from a write position that starts, and restarts in
 * empty(), at the end of a block, so the next request opens a new one.
 */
#include "kz/graphics/virtualtexture/kzVTDecalArena.h"

namespace kz::graphics::engine {

uint8_t* VTDecalArena::allocate(uint32_t bytes)
{
    // Widened to 64 bits first, so that rounding a size near the 32-bit limit cannot wrap to 0.
    const uint64_t rounded = (uint64_t(bytes) + 3) & ~uint64_t(3);
    if (rounded > kBlockBytes)
        return nullptr;
    if (m_used + rounded > kBlockBytes) {
        if (m_blocks.size() >= kMaxBlocks)
            return nullptr;
        m_blocks.emplace_back(new uint8_t[kBlockBytes]);
        m_used = 0;
    }
    uint8_t* at = m_blocks.back().get() + m_used;
    m_used += uint32_t(rounded);
    return at;
}

void VTDecalArena::empty()
{
    m_blocks.clear();
    m_used = kBlockBytes;
}

} // namespace kz::graphics::engine
