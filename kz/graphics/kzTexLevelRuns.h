#pragma once

#include <cstdint>

namespace kz::graphics {

class Texture;

// How one mip level lies in a .tex file: `m_count` runs of `m_length` bytes, run k taken at k x
// `m_stride` bytes into the locked level, none of them past the `m_capacity` bytes the level holds.
// A run is a row of pixels, or a quarter of a row of 4x4 blocks.
struct TexLevelRuns {
    uint64_t m_length = 0;
    uint64_t m_count = 0;
    uint64_t m_stride = 0;
    uint64_t m_capacity = 0;

    // The runs of the level of a texture of that type, format and size; the stride follows the row
    // pitch that locking a level of software data reports.
    static TexLevelRuns of(int32_t type, uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                           int32_t level);
    static TexLevelRuns of(const Texture& texture, int32_t level);
    // Bytes the file stores for the level.
    uint64_t fileBytes() const { return m_length * m_count; }
    // Whether run k lies inside the level's memory.
    bool fits(uint64_t run) const { return run * m_stride + m_length <= m_capacity; }
};

} // namespace kz::graphics
