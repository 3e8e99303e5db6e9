/*
 * Tests that DDS files become device textures with the right format, size and texels, and that
 * damaged or unsupported ones are turned down before they reach the device. The fixture supplies a
 * file manager and a headless recording device, and its image helper makes a texture from a named
 * fixture file at once. Good files are compared with a companion file of expected texels, first in
 * the device's memory and then through the renderer's read-back. The last test calls the parser
 * directly, without a texture.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzDDSReader.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kz::graphics::DDSReader;
using kz::graphics::Texture;

class DDSReaderTest : public zvtest::BackEndFixture {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        makeRenderer();
        m_savedFiles = kz::file::g_fileManager;
        // A file manager is made only when the process has none, so m_files stays null if one was
        // already there and TearDown then deletes nothing.
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
    }
    void TearDown() override
    {
        // The textures own device resources, so they are released before the base tear-down drops
        // the renderer and its device.
        for (Texture* texture : m_textures)
            texture->release();
        delete m_files;
        // The global pointer returns to its earlier value, so it cannot keep pointing at the
        // manager just deleted.
        kz::file::g_fileManager = m_savedFiles;
        BackEndFixture::TearDown();
    }
    // An image texture of the named fixture, made at once.
    Texture* image(const std::string& name)
    {
        const std::string path = zvtest::ddsFixtureFolder() + "/" + name;
        auto* texture = new Texture(kz::graphics::TextureStorageFile, path.c_str(), 0, 0, 0, nullptr, 0, 1);
        // The result is not stored because the data attaches itself to the texture, where getData
        // and deviceData find it.
        new kz::graphics::WinDX11TextureData(*texture, false);
        m_textures.push_back(texture);
        return texture;
    }

    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    // The textures that TearDown releases, including the copies made by read-back.
    std::vector<Texture*> m_textures;
};

struct GoodCase {
    const char* name;
    gfx::Format format;
    uint32_t width, height, mips, faces;
};

// Each file's texture has the header's size, mips and faces, and reads back with the texels the
// script wrote for face 0, mip after mip.
TEST_F(DDSReaderTest, FilesLoadAndReadBackTheirTexels)
{
    const GoodCase cases[] = {
        {"bc1_mips.dds", gfx::Format::BC1_UNORM, 16, 16, 5, 1},
        {"bgra8.dds", gfx::Format::B8G8R8A8_UNORM, 8, 4, 1, 1},
        {"rgba8_cube.dds", gfx::Format::R8G8B8A8_UNORM, 8, 8, 2, 6},
        {"dx10_bc3.dds", gfx::Format::BC3_UNORM, 8, 8, 2, 1},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        Texture* texture = image(c.name);
        kz::graphics::WinDX11TextureData& data = zvtest::deviceData(texture);
        ASSERT_NE(data.getResource(), nullptr);
        ASSERT_NE(data.getShaderView(), nullptr);
        EXPECT_EQ(data.getResource()->desc().format, c.format);
        // A cube map is stored as an array of six slices, one for each face.
        EXPECT_EQ(data.getResource()->desc().arraySize, c.faces);
        EXPECT_EQ(data.getShaderView()->desc().kind, c.faces == 6 ? gfx::ViewKind::TextureCube : gfx::ViewKind::Texture2D);
        EXPECT_EQ(texture->getWidth(), int32_t(c.width));
        EXPECT_EQ(texture->getHeight(), int32_t(c.height));
        EXPECT_EQ(texture->getLevelCount(), int32_t(c.mips));

        const std::vector<uint8_t> expected = zvtest::fileBytes(zvtest::ddsFixtureFolder() + "/" + c.name + ".texels");
        const uint8_t* device = zvtest::recordMemory(data.getResource());
        size_t offset = 0;
        // Bytes per 4 x 4 block for the two compressed formats. Zero marks the formats stored as 4
        // bytes per pixel.
        const uint32_t block = c.format == gfx::Format::BC1_UNORM ? 8 : c.format == gfx::Format::BC3_UNORM ? 16 : 0;
        for (uint32_t mip = 0; mip < c.mips; ++mip) {
            const uint32_t w = std::max(1u, c.width >> mip), h = std::max(1u, c.height >> mip);
            // Compressed sizes round up to whole blocks, so even a 1 x 1 mip takes a full one. For
            // bc1_mips.dds the five mips take 128, 32, 8, 8 and 8 bytes, 184 in all.
            const size_t bytes = block ? size_t(std::max(1u, (w + 3) / 4)) * std::max(1u, (h + 3) / 4) * block : size_t(w) * h * 4;
            device = zvtest::recordMemory(data.getResource(), mip);
            // Stops the test before a comparison could read past the end of the expected texels.
            ASSERT_LE(offset + bytes, expected.size());
            // Rows of one block row or one pixel row each; compared row by row in the device's pitch.
            const uint32_t rowBytes = block ? std::max(1u, (w + 3) / 4) * block : w * 4;
            // Device rows may be wider than their texels, while the expected file is packed
            // without gaps, so the two sides advance by different steps.
            const uint32_t pitch = gfx::record::memoryOf(data.getResource()).rowPitch(mip);
            for (size_t row = 0; row < bytes / rowBytes; ++row)
                EXPECT_EQ(std::memcmp(device + row * pitch, expected.data() + offset + row * rowBytes, rowBytes), 0)
                    << "mip " << mip << " row " << row;
            offset += bytes;
        }
        // The renderer's read-back gives the same texels for the levels of 4 pixels or more.
        if (c.faces == 1) {
            // The read-back returns a new texture that the caller must release, so it joins
            // m_textures.
            Texture* copy = m_renderer->readBackTexture(texture);
            ASSERT_NE(copy, nullptr);
            m_textures.push_back(copy);
            auto* pixels = dynamic_cast<kz::graphics::TextureDataSW*>(copy->getData());
            ASSERT_NE(pixels, nullptr);
            // The plain division by 4 is enough here because level 0 of both compressed files is a
            // multiple of 4 on each side. For the 16 x 16 BC1 file this gives rows of 32 bytes and
            // a level of 128.
            const uint32_t rowBytes = block ? (c.width / 4) * block : c.width * 4;
            const size_t level0 = block ? size_t(rowBytes) * (c.height / 4) : size_t(rowBytes) * c.height;
            // Level 0 is compared in one piece, which relies on the copy having no padding between
            // its rows.
            EXPECT_EQ(std::memcmp(pixels->getLevel(0)->m_pixels, expected.data(), level0), 0);
        }
    }
}

// A header that lies about sizes, mips, faces or array size, an unknown format and a name ending
// in capital letters make no texture, as a missing file does.
TEST_F(DDSReaderTest, FilesThatLieMakeNoTexture)
{
    const char* names[] = {"truncated.dds",  "too_many_mips.dds", "partial_cube.dds", "huge.dds",
                           "zero_width.dds", "bad_magic.dds",     "array.dds",        "short_header.dds",
                           "unknown_format.dds", "missing.dds", "upper.DDS"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        zvtest::LogCapture quiet;
        Texture* texture = image(name);
        // A failed load still counts as finished, so code waiting for the texture does not wait
        // for ever. The failure shows in the null resource, the null view and the zero width.
        EXPECT_TRUE(texture->getData()->isLoaded());
        EXPECT_EQ(zvtest::deviceData(texture).getResource(), nullptr);
        EXPECT_EQ(zvtest::deviceData(texture).getShaderView(), nullptr);
        EXPECT_EQ(texture->getWidth(), 0);
    }
    // Had a bad description been passed on, the device would have counted a refusal, so zero shows
    // that the reader stopped these files itself.
    const uint64_t refused = m_renderer->getDevice()->recordStats()->refused;
    EXPECT_EQ(refused, 0u) << "nothing that lies reaches the device";
}

// Cutting a good file at any length, from nothing to one byte short, must make parse fail. This
// covers cuts inside the header as well as cuts inside the texels of each mip.
TEST_F(DDSReaderTest, ParseChecksEveryPrefixOfAGoodFile)
{
    const std::vector<uint8_t> bytes = zvtest::fileBytes(zvtest::ddsFixtureFolder() + "/bc1_mips.dds");
    DDSReader::Layout layout;
    ASSERT_TRUE(DDSReader::parse(bytes.data(), bytes.size(), layout));
    // One subresource for each mip of the single face.
    EXPECT_EQ(layout.subresources.size(), 5u);
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(DDSReader::parse(bytes.data(), size, layout)) << size;
}

} // namespace
