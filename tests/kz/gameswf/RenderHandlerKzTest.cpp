#include "kz/gameswf/kzBitmapInfoKz.h"
#include "kz/gameswf/kzFlashRenderConstants.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/kz/gameswf/MenuRenderDoubles.h"
#include "tests/kz/swf/display/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using kz::FlashRenderConstants;
using kz::render_handler_kz;
using menutest::RecordedDraw;

// The handler over the doubles, with a millisecond clock the test moves.
class RenderHandlerKzTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_handler = std::make_unique<render_handler_kz>(&m_services.renderer, [this] { return m_now; });
        m_services.renderer.m_drawConstants = static_cast<menutest::MemoryBuffer*>(m_handler->drawConstants());
    }
    void TearDown() override { m_handler.reset(); }

    void frame(uint32_t background = 0x10203000u) { m_handler->begin_display(background, 0, 0, 320, 180, 0, 6400, 0, 3600); }
    // A colour-filled triangle list of one triangle under the key given.
    void triangle(uint32_t low = 1, int16_t size = 200)
    {
        const int16_t coords[] = {0, 0, size, 0, 0, size};
        m_handler->draw_triangle_list(low, 0x01000000u, coords, 3);
    }
    std::vector<RecordedDraw>& draws() { return m_services.renderer.m_draws; }
    int vertexBuffersMade() const { return m_services.backEnd.m_record.m_vertexBuffers; }
    // A bitmap over a new texture of the size given; with data or without.
    gameswf::bitmap_info* bitmapOver(int width, int height, bool withData)
    {
        auto* texture = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "", width, height, 2, nullptr, 0, 1);
        if (withData)
            new kz::graphics::TextureDataSWRaw(*texture);
        return m_handler->create_bitmap_info_texture(texture);
    }

    menutest::MenuServices m_services;
    uint64_t m_now = 5000;
    std::unique_ptr<render_handler_kz> m_handler;
};

TEST_F(RenderHandlerKzTest, ConstructionMakesShadersTexturesAndConstantPairs)
{
    EXPECT_EQ(m_services.backEnd.m_record.m_shaderRequests,
              (std::vector<std::string>{"shaders/flashrender.sd", "shaders/flashrenderbitmap.sd"}));
    ASSERT_NE(m_handler->shapeShader(), nullptr);
    ASSERT_NE(m_handler->bitmapShader(), nullptr);
    EXPECT_EQ(m_handler->shapeShader()->getTechnique(), 0);
    EXPECT_EQ(m_handler->bitmapShader()->getTechnique(), 0);

    kz::graphics::Texture* white = m_handler->whiteTexture();
    ASSERT_NE(white, nullptr);
    EXPECT_EQ(white->getWidth(), 4);
    EXPECT_EQ(white->getFormat(), 35u);
    EXPECT_EQ(white->getFlags(), 1024u);
    kz::graphics::Texture* source = m_services.textures.sourceOf(white);
    ASSERT_NE(source, nullptr);
    const uint8_t* bytes = source->getData()->getLevel0()->m_pixels;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(16, 255));
    EXPECT_EQ(m_handler->currentMask(), white);

    kz::graphics::Texture* mask = m_handler->maskTarget();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->getWidth(), 320);
    EXPECT_EQ(mask->getHeight(), 180);
    EXPECT_EQ(mask->getFormat(), 35u);
    EXPECT_EQ(mask->getStorage(), kz::graphics::TextureStorageTarget);
    EXPECT_NE(mask->getData(), nullptr); // waited for

    ASSERT_NE(m_handler->frameConstants(), nullptr);
    ASSERT_NE(m_handler->drawConstants(), nullptr);
    EXPECT_EQ(m_handler->frameConstants()->getSlot(), 0);
    EXPECT_EQ(m_handler->frameConstants()->getPixelRegisters(), 1u);
    EXPECT_EQ(m_handler->drawConstants()->getSlot(), 1);
    EXPECT_EQ(m_handler->drawConstants()->getPixelRegisters(), 6u);
    EXPECT_EQ(m_handler->drawConstants()->getVertexRegisters(), 8u);
}

TEST_F(RenderHandlerKzTest, BeginDisplayWritesTheFrameAndClearsOnlyAnOpaqueBackground)
{
    struct Case {
        uint32_t background;
        bool cleared;
    };
    for (const Case c : {Case{0x10203000u, false}, Case{0x102030FEu, false}, Case{0x102030FFu, true}}) {
        SCOPED_TRACE(c.background);
        m_services.renderer.m_clears.clear();
        frame(c.background);
        ASSERT_EQ(m_services.renderer.m_clears.size(), c.cleared ? 1u : 0u);
        if (c.cleared) {
            const auto& clear = m_services.renderer.m_clears[0];
            EXPECT_EQ(clear.flags, 15u);
            EXPECT_EQ(clear.colour.r, 0x10);
            EXPECT_EQ(clear.colour.g, 0x20);
            EXPECT_EQ(clear.colour.b, 0x30);
            EXPECT_EQ(clear.colour.a, 0);
            EXPECT_EQ(clear.depth, 1.0f);
        }
    }
    const kz::graphics::PixelRect& viewport = m_services.renderer.m_viewports.back();
    EXPECT_EQ(viewport.width, 320);
    EXPECT_EQ(viewport.height, 180);

    // The layout-0 constants: both matrices, then 1/width and 1/height. With the viewport at its
    // origin the viewport matrix is the identity; elsewhere its origin moves clip space.
    for (int x : {0, 40}) {
        m_handler->begin_display(0, x, x / 2, 320, 180, 0, 6400, 0, 3600);
        auto* frame0 = static_cast<menutest::MemoryBuffer*>(m_handler->frameConstants());
        float expected[32];
        FlashRenderConstants::frameVertex(expected, x, x / 2, 320, 180, 0, 6400, 0, 3600);
        EXPECT_EQ(std::vector<float>(frame0->m_vertex.begin(), frame0->m_vertex.end()), std::vector<float>(expected, expected + 32));
        EXPECT_FLOAT_EQ(frame0->m_pixel[0], 1.0f / 320);
        EXPECT_FLOAT_EQ(frame0->m_pixel[1], 1.0f / 180);
        const std::vector<float> viewportMatrix(frame0->m_vertex.begin() + 16, frame0->m_vertex.end());
        if (x == 0)
            EXPECT_EQ(viewportMatrix, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
        else
            EXPECT_FLOAT_EQ(viewportMatrix[12], 2.0f * 40 / 320);
    }
}

TEST_F(RenderHandlerKzTest, DrawConstantsOfAColourFillUnderAColourTransform)
{
    frame();
    gameswf::color_transform cx;
    cx.r_mul = 0.5f;
    cx.g_add = 40.0f;
    cx.a_mul = 0.5f;
    m_handler->set_cxform(cx);
    gameswf::matrix m;
    m.a = 2.0f;
    m.tx = 100.0f;
    m.ty = -60.0f;
    m_handler->set_matrix(m);
    m_handler->fill_style_color(0, 0xFF4080C8u); // r 200, g 128, b 64, a 255
    triangle();
    ASSERT_EQ(draws().size(), 1u);
    const RecordedDraw& d = draws()[0];
    EXPECT_EQ(d.kind, kz::graphics::PrimitiveTriangleList);
    EXPECT_EQ(d.count, 3);
    EXPECT_EQ(d.shader, m_handler->shapeShader());
    // Colour multiply (bytes / 255 after the transform), colour add, then the fill mode.
    const std::vector<float>& pixel = d.pixelConstants;
    EXPECT_FLOAT_EQ(pixel[0], 100.0f / 255);
    EXPECT_FLOAT_EQ(pixel[1], 128.0f / 255);
    EXPECT_FLOAT_EQ(pixel[2], 64.0f / 255);
    EXPECT_FLOAT_EQ(pixel[3], 127.0f / 255);
    EXPECT_FLOAT_EQ(pixel[5], 40.0f / 255);
    int32_t mode = 0;
    std::memcpy(&mode, &pixel[20], 4);
    EXPECT_EQ(mode, 1);
    // The shape matrix rows (sx, shy, 0, 0), (shx, sy, 0, 0), (0, 0, 1, 0), (tx, ty, depth, 1); the
    // bitmap matrix of a colour fill has a zero third row.
    float shape[16];
    FlashRenderConstants::shapeMatrix(m, shape);
    EXPECT_EQ(std::vector<float>(d.vertexConstants.begin(), d.vertexConstants.begin() + 16), std::vector<float>(shape, shape + 16));
    EXPECT_EQ(d.vertexConstants[12], 100.0f);
    EXPECT_EQ(d.vertexConstants[13], -60.0f);
    EXPECT_EQ(std::vector<float>(d.vertexConstants.begin() + 24, d.vertexConstants.begin() + 28), std::vector<float>(4, 0.0f));
    // The vertices: (x, y, 0, 1) per point in twips.
    auto* vertices = dynamic_cast<zvtest::RecordingVertexBuffer*>(d.vertices);
    ASSERT_NE(vertices, nullptr);
    std::vector<float> points(vertices->m_bytes.size() / 4);
    std::memcpy(points.data(), vertices->m_bytes.data(), vertices->m_bytes.size());
    EXPECT_EQ(points, (std::vector<float>{0, 0, 0, 1, 200, 0, 0, 1, 0, 200, 0, 1}));
    // A colour fill is drawn through the white texture, with the white mask.
    EXPECT_EQ(d.textures.at(1), m_handler->whiteTexture());
    EXPECT_EQ(d.textures.at(0), m_handler->whiteTexture());
}

TEST_F(RenderHandlerKzTest, TechniquePerBlendValue)
{
    gameswf::bitmap_info* bitmap = bitmapOver(64, 32, true);
    struct Case {
        int blend;
        int technique;
    };
    for (const Case c : {Case{7, 1}, Case{3, 2}, Case{2, 3}, Case{12, 4}, Case{0, 0}, Case{5, 0}, Case{14, 0}}) {
        SCOPED_TRACE(c.blend);
        draws().clear();
        frame();
        m_handler->fill_style_bitmap(0, bitmap, gameswf::matrix(), true, c.blend);
        triangle();
        ASSERT_EQ(draws().size(), 1u);
        EXPECT_EQ(draws()[0].technique, c.technique);
        int32_t mode = 0;
        std::memcpy(&mode, &draws()[0].pixelConstants[20], 4);
        EXPECT_EQ(mode, 3);
        EXPECT_EQ(draws()[0].textures.at(1), static_cast<kz::bitmap_info_kz*>(bitmap)->getTexture());
    }
    // A colour fill after a bitmap fill goes back to technique 0 (blend 0).
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    triangle();
    EXPECT_EQ(draws().back().technique, 0);
    bitmap->drop_ref();
}

TEST_F(RenderHandlerKzTest, StylesThatDrawNothing)
{
    frame();
    // A fill whose alpha after the colour transform is below 9 makes no buffer and no draw; 9
    // draws.
    gameswf::color_transform faint;
    faint.a_mul = 8.0f / 255;
    m_handler->set_cxform(faint);
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    triangle();
    EXPECT_TRUE(draws().empty());
    EXPECT_EQ(vertexBuffersMade(), 0);
    faint.a_mul = 9.5f / 255;
    m_handler->set_cxform(faint);
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    triangle();
    EXPECT_EQ(draws().size(), 1u);

    // A bitmap fill whose texture has no data yet skips its strip or list for this frame; lines
    // draw without that test.
    m_handler->set_cxform(gameswf::color_transform());
    gameswf::bitmap_info* loading = bitmapOver(32, 32, false);
    m_handler->fill_style_bitmap(0, loading, gameswf::matrix(), false, 0);
    draws().clear();
    triangle(2);
    const int16_t strip[] = {0, 0, 100, 0, 0, 100, 100, 100};
    m_handler->draw_mesh_strip(3, 0, strip, 4);
    EXPECT_TRUE(draws().empty());
    m_handler->draw_fill_line_strip(4, 0, strip, 4);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(draws()[0].kind, kz::graphics::PrimitiveLineStrip);
    loading->drop_ref();

    // The line width is kept and changes nothing drawn.
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    m_handler->line_style_color(0xFF0000FFu);
    std::vector<RecordedDraw> lines;
    for (float width : {1.0f, 30.0f}) {
        draws().clear();
        m_handler->line_style_width(width);
        m_handler->draw_line_strip(5, 0, strip, 4);
        ASSERT_EQ(draws().size(), 1u);
        lines.push_back(draws()[0]);
    }
    EXPECT_EQ(m_handler->style(2).width(), 30.0f);
    EXPECT_EQ(lines[0].pixelConstants, lines[1].pixelConstants);
    EXPECT_EQ(lines[0].vertexConstants, lines[1].vertexConstants);
    EXPECT_EQ(lines[0].vertices, lines[1].vertices);
}

TEST_F(RenderHandlerKzTest, MeshCacheKeepsStaticShapesAndDropsIdleOnes)
{
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    frame();
    triangle(7);
    kz::graphics::VertexBuffer* first = draws().back().vertices;
    EXPECT_EQ(vertexBuffersMade(), 1);
    // The next frame: the same coordinates under the same key reuse the buffer.
    m_now += 16;
    frame();
    triangle(7);
    EXPECT_EQ(draws().back().vertices, first);
    EXPECT_EQ(vertexBuffersMade(), 1);
    // Changed coordinates under the same key: a second entry.
    m_now += 500;
    frame();
    triangle(7, 400);
    EXPECT_NE(draws().back().vertices, first);
    EXPECT_EQ(vertexBuffersMade(), 2);
    EXPECT_EQ(m_handler->meshCache().size(), 2u);
    // The old entry goes at the first purge more than 2 s after its last use (5016); purges run at
    // most once a second, and the changed shape stays in use.
    m_now = 5016 + 2000;
    frame();
    triangle(7, 400);
    EXPECT_EQ(m_handler->meshCache().size(), 2u);
    m_now = 5016 + 2500;
    frame();
    EXPECT_EQ(m_handler->meshCache().size(), 2u);
    m_now = 5016 + 3000;
    frame();
    triangle(7, 400);
    EXPECT_EQ(m_handler->meshCache().size(), 1u);
    EXPECT_EQ(vertexBuffersMade(), 2);
    // The kit's release drops every entry under its key words.
    m_handler->release_cached_mesh(7, 0x01000000u);
    EXPECT_EQ(m_handler->meshCache().size(), 0u);
}

TEST_F(RenderHandlerKzTest, MaskIsSampledBetweenEndSubmitAndDisable)
{
    frame();
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    m_handler->begin_submit_mask();
    EXPECT_EQ(m_services.renderer.m_targets.back(), m_handler->maskTarget());
    ASSERT_FALSE(m_services.renderer.m_clears.empty());
    EXPECT_EQ(m_services.renderer.m_clears.back().flags, 7u);
    triangle(1);
    m_handler->end_submit_mask();
    EXPECT_EQ(m_services.renderer.m_targets.back(), m_services.display.getBackBuffer());
    triangle(2);
    m_handler->disable_mask();
    triangle(3);
    ASSERT_EQ(draws().size(), 3u);
    EXPECT_EQ(draws()[0].textures.at(0), m_handler->whiteTexture());
    EXPECT_EQ(draws()[0].technique, render_handler_kz::kMaskTechnique);
    EXPECT_EQ(draws()[1].textures.at(0), m_handler->maskTarget());
    EXPECT_EQ(draws()[1].technique, 0);
    EXPECT_EQ(draws()[2].textures.at(0), m_handler->whiteTexture());
}

TEST_F(RenderHandlerKzTest, ClearMeshCacheEmptiesTheRecordsAndEntries)
{
    frame();
    m_handler->fill_style_color(0, 0xFFFFFFFFu);
    triangle();
    m_handler->clear_mesh_cache(nullptr);
    EXPECT_EQ(m_handler->meshCache().size(), 0u);
    EXPECT_EQ(m_handler->shapeRecord().m_textureA, nullptr);
    EXPECT_EQ(m_handler->shapeRecord().m_textureB, nullptr);
    EXPECT_EQ(m_handler->bitmapRecord().m_texture1, nullptr);
}

// A still movie drawn by the kit's traversal through the handler: the second frame draws the
// same shapes from the buffers of the first and makes none.
TEST_F(RenderHandlerKzTest, ASecondFrameOfAStillMovieMakesNoVertexBuffer)
{
    gameswf::test::movie_instance_fixture movie(gameswf::test::make_movie({}));
    gameswf::set_render_handler(m_handler.get());
    movie.movie->set_display_viewport(0, 0, 320, 180);
    movie.run("function box(c, x, y, w, h) { c.moveTo(x, y); c.lineTo(x + w, y); c.lineTo(x + w, y + h); c.lineTo(x, y + h); "
              "c.lineTo(x, y); } "
              "for (var i = 0; i < 12; i++) { var s = createEmptyMovieClip('s' + i, i); s._x = i * 90; "
              "s.lineStyle(2, 0x0000FF, 100); s.beginFill(0xFF0000 + i, 100); box(s, 0, 0, 60, 40); s.endFill(); } "
              "var g = createEmptyMovieClip('g', 100); g._y = 300; "
              "g.beginGradientFill('linear', [0xFF0000, 0x0000FF], [100, 100], [0, 255], {matrixType: 'box', x: 0, y: 0, w: 100, h: 50, r: 0}); "
              "box(g, 0, 0, 100, 50); g.endFill();");
    movie.movie->display(true);
    const int made = vertexBuffersMade();
    const size_t drawn = draws().size();
    EXPECT_GE(made, 25); // 12 fills, 12 outlines and the gradient
    EXPECT_GE(drawn, 25u);
    draws().clear();
    m_now += 16;
    movie.movie->display(true);
    EXPECT_EQ(vertexBuffersMade(), made);
    EXPECT_EQ(draws().size(), drawn);
    gameswf::set_render_handler(nullptr);
}

} // namespace
