#include "kz/gameswf/kzBitmapInfoKz.h"
#include "kz/gameswf/kzBitmapSlotTable.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/kz/gameswf/MenuRenderDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::bitmap_info_kz;
using kz::BitmapSlotTable;

class BitmapInfoKzTest : public testing::Test {
protected:
    void SetUp() override { m_handler = std::make_unique<kz::render_handler_kz>(&m_services.renderer); }
    void TearDown() override { m_handler.reset(); }

    static bitmap_info_kz* kz(gameswf::bitmap_info* bitmap) { return static_cast<bitmap_info_kz*>(bitmap); }

    menutest::MenuServices m_services;
    std::unique_ptr<kz::render_handler_kz> m_handler;
};

// Texels are written blue, green, red, alpha before compression; RGB images get alpha 255.
TEST_F(BitmapInfoKzTest, TexelBytesAndNearestNeighbourPadding)
{
    const uint8_t rgba[] = {10, 20, 30, 40};
    const std::vector<uint8_t> one = bitmap_info_kz::paddedTexels(rgba, 1, 1, 4);
    ASSERT_EQ(one.size(), size_t(32 * 32 * 4));
    EXPECT_EQ(std::vector<uint8_t>(one.begin(), one.begin() + 4), (std::vector<uint8_t>{30, 20, 10, 40}));
    EXPECT_EQ(std::vector<uint8_t>(one.end() - 4, one.end()), (std::vector<uint8_t>{30, 20, 10, 40}));
    const uint8_t rgb[] = {10, 20, 30};
    const std::vector<uint8_t> opaque = bitmap_info_kz::paddedTexels(rgb, 1, 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(opaque.begin(), opaque.begin() + 4), (std::vector<uint8_t>{30, 20, 10, 255}));

    // A 33 x 10 image over 64 x 32: column c shows image column floor(c * 33 / 64), row r image row
    // floor(r * 10 / 32).
    std::vector<uint8_t> image(33 * 10 * 3);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 33; ++x)
            image[size_t(y * 33 + x) * 3] = uint8_t(x), image[size_t(y * 33 + x) * 3 + 1] = uint8_t(y);
    const std::vector<uint8_t> padded = bitmap_info_kz::paddedTexels(image.data(), 33, 10, 3);
    ASSERT_EQ(padded.size(), size_t(64 * 32 * 4));
    for (const auto& [c, r] : {std::pair{0, 0}, std::pair{63, 31}, std::pair{2, 3}, std::pair{33, 16}}) {
        SCOPED_TRACE(testing::Message() << c << "," << r);
        const uint8_t* texel = &padded[size_t(r * 64 + c) * 4];
        EXPECT_EQ(texel[2], uint8_t(c * 33 / 64)); // red: the column
        EXPECT_EQ(texel[1], uint8_t(r * 10 / 32)); // green: the row
    }
}

// A 33 x 10 RGB image becomes a 64 x 32 texture of format 12 that still reports 33 x 10; its
// blocks, as the imaging library decodes them, show the nearest-neighbour resample.
TEST_F(BitmapInfoKzTest, RgbImageBecomesAPaddedBlockTexture)
{
    gameswf::image_rgb image;
    image.width = 33;
    image.height = 10;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 33; ++x) {
            image.pixels.push_back(uint8_t(x * 7));
            image.pixels.push_back(uint8_t(y * 25));
            image.pixels.push_back(uint8_t((x + y) % 2 == 0 ? 200 : 40));
        }
    gameswf::bitmap_info* bitmap = m_handler->create_bitmap_info_rgb(image);
    EXPECT_EQ(bitmap->get_width(), 33);
    EXPECT_EQ(bitmap->get_height(), 10);
    kz::graphics::Texture* texture = kz(bitmap)->getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 64);
    EXPECT_EQ(texture->getHeight(), 32);
    EXPECT_EQ(texture->getFormat(), 12u);
    EXPECT_EQ(texture->getLinkedTexture(), nullptr); // unlinked once loaded
    kz::graphics::Texture* blocks = m_services.textures.sourceOf(texture);
    ASSERT_NE(blocks, nullptr);
    ASSERT_EQ(blocks->getFormat(), 12u);

    zvtest::ScratchFolder folder("bc1");
    const std::string dds = folder.path() + "/image.dds", source = folder.path() + "/image.rgb";
    {
        uint32_t header[31] = {};
        header[0] = 124, header[1] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000, header[2] = 32, header[3] = 64;
        header[4] = 64 / 4 * 32 / 4 * 8, header[18] = 32, header[19] = 0x4, header[26] = 0x1000;
        std::memcpy(&header[20], "DXT1", 4);
        std::ofstream out(dds, std::ios::binary);
        out.write("DDS ", 4);
        out.write(reinterpret_cast<const char*>(header), sizeof(header));
        out.write(reinterpret_cast<const char*>(blocks->getData()->getLevel0()->m_pixels), header[4]);
        std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
    }
    const std::string command = std::string(ZV_NUMPY_PYTHON) + " " + ZV_SOURCE_DIR + "/tests/kz/gameswf/fixtures/bc1_psnr.py " + dds +
                                " " + source + " 33 10";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    double psnr = 0;
    const int read = std::fscanf(pipe, "%lf", &psnr);
    pclose(pipe);
    ASSERT_EQ(read, 1) << "python3-pil did not decode the blocks";
    std::printf("33 x 10 image in BC1: %.2f dB against its nearest-neighbour resample\n", psnr);
    EXPECT_GE(psnr, 28.0);
    bitmap->drop_ref();
}

TEST_F(BitmapInfoKzTest, RgbaImageKeepsAlphaInFormat14)
{
    gameswf::image_rgba image;
    image.width = 40;
    image.height = 40;
    image.pixels.assign(40 * 40 * 4, 128);
    gameswf::bitmap_info* bitmap = m_handler->create_bitmap_info_rgba(image);
    ASSERT_NE(kz(bitmap)->getTexture(), nullptr);
    EXPECT_EQ(kz(bitmap)->getTexture()->getFormat(), 14u);
    EXPECT_EQ(kz(bitmap)->getTexture()->getWidth(), 64);
    bitmap->drop_ref();
    // A lying image (fewer bytes than its size) gives an empty bitmap.
    image.pixels.resize(100);
    gameswf::bitmap_info* lying = m_handler->create_bitmap_info_rgba(image);
    EXPECT_TRUE(kz(lying)->isEmpty());
    EXPECT_EQ(lying->get_width(), 0);
    lying->drop_ref();
}

TEST_F(BitmapInfoKzTest, SlotsAreReusedLowestFirstAndTaggedWithTheMovie)
{
    BitmapSlotTable& table = BitmapSlotTable::instance();
    int movie = 0;
    table.setCurrentMovie(&movie);
    gameswf::bitmap_info* a = m_handler->create_bitmap_info_empty();
    gameswf::bitmap_info* b = m_handler->create_bitmap_info_empty();
    gameswf::bitmap_info* c = m_handler->create_bitmap_info_empty();
    EXPECT_EQ(table.owner(kz(b)->slot()), &movie);
    const int freed = kz(b)->slot();
    b->drop_ref();
    EXPECT_EQ(table.texture(freed), nullptr);
    // Bitmaps of earlier tests may have left free entries: the second takes the lowest of them,
    // or a new one at the end.
    int lowestOther = 0;
    while (lowestOther < int(table.size()) && (lowestOther == freed || table.texture(lowestOther) != nullptr || table.isReserved(lowestOther)))
        ++lowestOther;
    gameswf::bitmap_info* first = m_handler->create_bitmap_info_empty();
    gameswf::bitmap_info* second = m_handler->create_bitmap_info_empty();
    EXPECT_EQ(kz(first)->slot(), freed);
    EXPECT_EQ(kz(second)->slot(), lowestOther);
    table.setCurrentMovie(nullptr);
    for (gameswf::bitmap_info* bitmap : {a, c, first, second})
        bitmap->drop_ref();
}

// A bitmap kept past the render handler's end (the inline image cache keeps them for the process)
// shows nothing and leaves alone the entry that a bitmap of the next handler now uses.
TEST_F(BitmapInfoKzTest, ABitmapOfAnEndedHandlerLeavesItsOldSlotAlone)
{
    BitmapSlotTable& table = BitmapSlotTable::instance();
    gameswf::bitmap_info* kept = m_handler->create_bitmap_info_empty();
    const int slot = kz(kept)->slot();
    EXPECT_TRUE(kz(kept)->isLive());
    m_handler.reset();
    m_handler = std::make_unique<kz::render_handler_kz>(&m_services.renderer);
    EXPECT_FALSE(kz(kept)->isLive());
    EXPECT_EQ(kz(kept)->getTexture(), nullptr);
    // The next handler's bitmaps take the freed entries, the kept bitmap's among them.
    std::vector<gameswf::bitmap_info*> fresh;
    while (fresh.empty() || kz(fresh.back())->slot() != slot) {
        fresh.push_back(m_handler->create_bitmap_info_empty());
        ASSERT_LE(kz(fresh.back())->slot(), slot);
    }
    kz::graphics::Texture* reused = table.texture(slot);
    ASSERT_NE(reused, nullptr);
    kept->drop_ref();
    EXPECT_EQ(table.texture(slot), reused);
    EXPECT_EQ(kz(fresh.back())->getTexture(), reused);
    for (gameswf::bitmap_info* bitmap : fresh)
        bitmap->drop_ref();
}

// An empty bitmap's texture is released without waiting for a load (it never gets one).
TEST_F(BitmapInfoKzTest, EmptyBitmapReleasesWithoutWaiting)
{
    gameswf::bitmap_info* empty = m_handler->create_bitmap_info_empty();
    EXPECT_TRUE(kz(empty)->isEmpty());
    EXPECT_EQ(empty->get_width(), 0);
    ASSERT_NE(kz(empty)->getTexture(), nullptr);
    kz(empty)->getTexture()->setLoadPending(true);
    empty->drop_ref(); // returns: nothing waits on an empty bitmap
}

TEST_F(BitmapInfoKzTest, FileNamesAndEngineTexturesAndAssignment)
{
    auto* named = new kz::graphics::Texture(kz::graphics::TextureStorageFile, "images\\logo.png.tex", 48, 24, 2, nullptr, 0, 1);
    m_services.textures.m_named["images\\logo.png.tex"] = named;
    gameswf::bitmap_info* file = m_handler->create_bitmap_info_file("images\\logo.png.tex");
    EXPECT_EQ(file->get_width(), 48);
    EXPECT_EQ(kz(file)->getTexture(), named);
    {
        zvtest::LogCapture log;
        gameswf::bitmap_info* missing = m_handler->create_bitmap_info_file("images\\missing.tex");
        EXPECT_EQ(missing->get_width(), 0);
        EXPECT_TRUE(kz(missing)->isEmpty());
        EXPECT_NE(log.finish().find("images\\missing.tex"), std::string::npos);
        missing->drop_ref();
    }
    // Assignment shows the other bitmap's texture with a reference of its own.
    gameswf::bitmap_info* copy = m_handler->create_bitmap_info_empty();
    kz(copy)->assign(*kz(file));
    EXPECT_EQ(kz(copy)->getTexture(), named);
    EXPECT_EQ(copy->get_width(), 48);
    EXPECT_FALSE(kz(copy)->isEmpty());
    file->drop_ref();
    EXPECT_EQ(kz(copy)->getTexture(), named);
    EXPECT_EQ(named->getReferenceCount(), 2); // the manager's map and the copy
    copy->drop_ref();
    EXPECT_EQ(named->getReferenceCount(), 1);
    named->release();
}

// Glyph coverage goes into the glyph atlas, which holds the texture; destruction takes it out.
TEST_F(BitmapInfoKzTest, AlphaBitmapsGoIntoTheGlyphAtlas)
{
    const std::vector<uint8_t> coverage(12 * 9, 200);
    kz::graphics::TextureAtlas& atlas = m_handler->textBatches().atlas();
    const int before = atlas.getEntryCount();
    gameswf::bitmap_info* glyph = m_handler->create_bitmap_info_alpha(12, 9, coverage.data());
    EXPECT_EQ(glyph->get_width(), 12);
    kz::graphics::Texture* texture = kz(glyph)->getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getFormat(), 35u);
    EXPECT_EQ(texture->getData()->getLevel0()->m_pixels[5], 200);
    EXPECT_EQ(atlas.getEntryCount(), before + 1);
    // The atlas and the bitmap's slot each hold the texture; both let go when the bitmap goes.
    const kz::Ref<kz::graphics::Texture> held(texture);
    glyph->drop_ref();
    EXPECT_EQ(atlas.getEntryCount(), before);
    EXPECT_EQ(held->getReferenceCount(), 1);
}

} // namespace
