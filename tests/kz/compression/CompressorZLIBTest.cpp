/*
 * Checks CompressorZLIB: how the level and hint arguments become a zlib level and a working buffer
 * size, whether streams of another encoder decode, and which codes damaged data and short writes
 * give. Two helpers wrap the buffer forms for most tests; the stream form of compression is called
 * directly where its result differs from that of the buffer form.
 */
#include "kz/compression/kzCompressorZLIB.h"

#include "kz/base/kzMemoryStream.h"

#include "CompressionTestSupport.h"
#include "IndependentVectors.h"

#include <gtest/gtest.h>

using namespace kz::compression;
using namespace compression_test;
using namespace compression_vectors;

namespace {

Bytes compressWith(CompressorZLIB& zlib, const Bytes& data, int level, int hint = 127) {
    int size = 0;
    unsigned char* packed =
        zlib.compressToNewBuffer(data.data(), static_cast<int>(data.size()), size, level, hint);
    Bytes out = packed != nullptr ? Bytes(packed, packed + size) : Bytes();
    zlib.free(packed);
    return out;
}

int decompressInto(CompressorZLIB& zlib, const Bytes& packed, Bytes& out, int capacity) {
    out.assign(static_cast<size_t>(capacity), 0);
    const int result = zlib.decompressToBuffer(packed.data(), static_cast<int>(packed.size()),
                                               out.data(), capacity, 127);
    // A result that is not positive leaves the vector empty, so a failed call never passes on
    // partly decoded bytes.
    out.resize(result > 0 ? static_cast<size_t>(result) : 0);
    return result;
}

} // namespace

TEST(CompressorZLIBTest, LevelArgumentSelectsZlibLevelAndHeader) {
    // The rows fit a clamp to 0..255 followed by an integer division by 51: 254 gives 4, 255 gives
    // 5, and 1000 counts as 255. The second header byte is 0x01 for zlib levels 0 and 1 and 0x5E
    // for 2 to 5.
    const struct {
        int level;
        int zlibLevel;
        unsigned char second;
    } cases[] = {
        {-7, 0, 0x01}, {0, 0, 0x01},   {50, 0, 0x01},  {51, 1, 0x01},  {101, 1, 0x01},
        {102, 2, 0x5E}, {127, 2, 0x5E}, {153, 3, 0x5E}, {204, 4, 0x5E}, {254, 4, 0x5E},
        {255, 5, 0x5E}, {1000, 5, 0x5E},
    };
    const Bytes data = recordBytes(5000);
    CompressorZLIB zlib;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(CompressorZLIB::zlibLevel(c.level), c.zlibLevel);
        const Bytes packed = compressWith(zlib, data, c.level);
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[0], 0x78);
        EXPECT_EQ(packed[1], c.second);
        // Recognition goes by the second byte, so sound streams of zlib levels 0 and 1 are
        // reported as not compressed.
        EXPECT_EQ(zlib.isCompressed(packed.data(), static_cast<int>(packed.size())),
                  c.second == 0x5E);
    }
}

TEST(CompressorZLIBTest, HintSelectsWorkingBufferAndEveryHintRoundTrips) {
    // The rows sit on both sides of the steps: 126 still gives 512 and 127 gives 4096, 190 still
    // gives 4096 and 191 gives 32768. The input size of 100 has no influence on them.
    const struct {
        int hint;
        int size;
    } cases[] = {{-1, 512},    {0, 512},      {126, 512},     {127, 4096}, {190, 4096},
                 {191, 32768}, {254, 32768},  {256, 131072},  {9999, 131072}};
    for (const auto& c : cases) {
        EXPECT_EQ(CompressorZLIB::bufferSize(c.hint, 100, false), c.size) << c.hint;
    }
    // This hint takes the size from the input instead, and a true last argument doubles it.
    EXPECT_EQ(CompressorZLIB::bufferSize(kHintInputSize, 100000, false), 100000);
    EXPECT_EQ(CompressorZLIB::bufferSize(kHintInputSize, 100000, true), 200000);

    const Bytes data = recordBytes(150000);
    CompressorZLIB zlib;
    for (int hint : {0, 127, 191, 255, 300}) {
        SCOPED_TRACE(hint);
        const Bytes packed = compressWith(zlib, data, 255, hint);
        int size = 0;
        unsigned char* plain =
            zlib.decompressToNewBuffer(packed.data(), static_cast<int>(packed.size()), size, hint);
        // Must stop here on a wrong size: the comparison reads data.size() bytes from plain and
        // would run past a shorter or null buffer.
        ASSERT_EQ(size, static_cast<int>(data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), plain));
        zlib.free(plain);
    }
}

TEST(CompressorZLIBTest, ReadsStreamsOfAnIndependentEncoder) {
    const Bytes text = toBytes(lapLogText());
    CompressorZLIB zlib;
    for (const Bytes& packed : {Bytes(std::begin(kZlibLevel9), std::end(kZlibLevel9)),
                                Bytes(std::begin(kZlibLevel1), std::end(kZlibLevel1))}) {
        Bytes out;
        EXPECT_EQ(decompressInto(zlib, packed, out, 4096), static_cast<int>(text.size()));
        EXPECT_EQ(out, text);
    }
}

TEST(CompressorZLIBTest, TruncatedOrCorruptStreamsFail) {
    const Bytes text = toBytes(lapLogText());
    const Bytes good(std::begin(kZlibLevel9), std::end(kZlibLevel9));
    CompressorZLIB zlib;
    Bytes out;
    // Cutting 4 bytes removes just the checksum at the end, and cutting 1 leaves three of its four
    // bytes: whole compressed data without a whole checksum still counts as corrupt.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, good.size() / 2, good.size() - 4,
                       good.size() - 1}) {
        SCOPED_TRACE(cut);
        const Bytes truncated(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(decompressInto(zlib, truncated, out, 4096), kResultCorrupt);
    }

    // The two zlib header bytes, read high byte first, must divide by 31. After a first byte of
    // 0x78, 0x78DB is 30939 and leaves 1, while 0x78F9 is 30969 = 31 * 999 and passes, so only its
    // dictionary bit 0x20 can cause the refusal. In 0xFF the block type bits are 11, which deflate
    // reserves.
    const struct {
        const char* name;
        size_t offset;
        unsigned char value;
    } corruptions[] = {
        {"header check bits", 1, 0xDB},
        {"preset dictionary flag", 1, 0xF9},
        {"checksum", good.size() - 1, static_cast<unsigned char>(good.back() ^ 0x55)},
        {"invalid block type", 2, 0xFF},
    };
    for (const auto& c : corruptions) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        bad[c.offset] = c.value;
        EXPECT_EQ(decompressInto(zlib, bad, out, 4096), kResultCorrupt);
    }
}

TEST(CompressorZLIBTest, ShortWritesAreReported) {
    const Bytes data = recordBytes(20000);
    CompressorZLIB zlib;
    const Bytes packed = compressWith(zlib, data, 127);
    Bytes out;
    // Unlike LZX, the buffer form reports a short write here and not a destination that is too
    // small.
    EXPECT_EQ(decompressInto(zlib, packed, out, static_cast<int>(data.size()) - 1),
              kResultDecompressShortWrite);

    // The stream form reports the output's refusal as it is; the buffer form turns it into
    // "destination too small".
    Bytes small(10);
    kz::MemoryStream input(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                           kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::MemoryStream output(10, false, kz::BaseStream::FLAG_BINARY);
    EXPECT_EQ(zlib.compress(input, output, 127, 127), kResultCompressShortWrite);
    EXPECT_EQ(zlib.compressToBuffer(data.data(), static_cast<int>(data.size()), small.data(), 10,
                                    127, 127),
              kResultDestinationTooSmall);
}

TEST(CompressorZLIBTest, ResultIsTheOutputStreamsSize) {
    const Bytes data = recordBytes(3000);
    CompressorZLIB zlib;
    kz::MemoryStream output(kz::BaseStream::FLAG_BINARY);
    output.write("prefix", 6);
    kz::MemoryStream input(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                           kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    const int result = zlib.compress(input, output, 255, 127);
    // The result counts all bytes waiting in the output, the 6 of the prefix included, so a caller
    // that appends must subtract what was there before.
    EXPECT_EQ(result, output.getRemaining());
    // The sizes are comparable because both calls use level 255 and hint 127.
    EXPECT_EQ(static_cast<size_t>(result), 6 + compressWith(zlib, data, 255).size());
}
