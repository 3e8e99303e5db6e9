#include "kz/gameswf/kzMenuTextBatches.h"

#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"

#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/kz/swf/display/FakeRenderHandler.h"
#include "tests/support/SoftwareTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace menu_text_batches_test {

using kz::MenuTextBatches;
using kz::graphics::Texture;

// A dynamic vertex buffer over plain memory.
class MemoryVertices : public kz::graphics::VertexBuffer {
public:
    explicit MemoryVertices(int count) : bytes(static_cast<size_t>(count) * 5 * sizeof(float)) { m_counters[0] = static_cast<uint32_t>(count); }
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void*, uint32_t) override { return true; }
    void* map(int32_t) override
    {
        if (refuse)
            return nullptr;
        ++maps;
        mapped = true;
        return bytes.data();
    }
    void unmap() override { mapped = false; }
    const float* vertex(int i) const { return reinterpret_cast<const float*>(bytes.data()) + 5 * i; }
    std::vector<uint8_t> bytes;
    int maps = 0;
    bool mapped = false;
    bool refuse = false;
};

class ScissorRenderer : public kz::graphics::Renderer {
public:
    void setScissor(const kz::graphics::PixelRect& rect) override { scissors.push_back(rect); }
    std::vector<kz::graphics::PixelRect> scissors;
};

// What one draw through the bitmap shader was given.
struct Draw {
    float shape[16];
    kz::FlashRenderConstants::DrawPixel pixel;
    Texture* images[3];
    int technique;
    kz::graphics::VertexBuffer* mesh;
    int primitive;
    int count;
};

// The render handler's share, kept in plain members.
struct FakeHost : MenuTextBatches::Host {
    kz::FlashMeshCache& meshCache() override { return cache; }
    kz::thread::Mutex* bitmapLock() override { return nullptr; }
    kz::graphics::Renderer& renderer() override { return scissorRenderer; }
    Texture* bitmapTexture(gameswf::bitmap_info* bitmap) override
    {
        const auto it = slots.find(bitmap);
        return it != slots.end() ? it->second : nullptr;
    }
    std::unique_ptr<kz::graphics::VertexBuffer> createBitmapVertices(int count, bool dynamic) override
    {
        EXPECT_TRUE(dynamic);
        ++created;
        auto buffer = std::make_unique<MemoryVertices>(count);
        buffer->refuse = refuseMaps;
        return buffer;
    }
    kz::FlashRenderConstants::DrawPixel& drawPixel() override { return pixel; }
    void drawBitmapShader(const float shape[16], Texture* const images[3], int technique, kz::graphics::VertexBuffer* mesh, int primitive,
        int count) override
    {
        Draw d{};
        std::memcpy(d.shape, shape, sizeof(d.shape));
        d.pixel = pixel;
        std::copy(images, images + 3, d.images);
        d.technique = technique;
        d.mesh = mesh;
        d.primitive = primitive;
        d.count = count;
        draws.push_back(d);
    }

    uint64_t now = 10000;
    kz::FlashMeshCache cache{[this] { return now; }};
    ScissorRenderer scissorRenderer;
    std::map<gameswf::bitmap_info*, Texture*> slots;
    kz::FlashRenderConstants::DrawPixel pixel;
    std::vector<Draw> draws;
    int created = 0;
    bool refuseMaps = false;
};

// Glyph bitmaps whose textures sit in the atlas, as the handler's bitmap creation puts them there.
struct TextFixture : ::testing::Test {
    TextFixture() : text(host) { text.beginDisplay(1280, 720, 1280, 720); }
    ~TextFixture() override
    {
        for (auto& [bitmap, texture] : host.slots) {
            text.removeGlyph(texture);
            texture->release();
        }
    }
    gameswf::bitmap_info* glyph(int width, int height)
    {
        bitmaps.push_back(std::make_unique<gameswf::test::fake_bitmap>(width, height, "alpha"));
        Texture* texture = zvtest::makeSoftwareTexture(width, height, MenuTextBatches::kAtlasFormat);
        text.queueGlyph(texture);
        host.slots[bitmaps.back().get()] = texture;
        return bitmaps.back().get();
    }
    gameswf::bitmap_info* bare()
    {
        bitmaps.push_back(std::make_unique<gameswf::test::fake_bitmap>(0, 0, "empty"));
        return bitmaps.back().get();
    }
    // One glyph at the pen position x (twips), rectangle 0..w, 0..h in glyph units, unit matrix.
    void add(uint32_t key, int count, gameswf::bitmap_info* bitmap, float x, float w, float h, bool italic = false, float baseline = 0)
    {
        gameswf::matrix m;
        m.tx = x;
        m.ty = baseline;
        const float rect[4] = {0, w, 0, h};
        const float uv[4] = {0, 1, 0, 1};
        text.add_glyph(7, key, count, m, bitmap, rect, uv, italic);
    }
    MemoryVertices& batch(uint32_t key)
    {
        return *static_cast<MemoryVertices*>(host.cache.find(kz::FlashMeshCache::key(7, key))->buffer.get());
    }

    FakeHost host;
    MenuTextBatches text;
    std::vector<std::unique_ptr<gameswf::test::fake_bitmap>> bitmaps;
};

// Quads with the italic shear of 0.333 x y (y from the glyph's baseline, so that every line of a
// field leans in place) and the half-texel inset inside the glyph's atlas entry.
TEST_F(TextFixture, GlyphQuadsShearItalicsAndInsetTheirAtlasEntries)
{
    gameswf::bitmap_info* a = glyph(16, 32);
    for (bool italic : {false, true}) {
        const uint32_t key = italic ? 2 : 1;
        add(key, 1, a, 100, 16, 32, italic, 400);
        text.draw_text_batch(7, key, 12, 0xFFFFFFFFu, gameswf::matrix());
        const MemoryVertices& v = batch(key);
        ASSERT_EQ(v.getUsedCount(), 6u);
        ASSERT_FALSE(v.mapped);
        const kz::graphics::AtlasRegionRect entry = [&] {
            std::vector<kz::graphics::AtlasRegionRect> rects;
            text.atlas().getRegionRects(rects, 0);
            return rects.at(host.slots[a]->getKey());
        }();
        EXPECT_FLOAT_EQ(entry.m_du, 16.0f / 2048);
        const float k = italic ? 0.333f : 0.0f, e = 1.0f / 4096;
        const float expected[6][5] = {{100, 400, 0, entry.m_u + e, entry.m_v + e}, {116, 400, 0, entry.m_u + entry.m_du - e, entry.m_v + e},
            {116 - 32 * k, 432, 0, entry.m_u + entry.m_du - e, entry.m_v + entry.m_dv - e},
            {116 - 32 * k, 432, 0, entry.m_u + entry.m_du - e, entry.m_v + entry.m_dv - e},
            {100 - 32 * k, 432, 0, entry.m_u + e, entry.m_v + entry.m_dv - e}, {100, 400, 0, entry.m_u + e, entry.m_v + e}};
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 5; ++j)
                EXPECT_FLOAT_EQ(v.vertex(i)[j], expected[i][j]) << "italic " << italic << " vertex " << i << " value " << j;
    }
}

// A record of 5 glyphs of which 2 have no bitmap: one buffer of 30 vertices, 18 drawn in one text
// draw with the text constants; the next frame finds the batch and adds nothing.
TEST_F(TextFixture, BareGlyphsAreSkippedAndTheBatchIsHeld)
{
    gameswf::bitmap_info* a = glyph(8, 8);
    gameswf::bitmap_info* b = glyph(10, 12);
    gameswf::bitmap_info* glyphs[5] = {a, bare(), b, bare(), a};
    EXPECT_FALSE(text.has_text_batch(7, 5));
    for (int i = 0; i < 5; ++i)
        add(5, 5, glyphs[i], 200.0f * i, 8, 8);
    gameswf::matrix m;
    m.a = 2;
    m.c = 0.5f;
    text.draw_text_batch(7, 5, 10, 0x80402010u, m);
    EXPECT_EQ(batch(5).getCount(), 30u);
    EXPECT_EQ(batch(5).getUsedCount(), 18u);
    ASSERT_EQ(host.draws.size(), 1u);
    const Draw& d = host.draws[0];
    EXPECT_EQ(d.technique, MenuTextBatches::TechniqueText);
    EXPECT_EQ(d.primitive, kz::graphics::PrimitiveTriangleList);
    EXPECT_EQ(d.count, 18);
    EXPECT_EQ(d.pixel.fillMode, 2);
    EXPECT_FLOAT_EQ(d.pixel.distanceThreshold, 0.5f);
    EXPECT_FLOAT_EQ(d.pixel.edgeSmoothing, std::hypot(2.0f * 10, 0.5f * 10) / 32);
    EXPECT_FLOAT_EQ(d.pixel.colorMultiply[0], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(d.pixel.colorMultiply[3], 0x80 / 255.0f);
    EXPECT_EQ(d.shape[0], 2.0f);
    EXPECT_EQ(d.shape[4], 0.5f);
    EXPECT_EQ(d.images[0], text.atlasTexture());
    EXPECT_EQ(d.images[1], nullptr);

    EXPECT_TRUE(text.has_text_batch(7, 5));
    text.draw_text_batch(7, 5, 10, 0x80402010u, m);
    EXPECT_EQ(host.draws.size(), 2u);
    EXPECT_EQ(host.created, 1);
    // A key with no batch and no glyphs draws nothing.
    text.draw_text_batch(7, 6, 10, 0xFFFFFFFFu, m);
    EXPECT_EQ(host.draws.size(), 2u);
    // A buffer that cannot be written keeps no batch: the record is asked for again next frame.
    host.refuseMaps = true;
    add(8, 1, a, 0, 8, 8);
    text.draw_text_batch(7, 8, 10, 0xFFFFFFFFu, m);
    EXPECT_FALSE(text.has_text_batch(7, 8));
    EXPECT_EQ(host.draws.size(), 2u);
}

// Text at alpha 8 closes its batch but draws neither itself nor its filters; alpha 9 draws.
TEST_F(TextFixture, NearlyTransparentTextClosesItsBatchWithoutDrawing)
{
    gameswf::bitmap_info* a = glyph(8, 8);
    for (uint32_t alpha : {8u, 9u}) {
        host.draws.clear();
        add(alpha, 1, a, 0, 8, 8);
        text.draw_text_batch(7, alpha, 10, alpha << 24 | 0xFFFFFFu, gameswf::matrix());
        EXPECT_TRUE(text.has_text_batch(7, alpha));
        EXPECT_EQ(host.cache.find(kz::FlashMeshCache::key(7, alpha))->state, 0);
        EXPECT_EQ(host.draws.size(), alpha == 8 ? 0u : 1u);
    }
}

// Glyphs placed since the last frame without an upload are packed again by the frame's full
// update: every cached batch goes, is built again on its next display, and the glyph provider is
// asked once to drop its idle glyphs.
TEST_F(TextFixture, ARepackDropsEveryBatchAndAsksForAGlyphPurge)
{
    struct CountingProvider : gameswf::glyph_provider {
        void clear_faces() override {}
        void purge_idle_glyphs() override { ++purges; }
        gameswf::bitmap_info* get_glyph(uint32_t, const char*, bool, bool, float*, float*) override { return nullptr; }
        float get_kerning(uint32_t, uint32_t, const char*, bool, bool) override { return 0; }
        int purges = 0;
    } provider;
    gameswf::set_glyph_provider(&provider);
    gameswf::bitmap_info* a = glyph(8, 8);
    add(1, 1, a, 0, 8, 8);
    text.draw_text_batch(7, 1, 10, 0xFFFFFFFFu, gameswf::matrix());
    text.updateGlyphAtlas(true);
    text.purgeGlyphsIfRequested();
    EXPECT_TRUE(text.has_text_batch(7, 1)) << "nothing new: nothing moves";
    EXPECT_EQ(provider.purges, 0);

    glyph(40, 40); // made while laying a field out, not yet drawn
    text.updateGlyphAtlas(true);
    EXPECT_FALSE(text.has_text_batch(7, 1));
    EXPECT_TRUE(text.glyphPurgeRequested());
    text.purgeGlyphsIfRequested();
    text.purgeGlyphsIfRequested();
    EXPECT_EQ(provider.purges, 1);
    add(1, 1, a, 0, 8, 8);
    text.draw_text_batch(7, 1, 10, 0xFFFFFFFFu, gameswf::matrix());
    EXPECT_TRUE(text.has_text_batch(7, 1));
    EXPECT_EQ(host.created, 2);
    gameswf::set_glyph_provider(nullptr);
}

// Entries that move while a record is being filled (a glyph that only fits after packing again)
// drop the open batch with the cache: what is left of the record draws once and is not kept, so
// the whole record is laid out again on the next frame.
TEST_F(TextFixture, AMoveWhileFillingDrawsOnceAndKeepsNothing)
{
    gameswf::bitmap_info* a = glyph(1024, 1024);
    add(1, 2, a, 0, 8, 8);
    gameswf::bitmap_info* b = glyph(2048, 1024);
    add(1, 2, b, 100, 8, 8);
    ASSERT_TRUE(text.glyphPurgeRequested()) << "the second glyph was placed without packing again";
    text.draw_text_batch(7, 1, 10, 0xFFFFFFFFu, gameswf::matrix());
    ASSERT_EQ(host.draws.size(), 1u);
    EXPECT_EQ(host.draws[0].count, 6);
    EXPECT_FALSE(text.has_text_batch(7, 1));
}

// Filters of the characters being displayed draw before the text from the same vertices: a drop
// shadow at angle 0 and distance 2 shifts by 40 twips along the text's x axis, a glow stays, a
// kind 1 filter is ignored. Popping resets the scissor and takes the character's filters off.
TEST_F(TextFixture, ShadowsAndGlowsDrawFirstFromTheSameVertices)
{
    gameswf::test::movie_instance_fixture f(gameswf::test::make_movie({}));
    f.run("var c = createEmptyMovieClip('c', 1); "
          "c.filters = [new DropShadowFilter(2, 0, 0x336699, 0.5, 4, 8, 3), {__filterKind: 1}, new GlowFilter(0xFF0000, 1, 6, 6, 2)];");
    gameswf::sprite_instance* c = f.clip("c");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->get_filters().size(), 3u);
    gameswf::bitmap_info* a = glyph(8, 8);

    text.push_filters(c);
    EXPECT_EQ(text.filterCount(), 3u);
    EXPECT_EQ(text.filterDepth(), 1);
    add(1, 1, a, 0, 8, 8);
    gameswf::matrix m; // a quarter turn: the text's x axis is the frame's y axis
    m.a = 0;
    m.b = 1;
    m.c = -1;
    m.d = 0;
    m.tx = 500;
    text.draw_text_batch(7, 1, 20, 0xCCFFFFFFu, m);
    text.pop_filters(c);
    EXPECT_EQ(text.filterCount(), 0u);
    EXPECT_EQ(text.filterDepth(), 0);
    ASSERT_EQ(host.scissorRenderer.scissors.size(), 1u);
    EXPECT_EQ(host.scissorRenderer.scissors[0].width, 65535);

    // Pushed in reverse, drawn from the bottom: the glow, then the shadow, then the text.
    ASSERT_EQ(host.draws.size(), 3u);
    const Draw& glow = host.draws[0];
    const Draw& shadow = host.draws[1];
    const Draw& body = host.draws[2];
    EXPECT_EQ(glow.technique, MenuTextBatches::TechniqueFilter);
    EXPECT_EQ(shadow.technique, MenuTextBatches::TechniqueFilter);
    EXPECT_EQ(body.technique, MenuTextBatches::TechniqueText);
    EXPECT_EQ(glow.mesh, body.mesh);
    EXPECT_EQ(shadow.mesh, body.mesh);
    EXPECT_FLOAT_EQ(glow.shape[12], 500);
    EXPECT_FLOAT_EQ(glow.shape[13], 0);
    EXPECT_NEAR(shadow.shape[12], 500, 1e-4);
    EXPECT_NEAR(shadow.shape[13], 40, 1e-4);
    EXPECT_FLOAT_EQ(shadow.pixel.filterColor[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(shadow.pixel.filterColor[2], 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(shadow.pixel.filterAlpha, 0.5f * 0xCC / 255.0f);
    // Blur in thousandths of the text's shown height (20 along the turned axis).
    EXPECT_FLOAT_EQ(shadow.pixel.filterBlur[0], 4 * 1000.0f / 20);
    EXPECT_FLOAT_EQ(shadow.pixel.filterBlur[1], 8 * 1000.0f / 20);
    EXPECT_FLOAT_EQ(shadow.pixel.filterStrength, 1.5f);
    EXPECT_FLOAT_EQ(glow.pixel.filterColor[0], 1.0f);
    EXPECT_FLOAT_EQ(glow.pixel.filterStrength, 1.0f);
    EXPECT_EQ(glow.pixel.fillMode, 2);
}

// An engine texture placed on a clip draws, when the traversal leaves the clip, as a strip over
// its bounds in its parent's space with technique 3; the quad is cached while the bounds stay.
TEST_F(TextFixture, AnEngineTextureOnAClipDrawsOverItsBounds)
{
    gameswf::test::movie_instance_fixture f(gameswf::test::make_movie({}));
    f.run("var p = createEmptyMovieClip('p', 1); p._x = 100; var c = p.createEmptyMovieClip('c', 1); c._x = 20; "
          "c.beginFill(0); c.moveTo(0, 0); c.lineTo(50, 0); c.lineTo(50, 30); c.lineTo(0, 30); c.lineTo(0, 0); c.endFill();");
    gameswf::sprite_instance* c = f.clip("p.c");
    ASSERT_NE(c, nullptr);
    zvtest::HeldTexture image(zvtest::makeSoftwareTexture(4, 4, 2));
    c->set_engine_texture(image.get());
    // A black fill's colour left by the last draw does not tint the image.
    for (float& channel : host.drawPixel().colorMultiply)
        channel = 0.0f;
    for (int frame = 0; frame < 2; ++frame) {
        text.push_filters(c);
        text.pop_filters(c);
    }
    c->set_engine_texture(nullptr);
    ASSERT_EQ(host.draws.size(), 2u);
    const Draw& d = host.draws[0];
    EXPECT_EQ(d.technique, MenuTextBatches::TechniqueImage);
    for (const float channel : d.pixel.colorMultiply)
        EXPECT_FLOAT_EQ(channel, 1.0f);
    EXPECT_EQ(d.primitive, kz::graphics::PrimitiveTriangleStrip);
    EXPECT_EQ(d.count, 4);
    EXPECT_EQ(d.images[0], image.get());
    EXPECT_EQ(d.images[2], image.get());
    EXPECT_FLOAT_EQ(d.shape[12], 2000); // the parent's matrix: 100 pixels
    const auto& quad = *static_cast<const MemoryVertices*>(d.mesh);
    const float expected[4][5] = {{1400, 0, 0, 1, 0}, {1400, 600, 0, 1, 1}, {400, 0, 0, 0, 0}, {400, 600, 0, 0, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            EXPECT_FLOAT_EQ(quad.vertex(i)[j], expected[i][j]) << i << "," << j;
    EXPECT_EQ(host.draws[1].mesh, d.mesh);
    EXPECT_EQ(host.created, 1);

    // A video on the clip: its three current planes with technique 1 and a plain colour.
    struct Planes : MenuTextBatches::VideoSource {
        bool currentPlanes(void* video, Texture* planes[3]) override
        {
            ++advanced;
            for (int i = 0; i < 3; ++i)
                planes[i] = textures[i];
            return video != nullptr;
        }
        Texture* textures[3] = {};
        int advanced = 0;
    } planes;
    zvtest::HeldTexture y(zvtest::makeSoftwareTexture(4, 4, 35)), u(zvtest::makeSoftwareTexture(2, 2, 35)), v(zvtest::makeSoftwareTexture(2, 2, 35));
    planes.textures[0] = y.get(), planes.textures[1] = u.get(), planes.textures[2] = v.get();
    text.setVideoSource(&planes);
    int movie = 0;
    c->set_video(&movie);
    host.pixel.colorMultiply[1] = 0.25f;
    text.pop_filters(c);
    c->set_video(nullptr);
    ASSERT_EQ(host.draws.size(), 3u);
    EXPECT_EQ(planes.advanced, 1);
    EXPECT_EQ(host.draws[2].technique, MenuTextBatches::TechniqueVideo);
    EXPECT_EQ(host.draws[2].images[0], y.get());
    EXPECT_EQ(host.draws[2].images[2], v.get());
    EXPECT_EQ(host.draws[2].pixel.colorMultiply[1], 1.0f);
    EXPECT_EQ(host.draws[2].pixel.fillMode, 2);
    EXPECT_NE(host.draws[2].mesh, host.draws[0].mesh); // a quad of its own
}

} // namespace menu_text_batches_test
