#pragma once

#include <cstddef>

// The memory-to-memory LZX codec the engine's LZX compressor stands on. A context is made once per
// job, used for one or more whole buffers and destroyed; every call on a buffer is independent.
//
// Data layout of a compressed buffer (the codec's "native" form):
// - The LZX stream uses a 128 KiB window (17 window bits), no x86 call translation and no
//   periodic resets; it is cut into frames of 32768 uncompressed bytes (the last one may be
//   shorter), each frame ending on a 16-bit boundary of the bit stream.
// - Each frame's compressed bytes are preceded by a chunk header: for a full frame, the compressed
//   byte count as 2 bytes big-endian; for a shorter frame, the byte 0xFF, then the frame's
//   uncompressed size and its compressed byte count, each 2 bytes big-endian.
// - A chunk whose compressed byte count or frame size is 0 ends the data; so does the end of the
//   buffer. Every frame but the last must be full.
namespace platform::xcompress {

// Outcome of every call; 0 is success, the others are failures.
enum class Result {
    Ok = 0,
    InvalidArgument = -1,   // null pointer, unknown codec, input too large for the format
    OutOfMemory = -2,
    BufferTooSmall = -3,    // the destination cannot hold the whole result
    CorruptData = -4,       // the compressed data is truncated or malformed
};

enum class Codec {
    Default = 0, // LZX
    Lzx = 1,
};

struct CompressionContext;
struct DecompressionContext;

Result createCompressionContext(Codec codec, CompressionContext** context);
// *destinationSize: in, the destination's capacity; out, the bytes produced (on success).
Result compress(CompressionContext* context, void* destination, std::size_t* destinationSize,
                const void* source, std::size_t sourceSize);
void destroyCompressionContext(CompressionContext* context);

Result createDecompressionContext(Codec codec, DecompressionContext** context);
// *destinationSize: in, the destination's capacity; out, the bytes produced (on success). Fails
// with BufferTooSmall, without writing, when the frames hold more than the capacity.
Result decompress(DecompressionContext* context, void* destination, std::size_t* destinationSize,
                  const void* source, std::size_t sourceSize);
void destroyDecompressionContext(DecompressionContext* context);

// The largest output compress can produce for sourceSize bytes.
std::size_t compressBound(std::size_t sourceSize);

// Checks the chunk headers of compressed data and gives the uncompressed size they announce,
// without decoding; CorruptData when the framing is malformed. Lets a caller check a size it was
// told against the data before it allocates a buffer of that size.
Result getDecompressedSize(const void* source, std::size_t sourceSize, std::size_t* size);

} // namespace platform::xcompress
