/*
 * Runs the same checks over the zlib, LZMA and LZX compressors through their common Compressor
 * interface. A table pairs each kind with a factory and its levels, and most tests loop over it,
 * so a new row is at once covered by round trips, streams, null input and too little room. The
 * order and names of the rows matter: one test matches them against a parallel list, another picks
 * the expected code by the "lzma" prefix. Each test makes its own compressors.
 */
#include "kz/compression/kzCompressorLZMA.h"
#include "kz/compression/kzCompressorLZX.h"
#include "kz/compression/kzCompressorZLIB.h"

#include "kz/base/kzMemoryStream.h"

#include "CompressionTestSupport.h"
#include "IndependentVectors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kz::compression;
using namespace compression_test;

namespace {

struct Kind {
    const char* name;
    std::function<std::unique_ptr<Compressor>()> make;
    // One level argument for each distinct setting of the kind.
    std::vector<int> levels;
};

// The zlib row uses multiples of 51, one for each of the zlib levels 0 to 5: 153 gives 3.
const Kind kKinds[] = {
    {"zlib", [] { return std::make_unique<CompressorZLIB>(); }, {0, 51, 102, 153, 204, 255}},
    {"lzma", [] { return std::make_unique<CompressorLZMA>(); }, {0, 254, 255}},
    {"lzma with the 8-byte size",
     [] {
         // The width is set before any use, because packing and unpacking must agree on it.
         auto lzma = std::make_unique<CompressorLZMA>();
         lzma->setLargeSizeField(true);
         return lzma;
     },
     {127, 255}},
    {"lzx", [] { return std::make_unique<CompressorLZX>(); }, {0, 255}},
};

struct Input {
    const char* name;
    Bytes data;
};

const std::vector<Input>& inputs() {
    // Built once and kept for the whole run, so the returned reference stays valid.
    static const std::vector<Input> all = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"lap log", toBytes(compression_vectors::lapLogText())},
        {"records over more than a window", recordBytes(160000)},
        {"incompressible", randomBytes(70001, 3)},
    };
    return all;
}

// Empty inputs still need a pointer: null data means "no data" to the buffer forms.
const unsigned char* dataOf(const Bytes& bytes) {
    static const unsigned char kNothing = 0;
    return bytes.empty() ? &kNothing : bytes.data();
}

Bytes copyOf(const unsigned char* data, int size) {
    // A null or empty result becomes an empty vector, so it compares equal to an empty input
    // without the pointer being read.
    return data != nullptr && size > 0 ? Bytes(data, data + size) : Bytes();
}

} // namespace

TEST(CompressorTest, EveryKindRoundTripsAtEveryLevel) {
    for (const Kind& kind : kKinds) {
        // One compressor serves all inputs and levels of its kind, so state left over from one run
        // would show in the next.
        const auto compressor = kind.make();
        for (const Input& input : inputs()) {
            for (int level : kind.levels) {
                SCOPED_TRACE(std::string(kind.name) + ", " + input.name + ", level " +
                             std::to_string(level));
                int packedSize = 0;
                unsigned char* packed =
                    compressor->compressToNewBuffer(dataOf(input.data), static_cast<int>(input.data.size()),
                                                    packedSize, level, 127);
                // Even an empty input packs to at least one byte.
                ASSERT_GT(packedSize, 0);
                ASSERT_NE(packed, nullptr);

                // Starts at -1 so that the 0 expected for the empty input is known to have been
                // written.
                int plainSize = -1;
                unsigned char* plain =
                    compressor->decompressToNewBuffer(packed, packedSize, plainSize, 127);
                EXPECT_EQ(plainSize, static_cast<int>(input.data.size()));
                EXPECT_EQ(copyOf(plain, plainSize), input.data);
                // An empty result comes back without a buffer.
                EXPECT_EQ(plain == nullptr, input.data.empty());

                // The fixed-buffer forms, with buffers of exactly the needed size.
                Bytes fixed(static_cast<size_t>(packedSize));
                // The size just measured must be enough and the bytes must come out the same
                // again, so compression has to be repeatable for equal arguments.
                EXPECT_EQ(compressor->compressToBuffer(dataOf(input.data),
                                                       static_cast<int>(input.data.size()),
                                                       fixed.data(), packedSize, level, 127),
                          packedSize);
                EXPECT_EQ(fixed, copyOf(packed, packedSize));
                // The extra byte is a guard: the capacity passed below leaves it out, so it must
                // still hold 0xEE afterwards. It also keeps data() from being null for the empty
                // input.
                Bytes back(input.data.size() + 1, 0xEE);
                EXPECT_EQ(compressor->decompressToBuffer(fixed.data(), packedSize, back.data(),
                                                         static_cast<int>(input.data.size()), 127),
                          static_cast<int>(input.data.size()));
                EXPECT_TRUE(std::equal(input.data.begin(), input.data.end(), back.begin()));
                EXPECT_EQ(back.back(), 0xEE);

                compressor->free(packed);
                compressor->free(plain);
            }
        }
    }
}

TEST(CompressorTest, StreamFormsWorkOverStreamsThatAreNotInMemory) {
    const Bytes data = recordBytes(100000);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const auto compressor = kind.make();
        // At most 777 bytes per read means at least 129 reads for 100000 bytes, so a compressor
        // must not take a short read for the end of the data.
        TrickleInputStream input(data, 777);
        kz::MemoryStream packed(kz::BaseStream::FLAG_BINARY);
        const int packedSize = compressor->compress(input, packed, 200, 127);
        ASSERT_GT(packedSize, 0);
        EXPECT_EQ(packedSize, packed.getRemaining());
        EXPECT_EQ(input.getRemaining(), 0);

        const Bytes packedBytes(packed.getData(), packed.getData() + packed.getSize());
        TrickleInputStream packedInput(packedBytes, 1000);
        kz::MemoryStream plain(kz::BaseStream::FLAG_BINARY);
        EXPECT_EQ(compressor->decompress(packedInput, plain, 127), static_cast<int>(data.size()));
        EXPECT_EQ(Bytes(plain.getData(), plain.getData() + plain.getSize()), data);
    }
}

TEST(CompressorTest, SharedBehaviourOfTheBase) {
    // One entry per row of kKinds, in the same order. A row added there needs a name here, or the
    // index runs past the end.
    const char* const names[] = {"zlib", "lzma", "lzma", "lzx"};
    int index = 0;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const auto compressor = kind.make();
        EXPECT_STREQ(compressor->name(), names[index++]);

        int result = 0;
        EXPECT_EQ(compressor->compressToNewBuffer(nullptr, 10, result, 255, 127), nullptr);
        EXPECT_EQ(result, kResultNoData);
        // Reset so that the second call cannot pass on the code left by the first.
        result = 0;
        EXPECT_EQ(compressor->decompressToNewBuffer(nullptr, 10, result, 127), nullptr);
        EXPECT_EQ(result, kResultNoData);

        unsigned char scratch[4] = {};
        EXPECT_EQ(compressor->reservedFirst(scratch, 4), -1005);
        EXPECT_EQ(compressor->reservedSecond(scratch, 4), -6);

        void* block = compressor->alloc(64);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xAB, 64);
        compressor->free(block);
        EXPECT_EQ(compressor->alloc(0), nullptr);
        compressor->free(nullptr);
    }
}

TEST(CompressorTest, DestinationTooSmallForCompression) {
    const Bytes data = recordBytes(20000);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const auto compressor = kind.make();
        Bytes small(16);
        const int result = compressor->compressToBuffer(
            data.data(), static_cast<int>(data.size()), small.data(), 16, 255, 127);
        // LZMA reports every encoder failure, a full destination included, as a codec failure.
        EXPECT_EQ(result, std::string(kind.name).rfind("lzma", 0) == 0 ? kResultCodecFailed
                                                                        : kResultDestinationTooSmall);
        // No destination at all must fail with the same code as one that is too small.
        EXPECT_EQ(compressor->compressToBuffer(data.data(), static_cast<int>(data.size()),
                                               nullptr, 0, 255, 127),
                  result);
    }
}

TEST(CompressorTest, IsCompressedPerKind) {
    const unsigned char zlibHeader[] = {0x78, 0x5E, 0x00};
    const unsigned char fastHeader[] = {0x78, 0x01, 0x00};
    CompressorZLIB zlib;
    // The check looks for 0x78 0x5E and needs both bytes, so the header 0x78 0x01 is not
    // recognized although zlib streams can start with it.
    EXPECT_TRUE(zlib.isCompressed(zlibHeader, 3));
    EXPECT_TRUE(zlib.isCompressed(zlibHeader, 2));
    EXPECT_FALSE(zlib.isCompressed(zlibHeader, 1));
    EXPECT_FALSE(zlib.isCompressed(fastHeader, 3));
    EXPECT_FALSE(zlib.isCompressed(nullptr, 2));
    CompressorLZMA lzma;
    CompressorLZX lzx;
    // These two say yes even for a length of 0 or null data, so their yes is no proof of
    // compressed data.
    EXPECT_TRUE(lzma.isCompressed(fastHeader, 0));
    EXPECT_TRUE(lzx.isCompressed(nullptr, 0));
}
