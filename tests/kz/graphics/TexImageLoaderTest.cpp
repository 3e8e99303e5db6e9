/*
 * Checks reading and writing of .tex files entirely in memory. Input comes either from headers
 * spelled out byte by byte with Builder or from textures filled by patterned and passed through
 * writeBytes; readBytes then loads the bytes, and levelBytes exposes a level's memory for
 * comparison. Header fields are written in file order, because a field too many or too few shifts
 * everything after it. The compressed body is also inflated by Python, so that a mistake shared by
 * the writer and the reader cannot cancel itself out. Textures are held in Loaded, which releases
 * them when a test ends early too.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexLevelRuns.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using kz::MemoryStream;
using kz::graphics::TexImageLoader;
using kz::graphics::TexLevelRuns;
using kz::graphics::Texture;
using kz::graphics::TextureDataSW;

namespace texfile {

using TexBytes = std::vector<uint8_t>;

// Assembles file bytes in call order; each call returns the builder, so a chain reads like the
// file layout. text() leaves out the terminating zero, which would otherwise shift the fields
// after the signature.
struct Builder {
    TexBytes bytes;
    Builder& text(const char* t) { bytes.insert(bytes.end(), t, t + std::strlen(t)); return *this; }
    Builder& u8(uint8_t v) { bytes.push_back(v); return *this; }
    // Low byte first, whatever the host's byte order: 16385 is 0x4001 and becomes 01 40. u32
    // builds on this and puts the low half first.
    Builder& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Builder& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Builder& fill(size_t n, uint8_t v) { bytes.insert(bytes.end(), n, v); return *this; }
};

// A texture read from bytes, released at the end of the test.
struct Loaded {
    // May be null, so a refused read can be held and tested like any other.
    Texture* texture = nullptr;
    // Gives up exactly one reference. A copy of a Loaded would release the same texture again, so
    // keep it as a local and don't copy it.
    ~Loaded() { if (texture) texture->release(); }
};

// With `into` left null the loader supplies the texture. The caller has to release the result,
// which is why the tests wrap it in Loaded at once.
Texture* readBytes(const TexBytes& bytes, bool withPixels, Texture* into = nullptr)
{
    // The vector keeps ownership of the bytes, so the stream must not free them, and `bytes` has
    // to outlive the stream.
    MemoryStream stream(const_cast<uint8_t*>(bytes.data()), int(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    return TexImageLoader::read(into, stream, withPixels);
}

// Failure is reported with EXPECT because the ASSERT macros of googletest only work in functions
// returning void.
TexBytes writeBytes(Texture& texture)
{
    MemoryStream out(16, true, kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(kz::graphics::writeTexFile(texture, out));
    int size = 0;
    const unsigned char* data = out.getReadBuffer(size);
    // Copies the bytes out, since the buffer belongs to the local stream and ends with it.
    return TexBytes(data, data + size);
}

// A texture with software data whose every level holds a pattern of its own.
Texture* patterned(int32_t type, int32_t width, int32_t height, int32_t depth, uint32_t format, int32_t levels)
{
    auto* texture = new Texture(kz::graphics::TextureStorageCpu, "", type, width, height, depth, format, nullptr, 0, levels);
    // The texture is constructed without pixels; the levels must be attached before getLevel can
    // hand out memory to fill.
    TextureDataSW& data = TextureDataSW::attachLevels(*texture);
    for (int32_t level = 0; level < levels; ++level) {
        const uint64_t size = TexLevelRuns::of(*texture, level).m_capacity;
        uint8_t* pixels = data.getLevel(level)->m_pixels;
        // The bytes wrap at 256. Level 0 starts 1, 8, 15 and level 1 starts 32, 39, 46, so swapped
        // levels show up. As 7 is odd, the values repeat only after 256 bytes, and a shift by a
        // few bytes shows up as well.
        for (uint64_t i = 0; i < size; ++i)
            pixels[i] = uint8_t(i * 7 + uint64_t(level) * 31 + 1);
    }
    return texture;
}

// Returns the level's whole memory, which for JPEG levels is more than the file stores. The
// texture must have data; only a level without pixels gives an empty result.
TexBytes levelBytes(Texture& texture, int32_t level)
{
    const uint64_t size = TexLevelRuns::of(texture, level).m_capacity;
    const uint8_t* pixels = texture.getData()->getLevel(level)->m_pixels;
    return pixels ? TexBytes(pixels, pixels + size) : TexBytes();
}

// Inflates each file's body from its offset with python's zlib, outside the engine's code; one
// interpreter for all of them.
std::vector<TexBytes> inflateWithPython(const std::vector<std::pair<TexBytes, size_t>>& files)
{
    zvtest::ScratchFolder folder("tex");
    std::string arguments;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string in = folder.path() + "/" + std::to_string(i) + ".tex";
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before Python opens it.
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(files[i].first.data()), std::streamsize(files[i].first.size()));
        arguments += " " + in + " " + std::to_string(files[i].second);
    }
    // The script takes its arguments in pairs, path and offset, skips the header by slicing at the
    // offset and writes the result beside the input as `.body`. The paths go into the shell
    // command unquoted, so the scratch folder's path must hold no spaces.
    const std::string command = "python3 -c \"import sys,zlib\n"
                                "a=sys.argv[1:]\n"
                                "for i in range(0,len(a),2): open(a[i]+'.body','wb').write("
                                "zlib.decompress(open(a[i],'rb').read()[int(a[i+1]):]))\"" + arguments;
    // A missing interpreter or a stream that zlib rejects ends in a nonzero status here.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<TexBytes> bodies;
    for (size_t i = 0; i < files.size(); ++i) {
        std::ifstream body(folder.path() + "/" + std::to_string(i) + ".tex.body", std::ios::binary);
        // A body that was never written reads as an empty vector, so the results keep the order of
        // `files`.
        bodies.emplace_back(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
    }
    return bodies;
}

} // namespace texfile

using texfile::TexBytes;
using texfile::Builder;
using texfile::Loaded;
using texfile::readBytes;
using texfile::writeBytes;
using texfile::patterned;
using texfile::levelBytes;
using texfile::inflateWithPython;



// Every version's header layout: which fields exist and how region records end.
TEST(TexImageLoader, ReadsTheHeaderOfEachVersion)
{
    {
        SCOPED_TRACE("TEX: no type, no level byte, regions of six values with ids by position");
        Builder file;
        // Width 4, height 2, format 2, three regions. The type is not in the file, yet the texture
        // must report 2.
        file.text("TEX").u16(4).u16(2).u8(2).u16(3);
        for (uint16_t i = 0; i < 3; ++i)
            file.u16(i).u16(1).u16(0).u16(0).u16(2).u16(2);
        file.fill(4 * 2 * 4, 0xAB);
        Loaded t{readBytes(file.bytes, true)};
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(t.texture->getType(), 2);
        EXPECT_EQ(t.texture->getWidth(), 4);
        EXPECT_EQ(t.texture->getHeight(), 2);
        EXPECT_EQ(t.texture->getLevelCount(), 1);
        ASSERT_EQ(t.texture->getRegions().getCount(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t.texture->getRegions()[i].m_id, i);
            EXPECT_EQ(t.texture->getRegions()[i].m_x, i);
        }
        EXPECT_EQ(levelBytes(*t.texture, 0), TexBytes(32, 0xAB));
    }
    {
        SCOPED_TRACE("T3X: no type, no level byte; records carry two extra values, id and flag");
        Builder file;
        file.text("T3X").u16(2).u16(2).u8(2).u16(1);
        // If the reader failed to skip the two 0xEEEE values, the id would come out as 0xEE
        // instead of 42.
        file.u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u16(0xEEEE).u16(0xEEEE).u8(42).u8(1);
        file.fill(16, 0x5A);
        Loaded t{readBytes(file.bytes, true)};
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(t.texture->getType(), 2);
        EXPECT_EQ(t.texture->getLevelCount(), 1);
        const auto& r = t.texture->getRegions()[0];
        EXPECT_EQ(r.m_x, 1);
        EXPECT_EQ(r.m_atlasValue1, 4);
        EXPECT_EQ(r.m_height, 6);
        EXPECT_EQ(r.m_id, 42);
        EXPECT_EQ(r.m_flag, 1);
        EXPECT_EQ(levelBytes(*t.texture, 0), TexBytes(16, 0x5A));
    }
    {
        SCOPED_TRACE("T7X type 1: no height field, height 1");
        Builder file;
        // A reader that expected a height here would take the format and level bytes, 02 01, as
        // height 258 and misread the rest.
        file.text("T7X").u8(1).u16(8).u8(2).u8(1).u16(0).u8(0).fill(32, 0x11);
        Loaded t{readBytes(file.bytes, true)};
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(t.texture->getType(), 1);
        EXPECT_EQ(t.texture->getWidth(), 8);
        EXPECT_EQ(t.texture->getHeight(), 1);
        EXPECT_EQ(levelBytes(*t.texture, 0), TexBytes(32, 0x11));
    }
    {
        SCOPED_TRACE("T4X: level byte, level 0 stored first, never compressed");
        Builder file;
        // Reading these levels smallest first, as in T8X, would put four bytes of 0x01 into level
        // 1. There is no compression flag between the region count and the pixels.
        file.text("T4X").u16(2).u16(2).u8(2).u8(2).u16(0).fill(16, 0x01).fill(4, 0x02);
        Loaded t{readBytes(file.bytes, true)};
        ASSERT_NE(t.texture, nullptr);
        EXPECT_EQ(levelBytes(*t.texture, 0), TexBytes(16, 0x01));
        EXPECT_EQ(levelBytes(*t.texture, 1), TexBytes(4, 0x02));
    }
}

// A header-only read makes no data and leaves the regions unread.
TEST(TexImageLoader, HeaderOnlyReadMakesNoData)
{
    Builder file;
    // Type 3 carries a depth after the height. The file stops after its one region record, with
    // neither compression flag nor pixels, so the read must succeed without them.
    file.text("T8X").u8(3).u16(8).u16(4).u16(2).u8(2).u8(2).u16(1);
    file.u16(7).u16(7).u16(0).u16(0).u16(7).u16(7).u16(0).u16(0).u8(9).u8(0);
    kz::graphics::TexImageLoader loader;
    MemoryStream stream(file.bytes.data(), int(file.bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    Loaded t{loader.loadInformation(stream)};
    ASSERT_NE(t.texture, nullptr);
    EXPECT_EQ(t.texture->getType(), 3);
    EXPECT_EQ(t.texture->getWidth(), 8);
    EXPECT_EQ(t.texture->getHeight(), 4);
    EXPECT_EQ(t.texture->getDepth(), 2);
    EXPECT_EQ(t.texture->getLevelCount(), 2);
    EXPECT_EQ(t.texture->getData(), nullptr);
    // The region exists but still holds 0 rather than the 7 stored in the file.
    EXPECT_EQ(t.texture->getRegions()[0].m_x, 0);
}

// T8X written then read back bit for bit; the body is one zlib stream of the levels smallest first.
TEST(TexImageLoader, WrittenFilesReadBackIdentically)
{
    struct Case {
        const char* name;
        int32_t type, width, height, depth;
        uint32_t format;
        int32_t levels;
    };
    const Case cases[] = {
        {"format 2, 256 x 256, 9 levels", 2, 256, 256, 1, 2, 9},
        {"format 3, 16 x 8, 4 levels", 2, 16, 8, 1, 3, 4},
        {"format 12 (DXT), 64 x 64, 5 levels", 2, 64, 64, 1, 12, 5},
        {"volume of format 2, 8 x 8 x 4, 3 levels", 3, 8, 8, 4, 2, 3},
    };
    std::vector<std::pair<TexBytes, size_t>> files;
    std::vector<TexBytes> expectedBodies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded original{patterned(c.type, c.width, c.height, c.depth, c.format, c.levels)};
        original.texture->setRegionCount(2);
        // Eight different values, so that two fields swapped in the record cannot go unnoticed;
        // the seventh is the id and the eighth the flag.
        original.texture->getRegions()[1] = {1, 2, 3, 4, 5, 6, 7, 8};
        const TexBytes file = writeBytes(*original.texture);
        Loaded back{readBytes(file, true)};
        ASSERT_NE(back.texture, nullptr);
        EXPECT_EQ(back.texture->getFormat(), c.format);
        EXPECT_EQ(back.texture->getLevelCount(), c.levels);
        EXPECT_EQ(back.texture->getDepth(), c.depth);
        EXPECT_EQ(back.texture->getRegions()[1].m_id, 7);
        EXPECT_EQ(back.texture->getRegions()[1].m_flag, 8);
        TexBytes expectedBody;
        // Walks from the smallest level up to level 0, the order of the file's body, so the same
        // loop can build the expected body.
        for (int32_t level = c.levels - 1; level >= 0; --level) {
            const TexBytes bytes = levelBytes(*original.texture, level);
            EXPECT_EQ(levelBytes(*back.texture, level), bytes) << "level " << level;
            expectedBody.insert(expectedBody.end(), bytes.begin(), bytes.end());
        }
        // Signature, type, width and height, depth for volumes only, format, level count, region
        // count, two regions of 18 bytes, compression flag: 49 bytes for type 2 and 51 for type 3.
        // The zlib stream starts right after it.
        const size_t headerSize = 3 + 1 + 4 + (c.type == 3 ? 2 : 0) + 1 + 1 + 2 + 2 * 18 + 1;
        EXPECT_EQ(file[headerSize - 1], 1);
        // The usual first byte of a zlib stream: deflate with a 32 KB window.
        EXPECT_EQ(file[headerSize], 0x78);
        files.emplace_back(file, headerSize);
        expectedBodies.push_back(expectedBody);
    }
    const std::vector<TexBytes> bodies = inflateWithPython(files);
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(bodies[i], expectedBodies[i]) << cases[i].name;
}

// The run arithmetic: a DXT level 0 of 64 x 64 is 64 runs of 32 bytes; 256 x 256 of format 2 is
// 256 runs of 1024 bytes, its 1 x 1 level one run of 4.
TEST(TexImageLoader, LevelRunsFollowTheRowPitch)
{
    // Arguments are type, format, width, height, depth and level. 64 runs of 32 bytes make 2048,
    // the same total as 16 rows of 16 blocks at 8 bytes each.
    const TexLevelRuns dxt = TexLevelRuns::of(2, 12, 64, 64, 1, 0);
    EXPECT_EQ(dxt.m_length, 32u);
    EXPECT_EQ(dxt.m_count, 64u);
    const TexLevelRuns big = TexLevelRuns::of(2, 2, 256, 256, 1, 0);
    EXPECT_EQ(big.m_length, 1024u);
    EXPECT_EQ(big.m_count, 256u);
    // Level 8 of 256 is 256 >> 8 = 1 pixel a side, hence one pixel of 4 bytes.
    const TexLevelRuns last = TexLevelRuns::of(2, 2, 256, 256, 1, 8);
    EXPECT_EQ(last.fileBytes(), 4u);
}

// A JPEG level record keeps its size words and the whole JPEG through a write and a read.
TEST(TexImageLoader, JpegLevelKeepsItsWholeRecord)
{
    Loaded original{patterned(2, 8, 8, 1, 38, 1)};
    uint8_t* pixels = original.texture->getData()->getLevel0()->m_pixels;
    const uint32_t jpegBytes = 20;
    // The level's memory starts with the JPEG size. What follows is still the pattern and no real
    // JPEG, so the test also relies on the record being copied without decoding.
    std::memcpy(pixels, &jpegBytes, 4);
    const TexBytes file = writeBytes(*original.texture);
    // Header of 12 bytes and one region of 18, then the length: the JPEG bytes and the two sizes.
    ASSERT_EQ(file.size(), 12u + 18u + 4u + 28u);
    // Offset 30 follows the 12 + 18 header bytes directly, as this format has no compression flag.
    // It is the low byte of the length 20 + 4 + 4 = 28.
    EXPECT_EQ(file[30], 28);
    Loaded back{readBytes(file, true)};
    ASSERT_NE(back.texture, nullptr);
    const TexBytes readBack = levelBytes(*back.texture, 0);
    const TexBytes written = levelBytes(*original.texture, 0);
    // Compares the size word and the 28 bytes after it. The size must be back at 20 although the
    // file stores 28; memory beyond the record is not in the file and is left out.
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 4 + 28, readBack.begin()));
}

// Refused writes put nothing on the stream.
TEST(TexImageLoader, WriterRefusesWhatTheFileCannotHold)
{
    zvtest::LogCapture log;
    for (uint32_t format : {11u, 16u}) {
        Loaded t{patterned(2, 8, 8, 1, format, 1)};
        MemoryStream out(16, true, kz::BaseStream::FLAG_BINARY);
        EXPECT_FALSE(kz::graphics::writeTexFile(*t.texture, out));
        EXPECT_EQ(out.getRemaining(), 0);
    }
    // Has a valid size and format but no data attached, so there are no levels to write.
    Loaded bare{new Texture(1, "", 8, 8, 2, nullptr, 0, 1)};
    MemoryStream out(16, true, kz::BaseStream::FLAG_BINARY);
    EXPECT_FALSE(kz::graphics::writeTexFile(*bare.texture, out));
    // Nothing at all may be written, not even the signature, so the writer has to check the
    // texture before its first byte.
    EXPECT_EQ(out.getRemaining(), 0);
}

// Bad files give null (or the levels read so far) and never touch memory outside the levels.
TEST(TexImageLoader, BadFilesFailCleanly)
{
    zvtest::LogCapture log;
    Loaded good{patterned(2, 16, 16, 1, 2, 5)};
    const TexBytes valid = writeBytes(*good.texture);
    // The header takes 12 + 18 + 1 = 31 bytes. Cuts 0 to 30 end inside it, and cut 31 leaves a
    // whole header with no body, which must fail too.
    for (size_t cut = 0; cut < 32; ++cut) {
        TexBytes truncated(valid.begin(), valid.begin() + long(cut));
        Loaded t{readBytes(truncated, true)};
        EXPECT_EQ(t.texture, nullptr) << "cut at " << cut;
    }
    struct Case {
        const char* name;
        TexBytes file;
    };
    // The size rows need a check before the levels are allocated or read. 16384 x 16384 at 4 bytes
    // a pixel is 1 GiB against 100 bytes of body, and deflate expands at most about 1032 to 1, so
    // 100 compressed bytes cannot give much over 100 KB. A 4 x 4 texture has three levels (4, 2,
    // 1), so four are refused; 5000 regions would need 90000 bytes.
    const Case refused[] = {
        {"other signature", Builder().text("T9X").u8(2).u16(1).u16(1).u8(2).u8(1).u16(0).u8(0).bytes},
        {"side above 16384", Builder().text("T8X").u8(2).u16(16385).u16(1).u8(2).u8(1).u16(0).u8(0).bytes},
        {"depth above 2048", Builder().text("T8X").u8(3).u16(1).u16(1).u16(2049).u8(2).u8(1).u16(0).u8(0).bytes},
        {"levels past one pixel", Builder().text("T8X").u8(2).u16(4).u16(4).u8(2).u8(4).u16(0).u8(0).bytes},
        {"unknown type", Builder().text("T8X").u8(9).u16(4).u16(4).u8(2).u8(1).u16(0).u8(0).bytes},
        {"format 11", Builder().text("T8X").u8(2).u16(4).u16(4).u8(11).u8(1).u16(0).u8(0).bytes},
        {"regions past the end", Builder().text("T8X").u8(2).u16(1).u16(1).u8(2).u8(1).u16(5000).u8(0).bytes},
        {"stored levels past the end",
         Builder().text("T8X").u8(2).u16(16384).u16(16384).u8(2).u8(1).u16(0).u8(0).fill(100, 0).bytes},
        {"no levels", Builder().text("T8X").u8(2).u16(4).u16(4).u8(2).u8(0).u16(0).u8(0).bytes},
        {"a volume of no slices", Builder().text("T8X").u8(3).u16(4).u16(4).u16(0).u8(2).u8(1).u16(0).u8(0).bytes},
        {"no levels, yet a level 0 of gigabytes",
         Builder().text("T8X").u8(3).u16(4608).u16(256).u16(1028).u8(4).u8(0).u16(0).u8(0).fill(5, 0).bytes},
        {"JPEG levels of a texture larger than the data can make",
         Builder().text("T8X").u8(2).u16(16384).u16(16384).u8(38).u8(1).u16(0).u32(12).fill(12, 0).bytes},
        {"compressed levels past what zlib can give",
         Builder().text("T8X").u8(2).u16(16384).u16(16384).u8(2).u8(1).u16(0).u8(1).fill(100, 0).bytes},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Loaded t{readBytes(c.file, true)};
        EXPECT_EQ(t.texture, nullptr);
    }

    // Corrupt zlib data: the texture comes back with what inflated, the rest zero.
    TexBytes corrupt = valid;
    // Only the tail is damaged, including the checksum that ends a zlib stream; the header and the
    // start of the body stay intact.
    for (size_t i = corrupt.size() - 20; i < corrupt.size(); ++i)
        corrupt[i] ^= 0x5A;
    Loaded damaged{readBytes(corrupt, true)};
    ASSERT_NE(damaged.texture, nullptr);
    EXPECT_EQ(damaged.texture->getWidth(), 16);

    // JPEG lengths past the level end the reading; the levels already read stay.
    Builder jpeg;
    // At 3 bytes a pixel the levels take 48, 12 and 3 bytes. The smallest is stored first, so the
    // reading stops before anything reaches level 0, which must then be 48 zeros.
    jpeg.text("T8X").u8(2).u16(4).u16(4).u8(38).u8(3).u16(0);
    jpeg.u32(9).fill(9, 0x33);       // level 2: 3 bytes of memory cannot take 4 + 9
    Loaded jpegTexture{readBytes(jpeg.bytes, true)};
    ASSERT_NE(jpegTexture.texture, nullptr);
    EXPECT_EQ(levelBytes(*jpegTexture.texture, 0), TexBytes(48, 0));
}

// A given texture takes the file's size, format and levels; data of another size is replaced.
TEST(TexImageLoader, LoadIntoAnotherSizeReplacesTheData)
{
    Loaded image{patterned(2, 32, 16, 1, 2, 3)};
    const TexBytes file = writeBytes(*image.texture);
    // Differs from the file in size, format and level count, so the old data cannot be reused.
    Loaded small{patterned(2, 2, 2, 1, 7, 1)};
    TexImageLoader loader;
    MemoryStream stream(const_cast<uint8_t*>(file.data()), int(file.size()), kz::BaseStream::FLAG_NOT_OWNER);
    // The loader returns the texture it was given. `small` already holds it, so the result is not
    // wrapped in a second Loaded.
    ASSERT_EQ(loader.loadInto(*small.texture, stream), small.texture);
    EXPECT_EQ(small.texture->getWidth(), 32);
    EXPECT_EQ(small.texture->getHeight(), 16);
    EXPECT_EQ(small.texture->getFormat(), 2u);
    EXPECT_EQ(small.texture->getLevelCount(), 3);
    for (int32_t level = 0; level < 3; ++level)
        EXPECT_EQ(levelBytes(*small.texture, level), levelBytes(*image.texture, level));

    // Reading again into the data that now fits keeps it.
    const kz::graphics::TextureData* kept = small.texture->getData();
    // A fresh stream over the same bytes, because the first one has been read through.
    MemoryStream again(const_cast<uint8_t*>(file.data()), int(file.size()), kz::BaseStream::FLAG_NOT_OWNER);
    ASSERT_EQ(loader.loadInto(*small.texture, again), small.texture);
    // The same pointer shows that data of matching size, format and levels is filled in place
    // instead of being replaced.
    EXPECT_EQ(small.texture->getData(), kept);
}
