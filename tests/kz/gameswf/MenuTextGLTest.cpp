/*
 * Draws two lines of text through the menu render handler on a headless device and judges the
 * result by counting coloured pixels. Set-up composes the shaders, starts the engine world over
 * that folder, then makes the handler, the glyph provider and the target texture. A frame runs
 * from beginFrame through addLine, which queues glyphs under a key, to draw_text_batch with the
 * same key; after end_display, readBack turns the target into RGB bytes. The render handler and
 * the font mappings are shared state outside the fixture, so tear-down clears both.
 */
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/gameswf/kzGlyphFreetypeProvider.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11TextureData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/graphics/kzTextureLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace menu_text_gl_test {

using kz::graphics::Texture;

// Textures the handler and the atlas make, given device data when first waited for, so that a
// texture linked to a software one before the wait starts with its pixels.
class DeviceTextures : public zvtest::IdleTextureManager, public kz::graphics::TextureDataLoadCallbackHandler {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        auto* texture = new Texture(storage, "", width, height, format, this, flags, 1);
        // A target gets its device data at once, so beginFrame can bind it without anything having
        // waited for it first.
        if (storage == kz::graphics::TextureStorageTarget)
            new kz::graphics::WinDX11TextureData(*texture, false);
        return texture;
    }
    void onTextureDataLoaded(Texture*) override {}
    void requestData(Texture* texture, bool) override
    {
        // The texture holds the data made here, so a repeated request finds it and makes no second
        // one.
        if (texture->getData() == nullptr)
            new kz::graphics::WinDX11TextureData(*texture, false);
    }
};

// The menu shaders composed into <folder>/shaders, the folder the file manager's working
// directory, the handler over the OpenGL device (headless) drawing into a 320 x 180 target.
class MenuTextGL : public zvtest::EngineWorld {
protected:
    static constexpr int kWidth = 320, kHeight = 180;

    void SetUp() override
    {
        BackEndFixture::SetUp();
        // Must come before the handler is made: its constructor asks for the two .sd files under
        // shaders/.
        composeShaders();
        zvtest::EngineWorldParts parts;
        parts.textures = &m_textures;
        parts.workingDirectory = m_folder.path();
        // A fatal failure inside startWorld returns from that function alone; the macro makes
        // SetUp stop too, before a handler is built without a renderer.
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));
        m_handler = std::make_unique<kz::render_handler_kz>(m_renderer.get());
        gameswf::set_render_handler(m_handler.get());
        kz::clearFontMappings();
        // Fonts are found by name through the file manager, as the game finds its own.
        std::filesystem::create_directories(std::filesystem::path(m_folder.path()) / "fonts");
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            std::filesystem::path(m_folder.path()) / "fonts" / "dejavusans.ttf");
        kz::registerFontMapping("*", "fonts/dejavusans.ttf");
        m_glyphs = gameswf::create_glyph_provider();
        m_target = m_textures.createTexture(kWidth, kHeight, 2, kz::graphics::TextureStorageTarget, 0);
    }
    void TearDown() override
    {
        m_glyphs.reset();
        kz::clearFontMappings();
        // Unset before the handler is destroyed, so the global pointer never outlives it.
        gameswf::set_render_handler(nullptr);
        m_handler.reset();
        // Null when SetUp stopped early, since gtest still runs TearDown after a failed SetUp.
        if (m_target != nullptr)
            m_target->release();
        for (Texture* texture : m_readBacks)
            texture->release();
        EngineWorld::TearDown();
    }

    void composeShaders()
    {
        const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders/";
        const std::filesystem::path shaders = std::filesystem::path(m_folder.path()) / "shaders";
        std::filesystem::create_directories(shaders);
        shaderobjects::ObjectList list;
        const std::vector<std::pair<std::string, const char*>> entries = {{"flashRender_vs", "vertex"}, {"flashRender_ps", "pixel"},
            {"flashRender_mask", "pixel"}, {"flashRenderBitmap_vs", "vertex"}, {"flashRenderBitmap_text", "pixel"},
            {"flashRenderBitmap_video", "pixel"}, {"flashRenderBitmap_effect", "pixel"}, {"flashRenderBitmap_image", "pixel"}};
        for (const auto& [entry, stage] : entries) {
            // An entry with no GLSL source in the data folder is left out of the list instead of
            // failing here.
            if (std::filesystem::exists(content + "glsl/" + entry + ".glsl"))
                list.objects.push_back({entry + ".o", stage, content + "glsl/" + entry + ".glsl", {}});
        }
        std::string bindings, error;
        ASSERT_TRUE(shaderobjects::readFile(content + "glsl/bindings.glsl", bindings));
        ASSERT_TRUE(shaderobjects::writeObjects(shaders.string(), bindings, list, error)) << error;
        for (const char* definition : {"flashRender.sd", "flashRenderBitmap.sd"}) {
            std::string lower = definition;
            // The handler asks for lower-case names such as shaders/flashrender.sd, which would
            // not match flashRender.sd on a case-sensitive file system.
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            std::filesystem::copy_file(content + definition, shaders / lower);
        }
    }

    // One line of text laid out as the kit lays a record out: the provider's glyphs at the pen,
    // the advance in 1/1024 of the em, size in pixels, baseline at y pixels.
    void addLine(uint32_t key, const std::string& text, float size, float x, float y, bool italic)
    {
        gameswf::matrix glyphMatrix;
        // Scales glyph bitmap pixels to twips, 20 to a pixel: at size 36 one em covers 36 * 20 =
        // 720 twips, whatever the bitmap's resolution.
        glyphMatrix.a = glyphMatrix.d = size * 20.0f / gameswf::glyph_provider::kBitmapPixelsPerEm;
        glyphMatrix.ty = y * 20.0f;
        float pen = x;
        for (char c : text) {
            float bounds[4] = {0, 0, 0, 0}, advance = 0;
            // The cast keeps a character above 127 from turning into a negative code where char is
            // signed.
            const gameswf::bitmap_ref glyph(m_glyphs->get_glyph(uint8_t(c), "Body", false, italic, bounds, &advance));
            // Without a bitmap nothing is queued, but the pen still advances below, so the gap in
            // the line is kept.
            if (glyph) {
                const float w = float(glyph.get()->get_width()), h = float(glyph.get()->get_height());
                // Bounds are fractions of the bitmap's size, with the pen origin at bounds[0] and
                // bounds[2]. For a 40 pixel wide bitmap with bounds[0] = 0.25 and bounds[1] = 1, x
                // runs from -10 to 30.
                const float rect[4] = {-bounds[0] * w, (bounds[1] - bounds[0]) * w, -bounds[2] * h, (bounds[3] - bounds[2]) * h};
                const float uv[4] = {0, 1, 0, 1};
                glyphMatrix.tx = pen * 20.0f;
                // The pair (1, key) has to match the first two arguments of the later
                // draw_text_batch call, and the glyph count is that of the whole line, spaces
                // included.
                m_handler->add_glyph(1, key, int(text.size()), glyphMatrix, glyph.get(), rect, uv, italic);
            }
            // An advance of 512 at size 36 moves the pen 512 / 1024 * 36 = 18 pixels.
            pen += advance / 1024.0f * size;
        }
    }

    void beginFrame()
    {
        // Bound before begin_display, whose clear must land on this target. The frame spans 6400 x
        // 3600 twips, so 20 twips fall on one pixel.
        m_renderer->setRenderTargets(1, &m_target, nullptr);
        // Opaque dark blue: the background is cleared.
        m_handler->begin_display(0x20304AFFu, 0, 0, kWidth, kHeight, 0, kWidth * 20.0f, 0, kHeight * 20.0f);
    }

    // The target's pixels as RGB, written to the test output folder as a PNG.
    std::vector<uint8_t> readBack(const std::string& name)
    {
        Texture* copy = m_renderer->readBackTexture(m_target);
        EXPECT_NE(copy, nullptr);
        // ASSERT macros cannot be used in a function that returns a value, so failure is passed on
        // as an empty vector, which the test's size check catches.
        if (copy == nullptr || copy->getData() == nullptr || copy->getData()->getLevel0() == nullptr)
            return {};
        m_readBacks.push_back(copy);
        const uint8_t* texels = copy->getData()->getLevel0()->m_pixels;
        std::vector<uint8_t> rgb;
        // Reads rows as tightly packed four-byte texels and drops the fourth byte, giving 320 *
        // 180 * 3 = 172800 bytes.
        for (int i = 0; i < kWidth * kHeight; ++i)
            rgb.insert(rgb.end(), texels + i * 4, texels + i * 4 + 3);
        const char* output = std::getenv("ZV_TEST_OUTPUT");
        const std::filesystem::path folder = output != nullptr ? output : std::filesystem::temp_directory_path().string();
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(gfxtest::writePng((folder / name).string(), kWidth, kHeight, rgb));
        return rgb;
    }

    DeviceTextures m_textures;
    zvtest::ScratchFolder m_folder{"menutext"};
    std::unique_ptr<kz::render_handler_kz> m_handler;
    std::unique_ptr<gameswf::glyph_freetype_provider> m_glyphs;
    Texture* m_target = nullptr;
    // Holds one reference for each read-back copy, released in TearDown.
    std::vector<Texture*> m_readBacks;
};

// Bright text over the background shows its letters; the glow and the drop shadow of a clip's
// filters draw around and below the text.
TEST_F(MenuTextGL, TextWithGlowAndDropShadow)
{
    gameswf::test::movie_instance_fixture f(gameswf::test::make_movie({}));
    // The movie serves just to give a clip its filters; the text itself is queued directly on the
    // handler.
    f.run("var c = createEmptyMovieClip('c', 1); "
          "c.filters = [new DropShadowFilter(3, 45, 0x000000, 0.8, 2, 2, 1), new GlowFilter(0xFFAA00, 1, 4, 4, 2)];");
    gameswf::sprite_instance* clip = f.clip("c");
    ASSERT_NE(clip, nullptr);

    beginFrame();
    // Queued and drawn before push_filters, so this line stays plain, while the second is drawn
    // between push and pop.
    addLine(1, "Zorvan menus", 36, 16, 60, false);
    m_handler->draw_text_batch(1, 1, 36, 0xFFFFFFFFu, gameswf::matrix());
    m_handler->push_filters(clip);
    addLine(2, "Glow & shadow", 30, 16, 120, true);
    m_handler->draw_text_batch(1, 2, 30, 0xFFFFFFFFu, gameswf::matrix());
    m_handler->pop_filters(clip);
    m_handler->end_display();
    const std::vector<uint8_t> rgb = readBack("menu_text_glow_shadow.png");
    // Fatal, because the pixel lookups below would index past the end of an empty vector.
    ASSERT_EQ(rgb.size(), size_t(kWidth * kHeight * 3));

    auto pixel = [&](int x, int y) { return &rgb[size_t(y * kWidth + x) * 3]; };
    // Count near-white text pixels in each line's band and glow-coloured ones around the second.
    int white1 = 0, white2 = 0, glow = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = pixel(x, y);
            const bool white = p[0] > 230 && p[1] > 230 && p[2] > 230;
            // The band surrounds the baseline at y = 60, reaching 35 pixels above it for the 36
            // pixel text and 10 below for descenders; the second band does the same around y =
            // 120.
            if (white && y >= 25 && y < 70)
                ++white1;
            if (white && y >= 90 && y < 130)
                ++white2;
            // The glow colour 0xFFAA00 is (255, 170, 0) and fits these ranges. White text fails on
            // green and blue; the background (32, 48, 74) passes on blue but fails on red. Blended
            // over that background, a pixel needs about three quarters glow for its red to pass
            // 200.
            if (p[0] > 200 && p[1] > 100 && p[1] < 200 && p[2] < 80)
                ++glow;
        }
    }
    // Lower limits instead of exact counts leave room for small differences in how glyph edges are
    // rasterised.
    EXPECT_GT(white1, 500);
    EXPECT_GT(white2, 400);
    EXPECT_GT(glow, 200);
    // The corner stays the background.
    EXPECT_NEAR(pixel(2, 2)[0], 0x20, 2);
    // Red 0x20 and blue 0x4A differ by far more than the tolerance, so swapped channels would fail
    // here too.
    EXPECT_NEAR(pixel(2, 2)[2], 0x4A, 2);
}

} // namespace menu_text_gl_test
