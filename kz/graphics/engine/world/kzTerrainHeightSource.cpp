/*
 * Serves the block manager's height windows by passing each request unchanged to a height map it
 * does not own.
 */
#include "kz/graphics/engine/world/kzTerrainHeightSource.h"

#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"

namespace kz::graphics::engine {

void TerrainHeightMapSource::readWindow(int32_t level, int32_t x, int32_t z, int32_t n, uint16_t* out, int32_t stride)
{
    m_map.readRect(level, x, z, n, out, stride);
}

} // namespace kz::graphics::engine
