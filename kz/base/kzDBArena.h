#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kz {

// The memory of one loaded DB tree. Nodes, value entries and large value data are carved from a few
// large blocks instead of one heap block each, and the blocks are freed together once nothing
// carved from them is in use: the arena counts references, one per live node plus one for the
// loader while it builds. A node detached from a loaded tree therefore stays valid, keeping the
// blocks alive, until it is deleted itself.
//
// Carved memory is never reused: only loads and trimmed copies carve (what code adds to a loaded
// tree later comes from the heap), so an arena never grows beyond what they made. Trimmed copies
// may share one arena, which then lives as long as the last node carved from it.
class DBArena {
public:
    // A new arena holding the builder's reference.
    static DBArena* create();
    // The same with room for capacity bytes in the same heap block as the arena itself: a copy
    // that knows its size beforehand costs one allocation. Carving beyond the room takes blocks
    // as usual.
    static DBArena* create(size_t capacity);

    DBArena(const DBArena&) = delete;
    DBArena& operator=(const DBArena&) = delete;

    // size bytes at a multiple of alignment (a power of two, at most that of any object); never
    // null.
    void* allocate(size_t size, size_t alignment);

    // One more reference. Only the thread building the tree calls it, before the tree is handed
    // out, so the count is raised without a locked instruction.
    void retainWhileBuilding();
    void retainWhileBuilding(int references);
    // More references, from any thread that holds one.
    void retain(int references);
    // Drops a reference, from any thread; the last one frees the arena.
    void release();
    // Drops that many references at once (at least one).
    void release(int references);

    // Marks carved memory whose object is gone, so that memory checkers report later use of it.
    static void retire(void* carved, size_t size);
    // Whether retire does anything in this build (only under the address checker).
    static bool retires();

    // The heap bytes that the live arenas of the process hold, their blocks included: what loaded
    // trees and the copies carved beside them keep.
    static size_t heldBytes();

private:
    DBArena() = default;
    ~DBArena();

    void* allocateSlow(size_t size);
    void destroy();
    // Counts heap bytes the arena took.
    void hold(size_t bytes);

    struct Block {
        Block* m_next;
        size_t m_size;
    };

    std::atomic<int> m_references{1};
    Block* m_blocks = nullptr;
    unsigned char* m_cursor = nullptr;
    unsigned char* m_end = nullptr;
    size_t m_nextBlockSize = 0;
    // Bytes of the heap block that holds the arena and its first room; 0 for an arena alone.
    size_t m_ownBlockSize = 0;
    // Heap bytes of the arena and its blocks, counted in heldBytes.
    size_t m_heldBytes = 0;
};

inline void* DBArena::allocate(size_t size, size_t alignment)
{
    // Packed by each piece's own alignment: nodes, entries and texts share the blocks.
    const size_t skip = (alignment - reinterpret_cast<uintptr_t>(m_cursor)) & (alignment - 1);
    if (static_cast<size_t>(m_end - m_cursor) < skip + size)
        return allocateSlow(size);
    void* carved = m_cursor + skip;
    m_cursor += skip + size;
    return carved;
}

inline void DBArena::retainWhileBuilding()
{
    retainWhileBuilding(1);
}

inline void DBArena::retainWhileBuilding(int references)
{
    m_references.store(m_references.load(std::memory_order_relaxed) + references, std::memory_order_relaxed);
}

inline void DBArena::retain(int references)
{
    m_references.fetch_add(references, std::memory_order_relaxed);
}

} // namespace kz
