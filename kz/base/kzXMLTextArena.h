#pragma once

#include "kz/base/kzSpinCriticalSection.h"

#include <cstddef>

namespace kz {

// Storage for the texts of a parsed document's strings, handed out from large chunks and freed
// all together with the arena, so that a document's many short texts cost no allocation each.
// allocate() may run on several threads at once.
class XMLTextArena {
public:
    static constexpr size_t kChunkSize = 64 * 1024;

    XMLTextArena() = default;
    ~XMLTextArena();

    XMLTextArena(const XMLTextArena&) = delete;
    XMLTextArena& operator=(const XMLTextArena&) = delete;

    // Room for bytes bytes, valid until the arena is destroyed.
    char* allocate(size_t bytes);

private:
    struct Chunk {
        Chunk* m_next;
        size_t m_size;
        size_t m_used;
        char* data() { return reinterpret_cast<char*>(this + 1); }
    };

    static Chunk* newChunk(size_t size, Chunk* next);

    // The chunk texts are taken from; chunks made for one large text go behind it.
    Chunk* m_current = nullptr;
    thread::SpinCriticalSection m_lock;
};

} // namespace kz
