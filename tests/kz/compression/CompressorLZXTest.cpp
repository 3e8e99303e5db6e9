/*
 * Checks CompressorLZX through its buffer and stream forms: the two 32-bit sizes in front of the
 * payload, their byte order, and the result codes for bad input or too little room. The tests pack
 * generated records first, then inspect, damage or unpack the result. The first size is that of
 * the plain data, the second that of the payload, which starts at byte 8. Buffers made by the
 * compressor go back through its own free.
 */
#include "kz/compression/kzCompressorLZX.h"

#include "kz/base/kzMemoryStream.h"

#include "CompressionTestSupport.h"

#include <gtest/gtest.h>

using namespace kz::compression;
using namespace compression_test;

namespace {

Bytes compressWith(CompressorLZX& lzx, const Bytes& data) {
    int size = 0;
    unsigned char* packed =
        lzx.compressToNewBuffer(data.data(), static_cast<int>(data.size()), size, 0, 0);
    // A failed compression becomes an empty vector; the copy is made before the compressor takes
    // its buffer back.
    Bytes out = packed != nullptr ? Bytes(packed, packed + size) : Bytes();
    lzx.free(packed);
    return out;
}

uint32_t littleEndian32(const unsigned char* p) {
    // The top byte is widened to unsigned first: as an int, 0x80 or more shifted by 24 would not
    // fit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

void putLittleEndian32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

int decompressInto(CompressorLZX& lzx, const Bytes& packed, Bytes& out, int capacity) {
    // At least one byte is allocated so that data() is not null even for a capacity of 0. The
    // vector keeps this length whatever the result, so callers compare only the decoded part.
    out.assign(static_cast<size_t>(std::max(capacity, 1)), 0);
    return lzx.decompressToBuffer(packed.data(), static_cast<int>(packed.size()), out.data(),
                                  capacity, 127);
}

} // namespace

TEST(CompressorLZXTest, OutputIsTwoSizesThenTheCodecBytes) {
    const Bytes data = recordBytes(50000);
    CompressorLZX lzx;
    const Bytes packed = compressWith(lzx, data);
    ASSERT_GT(packed.size(), 8u);
    EXPECT_LT(packed.size(), data.size() / 4);
    EXPECT_EQ(littleEndian32(packed.data()), data.size());
    EXPECT_EQ(littleEndian32(packed.data() + 4), packed.size() - 8);
}

TEST(CompressorLZXTest, SizesFollowTheStreamsByteOrder) {
    const Bytes data = recordBytes(3000);
    CompressorLZX lzx;
    const unsigned flags = kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_BYTE_SWAP;
    kz::MemoryStream input(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()),
                           flags | kz::BaseStream::FLAG_NOT_OWNER);
    kz::MemoryStream packed(flags);
    const int result = lzx.compress(input, packed, 0, 0);
    ASSERT_GT(result, 8);
    EXPECT_EQ(input.getRemaining(), 0);
    const unsigned char* p = packed.getData();
    // With the swap flag the sizes are stored high byte first: 3000 is 0x0BB8 and becomes 00 00 0B
    // B8.
    EXPECT_EQ((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3], static_cast<int>(data.size()));
    EXPECT_EQ((p[4] << 24) | (p[5] << 16) | (p[6] << 8) | p[7], result - 8);

    kz::MemoryStream plain(flags);
    EXPECT_EQ(lzx.decompress(packed, plain, 0), static_cast<int>(data.size()));
    EXPECT_EQ(Bytes(plain.getData(), plain.getData() + plain.getSize()), data);
}

TEST(CompressorLZXTest, DecompressToBufferChecksTheCapacity) {
    const Bytes data = recordBytes(40000);
    CompressorLZX lzx;
    const Bytes packed = compressWith(lzx, data);
    Bytes out;
    EXPECT_EQ(decompressInto(lzx, packed, out, static_cast<int>(data.size()) - 1),
              kResultDestinationTooSmall);
    EXPECT_EQ(decompressInto(lzx, packed, out, static_cast<int>(data.size()) + 100),
              static_cast<int>(data.size()));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST(CompressorLZXTest, MalformedHeadersAndDataFail) {
    const Bytes data = recordBytes(70000);
    CompressorLZX lzx;
    const Bytes good = compressWith(lzx, data);
    // Twice the plain size, so that a stated size raised by one still fits and the failure cannot
    // come from lack of room.
    const int capacity = static_cast<int>(data.size()) * 2;

    // The negative cases set the top bit: as a signed 32-bit number, 0xFFFFFFF0 is -16. Changing
    // the first size by one states 69999 or 70001 for 70000 bytes, so the decoder must notice both
    // too much and too little output.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"shorter than the sizes", [](Bytes& b) { b.resize(7); }},
        {"payload cut short", [](Bytes& b) { b.resize(b.size() > 10 ? b.size() - 10 : 0); }},
        {"payload cut inside the first chunk", [](Bytes& b) { b.resize(40); }},
        {"compressed size beyond the data",
         [](Bytes& b) { putLittleEndian32(b.data() + 4, littleEndian32(b.data() + 4) + 1); }},
        {"negative compressed size", [](Bytes& b) { putLittleEndian32(b.data() + 4, 0x80000000u); }},
        {"negative uncompressed size", [](Bytes& b) { putLittleEndian32(b.data(), 0xFFFFFFF0u); }},
        {"uncompressed size below the frames'",
         [](Bytes& b) { putLittleEndian32(b.data(), littleEndian32(b.data()) - 1); }},
        {"uncompressed size above the frames'",
         [](Bytes& b) { putLittleEndian32(b.data(), littleEndian32(b.data()) + 1); }},
        {"a frame header claiming more than 32 KiB", [](Bytes& b) { b[8] = 0xFF; b[9] = 0x90; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        Bytes out;
        EXPECT_EQ(decompressInto(lzx, bad, out, capacity), kResultCorrupt);
        int result = 0;
        unsigned char* buffer =
            lzx.decompressToNewBuffer(bad.data(), static_cast<int>(bad.size()), result, 0);
        EXPECT_EQ(result, kResultCorrupt);
        // No buffer is handed over on failure, so there is nothing to free.
        EXPECT_EQ(buffer, nullptr);
    }

    // A header announcing 2 GiB over a few bytes is refused before anything is allocated.
    Bytes huge = {0xFF, 0xFF, 0xFF, 0x7F, 0x04, 0x00, 0x00, 0x00, 0x00, 0x02, 0x12, 0x34};
    // The compressed size of 4 matches the four bytes after the sizes, and 0x7FFFFFFF is still
    // positive, so neither the payload length nor a sign check gives this input away.
    int result = 0;
    EXPECT_EQ(lzx.decompressToNewBuffer(huge.data(), static_cast<int>(huge.size()), result, 0),
              nullptr);
    EXPECT_EQ(result, kResultCorrupt);
}

TEST(CompressorLZXTest, ShortWriteWhileDecompressingIsReported) {
    const Bytes data = recordBytes(5000);
    CompressorLZX lzx;
    const Bytes packed = compressWith(lzx, data);
    kz::MemoryStream input(const_cast<unsigned char*>(packed.data()),
                           static_cast<int>(packed.size()),
                           kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    // There is room for 100 of the 5000 bytes. The stream form reports the short write, whereas
    // decompressToBuffer answers kResultDestinationTooSmall.
    kz::MemoryStream output(100, false, kz::BaseStream::FLAG_BINARY);
    EXPECT_EQ(lzx.decompress(input, output, 0), kResultDecompressShortWrite);
}
