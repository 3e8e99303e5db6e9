/*
 * Works out how one texture level is laid out as equal byte runs: their length and count come from
 * shifting the full-size figures, while the level's memory size is asked separately of
 * TextureDataSW.
 */
#include "kz/graphics/kzTexLevelRuns.h"

#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include <algorithm>

namespace kz::graphics {

TexLevelRuns TexLevelRuns::of(const Texture& texture, int32_t level)
{
    return of(texture.getType(), texture.getFormat(), uint32_t(std::max(texture.getWidth(), 0)),
              uint32_t(std::max(texture.getHeight(), 0)), uint32_t(std::max(texture.getDepth(), 0)), level);
}

TexLevelRuns TexLevelRuns::of(int32_t type, uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                              int32_t level)
{
    TexLevelRuns runs;
    // Levels out of range return the default runs. The bound also keeps the shifts valid: level 31
    // of a volume shifts by 62, still under 64.
    if (level < 0 || level >= 32)
        return runs;
    const uint64_t rowsPerRun = blockHeight(format);
    // The pitch of a locked level: the row of the full width, halved per level.
    const uint64_t pitch = bytesForPixels(format, width) >> level;
    runs.m_length = pitch / rowsPerRun;
    runs.m_stride = runs.m_length;
    switch (type) {
    case TextureType2D:
        runs.m_count = (uint64_t(height) * depth) >> level;
        break;
    case TextureTypeVolume:
        // Rows and slices both halve, hence two bits per level: 64 rows × 16 slices make 1024
        // runs, then 256 at level 1.
        runs.m_count = (uint64_t(height) * depth) >> (2 * level);
        break;
    default:
        runs.m_count = uint64_t(height) * depth;
        break;
    }
    const uint32_t levelDepth = type == TextureTypeVolume ? depth : 1;
    runs.m_capacity = TextureDataSW::levelBytes(format, width, height, levelDepth, level);
    return runs;
}

} // namespace kz::graphics
