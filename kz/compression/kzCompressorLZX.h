#pragma once

#include "kz/compression/kzCompressor.h"

namespace kz::compression {

// LZX through the platform's XCompress layer. Layout: the uncompressed size and the compressed
// size as signed 32-bit integers in the output stream's byte order, then the codec's bytes
// (framing and window described in platform/xcompress/xcCodec.h). The whole input is held in
// memory. Level and hint are not used.
class CompressorLZX : public Compressor {
public:
    // Returns the compressed size + 8.
    int compress(InputStream& input, OutputStream& output, int level, int hint) override;
    // Returns the bytes produced.
    int decompress(InputStream& input, OutputStream& output, int hint) override;
    // Decodes straight into the destination; kResultDestinationTooSmall when the header's
    // uncompressed size exceeds the capacity.
    int decompressToBuffer(const void* source, int length, void* destination, int capacity,
                           int hint) override;
    bool isCompressed(const void*, int) const override { return true; }
    const char* name() const override { return "lzx"; }
};

} // namespace kz::compression
