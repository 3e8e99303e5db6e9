#include "tests/kz/gameswf/MenuGLFixture.h"

#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzBitmapInfoKz.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/gameswf/kzGlyphFreetypeProvider.h"
#include "kz/swf/as_environment.h"
#include "kz/swf/native_table.h"
#include "kz/swf/compile/compiler.h"
#include "kz/swf/compile/menu_movie.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/swf/swf_writer.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzMaterialManager.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tools/menuview/MenuDeviceTextures.h"
#include "tools/menuview/MenuShaderFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::Texture;

constexpr int kWidth = 320, kHeight = 180;

// The menu render handler on the OpenGL device (headless), drawing into a 320 x 180 back buffer.
class MenuHandlerGL : public zvtest::MenuGLFixture {
protected:
    MenuHandlerGL() : MenuGLFixture(kWidth, kHeight, "menugl") {}

    void beginFrame(uint32_t background)
    {
        Texture* back = m_display->getBackBuffer();
        m_renderer->setRenderTargets(1, &back, nullptr);
        m_handler->begin_display(background, 0, 0, kWidth, kHeight, 0, kWidth * 20.0f, 0, kHeight * 20.0f);
    }

    // A rectangle in twips as a four-point strip.
    void rectangle(uint32_t key, int16_t x0, int16_t y0, int16_t x1, int16_t y1)
    {
        const int16_t coords[] = {x0, y0, x1, y0, x0, y1, x1, y1};
        m_handler->draw_mesh_strip(key, 0, coords, 4);
    }
};

// A horizontal gradient as the kit renders one: 64 x 1 RGBA.
gameswf::image_rgba gradientImage()
{
    gameswf::image_rgba image;
    image.width = 64;
    image.height = 1;
    for (int x = 0; x < 64; ++x) {
        const uint8_t t = uint8_t(x * 4);
        image.pixels.insert(image.pixels.end(), {255, t, uint8_t(255 - t), 255});
    }
    return image;
}

// 8 x 8 checks of yellow and dark green.
gameswf::image_rgb checkerImage()
{
    gameswf::image_rgb image;
    image.width = 8;
    image.height = 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = ((x / 4) + (y / 4)) % 2 == 0;
            image.pixels.insert(image.pixels.end(), {uint8_t(on ? 240 : 20), uint8_t(on ? 220 : 90), uint8_t(on ? 40 : 30)});
        }
    return image;
}

TEST_F(MenuHandlerGL, ShapesWithGradientsAndABitmapFill)
{
    gameswf::bitmap_info* gradient = m_handler->create_bitmap_info_rgba(gradientImage());
    gameswf::bitmap_info* checker = m_handler->create_bitmap_info_rgb(checkerImage());
    beginFrame(0x203050FFu);
    // A solid orange rectangle first: colour fills draw before any bitmap fill of the frame.
    m_handler->fill_style_color(0, 0xFF2080F0u);
    rectangle(1, 200, 200, 2200, 1600);
    // The gradient, clamped, across a wide band: bitmap pixels over the band's width.
    gameswf::matrix toGradient;
    toGradient.a = 64.0f / 3600.0f;
    toGradient.tx = -2600.0f * toGradient.a;
    toGradient.d = 0.0f;
    toGradient.ty = 0.5f;
    m_handler->fill_style_bitmap(0, gradient, toGradient, true, 0);
    rectangle(2, 2600, 200, 6200, 1600);
    // The checks, repeating every 800 twips, in a triangle.
    gameswf::matrix toChecks;
    toChecks.a = toChecks.d = 8.0f / 800.0f;
    m_handler->fill_style_bitmap(0, checker, toChecks, false, 0);
    const int16_t triangle[] = {400, 3400, 3000, 3400, 1700, 1900};
    m_handler->draw_triangle_list(3, 0, triangle, 3);
    // A half-transparent white rectangle over the gradient's end, and a red outline.
    gameswf::color_transform half;
    half.a_mul = 0.5f;
    m_handler->set_cxform(half);
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    rectangle(4, 4800, 1000, 6000, 3400);
    m_handler->set_cxform(gameswf::color_transform());
    m_handler->line_style_color(0xFF0000FFu);
    const int16_t outline[] = {3400, 2000, 4400, 2000, 4400, 3200, 3400, 3200, 3400, 2000};
    m_handler->draw_line_strip(5, 0, outline, 5);
    m_handler->end_display();

    const std::vector<uint8_t> rgb = shown("menu_shapes_320x180.png");
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
    // Spot checks by meaning, then the golden.
    const uint8_t* background = at(rgb, 5, 170);
    EXPECT_NEAR(background[0], 0x20, 2);
    EXPECT_NEAR(background[2], 0x50, 2);
    const uint8_t* orange = at(rgb, 50, 40);
    EXPECT_NEAR(orange[0], 0xF0, 3);
    EXPECT_NEAR(orange[1], 0x80, 3);
    // The gradient runs from magenta on the left to yellow on the right.
    const uint8_t* gradientStart = at(rgb, 133, 40);
    const uint8_t* gradientEnd = at(rgb, 306, 40);
    EXPECT_GT(gradientStart[2], 230);
    EXPECT_LT(gradientStart[1], 30);
    EXPECT_LT(gradientEnd[2], 30);
    EXPECT_GT(gradientEnd[1], 230);
    matchesGolden("menu_shapes_320x180.png");
    gradient->drop_ref();
    checker->drop_ref();
}

TEST_F(MenuHandlerGL, MaskAndBlendTechniques)
{
    beginFrame(0x404040FFu);
    // The mask: a blue triangle (its colour does not matter, its coverage does).
    m_handler->begin_submit_mask();
    m_handler->fill_style_color(0, 0xFFFF0000u);
    const int16_t maskShape[] = {400, 3400, 3000, 3400, 1700, 200};
    m_handler->draw_triangle_list(1, 0, maskShape, 3);
    m_handler->end_submit_mask();
    // Green stripes drawn through the mask.
    m_handler->fill_style_color(0, 0xFF40E040u);
    for (int16_t i = 0; i < 8; ++i)
        rectangle(uint32_t(10 + i), 0, int16_t(i * 450), 3200, int16_t(i * 450 + 225));
    m_handler->disable_mask();
    // Blend values on the right half: normal, add, multiply and erase over a grey-blue plate.
    m_handler->fill_style_color(0, 0xFFC08060u);
    rectangle(20, 3400, 200, 6200, 3400);
    gameswf::bitmap_info* white = m_handler->create_bitmap_info_rgb([] {
        gameswf::image_rgb image;
        image.width = image.height = 4;
        image.pixels.assign(4 * 4 * 3, 200);
        return image;
    }());
    struct Band {
        int blend;
        uint32_t key;
        int16_t y0;
    };
    gameswf::color_transform tint;
    tint.r_mul = 0.3f;
    tint.g_mul = 0.6f;
    tint.b_mul = 1.0f;
    m_handler->set_cxform(tint);
    for (const Band b : {Band{0, 30, 400}, Band{7, 31, 1100}, Band{3, 32, 1800}, Band{12, 33, 2500}}) {
        gameswf::matrix toWhite;
        toWhite.a = toWhite.d = 1.0f / 200.0f;
        m_handler->fill_style_bitmap(0, white, toWhite, true, b.blend);
        rectangle(b.key, 3800, b.y0, 5800, int16_t(b.y0 + 500));
    }
    m_handler->set_cxform(gameswf::color_transform());
    m_handler->end_display();

    const std::vector<uint8_t> rgb = shown("menu_mask_blend_320x180.png");
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));
    // A stripe inside the triangle is green, the same stripe outside it is the background.
    const uint8_t* inside = at(rgb, 85, 115);
    const uint8_t* outside = at(rgb, 10, 115);
    EXPECT_GT(inside[1], 180);
    EXPECT_NEAR(outside[1], 0x40, 3);
    // Add brightens the plate, multiply darkens it, erase clears it to transparent black.
    const uint8_t* plate = at(rgb, 300, 100);
    const uint8_t* added = at(rgb, 240, 65);
    const uint8_t* multiplied = at(rgb, 240, 100);
    const uint8_t* erased = at(rgb, 240, 135);
    EXPECT_GE(added[2], plate[2]);
    EXPECT_LT(multiplied[0], plate[0]);
    EXPECT_LT(erased[0] + erased[1] + erased[2], 30);
    matchesGolden("menu_mask_blend_320x180.png");
    white->drop_ref();
}

// What the game's loader answers to the loading screen's "getLoadingInfo".
void loadingInfoForTest(const gameswf::fn_call& call)
{
    gameswf::player* owner = call.env->get_player();
    gameswf::as_object* info = owner->create_object();
    info->set_member("loading", gameswf::as_value("Loading"));
    info->set_member("saveInfoText", gameswf::as_value("Do not switch off while saving"));
    call.result->set_object(info);
}

// The loading screen movie of the data, compiled here, loaded through the host and drawn after a
// few frames; then its exit fades it out and reports the end.
TEST_F(MenuHandlerGL, LoadingScreenThroughTheMenuHost)
{
    std::ifstream file(std::string(ZV_SOURCE_DIR) + "/data/menus/LoadScreen/main.as", std::ios::binary);
    std::stringstream source;
    source << file.rdbuf();
    gameswf::compiled_block block;
    gameswf::compile_error error;
    gameswf::compile_options options;
    options.library_folders.push_back(std::string(ZV_SOURCE_DIR) + "/data/menus/lib");
    ASSERT_TRUE(gameswf::compiler::compile(source.str(), "LoadScreen/main.as", block, error, options)) << error.text();
    const std::vector<uint8_t> bytes = gameswf::swf_writer::write(gameswf::menu_movie(std::move(block)), true);
    std::ofstream(m_folder.path() + "/LoadScreen.swf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directories(m_folder.path() + "/fonts");
    for (const char* font : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        std::filesystem::copy_file(std::string("/usr/share/fonts/truetype/dejavu/") + font, m_folder.path() + "/fonts/" + font,
                                   std::filesystem::copy_options::overwrite_existing);

    kz::clearFontMappings();
    kz::FlashMenuHost::registerNativeFunction("getLoadingInfo", loadingInfoForTest);
    gameswf::render_handler* saved = gameswf::get_render_handler();
    gameswf::set_render_handler(m_handler.get());
    // Other tests may have taken the process's glyph provider away: the texts need one.
    gameswf::glyph_provider* savedGlyphs = gameswf::get_glyph_provider();
    std::unique_ptr<gameswf::glyph_freetype_provider> glyphs = gameswf::create_glyph_provider();
    gameswf::set_glyph_provider(glyphs.get());
    {
        kz::FlashMenuHost host;
        std::unique_ptr<kz::FlashMovie> movie(host.loadMovie("LoadScreen.swf"));
        ASSERT_NE(movie, nullptr);
        movie->setViewport(0, 0, kWidth, kHeight);
        for (int frame = 0; frame < 5; ++frame)
            movie->advance(1.0f / 60.0f);
        Texture* back = m_display->getBackBuffer();
        m_renderer->setRenderTargets(1, &back, nullptr);
        movie->display();
        m_renderer->present(true);
        const std::vector<uint8_t> rgb = shown("loadscreen.png");
        // The spinner's brightest spoke is orange; the corners are the dark background.
        EXPECT_LT(int(at(rgb, 2, 2)[0]), 60);
        matchesGolden("loadscreen.png");

        gameswf::as_value exited;
        movie->getRoot()->get_root_object()->get_member("loadingScreenExited", &exited);
        EXPECT_FALSE(exited.to_bool());
        movie->callFunction("exitLoadingScreen");
        for (int frame = 0; frame < 12; ++frame)
            movie->advance(1.0f / 60.0f);
        movie->getRoot()->get_root_object()->get_member("loadingScreenExited", &exited);
        EXPECT_TRUE(exited.to_bool());
        movie.reset();
    }
    gameswf::set_render_handler(saved);
    gameswf::set_glyph_provider(savedGlyphs);
    gameswf::native_table::remove("getLoadingInfo");
    kz::clearFontMappings();
}

} // namespace
