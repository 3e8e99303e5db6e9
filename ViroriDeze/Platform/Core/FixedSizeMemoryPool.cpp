/*
 * Serves equal-sized blocks from heap chunks under one lock, and stamps pooled objects with the
 * place their memory came from. Allocate walks the chunk list for a free block and puts a new
 * chunk at the head when there is none. Free finds the owning chunk through the address index,
 * pushes the block back and unlinks a chunk that has become entirely free. The list and the index
 * describe the same chunks, so both must change together under the lock. PooledObjectNew and
 * PooledObjectDelete sit on top and keep an origin word in front of each object.
 */
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace Vexmar {

// Followed in the same allocation by the free-block stack and the blocks.
struct FixedSizeMemoryPool::Chunk {
    // Both the number of free blocks and the depth of the stack: entries 0 to m_uiNbFree - 1 are
    // free blocks, and entries above that are stale.
    qUnsignedInt32 m_uiNbFree;
    Chunk* m_pNextChunk;

    Chunk* GetNextChunk() const { return m_pNextChunk; }
    // The stack begins right behind the header, so the header's size also decides where the blocks
    // land.
    void** Stack() { return reinterpret_cast<void**>(this + 1); }
};



// With 8-byte pointers, a 16-byte header and 8 blocks of 64 bytes, this gives 16 + 64 + 512 = 592
// bytes.
std::size_t FixedSizeMemoryPool::ChunkBytes(std::size_t blockSize, qUnsignedInt32 uiBlocksPerChunk)
{
    return sizeof(Chunk) + sizeof(void*) * uiBlocksPerChunk + blockSize * uiBlocksPerChunk;
}

// Zero is raised to one for both values, so a new chunk has at least one block and Allocate can
// pop from it without testing again.
FixedSizeMemoryPool::FixedSizeMemoryPool(std::size_t blockSize, qUnsignedInt32 uiBlocksPerChunk)
    : m_blockSize(blockSize != 0 ? blockSize : 1), m_uiBlocksPerChunk(uiBlocksPerChunk != 0 ? uiBlocksPerChunk : 1)
{
}

// Frees the chunks whatever their free counts, so blocks still handed out die with the pool. No
// lock is taken: no other thread may be using the pool by now.
FixedSizeMemoryPool::~FixedSizeMemoryPool()
{
    while (m_pFirstChunk != nullptr) {
        // The link lives inside the chunk, so it has to be read before the chunk is freed.
        Chunk* next = m_pFirstChunk->m_pNextChunk;
        EalMemFree(m_pFirstChunk, EAL_MEM_FREE_OBJECT);
        m_pFirstChunk = next;
    }
}

FixedSizeMemoryPool::Chunk* FixedSizeMemoryPool::NewChunk()
{
    void* pFreeMemPtr = EalMemAlloc(ChunkBytes(m_blockSize, m_uiBlocksPerChunk), 4, 0, kSdkModuleTag,
                                    EAL_MEM_ALLOC_OBJECT, "DirectCall", __FILE__, __LINE__);
    VX_SYSTEMCHECK(pFreeMemPtr != NULL);
    if (pFreeMemPtr == nullptr)
        return nullptr;
    static_assert(sizeof(void*) == 4 || sizeof(Chunk) == 16, "blocks keep 16-byte alignment");
    auto* chunk = static_cast<Chunk*>(pFreeMemPtr);
    chunk->m_uiNbFree = m_uiBlocksPerChunk;
    chunk->m_pNextChunk = nullptr;
    // The blocks start after one stack slot for each block, used or not; Contains computes the
    // same address and must stay in step with this layout.
    char* blocks = reinterpret_cast<char*>(chunk->Stack() + m_uiBlocksPerChunk);
    // The first block ends on top of the stack.
    for (qUnsignedInt32 i = 0; i < m_uiBlocksPerChunk; ++i)
        chunk->Stack()[i] = blocks + m_blockSize * (m_uiBlocksPerChunk - 1 - i);
    return chunk;
}

// A plain range test over the block area: it does not tell a free block from one in use, nor a
// block's start from an address inside it.
bool FixedSizeMemoryPool::Contains(const Chunk* chunk, const void* block) const
{
    const char* blocks = reinterpret_cast<const char*>(const_cast<Chunk*>(chunk)->Stack() + m_uiBlocksPerChunk);
    const char* address = static_cast<const char*>(block);
    return address >= blocks && address < blocks + m_blockSize * m_uiBlocksPerChunk;
}

void* FixedSizeMemoryPool::Allocate()
{
    ScopedCS lock(m_cs);
    Chunk* chunk = m_pFirstChunk;
    while (chunk != nullptr && chunk->m_uiNbFree == 0)
        chunk = chunk->m_pNextChunk;
    if (chunk == nullptr) {
        chunk = NewChunk();
        if (chunk == nullptr)
            return nullptr;
        // At the head, the new chunk is the first one the next Allocate looks at, so full chunks
        // behind it are not walked while it has blocks left.
        chunk->m_pNextChunk = m_pFirstChunk;
        m_pFirstChunk = chunk;
        // Inserting at the upper bound keeps the index in increasing address order, which the
        // binary searches in FindOwner and Release depend on.
        m_vChunksByAddress.insert(
            std::upper_bound(m_vChunksByAddress.begin(), m_vChunksByAddress.end(), chunk, std::less<Chunk*>()), chunk);
    }
    // The count drops first and then serves as the index: with 8 free blocks, entry 7 is handed
    // out and 7 remain.
    return chunk->Stack()[--chunk->m_uiNbFree];
}

FixedSizeMemoryPool::Chunk* FixedSizeMemoryPool::FindOwner(const void* block) const
{
    // The last chunk starting at or below the block is the only one whose area may hold it.
    auto it = std::upper_bound(m_vChunksByAddress.begin(), m_vChunksByAddress.end(), block,
                               [](const void* address, const Chunk* chunk) {
                                   return std::less<const void*>()(address, chunk);
                               });
    if (it == m_vChunksByAddress.begin())
        return nullptr;
    // With chunks at 0x1000 and 0x3000, a block at 0x1050 makes the search stop at 0x3000, and one
    // step back gives 0x1000.
    Chunk* chunk = *--it;
    // An entirely free chunk has nothing to take back, and a push onto its full stack would write
    // past the last slot into the blocks.
    if (chunk->m_uiNbFree == m_uiBlocksPerChunk || !Contains(chunk, block))
        return nullptr;
    return chunk;
}

// Walks the single-linked list from the head; Free needs it only when a chunk other than the head
// becomes empty.
FixedSizeMemoryPool::Chunk* FixedSizeMemoryPool::FindPrevious(const Chunk* chunk) const
{
    Chunk* pPreviousChunk = m_pFirstChunk;
    while (pPreviousChunk != nullptr && pPreviousChunk->m_pNextChunk != chunk)
        pPreviousChunk = pPreviousChunk->m_pNextChunk;
    return pPreviousChunk;
}

void FixedSizeMemoryPool::Free(void* block)
{
    if (block == nullptr)
        return;
    ScopedCS lock(m_cs);
    Chunk* pCurrentChunk = FindOwner(block);
    VX_SYSTEMCHECK(pCurrentChunk != NULL);
    if (pCurrentChunk == nullptr)
        return;
    // Last in, first out: this block is the next one the chunk hands out.
    pCurrentChunk->Stack()[pCurrentChunk->m_uiNbFree++] = block;
    if (pCurrentChunk->m_uiNbFree != m_uiBlocksPerChunk)
        return;
    Chunk* pNextChunk = pCurrentChunk->m_pNextChunk;
    // A sole chunk stays even when empty, so a pool going back and forth between no block and one
    // does not allocate a chunk each time.
    if (pCurrentChunk == m_pFirstChunk) {
        if (pNextChunk == nullptr)
            return;
        m_pFirstChunk = pNextChunk;
    } else {
        Chunk* pPreviousChunk = FindPrevious(pCurrentChunk);
        VX_SYSTEMCHECK(pPreviousChunk != NULL);
        if (pPreviousChunk == nullptr)
            return;
        VX_SYSTEMCHECK(pPreviousChunk->GetNextChunk() == pCurrentChunk);
        VX_SYSTEMCHECK(pCurrentChunk->GetNextChunk() == pNextChunk);
        pPreviousChunk->m_pNextChunk = pNextChunk;
    }
    // Release checks that the chunk is out of the list, which a cleared link stands for.
    pCurrentChunk->m_pNextChunk = nullptr;
    Release(pCurrentChunk);
}

void FixedSizeMemoryPool::Release(Chunk* chunk)
{
    VX_SYSTEMCHECK_TEXT(chunk->m_pNextChunk == nullptr, "m_pNextChunk == NULL");
    auto it = std::lower_bound(m_vChunksByAddress.begin(), m_vChunksByAddress.end(), chunk, std::less<Chunk*>());
    if (it != m_vChunksByAddress.end() && *it == chunk)
        m_vChunksByAddress.erase(it);
    EalMemFree(chunk, EAL_MEM_FREE_OBJECT);
}

qUnsignedInt32 FixedSizeMemoryPool::GetNbChunks()
{
    ScopedCS lock(m_cs);
    qUnsignedInt32 count = 0;
    for (Chunk* chunk = m_pFirstChunk; chunk != nullptr; chunk = chunk->m_pNextChunk)
        ++count;
    return count;
}

bool FixedSizeMemoryPool::IsInHeadChunk(const void* block)
{
    ScopedCS lock(m_cs);
    return m_pFirstChunk != nullptr && Contains(m_pFirstChunk, block);
}

namespace {
constexpr qUnsignedInt32 kFromPool = 0x504F4F4Cu;
constexpr qUnsignedInt32 kFromHeap = 0x48454150u;
} // namespace

void* PooledObjectNew(FixedSizeMemoryPool* pPool, std::size_t size)
{
    void* block = nullptr;
    qUnsignedInt32 uiOrigin = kFromHeap;
    // The prefix counts against the block size: blocks of 64 bytes take objects of up to 48.
    if (pPool != nullptr && kPooledObjectPrefix + size <= pPool->GetBlockSize()) {
        block = pPool->Allocate();
        uiOrigin = kFromPool;
    }
    // Reached without a pool, with an object too large for its blocks, or when the pool could not
    // get a chunk.
    if (block == nullptr) {
        block = RootObject::operator new(kPooledObjectPrefix + size);
        uiOrigin = kFromHeap;
    }
    // The word fills only the start of the prefix; the object begins the full 16 bytes in, so it
    // keeps the block's 16-byte alignment.
    std::memcpy(block, &uiOrigin, sizeof(uiOrigin));
    return static_cast<qByte*>(block) + kPooledObjectPrefix;
}

void PooledObjectDelete(FixedSizeMemoryPool* pPool, void* pointer)
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<qByte*>(pointer) - kPooledObjectPrefix;
    qUnsignedInt32 uiOrigin = 0;
    std::memcpy(&uiOrigin, block, sizeof(uiOrigin));
    if (uiOrigin == kFromPool && pPool != nullptr)
        pPool->Free(block);
    else
        RootObject::operator delete(block);
}

} // namespace Vexmar
