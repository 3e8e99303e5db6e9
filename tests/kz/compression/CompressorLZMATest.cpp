#include "kz/compression/kzCompressorLZMA.h"
#include "kz/compression/kzLZMACoder.h"

#include "kz/base/kzMemoryStream.h"

#include "CompressionTestSupport.h"
#include "IndependentVectors.h"

#include <gtest/gtest.h>

using namespace kz::compression;
using namespace compression_test;
using namespace compression_vectors;

namespace {

Bytes compressWith(CompressorLZMA& lzma, const Bytes& data, int level) {
    int size = 0;
    unsigned char* packed =
        lzma.compressToNewBuffer(data.data(), static_cast<int>(data.size()), size, level, 0);
    Bytes out = packed != nullptr ? Bytes(packed, packed + size) : Bytes();
    lzma.free(packed);
    return out;
}

// Decodes into a growable stream; the result and what arrived.
std::pair<int, Bytes> decompressAll(CompressorLZMA& lzma, const Bytes& packed) {
    kz::MemoryStream input(const_cast<unsigned char*>(packed.data()),
                           static_cast<int>(packed.size()),
                           kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::MemoryStream output(kz::BaseStream::FLAG_BINARY);
    const int result = lzma.decompress(input, output, 0);
    return {result, Bytes(output.getData(), output.getData() + output.getSize())};
}

// The "alone" vectors with their 8-byte unknown size replaced by a 4-byte size field.
Bytes withSmallSizeField(const unsigned char* alone, size_t size, uint32_t sizeField) {
    Bytes out(alone, alone + 5);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(sizeField >> (8 * i)));
    }
    out.insert(out.end(), alone + 13, alone + size);
    return out;
}

} // namespace

TEST(CompressorLZMATest, HeaderCarriesPropertiesAndSize) {
    const Bytes data = recordBytes(1000);
    const struct {
        int level;
        bool large;
        Bytes header;
    } cases[] = {
        {0, false, {0x5D, 0x00, 0x00, 0x02, 0x00, 0xE8, 0x03, 0x00, 0x00}},
        {254, false, {0x5D, 0x00, 0x00, 0x02, 0x00, 0xE8, 0x03, 0x00, 0x00}},
        // Level 255: literal position bits and position bits 4 ((4 * 5 + 4) * 9 + 3 = 0xDB).
        {255, false, {0xDB, 0x00, 0x00, 0x02, 0x00, 0xE8, 0x03, 0x00, 0x00}},
        {127, true, {0x5D, 0x00, 0x00, 0x02, 0x00, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CompressorLZMA lzma;
        lzma.setLargeSizeField(c.large);
        const Bytes packed = compressWith(lzma, data, c.level);
        ASSERT_GT(packed.size(), c.header.size());
        EXPECT_EQ(Bytes(packed.begin(), packed.begin() + static_cast<long>(c.header.size())),
                  c.header);
    }
    EXPECT_FALSE(CompressorLZMA().hasLargeSizeField());
}

TEST(CompressorLZMATest, ReadsDataOfAnIndependentEncoder) {
    const Bytes text = toBytes(lapLogText());
    const struct {
        const char* name;
        const unsigned char* data;
        size_t size;
    } vectors[] = {
        {"lc 3 lp 0 pb 2", kLzmaAlone, sizeof(kLzmaAlone)},
        {"lc 0 lp 4 pb 4", kLzmaAloneLp4Pb4, sizeof(kLzmaAloneLp4Pb4)},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.name);
        // As written: an 8-byte unknown size and an end marker.
        CompressorLZMA large;
        large.setLargeSizeField(true);
        auto decoded = decompressAll(large, Bytes(v.data, v.data + v.size));
        EXPECT_EQ(decoded.first, static_cast<int>(text.size()));
        EXPECT_EQ(decoded.second, text);

        // In the 4-byte layout, with the size unknown or given.
        CompressorLZMA small;
        for (uint32_t sizeField : {0xFFFFFFFFu, static_cast<uint32_t>(text.size())}) {
            decoded = decompressAll(small, withSmallSizeField(v.data, v.size, sizeField));
            EXPECT_EQ(decoded.first, static_cast<int>(text.size()));
            EXPECT_EQ(decoded.second, text);
        }
    }
}

TEST(CompressorLZMATest, SizeFieldWidthMustMatch) {
    const Bytes data = recordBytes(4000);
    CompressorLZMA small;
    const Bytes packed = compressWith(small, data, 127);
    EXPECT_EQ(decompressAll(small, packed).second, data);

    CompressorLZMA large;
    large.setLargeSizeField(true);
    const auto misread = decompressAll(large, packed);
    EXPECT_NE(misread.first, static_cast<int>(data.size()));
    EXPECT_NE(misread.second, data);
}

TEST(CompressorLZMATest, TruncatedOrCorruptDataFails) {
    const Bytes data = recordBytes(20000);
    CompressorLZMA lzma;
    const Bytes good = compressWith(lzma, data, 127);
    for (size_t cut : {size_t{0}, size_t{4}, size_t{8}, size_t{9}, good.size() / 2,
                       good.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(decompressAll(lzma, Bytes(good.begin(), good.begin() + static_cast<long>(cut))).first,
                  kResultCorrupt);
    }

    Bytes badProperties = good;
    badProperties[0] = 225; // beyond 9 * 5 * 5 literal/position combinations
    EXPECT_EQ(decompressAll(lzma, badProperties).first, kResultCorrupt);

    Bytes longer = good;
    longer[5] = static_cast<unsigned char>(longer[5] + 1); // one byte more than the data holds
    EXPECT_EQ(decompressAll(lzma, longer).first, kResultCorrupt);

    // A dictionary size of 4 GiB in the header of a small entry still decodes: the decoder
    // never needs more than the output's size.
    Bytes hugeDictionary = good;
    std::fill(hugeDictionary.begin() + 1, hugeDictionary.begin() + 5, 0xFF);
    EXPECT_EQ(decompressAll(lzma, hugeDictionary).second, data);
}

// Data that holds more than its header states is corrupt, also where the stated size falls on
// a boundary of the decoder's 64 KiB output pieces.
TEST(CompressorLZMATest, DataLongerThanItsStatedSizeFails) {
    const Bytes data = recordBytes(140000);
    CompressorLZMA lzma;
    const Bytes good = compressWith(lzma, data, 127);
    ASSERT_EQ(decompressAll(lzma, good).second, data);
    for (uint32_t stated : {1000u, 65535u, 65536u, 65537u, 131072u, 139999u}) {
        SCOPED_TRACE(stated);
        Bytes shorter = good;
        for (int i = 0; i < 4; ++i) {
            shorter[5 + i] = static_cast<unsigned char>(stated >> (8 * i));
        }
        EXPECT_EQ(decompressAll(lzma, shorter).first, kResultCorrupt);
    }
    // Sound data of exactly one and two pieces still decodes.
    for (size_t size : {size_t{65536}, size_t{131072}}) {
        SCOPED_TRACE(size);
        const Bytes whole = recordBytes(size);
        EXPECT_EQ(decompressAll(lzma, compressWith(lzma, whole, 127)).second, whole);
    }
}

// The decoder reserves no more dictionary than a known size needs nor than the coder ever uses,
// whatever a header from outside asks for.
TEST(CompressorLZMATest, TheDecoderCapsTheDictionaryAHeaderAsks) {
    constexpr unsigned long long kAll = 0xFFFFFFFFull;
    const struct {
        unsigned long long requested;
        unsigned long long size;
        unsigned long long reserved;
    } cases[] = {
        {kAll, 100, 4096},                                   // small entry: its size, at least 4 KiB
        {kAll, 200 * 1024, 200 * 1024},
        {kAll, 3ull << 30, kLZMAMaxDictionary},              // a size stated from outside
        {kAll, kLZMAUnknownSize, kLZMAMaxDictionary},        // no size: the coder's largest
        {1 << 20, kLZMAUnknownSize, 1 << 20},                // what the data asks within the cap
        {1 << 10, 100, 1 << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(decoderDictionarySize(c.requested, c.size), c.reserved);
    }

    // A header stating 3 GiB for a small entry ends as corrupt data when the data ends.
    const Bytes data = recordBytes(2000);
    CompressorLZMA lzma;
    Bytes claim = compressWith(lzma, data, 127);
    std::fill(claim.begin() + 1, claim.begin() + 5, 0xFF);
    for (int i = 0; i < 4; ++i) {
        claim[5 + i] = static_cast<unsigned char>((3ull << 30) >> (8 * i));
    }
    EXPECT_EQ(decompressAll(lzma, claim).first, kResultCorrupt);
}

TEST(CompressorLZMATest, ShortWriteFailsTheDecoding) {
    const Bytes data = recordBytes(20000);
    CompressorLZMA lzma;
    const Bytes packed = compressWith(lzma, data, 127);
    Bytes out(data.size() - 1);
    EXPECT_EQ(lzma.decompressToBuffer(packed.data(), static_cast<int>(packed.size()), out.data(),
                                      static_cast<int>(out.size()), 0),
              kResultCorrupt);
}

TEST(CompressorLZMATest, CompressesWithGivenSettings) {
    const Bytes data = recordBytes(30000);
    CompressorLZMA lzma;
    LZMAEncoderSettings settings;
    settings.literalContextBits = 0;
    settings.literalPositionBits = 2;
    settings.positionBits = 0;
    settings.dictionarySize = 1 << 16;
    settings.level = 9;
    Bytes out(data.size());
    const int produced = lzma.compressToBufferWithProperties(
        data.data(), static_cast<int>(data.size()), out.data(), static_cast<int>(out.size()),
        settings);
    ASSERT_GT(produced, 9);
    out.resize(static_cast<size_t>(produced));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{18, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(decompressAll(lzma, out).second, data);

    Bytes tiny(12);
    EXPECT_EQ(lzma.compressToBufferWithProperties(data.data(), static_cast<int>(data.size()),
                                                  tiny.data(), 12, settings),
              kResultCodecFailed);
    settings.literalContextBits = 9;
    EXPECT_EQ(lzma.compressToBufferWithProperties(data.data(), static_cast<int>(data.size()),
                                                  out.data(), static_cast<int>(out.size()),
                                                  settings),
              kResultCodecFailed);
}
