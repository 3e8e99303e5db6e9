/*
 * Checks the arguments of the public codec calls and passes the buffers on to the LZX encoder,
 * decoder and frame scanner. A context must be created before compress or decompress and is
 * destroyed by its matching call. After creation it serves only as a non-null handle, since the
 * stored codec is not read again and both accepted codecs lead to the same LZX code.
 */
#include "platform/xcompress/xcCodec.h"

#include "platform/xcompress/xcLzx.h"

#include <new>

namespace platform::xcompress {

// Calls on a buffer share no state; the context records what the caller chose.
struct CompressionContext {
    Codec codec;
};

struct DecompressionContext {
    Codec codec;
};

namespace {

bool isKnown(Codec codec) { return codec == Codec::Default || codec == Codec::Lzx; }

// A null buffer is acceptable only where there is nothing to read or no room to write.
bool checkBuffers(const void* destination, const std::size_t* destinationSize, const void* source,
                  std::size_t sourceSize) {
    // The size pointer is tested first because the next term reads through it. A null destination
    // with capacity 0 passes, so an empty source can still be compressed.
    return destinationSize != nullptr && (destination != nullptr || *destinationSize == 0) &&
           (source != nullptr || sourceSize == 0);
}

} // namespace

Result createCompressionContext(Codec codec, CompressionContext** context) {
    if (context == nullptr) {
        return Result::InvalidArgument;
    }
    *context = nullptr;
    // The output pointer is already null here, so a caller that gets an error holds nothing to
    // destroy.
    if (!isKnown(codec)) {
        return Result::InvalidArgument;
    }
    *context = new (std::nothrow) CompressionContext{codec};
    return *context != nullptr ? Result::Ok : Result::OutOfMemory;
}

Result compress(CompressionContext* context, void* destination, std::size_t* destinationSize,
                const void* source, std::size_t sourceSize) {
    if (context == nullptr || !checkBuffers(destination, destinationSize, source, sourceSize)) {
        return Result::InvalidArgument;
    }
    // When the result is BufferTooSmall the destination may already hold the earlier chunks, while
    // *destinationSize still has the capacity.
    return lzx::encode(static_cast<const unsigned char*>(source), sourceSize,
                       static_cast<unsigned char*>(destination), destinationSize);
}

void destroyCompressionContext(CompressionContext* context) { delete context; }

Result createDecompressionContext(Codec codec, DecompressionContext** context) {
    if (context == nullptr) {
        return Result::InvalidArgument;
    }
    *context = nullptr;
    if (!isKnown(codec)) {
        return Result::InvalidArgument;
    }
    *context = new (std::nothrow) DecompressionContext{codec};
    return *context != nullptr ? Result::Ok : Result::OutOfMemory;
}

Result decompress(DecompressionContext* context, void* destination, std::size_t* destinationSize,
                  const void* source, std::size_t sourceSize) {
    if (context == nullptr || !checkBuffers(destination, destinationSize, source, sourceSize)) {
        return Result::InvalidArgument;
    }
    return lzx::decode(static_cast<const unsigned char*>(source), sourceSize,
                       static_cast<unsigned char*>(destination), destinationSize);
}

void destroyDecompressionContext(DecompressionContext* context) { delete context; }

std::size_t compressBound(std::size_t sourceSize) {
    // Rounds up, so a short last frame also gets its overhead: 40000 bytes make 2 frames, and the
    // bound is 40000 + 2 * 22 = 40044.
    const std::size_t frames = (sourceSize + lzx::kFrameSize - 1) / lzx::kFrameSize;
    return sourceSize + frames * lzx::kMaxChunkOverhead;
}

Result getDecompressedSize(const void* source, std::size_t sourceSize, std::size_t* size) {
    if (size == nullptr || (source == nullptr && sourceSize != 0)) {
        return Result::InvalidArgument;
    }
    // The scan needs somewhere to list the chunks; only their total is kept here.
    std::vector<lzx::Chunk> chunks;
    return lzx::scanFrames(static_cast<const unsigned char*>(source), sourceSize, &chunks, size);
}

} // namespace platform::xcompress
