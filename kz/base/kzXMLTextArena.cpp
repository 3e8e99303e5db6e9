#include "kz/base/kzXMLTextArena.h"

#include <new>

namespace kz {

namespace {

template <typename Chunk>
void freeChain(Chunk* chunk)
{
    while (chunk != nullptr) {
        Chunk* next = chunk->m_next;
        chunk->~Chunk();
        ::operator delete(chunk);
        chunk = next;
    }
}

} // namespace

XMLTextArena::~XMLTextArena()
{
    freeChain(m_current.load(std::memory_order_relaxed));
    freeChain(m_own);
}

XMLTextArena::Chunk* XMLTextArena::newChunk(size_t size, size_t used, Chunk* next)
{
    void* memory = ::operator new(sizeof(Chunk) + size);
    return new (memory) Chunk{next, size, used};
}

char* XMLTextArena::allocateSlow(size_t bytes)
{
    m_lock.enter();
    char* text;
    if (bytes > kChunkSize / 4) {
        // A large text gets a chunk of its own, so that the rest of the current chunk stays in use.
        m_own = newChunk(bytes, bytes, m_own);
        text = m_own->data();
    } else {
        // Another thread may have put a new chunk in place meanwhile.
        Chunk* chunk = m_current.load(std::memory_order_acquire);
        const size_t at = chunk != nullptr ? chunk->m_used.fetch_add(bytes, std::memory_order_relaxed) : 0;
        if (chunk != nullptr && at + bytes <= chunk->m_size) {
            text = chunk->data() + at;
        } else {
            chunk = newChunk(kChunkSize, bytes, chunk);
            m_current.store(chunk, std::memory_order_release);
            text = chunk->data();
        }
    }
    m_lock.leave();
    return text;
}

char* XMLTextArena::refill(Cursor& cursor, size_t bytes)
{
    if (bytes > kChunkSize / 4)
        return allocate(bytes);
    m_lock.enter();
    m_own = newChunk(kChunkSize, kChunkSize, m_own);
    char* text = m_own->data();
    m_lock.leave();
    cursor.m_at = text + bytes;
    cursor.m_end = text + kChunkSize;
    return text;
}

} // namespace kz
