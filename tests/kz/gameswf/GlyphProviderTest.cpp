#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/gameswf/kzGlyphFreetypeProvider.h"
#include "kz/gameswf/kzMenuDistanceField.h"

#include "tests/kz/swf/display/FakeRenderHandler.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace glyph_provider_test {

using kz::MenuDistanceField;

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

uint64_t fnv1a(const uint8_t* bytes, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// A one-bit image of width x height, rows of (width + 7) / 8 bytes, most significant bit first.
struct MonoImage {
    int width, height, pitch;
    std::vector<uint8_t> bits;
    MonoImage(int w, int h) : width(w), height(h), pitch((w + 7) / 8), bits(static_cast<size_t>(pitch * h), 0) {}
    void set(int x, int y) { bits[static_cast<size_t>(y * pitch + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
    bool at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return false;
        return (bits[static_cast<size_t>(y * pitch + x / 8)] >> (7 - x % 8) & 1) != 0;
    }
};

// DejaVu Sans rendered in one bit at 256 pixels, straight from the font library.
MonoImage renderMono(const char* path, uint32_t code)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, path, 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 256, 256);
    EXPECT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    MonoImage image(static_cast<int>(b.width), static_cast<int>(b.rows));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (b.buffer[y * b.pitch + x / 8] >> (7 - x % 8) & 1)
                image.set(x, y);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return image;
}

// The exact distance, rounded down, from each sample to the nearest pixel of the other kind within
// the offset table's reach (none: 128), by looking at every pixel around it.
int exactDistance(const MonoImage& image, int sampleX, int sampleY)
{
    const bool inside = image.at(sampleX, sampleY);
    int best = -1;
    for (int dy = -63; dy <= 63; ++dy)
        for (int dx = -63; dx <= 63; ++dx)
            if (image.at(sampleX + dx, sampleY + dy) != inside && (best < 0 || dx * dx + dy * dy < best))
                best = dx * dx + dy * dy;
    return best < 0 ? MenuDistanceField::kUnreached : static_cast<int>(std::floor(std::sqrt(static_cast<double>(best))));
}

TEST(MenuDistanceField, OffsetTableRunsOutwardInItsFixedOrderAndIsPinned)
{
    const auto& table = MenuDistanceField::offsets();
    ASSERT_EQ(table.size(), static_cast<size_t>(MenuDistanceField::kOffsetCount));
    const int head[][2] = {{0, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}, {-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (size_t i = 0; i < std::size(head); ++i) {
        EXPECT_EQ(table[i].dx, head[i][0]) << i;
        EXPECT_EQ(table[i].dy, head[i][1]) << i;
    }
    int previous = 0;
    for (const auto& o : table) {
        const int length = o.dx * o.dx + o.dy * o.dy;
        ASSERT_GE(length, previous);
        previous = length;
    }
    EXPECT_NEAR(std::sqrt(static_cast<double>(previous)), 63.5, 0.25);
    EXPECT_EQ(fnv1a(reinterpret_cast<const uint8_t*>(table.data()), table.size() * sizeof(table[0])), 0x7d9655090ea35fa7ull);
    const int roots[][2] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {4049, 63}, {32767, 181}};
    for (const auto& r : roots)
        EXPECT_EQ(MenuDistanceField::isqrt(r[0]), r[1]) << r[0];
}

TEST(MenuDistanceField, SizesAndFarSamples)
{
    struct Case {
        int width, height, outWidth, outHeight;
    };
    // Renderings larger than 256 x 256 pixels get a work image of their own size.
    for (const Case& c : {Case{40, 56, 13, 15}, Case{1, 1, 8, 8}, Case{7, 9, 8, 9}, Case{0, 10, 0, 0}, Case{400, 300, 58, 45}}) {
        MonoImage image(std::max(c.width, 1), std::max(c.height, 1));
        const auto field = MenuDistanceField::build(image.bits.data(), image.pitch, c.width, c.height);
        EXPECT_EQ(field.width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(field.height, c.outHeight) << c.width << "x" << c.height;
        EXPECT_EQ(field.bytes.size(), static_cast<size_t>(c.outWidth * c.outHeight));
    }
    // One inside pixel in the far corner: the first sample reaches nothing and reads 127 - 256,
    // clamped to 0; a sample on the pixel itself reads inside.
    MonoImage image(200, 200);
    image.set(196, 196);
    const auto field = MenuDistanceField::build(image.bits.data(), image.pitch, 200, 200);
    EXPECT_EQ(field.bytes[0], 0);
    const int last = (196 + 28) / 8;
    EXPECT_GT(field.bytes[static_cast<size_t>(last * field.width + last)], 127);
}

// The one-in-five search against an exact distance over every pixel, for a few real glyphs; and
// the bytes themselves pinned.
TEST(MenuDistanceField, RealGlyphsFollowTheExactDistanceAndArePinned)
{
    struct Case {
        uint32_t code;
        uint64_t golden;
    };
    for (const Case& c : {Case{'a', 0x3b85a9057fd45dbull}, Case{'g', 0x2df48715d2d1298ull}, Case{'W', 0x944bc2e9690692c3ull},
             Case{'.', 0x3c13696ee1931f69ull}}) {
        const MonoImage image = renderMono(kSans, c.code);
        const auto field = MenuDistanceField::build(image.bits.data(), image.pitch, image.width, image.height);
        ASSERT_EQ(field.width, (image.width + 64) / 8);
        ASSERT_EQ(field.height, (image.height + 64) / 8);
        int worst = 0, unequal = 0;
        // Every sample reads a pixel of the other kind that the search really found, so it never
        // comes out nearer than the exact distance.
        for (int row = 0; row < field.height; ++row) {
            for (int column = 0; column < field.width; ++column) {
                // Sample (row, column) lies 28 pixels before the glyph's first row and column.
                const int x = column * 8 - 28, y = row * 8 - 28;
                const int d = exactDistance(image, x, y);
                const int expected = std::clamp(image.at(x, y) ? 127 + 2 * d : 127 - 2 * d, 0, 255);
                const int got = field.bytes[static_cast<size_t>(row * field.width + column)];
                ASSERT_EQ(got > 127, expected > 127) << "inside differs for " << char(c.code) << " at " << x << "," << y;
                ASSERT_GE(std::abs(got - 127), std::abs(expected - 127) - (expected == 0 || expected == 255 ? 255 : 0))
                    << char(c.code) << " at " << x << "," << y;
                worst = std::max(worst, std::abs(got - expected));
                unequal += got != expected;
            }
        }
        std::printf("glyph %c: %dx%d, %d of %d samples differ from the exact distance, at most by %d\n", char(c.code), field.width,
            field.height, unequal, field.width * field.height, worst);
        // One offset in five: a thin stroke can hide between the examined offsets for a few
        // pixels (at most 6 pixels, 12 steps, over these glyphs).
        EXPECT_LE(worst, 12) << char(c.code);
        EXPECT_EQ(fnv1a(field.bytes.data(), field.bytes.size()), c.golden) << char(c.code) << std::hex << " 0x"
                                                                           << fnv1a(field.bytes.data(), field.bytes.size());
    }
}

// Alpha bitmaps that keep their bytes.
class AlphaKeepingHandler : public gameswf::test::fake_render_handler {
public:
    gameswf::bitmap_info* create_bitmap_info_alpha(int w, int h, const uint8_t* bytes) override
    {
        ++alphaBitmaps;
        lastBytes.assign(bytes, bytes + w * h);
        return fake_render_handler::create_bitmap_info_alpha(w, h, bytes);
    }
    int alphaBitmaps = 0;
    std::vector<uint8_t> lastBytes;
};

struct ProviderFixture : ::testing::Test {
    void SetUp() override
    {
        kz::clearFontMappings();
        if (kz::file::g_fileManager == nullptr)
            files.reset(kz::file::createFileManager());
        gameswf::set_render_handler(&handler);
        provider = gameswf::glyph_freetype_provider::create([this] { return now; });
        ASSERT_NE(provider, nullptr);
    }
    void TearDown() override
    {
        provider.reset();
        gameswf::set_render_handler(nullptr);
        kz::clearFontMappings();
    }
    uint64_t now = 1000;
    AlphaKeepingHandler handler;
    std::unique_ptr<kz::file::FileManager> files;
    std::unique_ptr<gameswf::glyph_freetype_provider> provider;
};

TEST_F(ProviderFixture, RegistryPatternsPickTheEarliestMatchingFile)
{
    kz::registerFontMapping("Title*", kSansBold);
    kz::registerFontMapping("TitleBold", kSans); // never used: the pattern above came first
    kz::registerFontMapping("Body?", kSans);
    kz::registerFontMapping("Missing", "/nonexistent/font.ttf");
    const auto bold = provider->get_face("TitleBold", false, false);
    ASSERT_NE(bold, nullptr);
    EXPECT_STREQ(bold->face->style_name, "Bold");
    const auto body = provider->get_face("Body1", false, false);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->face->style_name, "Book");
    EXPECT_EQ(provider->get_face("Body12", false, false), nullptr);
    EXPECT_EQ(provider->get_face("Missing", false, false), nullptr);
    float bounds[4] = {9, 9, 9, 9}, advance = -1;
    EXPECT_EQ(provider->get_glyph('A', "Nobody", false, false, bounds, &advance), nullptr);
    EXPECT_EQ(advance, -1); // nothing written for a name without a font
    EXPECT_EQ(provider->get_kerning('A', 'V', "Nobody", false, false), 0.0f);
}

TEST_F(ProviderFixture, GlyphsAreSharedAcrossStylesAndRenderedAgainAfterThePurge)
{
    kz::registerFontMapping("*", kSans);
    float bounds[4], advance = 0;
    gameswf::bitmap_ref plain(provider->get_glyph('a', "Body", false, false, bounds, &advance));
    gameswf::bitmap_ref bold(provider->get_glyph('a', "Body", true, false, nullptr, nullptr));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.get(), bold.get());
    EXPECT_EQ(handler.alphaBitmaps, 1);
    const MonoImage mono = renderMono(kSans, 'a');
    EXPECT_EQ(plain.get()->get_width(), (mono.width + 64) / 8);
    EXPECT_EQ(plain.get()->get_height(), (mono.height + 64) / 8);
    EXPECT_EQ(handler.lastBytes, MenuDistanceField::build(mono.bits.data(), mono.pitch, mono.width, mono.height).bytes);
    EXPECT_EQ(bounds[1], 1.0f);
    EXPECT_EQ(bounds[3], 1.0f);
    // The glyph's left edge sits 32 pixels of padding before its bearing; its top 32 pixels
    // above its ascent: both as fractions of the bitmap.
    EXPECT_GT(bounds[0], 0.0f);
    EXPECT_GT(bounds[2], 0.5f);

    now += 5000;
    provider->purge_idle_glyphs();
    EXPECT_EQ(provider->glyph_count(), 1u); // exactly 5 s idle stays
    now += 1;
    provider->purge_idle_glyphs();
    EXPECT_EQ(provider->glyph_count(), 0u);
    gameswf::bitmap_ref again(provider->get_glyph('a', "Body", false, false, nullptr, nullptr));
    ASSERT_TRUE(again);
    EXPECT_EQ(handler.alphaBitmaps, 2);
}

// Advances in 1/1024 em against the font's own advance widths in font units; the space has no
// bitmap, zero bounds and its advance.
TEST_F(ProviderFixture, AdvancesFollowTheFontsWidthsAndTheSpaceHasNoBitmap)
{
    kz::registerFontMapping("*", kSans);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kSans, 0, &face), 0);
    for (uint32_t code : {uint32_t('A'), uint32_t('i'), uint32_t('W'), uint32_t(' '), uint32_t('1')}) {
        ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_NO_SCALE), 0);
        const double units = static_cast<double>(face->glyph->metrics.horiAdvance) / face->units_per_EM;
        float bounds[4] = {9, 9, 9, 9}, advance = 0;
        gameswf::bitmap_ref glyph(provider->get_glyph(code, "Body", false, false, bounds, &advance));
        // Hinting rounds the advance to whole pixels of the 256-pixel em.
        EXPECT_NEAR(advance / 1024.0, units, 0.5 / 256) << char(code);
        if (code == ' ') {
            EXPECT_FALSE(glyph);
            for (float b : bounds)
                EXPECT_EQ(b, 0.0f);
        } else {
            EXPECT_TRUE(glyph) << char(code);
        }
    }
    // Kerning of a pair as it stands, left glyph first, in pixels of the 256-pixel em.
    FT_Vector delta{0, 0};
    FT_Set_Pixel_Sizes(face, 256, 256);
    FT_Get_Kerning(face, FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 'V'), FT_KERNING_DEFAULT, &delta);
    EXPECT_FLOAT_EQ(provider->get_kerning('A', 'V', "Body", false, false), static_cast<float>(delta.x) / 64.0f);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace glyph_provider_test
