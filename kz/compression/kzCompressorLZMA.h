#pragma once

#include "kz/compression/kzCompressor.h"

namespace kz::compression {

// Encoder settings; negative values and zero sizes take the coder's default for the level.
struct LZMAEncoderSettings {
    int level = 5;                // 0 to 9
    unsigned dictionarySize = 0;  // 4 KiB to 1 GiB
    int literalContextBits = -1;  // 0 to 8
    int literalPositionBits = -1; // 0 to 4
    int positionBits = -1;        // 0 to 4
    int algorithm = -1;           // 0 fast, 1 normal
    int fastBytes = -1;           // 5 to 273
    int binaryTreeMode = -1;      // 0 hash chains, 1 binary trees
    int hashBytes = -1;           // 2 to 4
    unsigned matchCycles = 0;
    bool endMarker = false;
    // Accepted for completeness; the encoder runs on the calling thread with the same output.
    int threads = -1;
};

// LZMA in the layout: 5 property bytes, the uncompressed size little-endian in 4 bytes (8 with
// the large size field), then the LZMA data, without end marker when the size is known.
class CompressorLZMA : public Compressor {
public:
    // Level 5 settings with a 128 KiB dictionary; level 255 also sets literal position bits and
    // position bits to 4. The hint is not used.
    int compress(InputStream& input, OutputStream& output, int level, int hint) override;
    int decompress(InputStream& input, OutputStream& output, int hint) override;
    bool isCompressed(const void*, int) const override { return true; }
    const char* name() const override { return "lzma"; }

    // Compresses in the same layout with the given settings; kResultCodecFailed on any failure
    // (including a destination that is too small), else the bytes produced.
    virtual int compressToBufferWithProperties(const void* data, int length, void* destination,
                                               int capacity, const LZMAEncoderSettings& settings);

    // The 8-byte size field; off at construction.
    void setLargeSizeField(bool large) { m_largeSizeField = large; }
    bool hasLargeSizeField() const { return m_largeSizeField; }

    static LZMAEncoderSettings settingsForLevel(int level);

private:
    int encode(InputStream& input, OutputStream& output, const LZMAEncoderSettings& settings);

    bool m_largeSizeField = false;
};

} // namespace kz::compression
