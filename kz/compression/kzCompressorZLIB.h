#pragma once

#include "kz/compression/kzCompressor.h"

namespace kz::compression {

// Deflate in the zlib wrapper (2-byte header, deflate data, Adler-32).
class CompressorZLIB : public Compressor {
public:
    // Levels 0 to 255 map to zlib levels 0 to 5 (level / 51). Levels from 102 up give streams
    // beginning 0x78 0x5E, which isCompressed recognises; lower ones begin 0x78 0x01.
    int compress(InputStream& input, OutputStream& output, int level, int hint) override;
    int decompress(InputStream& input, OutputStream& output, int hint) override;
    bool isCompressed(const void* data, int length) const override;
    const char* name() const override { return "zlib"; }

    static int zlibLevel(int level);
    // Bytes of each working buffer: up to 126 give 512, 127 to 190 4096, 191 to 254 32768,
    // above 255 131072; kHintInputSize gives the input's size (twice that when decompressing).
    static int bufferSize(int hint, int inputSize, bool decompressing);
};

} // namespace kz::compression
