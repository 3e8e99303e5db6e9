#include "kz/base/kzDBArena.h"

#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_DB_ARENA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KZ_DB_ARENA_ASAN 1
#endif

#ifdef KZ_DB_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace kz {

namespace {

// Blocks start small, as most data files are, and grow while the tree does; the largest stays
// well below the size at which the C library maps each block afresh from the system, which would
// cost a page fault per page on every load.
constexpr size_t kFirstBlockSize = 4096;
constexpr size_t kLargestBlockSize = 64 * 1024;
constexpr size_t kHeaderSize = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;

std::atomic<size_t> s_heldBytes{0};

} // namespace

DBArena* DBArena::create()
{
    DBArena* arena = new DBArena;
    arena->m_nextBlockSize = kFirstBlockSize;
    arena->hold(sizeof(DBArena));
    return arena;
}

DBArena* DBArena::create(size_t capacity)
{
    constexpr size_t head = (sizeof(DBArena) + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
    const size_t blockSize = head + capacity;
    void* memory = ::operator new(blockSize);
    DBArena* arena = ::new (memory) DBArena;
    arena->m_ownBlockSize = blockSize;
    arena->m_cursor = static_cast<unsigned char*>(memory) + head;
    arena->m_end = static_cast<unsigned char*>(memory) + blockSize;
    arena->m_nextBlockSize = kFirstBlockSize;
    arena->hold(blockSize);
    return arena;
}

DBArena::~DBArena()
{
    Block* block = m_blocks;
    while (block != nullptr) {
        Block* next = block->m_next;
#ifdef KZ_DB_ARENA_ASAN
        ASAN_UNPOISON_MEMORY_REGION(block, block->m_size);
#endif
        ::operator delete(block);
        block = next;
    }
}

void DBArena::release()
{
    release(1);
}

void DBArena::release(int references)
{
    if (m_references.fetch_sub(references, std::memory_order_acq_rel) == references)
        destroy();
}

void DBArena::destroy()
{
    s_heldBytes.fetch_sub(m_heldBytes, std::memory_order_relaxed);
    const size_t ownBlockSize = m_ownBlockSize;
    this->~DBArena();
#ifdef KZ_DB_ARENA_ASAN
    if (ownBlockSize != 0)
        ASAN_UNPOISON_MEMORY_REGION(this, ownBlockSize);
#else
    (void)ownBlockSize;
#endif
    ::operator delete(static_cast<void*>(this));
}

void* DBArena::allocateSlow(size_t size)
{
    // Data larger than a block gets a block of its own; the current block stays in use.
    const bool alone = size > m_nextBlockSize - kHeaderSize;
    const size_t blockSize = alone ? size + kHeaderSize : m_nextBlockSize;
    void* memory = ::operator new(blockSize);
    hold(blockSize);
    Block* block = static_cast<Block*>(memory);
    block->m_next = m_blocks;
    block->m_size = blockSize;
    m_blocks = block;
    unsigned char* start = static_cast<unsigned char*>(memory) + kHeaderSize;
    if (alone)
        return start;
    m_cursor = start + size;
    m_end = static_cast<unsigned char*>(memory) + blockSize;
    if (m_nextBlockSize < kLargestBlockSize)
        m_nextBlockSize *= 2;
    return start;
}

void DBArena::hold(size_t bytes)
{
    m_heldBytes += bytes;
    s_heldBytes.fetch_add(bytes, std::memory_order_relaxed);
}

size_t DBArena::heldBytes()
{
    return s_heldBytes.load(std::memory_order_relaxed);
}

bool DBArena::retires()
{
#ifdef KZ_DB_ARENA_ASAN
    return true;
#else
    return false;
#endif
}

void DBArena::retire(void* carved, size_t size)
{
#ifdef KZ_DB_ARENA_ASAN
    ASAN_POISON_MEMORY_REGION(carved, size);
#else
    (void)carved;
    (void)size;
#endif
}

} // namespace kz
