#pragma once

#include "kz/compression/kzCompressorLZMA.h"
#include "kz/compression/kzLZMACoder.h"

namespace kz::compression {

// An LZMA encoder kept across calls: made once with its settings, it gives the 5 property bytes
// a decoder starts from and encodes raw LZMA data (no size field) from a reader onto a writer.
class LZMAEncoder {
public:
    LZMAEncoder() = default;
    ~LZMAEncoder() { destroy(); }
    LZMAEncoder(const LZMAEncoder&) = delete;
    LZMAEncoder& operator=(const LZMAEncoder&) = delete;

    // False, with no coder, when it cannot be made or the settings are refused.
    bool create(const LZMAEncoderSettings& settings);
    void destroy();
    bool isCreated() const { return m_handle != nullptr; }

    // Writes kLZMAPropertiesSize bytes; false without a coder.
    bool writeProperties(unsigned char* properties) const;
    // Encodes everything the reader gives, ending with the end marker when the settings ask for
    // it. kLZMAOk, kLZMAWriteError when the writer took less than offered, or another code.
    int encode(LZMAReader& reader, LZMAWriter& writer);

private:
    void* m_handle = nullptr;
};

} // namespace kz::compression
