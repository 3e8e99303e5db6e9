#include "kz/base/kzXMLTextArena.h"

#include <new>

namespace kz {

XMLTextArena::~XMLTextArena()
{
    Chunk* chunk = m_current;
    while (chunk != nullptr) {
        Chunk* next = chunk->m_next;
        ::operator delete(chunk);
        chunk = next;
    }
}

XMLTextArena::Chunk* XMLTextArena::newChunk(size_t size, Chunk* next)
{
    void* memory = ::operator new(sizeof(Chunk) + size);
    return new (memory) Chunk{next, size, 0};
}

char* XMLTextArena::allocate(size_t bytes)
{
    m_lock.enter();
    char* text;
    if (bytes > kChunkSize / 4) {
        // A large text gets a chunk of its own, linked behind the current one so that the rest
        // of the current chunk stays in use.
        Chunk* own = newChunk(bytes, nullptr);
        own->m_used = bytes;
        if (m_current == nullptr) {
            m_current = own;
        } else {
            own->m_next = m_current->m_next;
            m_current->m_next = own;
        }
        text = own->data();
    } else {
        if (m_current == nullptr || m_current->m_size - m_current->m_used < bytes)
            m_current = newChunk(kChunkSize, m_current);
        text = m_current->data() + m_current->m_used;
        m_current->m_used += bytes;
    }
    m_lock.leave();
    return text;
}

} // namespace kz
