#pragma once

#include "kz/base/kzSpinCriticalSection.h"

#include <atomic>
#include <cstddef>

namespace kz {

// Storage for the texts of a parsed document's strings, handed out from large chunks and freed
// all together with the arena, so that a document's many short texts cost no allocation each.
// allocate() may run on several threads at once: a text from the current chunk costs one atomic
// add; only a new chunk takes the lock.
class XMLTextArena {
public:
    static constexpr size_t kChunkSize = 64 * 1024;

    XMLTextArena() = default;
    ~XMLTextArena();

    XMLTextArena(const XMLTextArena&) = delete;
    XMLTextArena& operator=(const XMLTextArena&) = delete;

    // Room for bytes bytes, valid until the arena is destroyed.
    char* allocate(size_t bytes)
    {
        if (bytes <= kChunkSize / 4) {
            Chunk* chunk = m_current.load(std::memory_order_acquire);
            if (chunk != nullptr) {
                // A chunk that runs out keeps counting past its size; it is never used again.
                const size_t at = chunk->m_used.fetch_add(bytes, std::memory_order_relaxed);
                if (at + bytes <= chunk->m_size)
                    return chunk->data() + at;
            }
        }
        return allocateSlow(bytes);
    }

    // Texts for one thread, cut without an atomic operation each from chunks of its own.
    class Cursor {
    public:
        char* allocate(XMLTextArena& arena, size_t bytes)
        {
            if (static_cast<size_t>(m_end - m_at) < bytes)
                return arena.refill(*this, bytes);
            char* text = m_at;
            m_at += bytes;
            return text;
        }

    private:
        friend class XMLTextArena;
        char* m_at = nullptr;
        char* m_end = nullptr;
    };

private:
    struct Chunk {
        Chunk* m_next;
        size_t m_size;
        std::atomic<size_t> m_used;
        char* data() { return reinterpret_cast<char*>(this + 1); }
    };

    char* allocateSlow(size_t bytes);
    // A large text from allocate(); otherwise a new chunk for the cursor, which takes the text
    // from its start.
    char* refill(Cursor& cursor, size_t bytes);
    static Chunk* newChunk(size_t size, size_t used, Chunk* next);

    // The chunk short texts are taken from; the chunks before it follow through m_next.
    std::atomic<Chunk*> m_current{nullptr};
    // Chunks made for one large text each, and the cursors' chunks.
    Chunk* m_own = nullptr;
    thread::SpinCriticalSection m_lock;
};

} // namespace kz
