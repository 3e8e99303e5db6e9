#pragma once

#include "kz/base/kzMemoryStream.h"

namespace kz::compression {

// Binary memory streams over a caller's block, which they never free or grow: the memory-buffer
// forms of the compressors read from and write into such blocks.
class BlockStream : public MemoryStream {
public:
    // Reads the block's `size` bytes.
    static constexpr bool kForReading = true;
    // Writes from the block's start; `size` is the room.
    static constexpr bool kForWriting = false;

    BlockStream(const void* block, int size, bool reading)
        : BaseStream(kFlags), MemoryStream(const_cast<void*>(block), size, kFlags) {
        if (!reading) {
            setWritePosition(0);
        }
    }

private:
    static constexpr unsigned kFlags = FLAG_BINARY | FLAG_NOT_OWNER;
};

// Reads until count bytes have arrived or the stream gives nothing more; returns the bytes read.
inline int readFully(InputStream& input, void* target, int count) {
    auto* bytes = static_cast<unsigned char*>(target);
    int got = 0;
    while (got < count) {
        const int piece = input.read(bytes + got, count - got);
        if (piece <= 0) {
            break;
        }
        got += piece;
    }
    return got;
}

} // namespace kz::compression
