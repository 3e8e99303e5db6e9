/*
 * Checks how the render state cache turns packed keys into indices and device objects, and how it
 * leaves out device calls that would only repeat the current state. The fixture makes the
 * renderer, builds the cache on its device and registers the cache as a service, then takes these
 * down in reverse. Several tests copy a call counter from the recording device, act through the
 * cache and check the difference, since the counters keep running. One test decodes keys without
 * touching the device, and the last grows the blend table from several threads while the test
 * thread reads and applies entries.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"

#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11ShaderConstantBuffer.h"
#include "kz/graphics/kzShader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kz::graphics::BlendStateDesc;
using kz::graphics::DepthStencilStateDesc;
using kz::graphics::RasterizerStateDesc;
using kz::graphics::SamplerStateDesc;
using kz::graphics::Texture;
using kz::graphics::WinDX11RenderStateCache;

// The cache over the renderer's record device, registered as service 45.
class RenderStateCacheTest : public zvtest::BackEndFixture {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        // The renderer has to exist before the next line, because the cache is constructed on the
        // device it owns or hands out.
        makeRenderer();
        m_cache = std::make_unique<WinDX11RenderStateCache>(*m_renderer->getDevice());
        // Registration passes a raw pointer and m_cache stays the owner, so TearDown must
        // unregister the service before it resets m_cache.
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(m_cache.get()), kz::ServiceRenderStateCache);
    }
    void TearDown() override
    {
        // Textures go first, while the cache is still registered, because their data holds a
        // sampler index that came from it.
        for (Texture* texture : m_textures)
            texture->release();
        kz::unregisterService(kz::ServiceRenderStateCache);
        m_cache.reset();
        BackEndFixture::TearDown();
    }
    // Returns a reference to live counters, so a test must copy the number it wants to compare
    // against before it acts.
    const gfx::RecordStats& stats() const { return *m_renderer->getDevice()->recordStats(); }
    const gfx::PipelineBindings& pipeline() const { return zvtest::pipelineOf(m_renderer->getContext()); }
    // The fixture keeps the pointer and releases it in TearDown, so a test must not release the
    // texture itself.
    Texture* texture()
    {
        m_textures.push_back(zvtest::deviceTexture(kz::graphics::TextureStorageGpu, 4, 4, 7));
        return m_textures.back();
    }

    std::unique_ptr<WinDX11RenderStateCache> m_cache;
    std::vector<Texture*> m_textures;
};

TEST_F(RenderStateCacheTest, EqualKeysShareOneIndexAndOneDeviceObject)
{
    // Taken after SetUp, so only the states created by the keys below are counted.
    const uint64_t before = stats().createState;
    RasterizerStateDesc wire;
    wire.set(RasterizerStateDesc::kFillMode, 1);
    const int32_t first = m_cache->getRasterizerState(wire);
    EXPECT_EQ(m_cache->getRasterizerState(wire), first);
    EXPECT_NE(m_cache->getRasterizerState(RasterizerStateDesc()), first);

    BlendStateDesc blend;
    EXPECT_EQ(m_cache->getBlendState(blend), m_cache->getBlendState(blend));
    // A bit of the second word alone makes another key.
    BlendStateDesc coverage;
    coverage.set(BlendStateDesc::kA2cEnable, 1);
    EXPECT_NE(m_cache->getBlendState(coverage), m_cache->getBlendState(blend));

    DepthStencilStateDesc depth;
    DepthStencilStateDesc referenced;
    // The stencil reference is part of the key, so two keys that differ in nothing else get
    // separate indices and separate device objects.
    referenced.set(DepthStencilStateDesc::kStencilRef, 7);
    EXPECT_EQ(m_cache->getDepthStencilState(depth), m_cache->getDepthStencilState(depth));
    EXPECT_NE(m_cache->getDepthStencilState(referenced), m_cache->getDepthStencilState(depth));

    SamplerStateDesc sampler;
    SamplerStateDesc marked;
    marked.set(SamplerStateDesc::kMarker, 1);
    EXPECT_EQ(m_cache->getSamplerState(sampler), m_cache->getSamplerState(sampler));
    EXPECT_NE(m_cache->getSamplerState(marked), m_cache->getSamplerState(sampler));
    // Two rasterizer, two blend, two depth-stencil and two sampler keys.
    EXPECT_EQ(stats().createState - before, 8u);
}

TEST_F(RenderStateCacheTest, KeysDescribeTheirStates)
{
    // The word is cleared by hand so that the expected values rest on zero bits and not on
    // whatever the default constructor sets.
    RasterizerStateDesc zero;
    zero.m_words[0] = 0;
    const gfx::RasterizerDesc rasterizer = WinDX11RenderStateCache::describe(zero);
    EXPECT_EQ(rasterizer.fill, gfx::FillMode::Solid);
    EXPECT_EQ(rasterizer.cull, gfx::CullMode::None);
    EXPECT_FALSE(rasterizer.scissor);

    struct FactorCase {
        uint32_t code;
        gfx::BlendFactor factor;
    };
    // Each code is written to both the source colour and the destination alpha field, so the two
    // must decode alike. Code 12 is expected to give Zero, just as code 0 does.
    const FactorCase factors[] = {{0, gfx::BlendFactor::Zero},
                                  {1, gfx::BlendFactor::One},
                                  {5, gfx::BlendFactor::InverseSourceAlpha},
                                  {7, gfx::BlendFactor::InverseDestinationColour},
                                  {9, gfx::BlendFactor::InverseDestinationAlpha},
                                  {12, gfx::BlendFactor::Zero}};
    for (const FactorCase& c : factors) {
        BlendStateDesc key;
        key.set(BlendStateDesc::kBlendSrcRGB, c.code);
        key.set(BlendStateDesc::kBlendDestA, c.code);
        const gfx::BlendDesc blend = WinDX11RenderStateCache::describe(key);
        EXPECT_EQ(blend.source, c.factor) << c.code;
        EXPECT_EQ(blend.destinationAlpha, c.factor) << c.code;
    }

    struct SamplerCase {
        uint32_t filter, address, bias;
        gfx::Filter expectedFilter;
        gfx::AddressMode expectedAddress;
        float expectedBias;
    };
    // The bias byte is a signed count of eighths: 0x08 is 8 / 8 = 1.0, 0xF8 is -8 / 8 = -1.0, 0x80
    // is -128 / 8 = -16.0 and 0x04 is 0.5. Filter code 9 is expected to fall back to Point, and
    // address code 3 gives Clamp like code 1.
    const SamplerCase samplers[] = {
        {0, 0, 0, gfx::Filter::Point, gfx::AddressMode::Wrap, 0.0f},
        {1, 1, 0x08, gfx::Filter::Bilinear, gfx::AddressMode::Clamp, 1.0f},
        {2, 2, 0xF8, gfx::Filter::Trilinear, gfx::AddressMode::Mirror, -1.0f},
        {3, 3, 0x80, gfx::Filter::Anisotropic, gfx::AddressMode::Clamp, -16.0f},
        {9, 3, 0x04, gfx::Filter::Point, gfx::AddressMode::Clamp, 0.5f},
    };
    for (const SamplerCase& c : samplers) {
        SamplerStateDesc key;
        key.set(SamplerStateDesc::kFilter, c.filter);
        key.set(SamplerStateDesc::kAddressU, c.address);
        key.set(SamplerStateDesc::kAddressV, c.address);
        key.set(SamplerStateDesc::kAddressW, c.address);
        key.set(SamplerStateDesc::kMipBias, c.bias);
        const gfx::SamplerDesc sampler = WinDX11RenderStateCache::describe(key);
        EXPECT_EQ(sampler.filter, c.expectedFilter) << c.filter;
        EXPECT_EQ(sampler.u, c.expectedAddress) << c.address;
        EXPECT_EQ(sampler.w, c.expectedAddress) << c.address;
        EXPECT_EQ(sampler.mipBias, c.expectedBias) << c.bias;
        EXPECT_EQ(sampler.maxLevel, 255.0f);
    }

    DepthStencilStateDesc stencil;
    stencil.set(DepthStencilStateDesc::kDepthFunc, 7);
    stencil.set(DepthStencilStateDesc::kStencilEnable, 1);
    stencil.set(DepthStencilStateDesc::kBackStencilOpPass, 2);
    stencil.set(DepthStencilStateDesc::kBackStencilFunc, 3);
    const gfx::DepthStencilDesc depth = WinDX11RenderStateCache::describe(stencil);
    EXPECT_EQ(depth.depth, gfx::Comparison::GreaterEqual);
    EXPECT_TRUE(depth.stencil);
    EXPECT_EQ(depth.back.pass, gfx::StencilOp::Replace);
    EXPECT_EQ(depth.back.test, gfx::Comparison::NotEqual);
    // Only the back face fields were set, so the front face must still show Keep and Always. This
    // catches a decoder that mixes up the two faces.
    EXPECT_EQ(depth.front.pass, gfx::StencilOp::Keep);
    EXPECT_EQ(depth.front.test, gfx::Comparison::Always);
}

TEST_F(RenderStateCacheTest, StatesApplyOnceAndCarryTheStencilReference)
{
    DepthStencilStateDesc key;
    key.set(DepthStencilStateDesc::kStencilRef, 0x5A);
    const int32_t depth = m_cache->getDepthStencilState(key);
    const int32_t rasterizer = m_cache->getRasterizerState(RasterizerStateDesc());
    // The counters are read after both states exist, so the differences cover the set calls alone.
    // The second set of each pair repeats the current index and must not reach the device.
    const uint64_t depthCalls = stats().setDepthStencilState;
    const uint64_t rasterizerCalls = stats().setRasterizerState;
    m_cache->setDepthStencilState(depth);
    m_cache->setDepthStencilState(depth);
    m_cache->setRasterizerState(rasterizer);
    m_cache->setRasterizerState(rasterizer);
    EXPECT_EQ(stats().setDepthStencilState - depthCalls, 1u);
    EXPECT_EQ(stats().setRasterizerState - rasterizerCalls, 1u);
    EXPECT_EQ(pipeline().stencilReference, 0x5Au);
    // getDepthStencilState gives an index for a key, while getDepthStencil gives the device object
    // behind that index.
    EXPECT_EQ(pipeline().depthStencil.get(), m_cache->getDepthStencil(depth));
    EXPECT_EQ(pipeline().rasterizer.get(), m_cache->getRasterizer(rasterizer));
}

TEST_F(RenderStateCacheTest, TextureBindingsAreSkippedUntilForgotten)
{
    Texture* image = texture();
    const int32_t samplerIndex = zvtest::deviceData(image).getSamplerIndex();
    ASSERT_GE(samplerIndex, 0) << "texture data takes its sampler from the cache";
    // Looking up the default key again returns its existing index, which shows that the texture
    // used that same key.
    EXPECT_EQ(samplerIndex, m_cache->getSamplerState(SamplerStateDesc()));

    const uint64_t views = stats().setShaderViews;
    m_cache->bindTexture(0, 3, image);
    m_cache->bindTexture(0, 3, image);
    EXPECT_EQ(stats().setShaderViews - views, 1u);
    EXPECT_EQ(m_renderer->getContext()->shaderView(0, 3), zvtest::deviceData(image).getShaderView());
    EXPECT_EQ(pipeline().samplers[0][3].get(), m_cache->getSampler(samplerIndex));

    // Unbinding must clear both the context's slot and the cache's record of it. If the record
    // stayed, the next bind of the same image would be skipped and the slot would remain empty.
    m_cache->unbindAllTextures();
    EXPECT_EQ(m_renderer->getContext()->shaderView(0, 3), nullptr);
    EXPECT_EQ(m_cache->getBoundTexture(0, 3), nullptr);
    const uint64_t rebound = stats().setShaderViews;
    m_cache->bindTexture(0, 3, image);
    EXPECT_EQ(stats().setShaderViews - rebound, 1u);

    // Slots 16 to 19 take the view only.
    const uint64_t samplers = stats().setSamplers;
    m_cache->bindTexture(2, 16, image);
    EXPECT_EQ(stats().setSamplers, samplers);
    EXPECT_EQ(m_renderer->getContext()->shaderView(2, 16), zvtest::deviceData(image).getShaderView());
    // Slot 15 is the last one that also takes a sampler. The count still starts before the slot 16
    // bind, so the single call comes from this one.
    m_cache->bindTexture(1, 15, image);
    EXPECT_EQ(stats().setSamplers - samplers, 1u);

    // Outside the stages and slots nothing is bound.
    const uint64_t beforeOutside = stats().setShaderViews;
    // Stage 3 and slot 20 are the first values past the valid ranges, stages 0 to 2 and slots 0 to
    // 19.
    m_cache->bindTexture(3, 0, image);
    m_cache->bindTexture(0, 20, image);
    EXPECT_EQ(stats().setShaderViews, beforeOutside);
}

TEST_F(RenderStateCacheTest, SettingRenderTargetsForgetsTheBindings)
{
    Texture* image = texture();
    m_cache->bindTexture(0, 0, image);
    // A second texture is used as the target, so the image loses its slot because the targets
    // changed and not because it became one itself.
    Texture* target = texture();
    // The call goes to the renderer, yet the cache's record must be emptied along with the
    // context. A stale record would make a later bind of the image look redundant.
    m_renderer->setRenderTargets(1, &target, nullptr);
    EXPECT_EQ(m_cache->getBoundTexture(0, 0), nullptr);
    EXPECT_EQ(m_renderer->getContext()->shaderView(0, 0), nullptr);
}

TEST_F(RenderStateCacheTest, ConstantBuffersAreMadeFromTheLayoutAndBoundEveryTime)
{
    auto* shader = new kz::graphics::Shader(kz::String("shaders/cb.sd"));
    // The last two numbers are register counts of 16 bytes each: 2 gives a pixel buffer of 32
    // bytes and 3 a vertex buffer of 48.
    shader->getConstantBufferRanges().push_back({0, 0, 2, 3});
    shader->getConstantBufferRanges().push_back({0, 0, -1, 3});
    // Index 1 selects the range with a count of -1, and index 2 lies past the two ranges. Both
    // must give null and not a buffer.
    EXPECT_EQ(m_cache->createShaderConstantBuffer(shader, 1, 0), nullptr);
    EXPECT_EQ(m_cache->createShaderConstantBuffer(shader, 2, 0), nullptr);
    std::unique_ptr<kz::graphics::ShaderConstantBuffer> buffer(kz::graphics::ShaderConstantBuffer::create(shader, 0, 0));
    // The buffer is used after this, so it must not rely on the test's own reference to the
    // shader.
    shader->release();
    ASSERT_NE(buffer, nullptr);
    auto* device = dynamic_cast<kz::graphics::WinDX11ShaderConstantBuffer*>(buffer.get());
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->getPixelBuffer(), nullptr);
    EXPECT_EQ(device->getPixelBuffer()->desc().byteWidth, 32u);
    EXPECT_EQ(device->getVertexBuffer()->desc().byteWidth, 48u);
    EXPECT_EQ(device->getPixelBuffer()->desc().usage, gfx::Usage::Dynamic);

    // Twelve floats are 48 bytes, exactly the vertex buffer's size. writeVertex is given no
    // length, so the source must be at least that large.
    float values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    buffer->writeVertex(values);
    EXPECT_EQ(std::memcmp(zvtest::recordMemory(device->getVertexBuffer()), values, sizeof(values)), 0);

    const uint64_t calls = stats().setConstantBuffers;
    m_cache->bindConstantBuffer(buffer.get(), 0);
    m_cache->bindConstantBuffer(buffer.get(), 1);
    // Five is the total for both binds. Binding the same buffer again must not be skipped in the
    // way a repeated texture is.
    EXPECT_EQ(stats().setConstantBuffers - calls, 5u);
    EXPECT_EQ(pipeline().constantBuffers[2][0].get(), device->getVertexBuffer());
    EXPECT_EQ(pipeline().constantBuffers[0][0].get(), device->getPixelBuffer());
}

// Keys created on eight threads while this thread applies the indices handed out so far.
TEST_F(RenderStateCacheTest, TablesGrowWhileIndicesAreApplied)
{
    constexpr int kThreads = 8;
    constexpr int kKeysPerThread = 160;
    std::atomic<int32_t> highest{-1};
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < kKeysPerThread; ++i) {
                BlendStateDesc key;
                // The three fields make each key unique: i = 37 on thread 5 gives 37 % 16 = 5,
                // mask 3 = 5 and mask 2 = 37 / 16 = 2. A repeated key would share an index and
                // lower the final count.
                key.set(BlendStateDesc::kBlendEnable, uint32_t(i % 16));
                key.set(BlendStateDesc::kRtWriteMask3, uint32_t(t));
                key.set(BlendStateDesc::kRtWriteMask2, uint32_t(i / 16));
                const int32_t index = m_cache->getBlendState(key);
                int32_t seen = highest.load();
                // Raises highest to index unless it is already larger. A failed exchange reloads
                // seen, so the loop ends once this thread has stored its index or another has
                // stored a higher one.
                while (index > seen && !highest.compare_exchange_weak(seen, index)) {
                }
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kThreads) {
        // A worker may publish index 10 before another publishes 9, yet the loop reads every entry
        // up to top. The cache must therefore have filled all lower entries before it hands out a
        // higher index.
        const int32_t top = highest.load();
        // Entries are read without the lock while the workers append.
        for (int32_t i = 0; i <= top; ++i)
            ASSERT_NE(m_cache->getBlend(i), nullptr) << i;
        if (top >= 0)
            m_cache->setBlendState(top);
    }
    for (std::thread& worker : workers)
        worker.join();
    // 8 x 160 = 1280 distinct keys must take indices 0 to 1279 without gaps, which also needs the
    // blend table to be empty when the test starts.
    EXPECT_EQ(highest.load(), kThreads * kKeysPerThread - 1);
}

} // namespace
