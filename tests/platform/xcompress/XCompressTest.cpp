/*
 * Tests the chunked LZX codec by packing generated data and unpacking it again, then by feeding it
 * short buffers, damaged streams and bad arguments. Seeded generators supply the inputs, so each
 * run sees the same bytes. Two helpers wrap the codec's cycle of creating a context, running it
 * and destroying it, and most tests go through them. The compressor is opened as Codec::Default
 * and the decompressor as Codec::Lzx, so a round trip also shows that the two agree on the format.
 */
#include "platform/xcompress/xcCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace platform::xcompress;

namespace {

using Bytes = std::vector<unsigned char>;

// A xorshift step: the caller's state is both advanced and returned, for example 1 becomes
// 0x42021. The seed must not be 0, because zero shifted and XORed stays zero forever.
uint32_t nextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

Bytes randomBytes(std::size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (unsigned char& b : bytes) {
        // Takes the top byte of each state. The seed is a by-value copy, so the caller's number
        // does not move.
        b = static_cast<unsigned char>(nextRandom(seed) >> 24);
    }
    return bytes;
}

// Text-like data: words from a small vocabulary, so that there are matches of every length.
Bytes wordBytes(std::size_t size, uint32_t seed) {
    static const char* const kWords[] = {"track ", "rider ", "wheel ", "jump ",   "ramp ",
                                         "loop ",  "flip ",  "gas ",   "brake ", "checkpoint ",
                                         "\n",     "0",      "1234 ",  "finish line "};
    Bytes bytes;
    while (bytes.size() < size) {
        const char* word = kWords[nextRandom(seed) % (sizeof(kWords) / sizeof(kWords[0]))];
        bytes.insert(bytes.end(), word, word + std::strlen(word));
    }
    // The loop appends whole words and can overshoot, so the last word is cut to give exactly the
    // requested size.
    bytes.resize(size);
    return bytes;
}

// Random blocks repeated far apart: matches across frames and across the window's wrap.
Bytes farRepeats(std::size_t size, uint32_t seed) {
    const Bytes block = randomBytes(3000, seed);
    // The next seed keeps the background from being the same stream as the block, which would add
    // a match nobody planned.
    Bytes noise = randomBytes(size, seed + 1);
    // Copies start 50000 to 119999 bytes apart, the first at 0, and the condition keeps the last
    // one inside the buffer. A size of 400000 therefore holds between four and eight copies.
    for (std::size_t at = 0; at + block.size() <= size; at += 50000 + (nextRandom(seed) % 70000)) {
        std::memcpy(noise.data() + at, block.data(), block.size());
    }
    return noise;
}

struct Compressed {
    Result result;
    Bytes bytes;
};

Compressed compressBytes(const Bytes& input) {
    CompressionContext* context = nullptr;
    EXPECT_EQ(createCompressionContext(Codec::Default, &context), Result::Ok);
    Bytes out(compressBound(input.size()));
    // Goes in as the capacity and comes back as the number of bytes written.
    std::size_t size = out.size();
    const Result result = compress(context, out.data(), &size, input.data(), input.size());
    destroyCompressionContext(context);
    // A failed call yields an empty buffer, so callers that need the bytes check the result first.
    out.resize(result == Result::Ok ? size : 0);
    return {result, out};
}

Result decompressBytes(const Bytes& compressed, std::size_t capacity, Bytes& out) {
    DecompressionContext* context = nullptr;
    EXPECT_EQ(createDecompressionContext(Codec::Lzx, &context), Result::Ok);
    // The fill pattern makes untouched bytes recognisable. On failure the buffer keeps its full
    // capacity, so a test can still look for the pattern.
    out.assign(capacity, 0xCD);
    std::size_t size = capacity;
    const Result result =
        decompress(context, out.data(), &size, compressed.data(), compressed.size());
    destroyDecompressionContext(context);
    if (result == Result::Ok) {
        out.resize(size);
    }
    return result;
}

} // namespace

TEST(XCompressTest, RoundTripsEveryShapeOfInput) {
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"odd-sized incompressible", randomBytes(777, 1)},
        {"zeros", Bytes(100000, 0)},
        {"exactly one frame of words", wordBytes(32768, 2)},
        {"one frame and one byte", wordBytes(32769, 3)},
        {"words over many frames", wordBytes(300000, 4)},
        {"incompressible over many frames", randomBytes(200001, 5)},
        {"far repeats past the window", farRepeats(400000, 6)},
        {"short period", [] {
             Bytes b(70000);
             // Repeats 0, 1, 2, so matches can lie only three bytes back and overlap their own
             // output. 70000 bytes also cross two frame boundaries, at 32768 and 65536.
             for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i % 3);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Compressed compressed = compressBytes(c.data);
        ASSERT_EQ(compressed.result, Result::Ok);
        EXPECT_LE(compressed.bytes.size(), compressBound(c.data.size()));
        std::size_t announced = 0;
        ASSERT_EQ(getDecompressedSize(compressed.bytes.data(), compressed.bytes.size(), &announced),
                  Result::Ok);
        EXPECT_EQ(announced, c.data.size());
        Bytes out;
        // The capacity is exactly the original size: the decoder must manage without spare room,
        // even with 0 bytes for the empty case.
        ASSERT_EQ(decompressBytes(compressed.bytes, c.data.size(), out), Result::Ok);
        EXPECT_TRUE(out == c.data);
    }
}

TEST(XCompressTest, CompressesRedundantDataAndBoundsTheRest) {
    const Bytes words = wordBytes(200000, 7);
    EXPECT_LT(compressBytes(words).bytes.size(), words.size() / 3);
    // 100000 bytes make four frames, so a single repeated byte may cost less than 100 bytes a
    // frame on average, headers included.
    EXPECT_LT(compressBytes(Bytes(100000, 'z')).bytes.size(), 400u);
    // Incompressible frames fall back to stored blocks: the data plus a small fixed overhead.
    const Bytes noise = randomBytes(100000, 8);
    EXPECT_LE(compressBytes(noise).bytes.size(), compressBound(noise.size()));
}

TEST(XCompressTest, FramesCarryTheirChunkHeaders) {
    // One full frame plus 1000 bytes gives one chunk of each header form.
    const Bytes input = wordBytes(32768 + 1000, 9);
    const Bytes c = compressBytes(input).bytes;
    // First chunk: a full frame, 2-byte big-endian compressed size.
    ASSERT_GE(c.size(), 2u);
    const std::size_t first = (std::size_t{c[0]} << 8) | c[1];
    // Ensures that the five header bytes of the second chunk, and at least one byte of payload,
    // exist before they are read.
    ASSERT_LT(2 + first + 5, c.size());
    const unsigned char* second = c.data() + 2 + first;
    // Second chunk: the short last frame, 0xFF then its size and compressed size.
    EXPECT_EQ(second[0], 0xFF);
    // 1000 is 0x03E8, so the two bytes are 0x03 and 0xE8, high byte first.
    EXPECT_EQ((std::size_t{second[1]} << 8) | second[2], 1000u);
    const std::size_t secondSize = (std::size_t{second[3]} << 8) | second[4];
    // The two chunks account for the whole output, so nothing follows the last payload.
    EXPECT_EQ(2 + first + 5 + secondSize, c.size());
}

TEST(XCompressTest, RefusesBuffersThatAreTooSmall) {
    const Bytes input = wordBytes(50000, 10);
    const Compressed compressed = compressBytes(input);
    ASSERT_EQ(compressed.result, Result::Ok);
    Bytes out;
    EXPECT_EQ(decompressBytes(compressed.bytes, input.size() - 1, out), Result::BufferTooSmall);
    // Nothing is written when the announced size does not fit.
    EXPECT_EQ(out[0], 0xCD);

    CompressionContext* context = nullptr;
    ASSERT_EQ(createCompressionContext(Codec::Default, &context), Result::Ok);
    // One byte less than the same input needed a moment ago, which relies on the compressor giving
    // the same size each time.
    Bytes small(compressed.bytes.size() - 1);
    std::size_t size = small.size();
    EXPECT_EQ(compress(context, small.data(), &size, input.data(), input.size()),
              Result::BufferTooSmall);
    destroyCompressionContext(context);
}

TEST(XCompressTest, TruncatedOrMalformedDataFailsCleanly) {
    const Bytes input = wordBytes(70000, 11);
    const Bytes good = compressBytes(input).bytes;
    Bytes out;

    // Cut anywhere: inside a chunk header or a chunk's payload.
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{40}, good.size() / 2,
                            good.size() - 1}) {
        SCOPED_TRACE(cut);
        // The first frame is full and has a two-byte header, so a cut of 1 splits that header and
        // a cut of 2 leaves it with no payload.
        const Bytes truncated(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_NE(decompressBytes(truncated, input.size(), out), Result::Ok);
    }

    // Broken chunk headers, which the size query must refuse as well as the decoder. The first
    // announces 0x8001, or 32769 bytes, one more than a frame holds; the third promises 0x40, or
    // 64 bytes of payload, and has two.
    const struct {
        const char* name;
        Bytes data;
    } framing[] = {
        {"frame larger than 32 KiB", {0xFF, 0x80, 0x01, 0x00, 0x02, 0x00, 0x00}},
        {"short frame before another", {0xFF, 0x00, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0, 0}},
        {"payload beyond the end", {0x00, 0x40, 0x01, 0x02}},
        {"lone header byte", {0x12}},
    };
    for (const auto& c : framing) {
        SCOPED_TRACE(c.name);
        std::size_t announced = 0;
        EXPECT_EQ(getDecompressedSize(c.data.data(), c.data.size(), &announced),
                  Result::CorruptData);
        EXPECT_EQ(decompressBytes(c.data, 100000, out), Result::CorruptData);
    }

    // A payload of garbage under a valid chunk header: the LZX decoder rejects it (or, at worst,
    // produces the announced bytes), and never writes past the destination.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Bytes garbage = randomBytes(300, seed);
        // Builds a short-frame header that fits the buffer: 0x0400 announces 1024 bytes of output
        // and 0x0127 is 295, the 300 bytes less the five of the header. The framing passes, so the
        // garbage reaches the LZX decoder.
        garbage[0] = 0xFF;
        garbage[1] = 0x04;
        garbage[2] = 0x00;
        garbage[3] = 0x01;
        garbage[4] = 0x27;
        const Result result = decompressBytes(garbage, 1024, out);
        EXPECT_TRUE(result == Result::CorruptData || (result == Result::Ok && out.size() == 1024));
    }
}

TEST(XCompressTest, EndMarkerChunkEndsTheData) {
    const Bytes input = wordBytes(5000, 12);
    Bytes c = compressBytes(input).bytes;
    // A zero chunk size ends the data, even after a short last frame. The two bytes behind it must
    // be ignored; read as a header they would announce 0x7777 bytes of payload.
    c.insert(c.end(), {0x00, 0x00, 0x77, 0x77});
    Bytes out;
    ASSERT_EQ(decompressBytes(c, input.size(), out), Result::Ok);
    EXPECT_TRUE(out == input);
}

TEST(XCompressTest, RejectsBadArguments) {
    CompressionContext* compression = nullptr;
    EXPECT_EQ(createCompressionContext(static_cast<Codec>(7), &compression),
              Result::InvalidArgument);
    // A refused creation leaves the caller's pointer null, so there is nothing to destroy.
    EXPECT_EQ(compression, nullptr);
    EXPECT_EQ(createCompressionContext(Codec::Default, nullptr), Result::InvalidArgument);
    DecompressionContext* decompression = nullptr;
    EXPECT_EQ(createDecompressionContext(static_cast<Codec>(-1), &decompression),
              Result::InvalidArgument);

    // A valid context, so that the null destination is what the next call is refused for.
    ASSERT_EQ(createCompressionContext(Codec::Lzx, &compression), Result::Ok);
    std::size_t size = 16;
    EXPECT_EQ(compress(compression, nullptr, &size, "abc", 3), Result::InvalidArgument);
    EXPECT_EQ(compress(nullptr, nullptr, &size, nullptr, 0), Result::InvalidArgument);
    // Refused calls do not consume the context; it still has to be destroyed here.
    destroyCompressionContext(compression);
}
