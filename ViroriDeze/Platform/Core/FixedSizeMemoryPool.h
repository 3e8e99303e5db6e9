#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <cstddef>
#include <vector>

namespace Vexmar {

// Equal blocks served from chunks of N blocks, each chunk one "DirectCall" allocation: a chunk
// header, a stack of the free blocks, then the blocks. A chunk that becomes entirely free goes back
// to the heap unless it is the pool's only one. Block sizes are the caller's: users round them up
// to 16 so that every block keeps the heap's alignment. Beside the list, the chunks are indexed by
// address, so that a free finds the chunk owning its block by a binary search instead of a walk.
class FixedSizeMemoryPool {
public:
    FixedSizeMemoryPool(std::size_t blockSize, qUnsignedInt32 uiBlocksPerChunk);
    ~FixedSizeMemoryPool();
    FixedSizeMemoryPool(const FixedSizeMemoryPool&) = delete;
    FixedSizeMemoryPool& operator=(const FixedSizeMemoryPool&) = delete;

    // A free block of the first chunk that has one, else of a new chunk put at the head.
    void* Allocate();
    // Null does nothing; a block of no chunk of this pool fails "pCurrentChunk != NULL".
    void Free(void* block);

    std::size_t GetBlockSize() const { return m_blockSize; }
    qUnsignedInt32 GetBlocksPerChunk() const { return m_uiBlocksPerChunk; }
    qUnsignedInt32 GetNbChunks();
    // Whether the block lies in the chunk at the head of the list.
    bool IsInHeadChunk(const void* block);

    // Bytes of one chunk allocation.
    static std::size_t ChunkBytes(std::size_t blockSize, qUnsignedInt32 uiBlocksPerChunk);

    // A block size rounded up to the pools' 16-byte granule.
    static constexpr std::size_t RoundedBlockSize(std::size_t size) { return (size + 15) & ~std::size_t(15); }

private:
    struct Chunk;

    Chunk* NewChunk();
    bool Contains(const Chunk* chunk, const void* block) const;
    // The chunk whose block area holds the block, skipping an entirely free one; else none.
    Chunk* FindOwner(const void* block) const;
    Chunk* FindPrevious(const Chunk* chunk) const;
    void Release(Chunk* chunk);

    std::size_t m_blockSize;
    qUnsignedInt32 m_uiBlocksPerChunk;
    Chunk* m_pFirstChunk = nullptr;
    // Every chunk of the list, in increasing address order.
    std::vector<Chunk*, MemAllocator<Chunk*>> m_vChunksByAddress;
    CriticalSection m_cs;
};

// Objects made from a pool while it exists, else from the heap: each block starts with a prefix
// telling where it came from, so that an object outliving its pool is still freed rightly.
constexpr std::size_t kPooledObjectPrefix = 16;
void* PooledObjectNew(FixedSizeMemoryPool* pPool, std::size_t size);
void PooledObjectDelete(FixedSizeMemoryPool* pPool, void* pointer);

} // namespace Vexmar
