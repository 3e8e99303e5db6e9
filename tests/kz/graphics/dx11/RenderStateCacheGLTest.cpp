#include "tests/platform/gfx/DrawTestSupport.h"

#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gfxtest::kSize;
using kz::graphics::SamplerStateDesc;

// The cache's samplers on the OpenGL device.
class RenderStateCacheGL : public gfxtest::DrawFixture {};

// A 64 x 64 texture whose every mip is one colour, drawn over the 64 x 64 target at twice its
// coordinates, so that each pixel steps two texels: mip 1 is sampled, unless the key's mip bias
// of -1 (byte 0xF8) brings it back to mip 0.
TEST_F(RenderStateCacheGL, MipBiasOfTheKeyMovesTheSampledLevel)
{
    bindTarget();
    constexpr uint32_t kLevels = 7;
    const uint8_t levelColours[kLevels][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
                                              {0, 255, 255}, {255, 0, 255}, {128, 128, 128}};
    std::vector<std::vector<uint8_t>> levels(kLevels);
    std::vector<gfx::SubresourceData> data(kLevels);
    for (uint32_t mip = 0; mip < kLevels; ++mip) {
        const uint32_t size = kSize >> mip;
        levels[mip].resize(size_t(size) * size * 4);
        for (size_t i = 0; i < levels[mip].size(); ++i)
            levels[mip][i] = i % 4 == 3 ? 255 : levelColours[mip][i % 4];
        data[mip] = {levels[mip].data(), size * 4, 0};
    }
    gfx::Ref<gfx::Texture> image =
        texture(gfx::Format::R8G8B8A8_UNORM, gfx::Bind::ShaderResource, 1, kSize, kSize, kLevels, data.data());
    gfx::Ref<gfx::ShaderView> view = shaderView(image.get());
    gfx::Ref<gfx::Shader> textured = shader(gfx::ShaderStage::Pixel, "textured_ps");
    kz::graphics::WinDX11RenderStateCache cache(*device);

    struct Case {
        uint32_t bias;
        uint32_t expectedLevel;
    };
    for (const Case c : {Case{0x00, 1}, Case{0xF8, 0}, Case{0x08, 2}}) {
        SamplerStateDesc key;
        key.set(SamplerStateDesc::kFilter, 0);
        key.set(SamplerStateDesc::kMipBias, c.bias);
        gfx::SamplerState* sampler = cache.getSampler(cache.getSamplerState(key));
        ASSERT_NE(sampler, nullptr);
        gfx::ShaderView* views[] = {view.get()};
        context->setShaderViews(0, 0, 1, views);
        context->setSamplers(0, 0, 1, &sampler);
        constants(gfx::ShaderStage::Pixel, {2.0f, 2.0f, 0.0f, 0.0f});
        quad(-1, 1, 1, -1, 0.5f, {}, textured.get());
        const std::vector<uint8_t> shown = pixels(colour.get());
        for (uint32_t y : {5u, 30u, 60u}) {
            const uint8_t* pixel = at(shown, 21, y);
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(pixel[channel], levelColours[c.expectedLevel][channel], 2)
                    << "bias byte " << c.bias << ", channel " << channel;
        }
    }
}

} // namespace
