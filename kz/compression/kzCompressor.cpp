/*
 * Builds the memory-buffer forms of compression and decompression on the virtual stream forms that
 * each codec supplies. The caller's bytes are wrapped in a reading BlockStream, and the output
 * goes either to a growing MemoryStream, copied afterwards into a buffer from alloc, or straight
 * into the caller's block. Byte counts and negative result codes come from the stream forms.
 */
#include "kz/compression/kzCompressor.h"

#include "kz/compression/kzBlockStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kz::compression {

// Turns the collected output into a buffer the caller owns. A result of 0 or a failure code gives
// null, so the caller tells the two apart by the result, not by the pointer.
unsigned char* Compressor::copyToNewBuffer(MemoryStream& output, int result) {
    if (result <= 0) {
        return nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(alloc(result));
    // Taking the smaller count keeps the copy from reading past the bytes the stream holds.
    const int produced = std::min(result, output.getSize());
    std::memcpy(buffer, output.getData(), static_cast<size_t>(produced));
    return buffer;
}

unsigned char* Compressor::compressToNewBuffer(const void* data, int length, int& result,
                                               int level, int hint) {
    if (data == nullptr || length < 0) {
        result = kResultNoData;
        return nullptr;
    }
    BlockStream input(data, length, BlockStream::kForReading);
    MemoryStream output(BaseStream::FLAG_BINARY);
    result = compress(input, output, level, hint);
    return copyToNewBuffer(output, result);
}

int Compressor::compressToBuffer(const void* data, int length, void* destination, int capacity,
                                 int level, int hint) {
    BlockStream input(data, length, BlockStream::kForReading);
    BlockStream output(destination, capacity, BlockStream::kForWriting);
    const int result = compress(input, output, level, hint);
    // For a fixed block a short write means that the room ran out, hence the more specific code.
    // Other results pass through unchanged.
    return result == kResultCompressShortWrite ? kResultDestinationTooSmall : result;
}

unsigned char* Compressor::decompressToNewBuffer(const void* data, int length, int& result,
                                                 int hint) {
    if (data == nullptr || length < 0) {
        result = kResultNoData;
        return nullptr;
    }
    BlockStream input(data, length, BlockStream::kForReading);
    MemoryStream output(BaseStream::FLAG_BINARY);
    result = decompress(input, output, hint);
    return copyToNewBuffer(output, result);
}

int Compressor::decompressToBuffer(const void* source, int length, void* destination,
                                   int capacity, int hint) {
    BlockStream input(source, length, BlockStream::kForReading);
    BlockStream output(destination, capacity, BlockStream::kForWriting);
    return decompress(input, output, hint);
}

int Compressor::reservedFirst(void*, int) { return kResultFirstReserved; }

int Compressor::reservedSecond(void*, int) { return kResultSecondReserved; }

// Pairs with alloc, so a class that overrides one has to override the other. Null is accepted.
void Compressor::free(void* buffer) { ::operator delete(buffer); }

// A size of 0 or less gives null. Running out of memory throws std::bad_alloc instead of returning
// null.
void* Compressor::alloc(int size) {
    return size > 0 ? ::operator new(static_cast<size_t>(size)) : nullptr;
}

} // namespace kz::compression
