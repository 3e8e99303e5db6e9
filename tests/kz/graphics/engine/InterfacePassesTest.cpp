/*
 * Checks what three shader passes bind and write when setupPass() runs against recording doubles.
 * The fixture registers doubles for the render state cache, the renderer and the texture manager,
 * then gives a shader one constant buffer range; a pass is constructed after that. A test fills a
 * record, calls setupPass() and reads the vectors the doubles have collected. Those vectors keep
 * growing during a test, so they are cleared wherever a later call is to be judged by itself.
 */
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSr2d.h"
#include "kz/graphics/engine/kzSrFlashRender.h"
#include "kz/graphics/engine/kzSrGpuCompress.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/GraphicsDoubles.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using kz::graphics::Shader;
using kz::graphics::ShaderConstantBuffer;
using kz::graphics::Texture;

// Constant buffer over plain vectors, sized in registers of four floats. Both vectors start at -1,
// which no test puts in a record, so a word still at -1 was not written. Mapping hands out the
// vectors' own storage, so results can be read straight from the members.
class FilledBuffer : public ShaderConstantBuffer {
public:
    FilledBuffer(int32_t slot, uint32_t pixel, uint32_t vertex)
        : ShaderConstantBuffer(slot, pixel, vertex), m_pixel(pixel * 4, -1.0f), m_vertex(vertex * 4, -1.0f)
    {
    }
    void* mapPixel() override { return m_pixel.data(); }
    void* mapVertex() override { return m_vertex.data(); }
    std::vector<float> m_pixel, m_vertex;
};

// Records what the passes bind.
class BindingCache : public kz::graphics::RenderStateCache {
public:
    ShaderConstantBuffer* createShaderConstantBuffer(Shader* shader, int32_t layout, int32_t) override
    {
        // The layout indexes the shader's ranges directly and also becomes the buffer's slot, so
        // the range has to be on the shader before a pass asks for its buffer.
        const auto& range = shader->getConstantBufferRanges()[size_t(layout)];
        return new FilledBuffer(layout, uint32_t(range.m_sizePS), uint32_t(range.m_sizeVS));
    }
    void bindTexture(int32_t stage, int32_t slot, Texture* texture) override
    {
        // Stage and slot are folded into one number: stage 1, slot 3 gives 103, while 0 is stage
        // 0, slot 0. Pairs stay distinct as long as slots are below 100.
        m_textures.push_back({stage * 100 + slot, texture});
    }
    void bindConstantBuffer(ShaderConstantBuffer* buffer, uint32_t) override { m_buffers.push_back(buffer); }
    std::vector<std::pair<int32_t, Texture*>> m_textures;
    std::vector<ShaderConstantBuffer*> m_buffers;
};

class TargetRenderer : public kz::graphics::Renderer {
public:
    void setRenderTargets(uint32_t count, Texture* const* colour, Texture* depth) override
    {
        // A call with one colour target and no depth is recorded as that target. Other
        // combinations become null, which then fails the comparison with the expected texture.
        m_targets.push_back(count == 1 && depth == nullptr ? colour[0] : nullptr);
    }
    std::vector<Texture*> m_targets;
};

class TargetTextures : public zvtest::IdleTextureManager {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        // A real Texture with the requested size and format, so its getters report what the caller
        // asked for.
        return new Texture(storage, "", width, height, format, nullptr, flags, 1);
    }
    Texture* createTextureOfType(int32_t type, int32_t width, int32_t height, int32_t depth, uint32_t format,
                                 int32_t storage, uint32_t flags) override
    {
        return new Texture(storage, "", type, width, height, depth, format, nullptr, flags, 1);
    }
};

class InterfacePassesTest : public testing::Test {
protected:
    void SetUp() override
    {
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(&m_cache), kz::ServiceRenderStateCache);
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_renderer), kz::ServiceRenderer);
        kz::registerService(static_cast<kz::graphics::TextureManager*>(&m_textureManager), kz::ServiceTextureManager);
        m_shader = new Shader(kz::String("shaders/pass.sd"));
        // Eight pixel and five vertex registers, which makes a FilledBuffer of 32 and 20 floats.
        m_shader->getConstantBufferRanges().push_back({0, 0, 8, 5});
    }
    // The services point at members of this fixture, so they must be unregistered before those
    // members are destroyed.
    void TearDown() override
    {
        m_shader->release();
        for (Texture* texture : m_textures)
            texture->release();
        kz::unregisterService(kz::ServiceRenderStateCache);
        kz::unregisterService(kz::ServiceRenderer);
        kz::unregisterService(kz::ServiceTextureManager);
    }
    // The fixture keeps the creation reference and drops it in TearDown(); tests use the pointer
    // without releasing it.
    Texture* texture(uint32_t format)
    {
        m_textures.push_back(new Texture(2, "", 4, 4, format, nullptr, 0, 1));
        return m_textures.back();
    }

    // Declared first, so it is constructed before the doubles and destroyed after them.
    kz::ServiceRegistry m_registry;
    BindingCache m_cache;
    TargetRenderer m_renderer;
    TargetTextures m_textureManager;
    Shader* m_shader = nullptr;
    std::vector<Texture*> m_textures;
};

TEST_F(InterfacePassesTest, TwoDRecordsWriteTheirCountsAndNoMore)
{
    kz::graphics::Sr2d pass(m_shader);
    auto* buffer = static_cast<FilledBuffer*>(pass.getBuffer());
    ASSERT_NE(buffer, nullptr);
    kz::graphics::Record2d record;
    // The three arrays hold consecutive runs, 8 to 11, 12 to 27 and 28 to 59, so a value in the
    // buffer tells which array and index it came from.
    for (int i = 0; i < 4; ++i)
        record.m_vertex0[i] = float(8 + i);
    for (int i = 0; i < 16; ++i)
        record.m_vertex[i] = float(12 + i);
    for (int i = 0; i < 32; ++i)
        record.m_pixel[i] = float(28 + i);
    Texture* first = texture(1);
    // The texture count is still zero, so this texture must not be bound by the first call.
    record.m_textures[0] = first;

    // With zero counts the register of m_vertex0 is still written and the buffer still bound; the
    // vertex words after it and the pixel words stay at -1.
    pass.setupPass(&record, 0);
    EXPECT_EQ(std::vector<float>(buffer->m_vertex.begin(), buffer->m_vertex.begin() + 8),
              (std::vector<float>{8, 9, 10, 11, -1, -1, -1, -1}));
    EXPECT_EQ(buffer->m_pixel[0], -1.0f);
    EXPECT_TRUE(m_cache.m_textures.empty());
    EXPECT_EQ(m_cache.m_buffers, std::vector<ShaderConstantBuffer*>{buffer});

    // Two pixel registers: words 28 to 35.
    record.m_pixelCount = 2;
    record.m_textureCount = 1;
    pass.setupPass(&record, 0);
    EXPECT_EQ(std::vector<float>(buffer->m_pixel.begin(), buffer->m_pixel.begin() + 9),
              (std::vector<float>{28, 29, 30, 31, 32, 33, 34, 35, -1}));
    ASSERT_EQ(m_cache.m_textures.size(), 1u);
    EXPECT_EQ(m_cache.m_textures[0], std::make_pair(0, first));

    // Counts past the record's room are clamped to it (8 textures, 4 vertex, 8 pixel registers).
    record.m_textureCount = 200;
    record.m_vertexCount = 99;
    record.m_pixelCount = 1000;
    m_cache.m_textures.clear();
    pass.setupPass(&record, 0);
    // Four clamped registers follow m_vertex0, filling words 4 to 19, so word 19 is m_vertex[15],
    // or 12 + 15 = 27. The last pixel word is 28 + 31 = 59.
    EXPECT_EQ(buffer->m_vertex[19], 27.0f);
    EXPECT_EQ(buffer->m_pixel[31], 59.0f);
    EXPECT_EQ(m_cache.m_textures.size(), 1u); // the other seven slots are empty
}

TEST_F(InterfacePassesTest, FlashRenderBindsBufferPOnlyWithFlagZero)
{
    kz::graphics::SrFlashRender pass(m_shader);
    FilledBuffer p(0, 1, 1), q(1, 1, 1);
    kz::graphics::RecordFlashRender record;
    record.m_textureA = texture(1);
    record.m_bufferP = &p;
    record.m_bufferQ = &q;
    pass.setupPass(&record, 1);
    // Flag 1 leaves buffer P out. With flag 0 both are bound, Q before P, and the comparison below
    // depends on that order.
    EXPECT_EQ(m_cache.m_buffers, std::vector<ShaderConstantBuffer*>{&q});
    EXPECT_EQ(m_cache.m_textures.size(), 1u);
    m_cache.m_buffers.clear();
    pass.setupPass(&record, 0);
    EXPECT_EQ(m_cache.m_buffers, (std::vector<ShaderConstantBuffer*>{&q, &p}));
}

TEST_F(InterfacePassesTest, GpuCompressChoosesTechniqueAndTarget)
{
    kz::graphics::SrGpuCompress pass(m_shader);
    Texture* block8 = pass.getBlock8Target();
    Texture* block16 = pass.getBlock16Target();
    ASSERT_NE(block8, nullptr);
    ASSERT_NE(block16, nullptr);
    EXPECT_EQ(block8->getFormat(), 39u);
    EXPECT_EQ(block16->getFormat(), 40u);
    EXPECT_EQ(block8->getWidth(), 32);

    Texture* source = texture(1);
    struct Case {
        uint32_t destination;
        uint8_t flag;
        int32_t technique;  // after the call; -5 was set before the first
        Texture* target;
    };
    // The rows run in order on one shader and the technique carries over: BC1 expects 1 because
    // BC4 set it just before. The targets follow the block size, 8 bytes for BC1 and BC4, 16 for
    // BC3 and BC5; for BC2 the flag decides.
    const Case cases[] = {
        {14, 0, 0, block16}, // BC3: technique 0
        {33, 0, 1, block8},  // BC4: technique 1
        {12, 0, 1, block8},  // BC1 after BC4 keeps technique 1
        {34, 0, 1, block16}, // BC5
        {13, 0, 1, block8},  // BC2 with flag 0
        {13, 1, 1, block16}, // and with flag 1
    };
    // A value the pass does not choose, so the 0 expected from the first row must have been set by
    // the pass.
    m_shader->setTechnique(-5);
    for (const Case& c : cases) {
        kz::graphics::RecordGpuCompress record;
        record.m_source = source;
        record.m_destination = texture(c.destination);
        record.m_mode = 2;
        m_cache.m_textures.clear();
        m_renderer.m_targets.clear();
        pass.setupPass(&record, c.flag);
        EXPECT_EQ(m_shader->getTechnique(), c.technique) << c.destination;
        ASSERT_EQ(m_renderer.m_targets.size(), 1u) << c.destination;
        EXPECT_EQ(m_renderer.m_targets[0], c.target) << c.destination;
        ASSERT_EQ(m_cache.m_textures.size(), 1u);
        EXPECT_EQ(m_cache.m_textures[0], std::make_pair(0, source));
    }

    // Another mode, or a compressed source: nothing changes.
    const std::pair<uint32_t, uint32_t> unchanged[] = {{1, 1}, {3, 1}, {2, 12}, {2, 33}};
    for (const auto& [mode, sourceFormat] : unchanged) {
        kz::graphics::RecordGpuCompress record;
        record.m_source = texture(sourceFormat);
        record.m_destination = texture(14);
        record.m_mode = mode;
        m_cache.m_textures.clear();
        m_renderer.m_targets.clear();
        pass.setupPass(&record, 0);
        // The technique is still 1 from the last table row. Destination 14 selected technique 0 in
        // the first row, so a pass that went ahead here would show 0.
        EXPECT_EQ(m_shader->getTechnique(), 1);
        EXPECT_TRUE(m_renderer.m_targets.empty());
        EXPECT_TRUE(m_cache.m_textures.empty());
    }
}

} // namespace
