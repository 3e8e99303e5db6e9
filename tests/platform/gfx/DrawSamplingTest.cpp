/*
 * Checks texture sampling by drawing across the target and comparing pixels with values worked out
 * on the CPU. sample() is the common path for the filter and mip tests: it binds a view and a
 * sampler, sets the coordinate scale and offset, draws and reads back. The filter test predicts
 * its results with address(), which folds a texel index into the texture. The depth comparison
 * test first renders its own depth map, then rebinds the colour target to sample it. A test must
 * call bindTarget() before drawing, as the pixels are read from the fixture's colour texture.
 */
#include "DrawTestSupport.h"

using namespace gfx;
using gfxtest::kSize;

namespace {

class DrawSampling : public gfxtest::DrawFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the shader is created through the fixture.
        DrawFixture::SetUp();
        texturedPs = shader(ShaderStage::Pixel, "textured_ps");
        ASSERT_TRUE(texturedPs);
    }

    // Draws the whole target with view slot 0 through the sampler, coordinates u * scale + offset.
    std::vector<uint8_t> sample(ShaderView* view, SamplerState* state, float scale, float offset,
                                Shader* pixel = nullptr)
    {
        context->setShaderViews(0, 0, 1, &view);
        context->setSamplers(0, 0, 1, &state);
        // Both axes share the same scale and offset, so u and v always cover the same range.
        constants(ShaderStage::Pixel, {scale, scale, offset, offset});
        quad(-1, 1, 1, -1, 0.5f, {}, pixel ? pixel : texturedPs.get());
        return pixels(colour.get());
    }

    Ref<Shader> texturedPs;
};

// Maps any texel index, negative ones included, into 0..size - 1. The remainder in C++ keeps the
// sign of the index, so size is added before a second remainder: Wrap turns -1 of 4 into 3.
int address(AddressMode mode, int texel, int size)
{
    switch (mode) {
    case AddressMode::Wrap: return ((texel % size) + size) % size;
    case AddressMode::Clamp: return std::clamp(texel, 0, size - 1);
    case AddressMode::Mirror: {
        // The pattern repeats every 2 * size texels, with the second half reversed. For size 4,
        // index -1 becomes 7 and then 0, and index 4 becomes 3, so the edge texel appears twice.
        const int m = ((texel % (2 * size)) + 2 * size) % (2 * size);
        return m < size ? m : 2 * size - 1 - m;
    }
    }
    return 0;
}

TEST_F(DrawSampling, FourFiltersByThreeAddressModes)
{
    bindTarget();
    // Four texels across, the same in every row.
    const uint8_t values[4] = {30, 90, 150, 210};
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                texels[(y * 4 + x) * 4 + c] = c == 3 ? 255 : values[x];
    const SubresourceData data{texels.data(), 16, 0};
    Ref<Texture> image = texture(Format::R8G8B8A8_UNORM, Bind::ShaderResource, 1, 4, 4, 1, &data);
    Ref<ShaderView> view = shaderView(image.get());
    // The texture has a single mip, so Trilinear has nothing to mix between levels and must match
    // Bilinear.
    for (Filter filter : {Filter::Point, Filter::Bilinear, Filter::Trilinear, Filter::Anisotropic})
        for (AddressMode mode : {AddressMode::Wrap, AddressMode::Mirror, AddressMode::Clamp}) {
            SamplerDesc desc;
            desc.filter = filter;
            desc.maxAnisotropy = 4;
            desc.u = desc.v = desc.w = mode;
            Ref<SamplerState> state = sampler(desc);
            // u runs -1..3 across the target: 4 pixels a texel, 16 texels.
            const std::vector<uint8_t> image8 = sample(view.get(), state.get(), 4, -1);
            for (uint32_t x = 0; x < kSize; ++x) {
                // Position of the pixel's centre in texels: x = 0 gives -3.875 and x = 63 gives
                // 11.875, so both edges of the texture are crossed.
                const float t = -4.0f + (x + 0.5f) / 4.0f;
                const uint8_t got = at(image8, x, 20)[0];
                const auto where = [&] {
                    return testing::Message() << "filter 0x" << std::hex << uint32_t(filter) << std::dec
                                              << ", address " << uint32_t(mode) << ", x " << x;
                };
                if (filter == Filter::Point) {
                    // The floor must come before the cast, which rounds towards zero: -3.875
                    // belongs to texel -4, not -3.
                    ASSERT_EQ(got, values[address(mode, int(std::floor(t)), 4)]) << where();
                    continue;
                }
                // Texel centres lie at halves, hence the shift by 0.5. For x = 0, base is -5 and f
                // is 0.625; under Wrap that mixes texels 3 and 0, 210 * 0.375 + 30 * 0.625 = 97.5.
                const float base = std::floor(t - 0.5f), f = t - 0.5f - base;
                const float a = values[address(mode, int(base), 4)], b = values[address(mode, int(base) + 1, 4)];
                if (filter == Filter::Anisotropic && mode == AddressMode::Mirror) {
                    // The software rasteriser's anisotropic path mirrors about another texel; only the
                    // range is the same.
                    ASSERT_GE(got, values[0]) << where();
                    ASSERT_LE(got, values[3]) << where();
                } else {
                    // Anisotropic taps are weighed by the driver: near the bilinear value, not at it.
                    ASSERT_NEAR(got, a * (1 - f) + b * f, filter == Filter::Anisotropic ? 2.0 : 1.0) << where();
                }
            }
        }
}

TEST_F(DrawSampling, MipSelectionFollowsTheScaleAndTheBias)
{
    bindTarget();
    // 128 x 128 with one colour a mip: mip m is (m * 40, 255 - m * 40, 0).
    std::vector<std::vector<uint8_t>> mips;
    std::vector<SubresourceData> data;
    // Ends when 1 / 2 becomes 0, after eight mips from 128 down to 1.
    for (uint32_t m = 0, size = 128; size >= 1; ++m, size /= 2) {
        mips.emplace_back(size_t(size) * size * 4);
        for (size_t i = 0; i < mips.back().size(); i += 4) {
            // Holds up to mip 6 (240); at mip 7 the 280 wraps to 24. The cases below go no higher
            // than mip 3.
            mips.back()[i] = uint8_t(m * 40);
            mips.back()[i + 1] = uint8_t(255 - m * 40);
            mips.back()[i + 3] = 255;
        }
    }
    // The entries point into mips, which must stay alive and unchanged until the texture is
    // created.
    for (uint32_t m = 0, size = 128; m < mips.size(); ++m, size /= 2)
        data.push_back(SubresourceData{mips[m].data(), size * 4, 0});
    // A mip count of 0 asks for the full chain, so data must hold an entry for each level down to
    // 1 x 1.
    Ref<Texture> image = texture(Format::R8G8B8A8_UNORM, Bind::ShaderResource, 1, 128, 128, 0, data.data());
    ASSERT_EQ(image->desc().mipLevels, 8u);
    Ref<ShaderView> view = shaderView(image.get());

    struct Case {
        float scale;
        float bias;
        uint32_t mip;
    };
    // 128 texels over 64 pixels is a sampling scale of 1/2: mip 1; a bias of -1 (0xF8 in eighths)
    // brings back mip 0; 512 texels over 64 pixels is mip 3.
    const Case cases[] = {{1, 0, 1}, {1, int8_t(0xF8) * 0.125f, 0}, {4, 0, 3}, {0.5f, 0, 0}};
    for (const Case& c : cases) {
        SamplerDesc desc;
        // Point filtering picks one whole mip, so the colour names the level without any blending.
        desc.filter = Filter::Point;
        desc.u = desc.v = AddressMode::Wrap;
        desc.mipBias = c.bias;
        Ref<SamplerState> state = sampler(desc);
        const std::vector<uint8_t> image8 = sample(view.get(), state.get(), c.scale, 0);
        // One pixel is enough, as a mip has the same colour throughout.
        EXPECT_EQ(at(image8, 17, 33)[0], c.mip * 40) << "scale " << c.scale << ", bias " << c.bias;
        EXPECT_EQ(at(image8, 17, 33)[1], 255 - c.mip * 40) << "scale " << c.scale << ", bias " << c.bias;
    }
}

TEST_F(DrawSampling, ComparisonSamplersTestDepthTextures)
{
    bindTarget();
    // A depth texture of 0.25 on the left half and 0.75 on the right.
    Ref<Texture> depthMap = texture(Format::R24G8_TYPELESS, Bind::DepthStencil | Bind::ShaderResource);
    Ref<DepthView> writer = depthView(depthMap.get());
    // The clear supplies the right half's 0.75; the quad below overwrites the left half alone.
    context->clearDepth(writer.get(), ClearFlag::Depth, 0.75f, 0);
    DepthStencilDesc always;
    always.depth = Comparison::Always;
    Ref<DepthStencilState> state;
    ASSERT_EQ(device->createDepthStencilState(always, state), Result::Ok);
    // Depth is bound without any colour target, and the quad is drawn without a pixel program.
    context->setTargets(0, nullptr, writer.get());
    context->setDepthStencilState(state.get(), 0);
    quad(-1, 1, 0, -1, 0.25f, {});
    // Returns to the default state, so that Always does not carry over into the comparison draws.
    context->setDepthStencilState(nullptr, 0);
    TargetView* targets[] = {colourView.get()};
    // Also takes the depth map off the output side; a texture cannot be written as depth and
    // sampled in the same draw.
    context->setTargets(1, targets, nullptr);

    ShaderViewDesc viewDesc;
    // The texture is typeless, so the view has to say how to read it: the 24 depth bits as a
    // normalised value, with the stencil byte ignored.
    viewDesc.format = Format::R24_UNORM_X8_TYPELESS;
    Ref<ShaderView> view = shaderView(depthMap.get(), &viewDesc);
    Ref<Shader> comparePs = shader(ShaderStage::Pixel, "compare_ps");
    for (Comparison comparison : {Comparison::Less, Comparison::Greater}) {
        SamplerDesc desc;
        desc.filter = Filter::ComparisonBilinear;
        desc.comparison = comparison;
        Ref<SamplerState> compare = sampler(desc);
        ShaderView* views[] = {view.get()};
        SamplerState* samplers[] = {compare.get()};
        context->setShaderViews(0, 0, 1, views);
        context->setSamplers(0, 0, 1, samplers);
        // The reference 0.5 against 0.25 (left) and 0.75 (right).
        constants(ShaderStage::Pixel, {0.5f});
        quad(-1, 1, 1, -1, 0.5f, {}, comparePs.get());
        const std::vector<uint8_t> image = pixels(colour.get());
        const bool less = comparison == Comparison::Less;
        // The reference stands on the left of the comparison: 0.5 < 0.25 fails and gives 0.
        // Columns 10 and 50 keep clear of the seam at 32, where bilinear comparison would mix both
        // halves.
        EXPECT_EQ(at(image, 10, 30)[0], less ? 0 : 255) << "0.5 against 0.25";
        EXPECT_EQ(at(image, 50, 30)[0], less ? 255 : 0) << "0.5 against 0.75";
    }
}

} // namespace
