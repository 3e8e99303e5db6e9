#include "tests/kz/gameswf/MenuGLFixture.h"

#include "kz/gameswf/kzBitmapInfoKz.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/gameswf/kzGlyphFreetypeProvider.h"
#include "kz/swf/compile/compiler.h"
#include "kz/swf/compile/menu_movie.h"
#include "kz/swf/swf/swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace text_field_gl_test {

using kz::graphics::Texture;

constexpr int kWidth = 640, kHeight = 360;

// A menu of text fields: the 1280 x 720 stage shown at half size. Plain, HTML (font size and
// colour, bold, italic, an inline image beside the line's middle), a wrapped and centred
// multiline field, and the library's text input.
const char* const kMenuScript = R"(#include "ui.as"
function box(clip, x, y, w, h, colour) {
    clip.beginFill(colour, 100);
    clip.moveTo(x, y); clip.lineTo(x + w, y); clip.lineTo(x + w, y + h); clip.lineTo(x, y + h); clip.lineTo(x, y);
    clip.endFill();
}
var back = createEmptyMovieClip("back", 1);
box(back, 0, 0, 1280, 720, 0x18202E);
box(back, 60, 560, 700, 80, 0x3A4A66);

var plain = createTextField("plain", 10, 60, 40, 1160, 80);
var plainFormat = new TextFormat();
plainFormat.size = 48;
plainFormat.color = 0xFFFFFF;
plain.setTextFormat(plainFormat);
plain.text = "Plain text: Zorvan & <no markup>";

var html = createTextField("html", 11, 60, 150, 1160, 80);
html.html = true;
html.text = "<font size=\"44\" color=\"#FFFFFF\">HTML: <b>bold</b>, <i>italic</i>, </font><font size=\"44\" color=\"#FF8000\">orange </font><img src=\"images/badge.png\" align=\"middle\"/>";

var wrapped = createTextField("wrapped", 12, 240, 270, 800, 240);
wrapped.multiline = true;
var centred = new TextFormat();
centred.align = "center";
centred.size = 40;
centred.color = 0x80E0FF;
wrapped.setTextFormat(centred);
wrapped.text = "A multiline field wraps at its last break and centres every line.";

var entry = ui.createTextInput(_root, "entry", 13, 80, 572, 660, 60, 40);
var entryFormat = new TextFormat();
entryFormat.size = 44;
entryFormat.color = 0xFFE040;
entry.setTextFormat(entryFormat);
entry.focus();
function entryText() { return entry.text; }
)";

// The menu textures, and one image by name: "images/badge.png", 64 x 64 pixels, a green disc with
// a white ring on a clear ground.
class BadgeTextures : public menuview::MenuDeviceTextures {
public:
    static constexpr int kSize = 64;
    Texture* getTexture(const char* name, uint32_t, bool) override
    {
        if (name == nullptr || std::string(name) != "images/badge.png")
            return nullptr;
        gameswf::image_rgba image;
        image.width = image.height = kSize;
        image.pixels.resize(size_t(kSize * kSize * 4));
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const float dx = float(x) + 0.5f - kSize / 2.0f, dy = float(y) + 0.5f - kSize / 2.0f;
                const float r = std::sqrt(dx * dx + dy * dy);
                uint8_t* p = &image.pixels[size_t((y * kSize + x) * 4)];
                const bool ring = r >= 24.0f && r < 30.0f, disc = r < 24.0f;
                p[0] = ring ? 255 : 40;
                p[1] = ring ? 255 : 200;
                p[2] = ring ? 255 : 90;
                p[3] = ring || disc ? 255 : 0;
            }
        }
        kz::bitmap_info_kz* bitmap = kz::bitmap_info_kz::createRgba(image);
        Texture* texture = bitmap->getTexture();
        if (texture != nullptr)
            texture->addRef();
        bitmap->drop_ref();
        return texture;
    }
};

// The menu host over the OpenGL device (headless) drawing a 640 x 360 back buffer, with a font in
// the scratch data folder and the badge image.
class TextFieldGL : public zvtest::MenuGLFixture {
protected:
    TextFieldGL() : MenuGLFixture(kWidth, kHeight, "textfieldgl") {}

    void SetUp() override
    {
        MenuGLFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_savedHandler = gameswf::get_render_handler();
        gameswf::set_render_handler(m_handler.get());
        // Other tests may have taken the process's glyph provider away: the fields need one.
        m_savedGlyphs = gameswf::get_glyph_provider();
        m_glyphs = gameswf::create_glyph_provider();
        gameswf::set_glyph_provider(m_glyphs.get());
        std::filesystem::create_directories(m_folder.path() + "/fonts");
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", m_folder.path() + "/fonts/dejavusans.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        kz::clearFontMappings();
        kz::registerFontMapping("*", "fonts/dejavusans.ttf");
    }
    void TearDown() override
    {
        kz::clearFontMappings();
        gameswf::set_glyph_provider(m_savedGlyphs);
        m_glyphs.reset();
        gameswf::set_render_handler(m_savedHandler);
        MenuGLFixture::TearDown();
    }

    // The script compiled with the menu library into <folder>/<name>.
    void writeMovie(const std::string& script, const std::string& name)
    {
        gameswf::compiled_block block;
        gameswf::compile_error error;
        gameswf::compile_options options;
        options.library_folders.push_back(std::string(ZV_SOURCE_DIR) + "/data/menus/lib");
        ASSERT_TRUE(gameswf::compiler::compile(script, "textfields.as", block, error, options)) << error.text();
        const std::vector<uint8_t> bytes = gameswf::swf_writer::write(gameswf::menu_movie(std::move(block)), true);
        std::ofstream(m_folder.path() + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The movie drawn into the back buffer and shown as a PNG.
    std::vector<uint8_t> shownMovie(kz::FlashMovie& movie, const std::string& png)
    {
        Texture* back = m_display->getBackBuffer();
        m_renderer->setRenderTargets(1, &back, nullptr);
        movie.display();
        m_renderer->present(true);
        return shown(png);
    }

    kz::graphics::TextureManager& worldTextures() override { return m_badges; }

    BadgeTextures m_badges;
    gameswf::render_handler* m_savedHandler = nullptr;
    std::unique_ptr<gameswf::glyph_freetype_provider> m_glyphs;
    gameswf::glyph_provider* m_savedGlyphs = nullptr;
};

// Pixels in a box of the picture that pass a colour test.
template <typename Test>
int countPixels(const std::vector<uint8_t>& rgb, int x0, int y0, int x1, int y1, Test test)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += test(&rgb[size_t(y * kWidth + x) * 3]) ? 1 : 0;
    return count;
}

bool isWhite(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
bool isOrange(const uint8_t* p) { return p[0] > 200 && p[1] > 80 && p[1] < 180 && p[2] < 60; }
bool isCyan(const uint8_t* p) { return p[0] > 90 && p[1] > 180 && p[2] > 200 && p[0] < 170; }
bool isYellow(const uint8_t* p) { return p[0] > 200 && p[1] > 180 && p[2] < 120; }
bool isGreen(const uint8_t* p) { return p[1] > 160 && p[0] < 90 && p[2] < 130; }

// The fields drawn through the engine's layout and the menu render handler, with text typed into
// the focused input (Shift for the capital, then letters, a space and digits), against a golden.
TEST_F(TextFieldGL, PlainHtmlWrappedCentredAndTypedFields)
{
    writeMovie(kMenuScript, "textfields.swf");
    kz::FlashMenuHost host;
    std::unique_ptr<kz::FlashMovie> movie(host.loadMovie("textfields.swf"));
    ASSERT_NE(movie, nullptr);
    movie->setViewport(0, 0, kWidth, kHeight);
    movie->advance(1.0f / 60.0f);
    // "Rider 42": Shift held for the "R" only.
    const auto press = [&](int code) {
        movie->setKeyState(code, true, 0);
        movie->advance(1.0f / 60.0f);
        movie->setKeyState(code, false, 0);
        movie->advance(1.0f / 60.0f);
    };
    movie->setKeyState(16, true, 0);
    press(82);
    movie->setKeyState(16, false, 0);
    for (int code : {73, 68, 69, 82, 32, 52, 50})
        press(code);
    EXPECT_EQ(movie->callFunction("entryText").to_string(), "Rider 42");

    const std::vector<uint8_t> rgb = shownMovie(*movie, "menu_text_fields_640x360.png");
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
    // Spot checks by meaning (half the stage's coordinates), then the golden. The plain line is
    // white letters; the HTML line has white and orange runs; the wrapped lines are light blue
    // and centred, as much room on the left of their letters as on the right; the typed text is
    // yellow on the input's plate; the corner is the backdrop.
    EXPECT_GT(countPixels(rgb, 30, 20, 610, 60, isWhite), 400);
    EXPECT_GT(countPixels(rgb, 30, 75, 610, 115, isWhite), 300);
    EXPECT_GT(countPixels(rgb, 30, 75, 610, 115, isOrange), 100);
    // The badge, 32 pixels across here, stands after "orange" on the HTML line.
    EXPECT_GT(countPixels(rgb, 30, 70, 630, 120, isGreen), 200);
    EXPECT_GT(countPixels(rgb, 120, 135, 520, 255, isCyan), 300);
    int left = kWidth, right = 0;
    for (int y = 135; y < 255; ++y)
        for (int x = 120; x < 520; ++x)
            if (isCyan(&rgb[size_t(y * kWidth + x) * 3])) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_NEAR(left - 120, 520 - right, 24);
    EXPECT_GT(countPixels(rgb, 40, 282, 370, 320, isYellow), 200);
    const uint8_t* corner = at(rgb, 2, 2);
    EXPECT_NEAR(corner[0], 0x18, 3);
    EXPECT_NEAR(corner[2], 0x2E, 3);
    matchesGolden("menu_text_fields_640x360.png");
    movie.reset();
}

} // namespace text_field_gl_test
