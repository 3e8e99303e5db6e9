/*
 * Checks what happens to a colour after the pixel program: blending, write masks, sRGB encoding,
 * several targets at once, and draws without a pixel program or constant buffer. The blend test
 * sets the device against a small model on the CPU, where factor() gives the two weights and
 * blendOp() combines them. Each test clears or creates its targets, draws, and reads the pixels
 * back for comparison.
 */
#include "DrawTestSupport.h"

using namespace gfx;
using gfxtest::kSize;

namespace {

class DrawOutput : public gfxtest::DrawFixture {};

// The order of the fields is the channel order: channel 0 is r and channel 3 is a, counted from r
// wherever a channel is picked by number.
struct Rgba {
    float r, g, b, a;
};

// The factor's value for one channel (alpha factors give the same value to every channel).
float factor(BlendFactor f, const Rgba& s, const Rgba& d, int channel)
{
    const float sc = (&s.r)[channel], dc = (&d.r)[channel];
    switch (f) {
    case BlendFactor::Zero: return 0;
    case BlendFactor::One: return 1;
    case BlendFactor::SourceColour: return sc;
    case BlendFactor::InverseSourceColour: return 1 - sc;
    case BlendFactor::SourceAlpha: return s.a;
    case BlendFactor::InverseSourceAlpha: return 1 - s.a;
    case BlendFactor::DestinationAlpha: return d.a;
    case BlendFactor::InverseDestinationAlpha: return 1 - d.a;
    case BlendFactor::DestinationColour: return dc;
    case BlendFactor::InverseDestinationColour: return 1 - dc;
    }
    // Reached just for a value outside the enumeration.
    return 0;
}

// s and d are the colours, fs and fd their factors. Min and Max ignore the factors, as the
// hardware does. The result is not clamped here, so Subtract can go below 0.
float blendOp(BlendOp op, float s, float fs, float d, float fd)
{
    switch (op) {
    case BlendOp::Add: return s * fs + d * fd;
    case BlendOp::Subtract: return s * fs - d * fd;
    case BlendOp::ReverseSubtract: return d * fd - s * fs;
    case BlendOp::Min: return std::min(s, d);
    case BlendOp::Max: return std::max(s, d);
    }
    return 0;
}

TEST_F(DrawOutput, BlendFactorsAgainstOperations)
{
    bindTarget();
    const Rgba destination{0.2f, 0.6f, 0.8f, 0.4f};
    const Rgba source{0.7f, 0.3f, 0.5f, 0.6f};
    const float clearColour[4] = {destination.r, destination.g, destination.b, destination.a};
    context->clearTarget(colourView.get(), clearColour);
    // The clear is stored in 8 bits: blending starts from those.
    const std::vector<uint8_t> cleared = pixels(colour.get());
    const Rgba stored{cleared[0] / 255.0f, cleared[1] / 255.0f, cleared[2] / 255.0f, cleared[3] / 255.0f};
    // The alpha channel is given no colour factors, so it draws on this shorter list.
    const BlendFactor alphaFactors[] = {BlendFactor::Zero,      BlendFactor::One,
                                        BlendFactor::SourceAlpha, BlendFactor::InverseSourceAlpha,
                                        BlendFactor::DestinationAlpha, BlendFactor::InverseDestinationAlpha};
    std::vector<BlendDesc> cases;
    // Operations and factors are made from plain numbers, so the loops rely on the enumerations
    // being numbered 1 to 5 and 1 to 10. They yield 50 cases.
    for (uint32_t op = 1; op <= 5; ++op)
        for (uint32_t f = 1; f <= 10; ++f) {
            BlendDesc desc;
            desc.enable = true;
            desc.op = desc.opAlpha = BlendOp(op);
            // Each factor as the source, against a destination factor that moves through the table.
            desc.source = BlendFactor(f);
            // Lies five places on from the source factor, round the table of ten, so the two are
            // never equal: 1 pairs with 6, 6 with 1 and 10 with 5.
            desc.destination = BlendFactor((f + 4) % 10 + 1);
            // Runs through the six alpha factors, with the destination three places further on: f
            // = 1 pairs One with DestinationAlpha.
            desc.sourceAlpha = alphaFactors[f % 6];
            desc.destinationAlpha = alphaFactors[(f + 3) % 6];
            cases.push_back(desc);
        }
    // Write masks, blending off.
    for (uint8_t mask : {0x0, 0x1, 0x6, 0x8, 0xf}) {
        BlendDesc desc;
        // Bit 0 is red and bit 3 alpha, so 0x6 writes green and blue alone. Blending is left at
        // its default, which the check below reads from the same description.
        desc.writeMask = mask;
        cases.push_back(desc);
    }
    // The target holds 8 x 8 cells of 8 pixels; 50 blend cases and 5 masks use 55 of them.
    ASSERT_LE(cases.size(), 64u);
    for (size_t i = 0; i < cases.size(); ++i) {
        Ref<BlendState> state;
        ASSERT_EQ(device->createBlendState(cases[i], state), Result::Ok);
        context->setBlendState(state.get(), 0xffffffff);
        // A cell of its own lets each case blend over the untouched clear colour instead of the
        // result of an earlier case.
        setCell(uint32_t(i % 8) * 8, uint32_t(i / 8) * 8, 8);
        fill({source.r, source.g, source.b, source.a});
    }
    const std::vector<uint8_t> image = pixels(colour.get());
    for (size_t i = 0; i < cases.size(); ++i) {
        const BlendDesc& d = cases[i];
        // Samples the middle of the cell: case 13 is in column 5, row 1, so pixel (44, 12).
        const uint8_t* got = at(image, uint32_t(i % 8) * 8 + 4, uint32_t(i / 8) * 8 + 4);
        for (int c = 0; c < 4; ++c) {
            const float s = (&source.r)[c], dst = (&stored.r)[c];
            float expected = s;
            if (d.enable) {
                const bool alpha = c == 3;
                // Alpha has its own factors and operation, so channel 3 takes a separate path
                // through the model.
                const float fs = factor(alpha ? d.sourceAlpha : d.source, source, stored, c);
                const float fd = factor(alpha ? d.destinationAlpha : d.destination, source, stored, c);
                expected = blendOp(alpha ? d.opAlpha : d.op, s, fs, dst, fd);
            }
            // The mask comes last: a channel whose bit is clear keeps the stored value whatever
            // the blend gave.
            if (!(d.writeMask & (1 << c)))
                expected = dst;
            EXPECT_NEAR(got[c], unorm(expected), 1) << "case " << i << ", channel " << c << ": op "
                                                      << uint32_t(d.op) << ", factors " << uint32_t(d.source) << " "
                                                      << uint32_t(d.destination);
        }
    }
}

// The standard sRGB curve: a straight line near black, a power curve above it. toSrgb() is its
// inverse.
float toLinear(float encoded)
{
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}
float toSrgb(float linear)
{
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
}

TEST_F(DrawOutput, SrgbTargetsBlendInLinearLight)
{
    bindTarget(Format::R8G8B8A8_UNORM_SRGB);
    const float black[4] = {0, 0, 0, 1};
    context->clearTarget(colourView.get(), black);
    BlendDesc desc;
    desc.enable = true;
    // The source factor and operation stay at their defaults; the expected sum needs those to be
    // One and Add.
    desc.destination = BlendFactor::One;
    Ref<BlendState> add;
    ASSERT_EQ(device->createBlendState(desc, add), Result::Ok);
    context->setBlendState(add.get(), 0xffffffff);
    // Two halves of 0.2 (linear) add to 0.4 (linear), which is stored encoded.
    fill({0.2f, 0.2f, 0.2f, 1});
    fill({0.2f, 0.2f, 0.2f, 1});
    const std::vector<uint8_t> image = pixels(colour.get());
    const float stored = image[0] / 255.0f;
    // 0.4 encodes to about 0.665, or 170 of 255. Adding the encoded values instead would give
    // twice 0.485, about 247, far outside the tolerance.
    EXPECT_NEAR(stored, toSrgb(0.4f), 1.5f / 255) << "blended in linear light";
    EXPECT_NEAR(toLinear(stored), 0.4f, 0.01f);
}

TEST_F(DrawOutput, MixedFormatTargetsInOneDraw)
{
    Ref<Texture> first = texture(Format::R8G8B8A8_UNORM, Bind::RenderTarget);
    Ref<Texture> second = texture(Format::R10G10B10A2_UNORM, Bind::RenderTarget);
    Ref<TargetView> views[] = {targetView(first.get()), targetView(second.get())};
    TargetView* bound[] = {views[0].get(), views[1].get()};
    // With both targets bound, one draw has to convert its outputs to two different layouts.
    context->setTargets(2, bound, nullptr);
    setCell(0, 0, kSize);
    fill({0.8f, 0.4f, 1.0f, 2.0f / 3});
    const std::vector<uint8_t> a = pixels(first.get());
    const std::vector<uint8_t> b = pixels(second.get());
    EXPECT_EQ(std::vector<uint8_t>(at(a, 9, 9), at(a, 9, 9) + 4), (std::vector<uint8_t>{204, 102, 255, 170}));
    // Target 1 gets half the colour: 10-bit channels and 2 bits of alpha.
    const uint32_t w = word(b, 9, 9);
    // Red is in the lowest ten bits: half of 0.8 is 0.4, about 409 of 1023.
    EXPECT_NEAR(double(w & 0x3ff), 0.4 * 1023, 1);
    EXPECT_NEAR(double((w >> 10) & 0x3ff), 0.2 * 1023, 1);
    EXPECT_NEAR(double((w >> 20) & 0x3ff), 0.5 * 1023, 1);
    // Half of 2/3 is 1/3, which is step 1 of the 3 that two bits can hold.
    EXPECT_EQ(w >> 30, 1u);
}

TEST_F(DrawOutput, NoPixelProgramLeavesColourAndWritesDepth)
{
    bindTarget(Format::R8G8B8A8_UNORM, true);
    const float blue[4] = {0, 0, 1, 1};
    context->clearTarget(colourView.get(), blue);
    context->clearDepth(depthTarget.get(), ClearFlag::Depth, 1.0f, 0);
    // No pixel program is passed. Depth 0.25 is nearer than the cleared 1.0, so the write shows up
    // in the depth buffer.
    quad(-1, 1, 1, -1, 0.25f, {});
    const std::vector<uint8_t> image = pixels(colour.get());
    const std::vector<uint8_t> words = pixels(depth.get());
    EXPECT_EQ(std::vector<uint8_t>(at(image, 30, 30), at(image, 30, 30) + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    // Depth is in the low 24 bits, so the top byte is masked off before dividing by 2^24 - 1.
    EXPECT_NEAR((word(words, 30, 30) & 0xffffff) / 16777215.0, 0.25, 1e-6);
}

TEST_F(DrawOutput, AnUnboundConstantBufferReadsAsZeros)
{
    bindTarget();
    // Starting from white tells a draw that wrote zeros from one that drew nothing.
    const float white[4] = {1, 1, 1, 1};
    context->clearTarget(colourView.get(), white);
    // A null array empties slot 0, from which colourPs takes its colour.
    context->setConstantBuffers(0, 0, 1, nullptr);
    quad(-1, 1, 1, -1, 0.5f, {}, colourPs.get());
    const std::vector<uint8_t> image = pixels(colour.get());
    EXPECT_EQ(std::vector<uint8_t>(at(image, 30, 30), at(image, 30, 30) + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

} // namespace
