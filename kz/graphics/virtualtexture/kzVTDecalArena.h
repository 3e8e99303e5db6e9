#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::graphics::engine {

// The memory the decal lists' vertices and indices are read into: blocks of 65536 bytes, filled in
// turn and freed together when the lists load again.
class VTDecalArena {
public:
    static constexpr uint32_t kBlockBytes = 65536;
    static constexpr uint32_t kMaxBlocks = 257;

    // `bytes` rounded up to a multiple of 4, in the current block when it fits, else at the start
    // of a new one. Null for more than a block's bytes or when the arena holds its last block.
    uint8_t* allocate(uint32_t bytes);
    // Frees every block.
    void empty();
    uint32_t getBlockCount() const { return uint32_t(m_blocks.size()); }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_blocks;
    uint32_t m_used = kBlockBytes;
};

} // namespace kz::graphics::engine
