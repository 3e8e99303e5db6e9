#pragma once

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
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

} // namespace kz::compression
