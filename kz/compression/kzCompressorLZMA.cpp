/*
 * Runs the LZMA coder between the engine's streams, behind a header of coder properties and
 * uncompressed size. Both compressing entry points end in encode, which writes the header first
 * and then lets the encoder pull input and push output through callback tables; decompress reads
 * the same header and hands the rest to decodeLZMAData through two small adapters. The width of
 * the size field is not recorded in the data, so m_largeSizeField must be the same when
 * compressing and when decompressing.
 */
#include "kz/compression/kzCompressorLZMA.h"

#include "kz/base/kzStream.h"
#include "kz/compression/kzBlockStream.h"
#include "kz/compression/kzLZMACoder.h"
#include "kz/compression/kzLZMAHeap.h"

#include "LzmaEnc.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kz::compression {

namespace {

constexpr unsigned kDictionarySize = 128 * 1024;
constexpr int kSmallSizeField = 4;
constexpr int kLargeSizeField = 8;

// The coder's stream callbacks receive a pointer to their table, the first member here.
struct EncoderInput {
    ISeqInStream table;
    InputStream* stream;
    // Counts down as bytes are delivered, so that encode can check afterwards whether the whole
    // announced size arrived.
    unsigned long long left; // the bytes the header announced
};

// Delivers at most the announced bytes that are still left, and no more than an int can express in
// one call. A size of 0 with SZ_OK is how the coder learns that the input has ended.
SRes readEncoderInput(void* self, void* buffer, size_t* size) {
    auto* input = static_cast<EncoderInput*>(self);
    const unsigned long long wanted =
        std::min<unsigned long long>({*size, input->left, static_cast<unsigned long long>(INT_MAX)});
    // A failed read is clamped to 0 on the next line and so looks like the end of the input; for a
    // known size, encode notices it because left stays above 0.
    const int got = wanted > 0 ? input->stream->read(buffer, static_cast<int>(wanted)) : 0;
    *size = static_cast<size_t>(std::max(got, 0));
    input->left -= *size;
    return SZ_OK;
}

struct EncoderOutput {
    ISeqOutStream table;
    OutputStream* stream;
};

// Writes in pieces because a stream takes an int count while the coder passes a size_t. It stops
// at the first piece that is not taken in full, and the coder treats a return below size as a
// write error.
size_t writeEncoderOutput(void* self, const void* data, size_t size) {
    auto* output = static_cast<EncoderOutput*>(self);
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t written = 0;
    while (written < size) {
        const int piece = static_cast<int>(std::min<size_t>(size - written, INT_MAX));
        const int taken = output->stream->write(bytes + written, piece);
        if (taken <= 0) {
            break;
        }
        written += static_cast<size_t>(taken);
        if (taken < piece) {
            break;
        }
    }
    return written;
}

class StreamReader : public LZMAReader {
public:
    explicit StreamReader(InputStream& stream) : m_stream(stream) {}
    std::size_t read(void* buffer, std::size_t size) override {
        // The request is capped at INT_MAX, so a larger one is answered with fewer bytes. A
        // negative result counts as 0 bytes.
        const int got = m_stream.read(buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        return static_cast<std::size_t>(std::max(got, 0));
    }

private:
    InputStream& m_stream;
};

class StreamWriter : public LZMAWriter {
public:
    explicit StreamWriter(OutputStream& stream) : m_stream(stream) {}
    std::size_t write(const void* data, std::size_t size) override {
        // Borrows the encoder's callback for its loop over pieces; the table is filled in only to
        // complete the struct.
        EncoderOutput output{{writeEncoderOutput}, &m_stream};
        return writeEncoderOutput(&output, data, size);
    }

private:
    OutputStream& m_stream;
};

} // namespace

// Only level 255 changes anything: level 200 gives the same settings as level 5, since the level
// argument is not copied into settings.level.
LZMAEncoderSettings CompressorLZMA::settingsForLevel(int level) {
    LZMAEncoderSettings settings;
    settings.dictionarySize = kDictionarySize;
    settings.threads = 2;
    if (level == kLevelStrongest) {
        settings.literalPositionBits = 4;
        settings.positionBits = 4;
    }
    return settings;
}

int CompressorLZMA::compress(InputStream& input, OutputStream& output, int level, int) {
    return encode(input, output, settingsForLevel(level));
}

int CompressorLZMA::compressToBufferWithProperties(const void* data, int length,
                                                   void* destination, int capacity,
                                                   const LZMAEncoderSettings& settings) {
    BlockStream input(data, length, BlockStream::kForReading);
    BlockStream output(destination, capacity, BlockStream::kForWriting);
    return encode(input, output, settings);
}

int CompressorLZMA::encode(InputStream& input, OutputStream& output,
                           const LZMAEncoderSettings& settings) {
    // Must be read before encoding starts, as the encoder then consumes the input.
    const int remaining = input.getRemaining();
    CLzmaEncProps props;
    toCoderProperties(settings, props);
    // A stream that cannot tell its size gets the unknown-size header and an end marker.
    const bool sizeKnown = remaining >= 0;
    if (!sizeKnown) {
        // With no size in the header, the marker is what tells a decoder where the data ends.
        props.writeEndMark = 1;
    }

    CLzmaEncHandle encoder = LzmaEnc_Create(&g_lzmaHeap);
    if (encoder == nullptr) {
        return kResultOutOfMemory;
    }
    unsigned char header[kLZMAPropertiesSize + kLargeSizeField];
    SizeT propertiesSize = kLZMAPropertiesSize;
    // Once the encoder exists, each way out has to destroy it first. The properties fill the first
    // bytes of the header, and the size goes behind them.
    if (LzmaEnc_SetProps(encoder, &props) != SZ_OK ||
        LzmaEnc_WriteProperties(encoder, header, &propertiesSize) != SZ_OK) {
        LzmaEnc_Destroy(encoder, &g_lzmaHeap, &g_lzmaHeap);
        return kResultCodecFailed;
    }
    const unsigned long long size = sizeKnown ? static_cast<unsigned long long>(remaining)
                                              : kLZMAUnknownSize;
    const int sizeField = m_largeSizeField ? kLargeSizeField : kSmallSizeField;
    // Stores the size with its lowest byte first: 300 (0x12C) becomes 2C 01 00 00 in the small
    // field. A known size comes from an int and fits in 4 bytes; the unknown-size value is cut to
    // its low 32 bits there, which decompress widens again.
    for (int i = 0; i < sizeField; ++i) {
        header[kLZMAPropertiesSize + i] = static_cast<unsigned char>(size >> (8 * i));
    }
    const int headerSize = kLZMAPropertiesSize + sizeField;
    if (output.write(header, headerSize) != headerSize) {
        LzmaEnc_Destroy(encoder, &g_lzmaHeap, &g_lzmaHeap);
        return kResultCodecFailed;
    }

    // For an unknown size, left starts at kLZMAUnknownSize, and what remains of it is ignored
    // afterwards.
    EncoderInput in{{readEncoderInput}, &input, size};
    EncoderOutput out{{writeEncoderOutput}, &output};
    const SRes result = LzmaEnc_Encode(encoder, &out.table, &in.table, nullptr, &g_lzmaHeap, &g_lzmaHeap);
    LzmaEnc_Destroy(encoder, &g_lzmaHeap, &g_lzmaHeap);
    if (result == SZ_ERROR_MEM) {
        return kResultOutOfMemory;
    }
    // A stream that delivered less than it announced would leave a header that lies.
    if (result != SZ_OK || (sizeKnown && in.left != 0)) {
        return kResultCodecFailed;
    }
    return output.getRemaining();
}

int CompressorLZMA::decompress(InputStream& input, OutputStream& output, int) {
    const int sizeField = m_largeSizeField ? kLargeSizeField : kSmallSizeField;
    const int headerSize = kLZMAPropertiesSize + sizeField;
    unsigned char header[kLZMAPropertiesSize + kLargeSizeField];
    // Input shorter than the header, empty input included, is reported as corrupt before anything
    // is written.
    if (ByteReader(input).bytes(header, headerSize) != headerSize) {
        return kResultCorrupt;
    }
    unsigned long long size = 0;
    // Goes from the highest byte down, undoing the order encode wrote: 2C 01 00 00 gives 0, 0, 1
    // and then 0x12C, which is 300.
    for (int i = sizeField - 1; i >= 0; --i) {
        size = (size << 8) | header[kLZMAPropertiesSize + i];
    }
    // In the small field all ones stands for the unknown size, so it is widened to the value the
    // decoder expects. The 8-byte field holds that value in full and needs no such step.
    if (sizeField == kSmallSizeField && size == 0xFFFFFFFFull) {
        size = kLZMAUnknownSize;
    }
    StreamReader reader(input);
    StreamWriter writer(output);
    switch (decodeLZMAData(header, size, reader, writer)) {
    case kLZMAOk:
        return output.getRemaining();
    case kLZMAMemoryError:
        return kResultOutOfMemory;
    default:
        return kResultCorrupt;
    }
}

} // namespace kz::compression
