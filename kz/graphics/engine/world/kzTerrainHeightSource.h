#pragma once

#include <cstdint>

namespace kz::graphics::engine {

class TerrainHeightMap;

// Where the block manager reads its height windows: n × n 16-bit heights of a level, from the
// sample origin (x, z) in that level's samples, into rows of the stride given. Samples outside the
// terrain read as zero.
class TerrainHeightSource {
public:
    virtual ~TerrainHeightSource() = default;
    virtual void readWindow(int32_t level, int32_t x, int32_t z, int32_t n, uint16_t* out, int32_t stride) = 0;
};

// The terrain's multi-level height map as a height source.
class TerrainHeightMapSource : public TerrainHeightSource {
public:
    explicit TerrainHeightMapSource(TerrainHeightMap& map) : m_map(map) {}
    void readWindow(int32_t level, int32_t x, int32_t z, int32_t n, uint16_t* out, int32_t stride) override;

private:
    TerrainHeightMap& m_map;
};

} // namespace kz::graphics::engine
