#pragma once

#include "platform/xcompress/xcCodec.h"

#include <cstddef>
#include <vector>

// The LZX form behind the codec calls (layout described in xcCodec.h).
namespace platform::xcompress::lzx {

constexpr int kWindowBits = 17;
constexpr std::size_t kFrameSize = 32768;
// Largest chunk: the 5-byte header and an uncompressed block (4 header bytes, the three stored
// repeat offsets and a pad byte for odd sizes).
constexpr std::size_t kMaxChunkOverhead = 5 + 4 + 12 + 1;

struct Chunk {
    const unsigned char* data;
    std::size_t size;      // compressed bytes
    std::size_t frameSize; // uncompressed bytes
};

Result encode(const unsigned char* source, std::size_t sourceSize, unsigned char* destination,
              std::size_t* destinationSize);

// Splits compressed data into its chunks and adds up their frame sizes.
Result scanFrames(const unsigned char* source, std::size_t sourceSize, std::vector<Chunk>* chunks,
                  std::size_t* total);

Result decode(const unsigned char* source, std::size_t sourceSize, unsigned char* destination,
              std::size_t* destinationSize);

} // namespace platform::xcompress::lzx
