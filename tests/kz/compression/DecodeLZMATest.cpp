/*
 * Checks kz::file::decodeLZMA on data from an independent encoder and on the output of the
 * project's own compressor. Each test builds an entry in memory and passes it to decode(), which
 * wraps a reader and a writer around it, then compares the result code and bytes. A 0xEE filling
 * shows how far the writer went.
 */
#include "kz/compression/kzDecodeLZMA.h"

#include "kz/compression/kzCompressorLZMA.h"

#include "CompressionTestSupport.h"
#include "IndependentVectors.h"

#include <gtest/gtest.h>

using namespace kz::compression;
using namespace compression_test;
using namespace compression_vectors;

namespace {

// A pack entry: the independent encoder's data in the 4-byte layout.
Bytes packEntry(uint32_t sizeField) {
    // The source header is 5 property bytes and an 8-byte size. The entry keeps the 5 and stores 4
    // size bytes, so the coded data moves from offset 13 to 9.
    Bytes out(kLzmaAlone, kLzmaAlone + 5);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(sizeField >> (8 * i)));
    }
    out.insert(out.end(), kLzmaAlone + 13, kLzmaAlone + sizeof(kLzmaAlone));
    return out;
}

int decode(const Bytes& entry, Bytes& out, size_t capacity) {
    // The 16 bytes past the capacity are not offered to the writer, so a write beyond its end
    // shows.
    out.assign(capacity + 16, 0xEE);
    MemoryLZMAReader reader(entry.data(), entry.size());
    MemoryLZMAWriter writer(out.data(), capacity);
    return kz::file::decodeLZMA(reader, writer);
}

} // namespace

TEST(DecodeLZMATest, DecodesEntriesWithKnownOrUnknownSize) {
    const Bytes text = toBytes(lapLogText());
    for (uint32_t sizeField : {static_cast<uint32_t>(text.size()), 0xFFFFFFFFu}) {
        SCOPED_TRACE(sizeField);
        Bytes out;
        EXPECT_EQ(decode(packEntry(sizeField), out, text.size()), kLZMAOk);
        EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin()));
        EXPECT_EQ(out[text.size()], 0xEE);
    }
}

TEST(DecodeLZMATest, ReadsTheCompressorsLayout) {
    const Bytes data = recordBytes(200000);
    CompressorLZMA lzma;
    int size = 0;
    unsigned char* packed =
        lzma.compressToNewBuffer(data.data(), static_cast<int>(data.size()), size, 255, 0);
    ASSERT_GT(size, 0);
    const Bytes entry(packed, packed + size);
    lzma.free(packed);
    Bytes out;
    EXPECT_EQ(decode(entry, out, data.size()), kLZMAOk);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST(DecodeLZMATest, FailuresCarryTheCodersCodes) {
    const Bytes text = toBytes(lapLogText());
    const Bytes good = packEntry(static_cast<uint32_t>(text.size()));
    Bytes out;
    // All three cuts end inside the 9-byte header; the 9-byte entry below has a whole header and
    // no data.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{8}}) {
        EXPECT_EQ(decode(Bytes(good.begin(), good.begin() + static_cast<long>(cut)), out, 4096),
                  kLZMAInputEnd)
            << cut;
    }
    EXPECT_EQ(decode(Bytes(good.begin(), good.begin() + 9), out, 4096), kLZMADataError);
    EXPECT_EQ(decode(Bytes(good.begin(), good.end() - 40), out, 4096), kLZMADataError);

    // The writer holds less than the header announces: it is filled and not passed.
    EXPECT_EQ(decode(good, out, text.size() - 1), kLZMAWriteError);
    EXPECT_EQ(out[text.size() - 1], 0xEE);

    Bytes badProperties = good;
    // The properties byte is (pb * 5 + lp) * 9 + lc, at most 224, so 0xE1 (225) is the first
    // invalid one.
    badProperties[0] = 0xE1;
    EXPECT_EQ(decode(badProperties, out, 4096), kLZMAUnsupported);

    // More bytes announced than the data holds, with the data's end marker in the way.
    Bytes longer = good;
    // Byte 5 is the low byte of the size field.
    longer[5] = static_cast<unsigned char>(longer[5] + 10);
    EXPECT_EQ(decode(longer, out, 4096), kLZMADataError);
}
