/*
 * Runs the PNG loader in both directions over in-memory streams and compares raw pixel bytes.
 * Fixture images and their expected pixels come from a Python script, while saved images are
 * judged by pngcheck and by loading them again. Further tests feed it cut, altered and foreign
 * bytes, and load into a texture that already exists. The helpers at the top turn files, streams
 * and textures into byte vectors, so that each check is a plain comparison.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using kz::MemoryStream;
using kz::graphics::PNGImageLoader;
using kz::graphics::Texture;
using kz::graphics::TextureDataSW;

namespace pngtest {

using PngBytes = std::vector<uint8_t>;

PngBytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return PngBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const PngBytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Takes over the one reference a load or a new texture hands out and gives it back when the test
// leaves early through an ASSERT. Null is allowed, as failed loads return it. A copy would release
// the same texture twice, so pass the raw pointer on instead.
struct PngHeld {
    Texture* texture = nullptr;
    ~PngHeld() { if (texture) texture->release(); }
};

Texture* loadBytes(const PngBytes& bytes, bool withPixels = true, Texture* into = nullptr)
{
    // The vector goes on owning its buffer, hence FLAG_NOT_OWNER; it only has to outlive this
    // call. The cast drops const merely to fit the stream's constructor.
    MemoryStream stream(const_cast<uint8_t*>(bytes.data()), int(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    return PNGImageLoader::read(into, stream, withPixels);
}

PngBytes pixelsOf(Texture& texture)
{
    // Three bytes a pixel for format 8 and four for everything else, which suits the two formats
    // that loading yields. Format 1 also has three bytes a pixel and would be read past its end.
    // The texture must have level data.
    const size_t size = size_t(texture.getWidth()) * size_t(texture.getHeight()) * (texture.getFormat() == 8 ? 3 : 4);
    const uint8_t* pixels = texture.getData()->getLevel0()->m_pixels;
    return PngBytes(pixels, pixels + size);
}

PngBytes saveBytes(Texture& texture, bool expected)
{
    MemoryStream out(16, true, kz::BaseStream::FLAG_BINARY);
    EXPECT_EQ(PNGImageLoader::save(out, texture), expected);
    int size = 0;
    // The bytes belong to the stream, so they are copied out before it goes out of scope.
    const unsigned char* data = out.getReadBuffer(size);
    return PngBytes(data, data + size);
}

// An image of every colour type and depth made by the fixture script; the folder lives as long as
// the test program.
std::string fixtureFolder()
{
    static zvtest::ScratchFolder folder("png");
    // Being static, the script runs once however many tests ask for the folder, and its result is
    // checked again on each call. The folder is declared first because the command line needs its
    // path.
    static const bool made = std::system(("/usr/bin/python3 " ZV_SOURCE_DIR "/tests/kz/graphics/fixtures/make_pngs.py " +
                                          folder.path()).c_str()) == 0;
    EXPECT_TRUE(made);
    return folder.path();
}

} // namespace pngtest

using pngtest::PngHeld;
using pngtest::PngBytes;

// Every colour type and bit depth, palettes with and without transparency, grey with alpha and
// interlaced images load to the fixture's pixels: colour without alpha as format 8, else format 7.
TEST(PNGImageLoader, LoadsEveryKindOfImageToItsPixels)
{
    const std::string folder = pngtest::fixtureFolder();
    std::ifstream list(folder + "/cases.txt");
    std::string name;
    int count = 0;
    while (std::getline(list, name)) {
        SCOPED_TRACE(name);
        ++count;
        const PngBytes expected = pngtest::readFile(folder + "/" + name + ".expected");
        PngHeld t{pngtest::loadBytes(pngtest::readFile(folder + "/" + name + ".png"))};
        ASSERT_NE(t.texture, nullptr);
        const size_t pixels = size_t(t.texture->getWidth()) * size_t(t.texture->getHeight());
        // The length of the expected file tells the format: 15 pixels with 60 bytes mean four
        // channels and format 7, with 45 bytes three channels and format 8.
        EXPECT_EQ(t.texture->getFormat(), expected.size() == pixels * 4 ? 7u : 8u);
        EXPECT_EQ(t.texture->getLevelCount(), 1);
        EXPECT_EQ(t.texture->getRegions()[0].m_width, t.texture->getWidth());
        EXPECT_EQ(pngtest::pixelsOf(*t.texture), expected);
    }
    // Without this, a missing or empty list would skip the loop and let the test pass.
    EXPECT_GT(count, 0);
}

TEST(PNGImageLoader, InformationOnlyHasSizeFormatAndRegion)
{
    PNGImageLoader loader;
    const PngBytes file = pngtest::readFile(pngtest::fixtureFolder() + "/palettetrns.png");
    MemoryStream stream(const_cast<uint8_t*>(file.data()), int(file.size()), kz::BaseStream::FLAG_NOT_OWNER);
    PngHeld t{loader.loadInformation(stream)};
    ASSERT_NE(t.texture, nullptr);
    EXPECT_EQ(t.texture->getWidth(), 5);
    EXPECT_EQ(t.texture->getHeight(), 3);
    EXPECT_EQ(t.texture->getFormat(), 7u);
    EXPECT_EQ(t.texture->getRegionCount(), 1u);
    EXPECT_EQ(t.texture->getRegions()[0].m_height, 3);
    // No pixels are decoded, so pixelsOf must not be used on such a texture.
    EXPECT_EQ(t.texture->getData(), nullptr);
}

// Formats 1 and 2 store blue first, format 7 red first; each is saved as a valid PNG (checked by
// pngcheck) that loads back to the same colours.
TEST(PNGImageLoader, SavedImagesReadBackPixelForPixel)
{
    struct Case {
        uint32_t format;
        int bytes;
        // The -1 of format 1 is never used as an index, since the comparison stops after three
        // channels.
        int order[4];  // stored byte of red, green, blue, alpha
    };
    const Case cases[] = {{1, 3, {2, 1, 0, -1}}, {2, 4, {2, 1, 0, 3}}, {7, 4, {0, 1, 2, 3}}};
    zvtest::ScratchFolder folder("pngsave");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        PngHeld t{new Texture(1, "", 7, 5, c.format, nullptr, 0, 1)};
        uint8_t* pixels = TextureDataSW::attachLevels(*t.texture).getLevel0()->m_pixels;
        // The values stay distinct across the largest case of 140 bytes, because steps of 13
        // modulo 256 repeat only after 256. Any swapped channel or shifted pixel therefore shows.
        // Pixel 0 of format 2 holds 5, 18, 31, 44 and must come back as 31, 18, 5, 44.
        for (int i = 0; i < 7 * 5 * c.bytes; ++i)
            pixels[i] = uint8_t(i * 13 + 5);
        const PngBytes file = pngtest::saveBytes(*t.texture, true);
        const std::string path = folder.path() + "/saved" + std::to_string(c.format) + ".png";
        pngtest::writeFile(path, file);
        EXPECT_EQ(std::system(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
        PngHeld back{pngtest::loadBytes(file)};
        ASSERT_NE(back.texture, nullptr);
        EXPECT_EQ(back.texture->getWidth(), 7);
        const int outBytes = c.bytes;
        EXPECT_EQ(back.texture->getFormat(), outBytes == 3 ? 8u : 7u);
        const PngBytes read = pngtest::pixelsOf(*back.texture);
        for (int p = 0; p < 7 * 5; ++p)
            for (int channel = 0; channel < outBytes; ++channel)
                ASSERT_EQ(read[size_t(p * outBytes + channel)], pixels[p * c.bytes + c.order[channel]]) << "pixel " << p;
    }
}

TEST(PNGImageLoader, OtherFormatsAreNotSaved)
{
    PngHeld t{new Texture(1, "", 4, 4, 3, nullptr, 0, 1)};
    // Pixels are attached so that their absence cannot be the reason for the refusal.
    TextureDataSW::attachLevels(*t.texture);
    EXPECT_TRUE(pngtest::saveBytes(*t.texture, false).empty());
}

// Damaged and hostile images fail without harm: null before the header is through, else the
// texture with what was read.
TEST(PNGImageLoader, BadImagesFailCleanly)
{
    zvtest::LogCapture log;
    const PngBytes good = pngtest::readFile(pngtest::fixtureFolder() + "/interlacedrgba.png");
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        PngHeld t{pngtest::loadBytes(PngBytes(good.begin(), good.begin() + long(cut)))};
        // The PNG signature takes 8 bytes and the header chunk 25, so a cut below 33 leaves the
        // header incomplete. From 35 on either result is accepted, and the load only has to return
        // something that can be released.
        if (cut < 33) {
            EXPECT_EQ(t.texture, nullptr) << "cut at " << cut;
        }
    }
    PngBytes corrupt = good;
    // Starts behind the header and spares the closing 12-byte IEND chunk, so the damage falls on
    // what lies between.
    for (size_t i = 60; i < corrupt.size() - 12; i += 3)
        corrupt[i] ^= 0xA5;
    PngHeld damaged{pngtest::loadBytes(corrupt)};

    // A header announcing 20000 columns is refused before anything is allocated.
    PngBytes huge = good;
    // The width is a big-endian word at offset 16, after the signature and the chunk's length and
    // type: 0x00004E20 is 20000.
    huge[16] = 0;
    huge[17] = 0;
    huge[18] = 0x4E;
    huge[19] = 0x20;
    PngHeld refused{pngtest::loadBytes(huge)};
    EXPECT_EQ(refused.texture, nullptr);

    // Longer than the 8-byte signature, so it is the content that fails and not the length.
    const PngBytes notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};
    PngHeld other{pngtest::loadBytes(notPng)};
    EXPECT_EQ(other.texture, nullptr);
}

// A large image loaded into a small texture: the texture takes the image's size and new data.
TEST(PNGImageLoader, LoadIntoASmallTextureTakesTheImageSize)
{
    PngHeld small{new Texture(1, "", 2, 2, 2, nullptr, 0, 3)};
    TextureDataSW::attachLevels(*small.texture);
    const std::string folder = pngtest::fixtureFolder();
    const PngBytes file = pngtest::readFile(folder + "/interlacedrgba.png");
    // The same pointer comes back, so the holder above stays its one owner; wrapping the result in
    // a second PngHeld would release it twice.
    ASSERT_EQ(pngtest::loadBytes(file, true, small.texture), small.texture);
    EXPECT_EQ(small.texture->getWidth(), 11);
    EXPECT_EQ(small.texture->getHeight(), 9);
    EXPECT_EQ(small.texture->getFormat(), 7u);
    EXPECT_EQ(small.texture->getLevelCount(), 1);
    EXPECT_EQ(pngtest::pixelsOf(*small.texture), pngtest::readFile(folder + "/interlacedrgba.expected"));
}
