/*
 * Checks how texture files are decoded into CPU memory, from the header through the level offsets
 * to the converted pixels, and how the software factory picks what to create. A script writes the
 * fixture files once per program run. The load helper reads the header from a stream, makes a
 * texture of that size and hands the same stream on to the loader, so the header must be read
 * first. The fixture keeps the textures it made and releases them in TearDown, refused ones
 * included.
 */
#include "kz/file/kzFileStream.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataFactorySW.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/graphics/sw/kzTextureLoaderSW.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TextureServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kz::graphics::Texture;
using kz::graphics::TextureDataSWRaw;
using kz::graphics::TextureFileHeader;

// The fixture script's files; the folder lives as long as the test program.
std::string gfxFolder()
{
    static zvtest::ScratchFolder folder("gfx");
    // Being static, the script runs on the first call alone and later calls reuse its result, so a
    // failed run is reported by each test that asks for the folder. The folder has to be
    // initialised first because the command uses its path.
    static const bool made = std::system(("/usr/bin/python3 " ZV_SOURCE_DIR "/tests/kz/graphics/fixtures/make_gfx.py " +
                                          folder.path()).c_str()) == 0;
    EXPECT_TRUE(made);
    return folder.path();
}

class TextureLoaderSWTest : public testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the textures go while m_services still
    // exists.
    void TearDown() override
    {
        for (Texture* texture : m_textures)
            texture->release();
    }
    // Loads the fixture into a new file texture of the wanted format; null data when refused.
    TextureDataSWRaw* load(const std::string& name, uint32_t wanted, TextureFileHeader* header = nullptr)
    {
        const std::string path = gfxFolder() + "/" + name;
        kz::FileInputStream in(path.c_str(), 0);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(in.isValid()) << path;
        TextureFileHeader read;
        EXPECT_TRUE(kz::graphics::readTextureFileHeader(in, read));
        if (header != nullptr)
            *header = read;
        auto* texture = new Texture(kz::graphics::TextureStorageFile, name.c_str(), int32_t(read.m_width),
                                    int32_t(read.m_height), wanted, nullptr, 0, 1);
        // Stored before loading, so that a texture whose data is refused is still released, and
        // tests can reach the latest one through m_textures.back().
        m_textures.push_back(texture);
        return kz::graphics::_loadTextureData(in, *texture, read, wanted, false);
    }
    static std::vector<int32_t> offsets(TextureDataSWRaw& data)
    {
        return std::vector<int32_t>(data.getTable(), data.getTable() + data.getTableSize());
    }

    zvtest::TextureServices m_services{false};
    std::vector<Texture*> m_textures;
};

TEST_F(TextureLoaderSWTest, LevelsAreReadAtTheirOffsets)
{
    TextureDataSWRaw* empty = load("zero.gfx", 2);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(offsets(*empty).empty());
    EXPECT_EQ(empty->getMemorySize(), 0u);
    // The texture was made with one level; loading replaces that count with the header's, here 0
    // and for three.gfx 3.
    EXPECT_EQ(m_textures.back()->getLevelCount(), 0);

    TextureDataSWRaw* three = load("three.gfx", 2);
    ASSERT_NE(three, nullptr);
    // Each offset is the sum of the levels before it at 4 bytes a pixel: 32 * 32 * 4 = 4096, then
    // 16 * 16 * 4 = 1024 more gives 5120. The last level, 8 * 8 * 4 = 256, brings the total to
    // 5376.
    EXPECT_EQ(offsets(*three), (std::vector<int32_t>{0, 4096, 5120}));
    EXPECT_EQ(three->getMemorySize(), 5376u);
    EXPECT_EQ(m_textures.back()->getLevelCount(), 3);
    const uint8_t* pixels = three->getLevel0()->m_pixels;
    EXPECT_EQ(pixels[0], 3);
    // The levels lie in one block, so the last byte of level 2 can be reached from level 0's
    // pointer. Byte i of the fixture is i * 7 + 3 cut to 8 bits, which makes this one 252.
    EXPECT_EQ(pixels[5375], uint8_t(5375 * 7 + 3));
}

// 4-4-4-4 into 8-8-8-8: twice the bytes and offsets; 0xF widens to 0xF0 with zero low bits.
TEST_F(TextureLoaderSWTest, SixteenBitPixelsWidenIntoThirtyTwoBits)
{
    TextureDataSWRaw* data = load("argb4444.gfx", 2);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getMemorySize(), 16u);
    // Offsets are in converted bytes: three pixels of 4 bytes come before the second level, where
    // the 16-bit source had 6 bytes.
    EXPECT_EQ(offsets(*data), (std::vector<int32_t>{0, 12}));
    uint32_t pixels[4];
    std::memcpy(pixels, data->getLevel0()->m_pixels, sizeof(pixels));
    EXPECT_EQ(pixels[0], 0xF0F0F0F0u);
    // Each 4-bit channel moves to the top of its own byte, so 0xA123 becomes A0, 10, 20, 30.
    EXPECT_EQ(pixels[2], 0xA0102030u);
    EXPECT_EQ(pixels[3], 0u);
}

// The alpha-only flag keeps a source pixel's low 12 bits and moves only channel 0.
TEST_F(TextureLoaderSWTest, TheAlphaOnlyFlagMovesOnlyChannelZero)
{
    TextureDataSWRaw* data = load("alpha.gfx", 2);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(data->getFlag(), 0);
    uint32_t pixels[2];
    std::memcpy(pixels, data->getLevel0()->m_pixels, sizeof(pixels));
    // From 0xA123 the low 12 bits stay in place as 0x123, and the 0xA widens to 0xA0 in the top
    // byte. In the same way 0x5FFF gives 0x50000FFF.
    EXPECT_EQ(pixels[0], 0xA0000123u);
    EXPECT_EQ(pixels[1], 0x50000FFFu);
}

// Headers that lie or ask for what this loader does not do make no data and say so.
TEST_F(TextureLoaderSWTest, BadHeadersAreRefused)
{
    struct Case {
        const char* file;
        uint32_t wanted;
        const char* message;
    };
    const Case cases[] = {
        {"encoded.gfx", 2, "LOAD: Unsupported texture format\n"},
        {"negative.gfx", 2, "LOAD: Unsupported texture format\n"},
        {"short.gfx", 2, "level sizes do not fit the file"},
        {"table.gfx", 2, "level sizes do not fit the file"},
        {"overflow.gfx", 2, "level sizes do not fit the file"},
        {"eight.gfx", 2, "LOAD: Unsupported texture format\n"},
        {"twentyfour.gfx", 2, "LOAD: Unsupported texture format\n"},
        {"three.gfx", 1, "LOAD: Unsupported texture format\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh capture for each file, so that a message from an earlier case cannot satisfy a
        // later one.
        zvtest::LogCapture log;
        // The header itself still reads without error, as load expects; it is _loadTextureData
        // that refuses, and it leaves the texture without data.
        EXPECT_EQ(load(c.file, c.wanted), nullptr);
        EXPECT_EQ(m_textures.back()->getData(), nullptr);
        EXPECT_NE(log.finish().find(c.message), std::string::npos);
    }
    // The same file and format load in the test above; the last argument alone makes the
    // difference here.
    const std::string path = gfxFolder() + "/three.gfx";
    kz::FileInputStream in(path.c_str(), 0);
    TextureFileHeader header;
    ASSERT_TRUE(kz::graphics::readTextureFileHeader(in, header));
    Texture texture(kz::graphics::TextureStorageFile, "", 32, 32, 2, nullptr, 0, 1);
    zvtest::LogCapture log;
    EXPECT_EQ(kz::graphics::_loadTextureData(in, texture, header, 2, true), nullptr) << "cropped";
}

// A missing file reads the missing image's header; with neither, the header is zeros.
TEST_F(TextureLoaderSWTest, MissingFilesFallBackToTheMissingImage)
{
    // The missing image is looked up relative to the working directory, which belongs to the whole
    // process, so it is changed just for these two calls and then put back.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(gfxFolder());
    const TextureFileHeader fallback = kz::graphics::_loadTextureHeader("nothing-here.gfx");
    const TextureFileHeader cut = kz::graphics::_loadTextureHeader("cut.gfx");
    std::filesystem::current_path(before);
    EXPECT_EQ(fallback.m_width, 8u);
    EXPECT_EQ(fallback.m_height, 8u);
    EXPECT_EQ(fallback.m_format, 2u);
    // cut.gfx gives zeros although the missing image is present in the same folder, so the
    // fallback does not cover a file that is there but has no readable header.
    EXPECT_EQ(cut.m_width, 0u);
    EXPECT_EQ(cut.m_format, 0u);
    // Back in the old directory neither file is found, which is the case of an all-zero header.
    const TextureFileHeader none = kz::graphics::_loadTextureHeader("nothing-here.gfx");
    EXPECT_EQ(none.m_width, 0u);
    EXPECT_EQ(none.m_levels, 0);
}

// The software factory decodes files at once and gives CPU textures pixel memory; the back
// buffer gets nothing.
TEST_F(TextureLoaderSWTest, TheSoftwareFactoryMakesDataByKind)
{
    kz::graphics::TextureDataFactorySW factory(nullptr);
    EXPECT_EQ(factory.getOption(), 256);
    const std::string path = gfxFolder() + "/three.gfx";
    // Size and format start as 0 and are filled in from the file when the data is created.
    auto* file = new Texture(kz::graphics::TextureStorageFile, path.c_str(), 0, 0, 0, nullptr, 0, 1);
    m_textures.push_back(file);
    factory.createData(file, true);
    ASSERT_NE(file->getData(), nullptr);
    EXPECT_EQ(file->getWidth(), 32);
    EXPECT_EQ(file->getLevelCount(), 3);
    auto information = factory.getImageSize(path.c_str());
    ASSERT_NE(information, nullptr);
    EXPECT_EQ(information->m_width, 32);

    auto* backBuffer = new Texture(kz::graphics::TextureStorageBackBuffer, "", 4, 4, 2, nullptr, 0, 1);
    m_textures.push_back(backBuffer);
    factory.createData(backBuffer, true);
    EXPECT_EQ(backBuffer->getData(), nullptr);
    auto* cpu = new Texture(kz::graphics::TextureStorageCpu, "", 4, 4, 2, nullptr, 0, 1);
    m_textures.push_back(cpu);
    factory.createData(cpu, true);
    // The cast gives null for data of another class, so this checks both that data was made and
    // which class it has.
    EXPECT_NE(dynamic_cast<TextureDataSWRaw*>(cpu->getData()), nullptr);
}

} // namespace
