/*
 * Checks that texel bytes survive the trip into a texture and back, and that clears store the
 * values the format table predicts. The FormatRows cases run on both the record and the OpenGL
 * device: they upload a known byte pattern or clear a target, fetch it with gfxtest::readBack and
 * compare it with bytes worked out on the CPU. The FormatTable cases need no device. They pin
 * encodeClearColour to fixed numbers, and the clear test in turn uses that function as its
 * reference.
 */
#include "GfxTestSupport.h"

#include <cmath>

using namespace gfx;
using gfxtest::Backend;

namespace {

class FormatRows : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override { device = gfxtest::makeDevice(GetParam()); ASSERT_TRUE(device); }
    Ref<Device> device;
};

// Texel bytes that every format keeps exactly: no byte above 0x1e keeps floats, halves and the
// packed small floats away from NaN, and signed normalised values away from -32768.
std::vector<uint8_t> knownTexels(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> texels(bytes);
    // Since 7 shares no factor with 31, the pattern repeats only after 31 bytes, so shifted rows
    // show up. Seed 3 gives 3, 10, 17, 24, 0, 7 and so on.
    for (size_t i = 0; i < bytes; ++i)
        texels[i] = uint8_t((i * 7 + seed) % 31);
    return texels;
}

bool sampledRow(const FormatInfo& info)
{
    // Typeless rows name no way to read their bits, and the combined depth-stencil format is not
    // one a colour upload with the ShaderResource flag suits.
    return !info.typeless && info.format != Format::D24_UNORM_S8_UINT;
}

TEST_P(FormatRows, ImmutableAndBoxUpdatesReadBackTheSameBytesAtTheReturnedPitch)
{
    // A multiple of the 4-texel block, as are the box's offset and size below, so that compressed
    // formats are cut only at block edges.
    constexpr uint32_t kSize = 16;
    for (const FormatInfo& info : formatTable()) {
        if (!sampledRow(info))
            continue;
        SCOPED_TRACE(info.name);
        const uint32_t rowBytes = gfx::rowBytes(info, kSize);
        // Rows are counted in elements, which are blocks for compressed formats: 16 texels make 16
        // rows in RGBA8 but 4 in BC1, whose row is 4 blocks of 8 bytes, or 32 bytes.
        const uint32_t rows = elementsAcross(info, kSize);
        const std::vector<uint8_t> texels = knownTexels(size_t(rowBytes) * rows, 3);

        TextureDesc desc;
        desc.width = desc.height = kSize;
        desc.format = info.format;
        desc.usage = Usage::Immutable;
        desc.bindFlags = Bind::ShaderResource;
        SubresourceData data{texels.data(), rowBytes, rowBytes * rows};
        Ref<Texture> immutable;
        ASSERT_EQ(device->createTexture(desc, &data, immutable), Result::Ok);
        uint32_t pitch = 0;
        EXPECT_EQ(gfxtest::readBack(*device, immutable.get(), 0, &pitch), texels);
        // The map's pitch must be a multiple of 64 and hold a whole row, so a 32-byte BC1 row
        // still comes back at 64 or more.
        EXPECT_EQ(pitch % 64, 0u);
        EXPECT_GE(pitch, rowBytes);

        // A default texture updated through a box of 8 x 8 texels at (4, 4).
        desc.usage = Usage::Default;
        Ref<Texture> updated;
        ASSERT_EQ(device->createTexture(desc, &data, updated), Result::Ok);
        const uint32_t boxBytes = gfx::rowBytes(info, 8);
        const uint32_t boxRows = elementsAcross(info, 8);
        // The update's rows sit at a pitch wider than its row, which the layer must honour.
        const uint32_t boxPitch = boxBytes + 24;
        // The 24 bytes of padding carry the pattern too, so an update that ignored the pitch would
        // write them into the texture and fail the comparison. For BC1 the box is 2 rows of 16
        // bytes at a pitch of 40.
        const std::vector<uint8_t> patch = knownTexels(size_t(boxPitch) * boxRows, 11);
        // Right, bottom and back are exclusive: 12 - 4 = 8 texels each way and one slice.
        const Box box{4, 4, 0, 12, 12, 1};
        device->immediateContext()->update(updated.get(), 0, &box, patch.data(), boxPitch, boxPitch * boxRows);
        std::vector<uint8_t> expected = texels;
        // The box starts at 4 in both directions, so one element index serves row and column: 4
        // for uncompressed formats, 1 for 4 x 4 blocks. In RGBA8 the first byte is then 4 * 4 =
        // 16.
        const uint32_t firstRow = 4 / info.blockSize;
        const uint32_t firstByte = firstRow * info.elementBytes;
        for (uint32_t r = 0; r < boxRows; ++r)
            std::memcpy(&expected[size_t(firstRow + r) * rowBytes + firstByte], &patch[size_t(r) * boxPitch], boxBytes);
        // Comparing the whole texture also catches bytes written outside the box.
        EXPECT_EQ(gfxtest::readBack(*device, updated.get(), 0), expected);
    }
}

TEST_P(FormatRows, FullMipChainsAndCubeFacesKeepEachSubresource)
{
    struct Case {
        Format format;
        bool cube;
    };
    for (const Case c : {Case{Format::R8G8B8A8_UNORM, false}, Case{Format::BC1_UNORM, false},
                         Case{Format::R16G16B16A16_FLOAT, true}, Case{Format::BC3_UNORM, true}}) {
        const FormatInfo& info = *formatInfo(c.format);
        SCOPED_TRACE(info.name);
        TextureDesc desc;
        desc.width = desc.height = 16;
        // Zero asks for the full chain, which for 16 texels is 16, 8, 4, 2, 1; the descriptor read
        // back below must then say 5.
        desc.mipLevels = 0;
        desc.arraySize = c.cube ? 6 : 1;
        desc.miscFlags = c.cube ? Misc::TextureCube : 0;
        desc.format = c.format;
        desc.usage = Usage::Immutable;
        desc.bindFlags = Bind::ShaderResource;
        std::vector<std::vector<uint8_t>> texels;
        std::vector<SubresourceData> data;
        // Initial data goes in subresource order, all mips of one slice before the next slice, so
        // entry s is slice * 5 + mip. The same number is the seed; with at most 6 * 5 = 30 of
        // them, all below 31, each subresource starts with a different byte and a swap cannot
        // pass.
        for (uint32_t slice = 0; slice < desc.arraySize; ++slice) {
            for (uint32_t mip = 0; mip < 5; ++mip) {
                // Block formats still store one whole block for the 2 and 1 texel levels.
                const uint32_t extent = 16u >> mip;
                const uint32_t rowBytes = gfx::rowBytes(info, extent);
                texels.push_back(knownTexels(size_t(rowBytes) * elementsAcross(info, extent), slice * 5 + mip));
                // The pointer stays valid while texels grows, because reallocation moves the inner
                // vectors and a moved vector keeps its storage.
                data.push_back({texels.back().data(), rowBytes, 0});
            }
        }
        Ref<Texture> texture;
        ASSERT_EQ(device->createTexture(desc, data.data(), texture), Result::Ok);
        EXPECT_EQ(texture->desc().mipLevels, 5u);
        // Fatal on a mismatch, since the loop below indexes texels by subresource.
        ASSERT_EQ(texture->subresourceCount(), texels.size());
        for (uint32_t s = 0; s < texture->subresourceCount(); ++s)
            EXPECT_EQ(gfxtest::readBack(*device, texture.get(), s), texels[s]) << "subresource " << s;
        // A null descriptor leaves the view to be derived from the texture: the cube flag must
        // give a cube view, and all 5 mips must be covered.
        Ref<ShaderView> view;
        EXPECT_EQ(device->createShaderView(texture.get(), nullptr, view), Result::Ok);
        EXPECT_EQ(view->desc().kind, c.cube ? ViewKind::TextureCube : ViewKind::Texture2D);
        EXPECT_EQ(view->desc().mipLevels, 5u);
    }
}

struct ClearCase {
    Format format;
    float colour[4];
    // Largest difference allowed per channel, in the stored integer (or exact for floats: 0).
    uint32_t tolerance;
    // Step in which channels walks through the texel; the 10-bit format is split by its own shifts
    // instead.
    uint32_t channelBits;
};

// Unpacks the stored channels of a texel into integers (packed 10-bit fields apart).
std::vector<int64_t> channels(const FormatInfo& info, const uint8_t* texel, uint32_t channelBits)
{
    std::vector<int64_t> out;
    if (info.format == Format::R10G10B10A2_UNORM) {
        // Red sits in the lowest 10 bits, then green and blue, with the 2 bits of alpha on top.
        uint32_t word;
        std::memcpy(&word, texel, 4);
        return {word & 1023, (word >> 10) & 1023, (word >> 20) & 1023, word >> 30};
    }
    // Bytes are joined low one first, so 0x00 0x38 gives 0x3800. SNORM goes through int16_t to
    // keep its sign; read unsigned, -1 and 0 would seem 65535 apart. The 32-bit case widens before
    // shifting, so a high top byte does not turn the value negative.
    for (uint32_t at = 0; at < info.elementBytes; at += channelBits / 8) {
        if (channelBits == 8)
            out.push_back(texel[at]);
        else if (channelBits == 16 && info.format == Format::R16G16_SNORM)
            out.push_back(int16_t(texel[at] | texel[at + 1] << 8));
        else if (channelBits == 16)
            out.push_back(texel[at] | texel[at + 1] << 8);
        else
            out.push_back(int64_t(texel[at]) | int64_t(texel[at + 1]) << 8 | int64_t(texel[at + 2]) << 16 |
                          int64_t(texel[at + 3]) << 24);
    }
    return out;
}

TEST_P(FormatRows, RenderTargetsClearToNamedValues)
{
    // The rows with tolerance 0 use values their format holds exactly: sums of few powers of two
    // for the half floats, and whole numbers up to 16777215, which is 2^24 - 1, for the integer
    // formats, since the clear colour arrives as floats.
    const ClearCase cases[] = {
        {Format::R8G8B8A8_UNORM, {0.25f, 0.5f, 0.75f, 1.0f}, 1, 8},
        {Format::R8G8B8A8_UNORM_SRGB, {0.25f, 0.5f, 0.75f, 1.0f}, 1, 8},
        {Format::R10G10B10A2_UNORM, {0.25f, 0.5f, 0.75f, 1.0f}, 4, 10},
        {Format::R16G16B16A16_FLOAT, {0.5f, -2.0f, 0.125f, 1.0f}, 0, 16},
        {Format::R16_FLOAT, {-0.375f, 0, 0, 0}, 0, 16},
        {Format::R16G16_SNORM, {-0.5f, 0.25f, 0, 0}, 128, 16},
        {Format::R8_UNORM, {0.6f, 0, 0, 0}, 1, 8},
        {Format::R32G32_UINT, {7.0f, 123456.0f, 0, 0}, 0, 32},
        {Format::R32G32B32A32_UINT, {1.0f, 65535.0f, 16777215.0f, 42.0f}, 0, 32},
    };
    for (const ClearCase& c : cases) {
        const FormatInfo& info = *formatInfo(c.format);
        SCOPED_TRACE(info.name);
        TextureDesc desc;
        desc.width = desc.height = 4;
        desc.format = c.format;
        desc.bindFlags = Bind::RenderTarget | Bind::ShaderResource;
        Ref<Texture> texture;
        ASSERT_EQ(device->createTexture(desc, nullptr, texture), Result::Ok);
        Ref<TargetView> view;
        ASSERT_EQ(device->createTargetView(texture.get(), nullptr, view), Result::Ok);
        device->immediateContext()->clearTarget(view.get(), c.colour);
        const std::vector<uint8_t> texels = gfxtest::readBack(*device, texture.get(), 0);
        // readBack returns an empty vector when it fails, so this stops the test before the loop
        // indexes the 4 x 4 texels.
        ASSERT_EQ(texels.size(), 16u * info.elementBytes);
        // Room for the widest format in the table, four channels of 32 bits.
        uint8_t expectedTexel[16];
        ASSERT_TRUE(encodeClearColour(c.format, c.colour, expectedTexel));
        const std::vector<int64_t> expected = channels(info, expectedTexel, c.channelBits);
        for (uint32_t t = 0; t < 16; ++t) {
            const std::vector<int64_t> got = channels(info, &texels[t * info.elementBytes], c.channelBits);
            for (size_t ch = 0; ch < expected.size(); ++ch)
                EXPECT_LE(std::llabs(got[ch] - expected[ch]), int64_t(c.tolerance)) << "texel " << t << " channel " << ch;
        }
    }
}

TEST(FormatTable, ClearEncodingsMatchTheirNamedValues)
{
    uint8_t texel[16];
    const float colour[4] = {0.5f, 1.0f, 0.0f, 1.0f};
    ASSERT_TRUE(encodeClearColour(Format::R8G8B8A8_UNORM_SRGB, colour, texel));
    // 0.5 linear is 188 in sRGB.
    EXPECT_EQ(texel[0], 188);
    EXPECT_EQ(texel[1], 255);
    // Chosen so that the halves are exact: 0.5 is 0x3800, -2 is 0xc000, 65504 is the largest
    // finite half 0x7bff, and 1/1024 is 2^-10, exponent field 5, hence 0x1400.
    const float half[4] = {0.5f, -2.0f, 65504.0f, 1.0f / 1024};
    ASSERT_TRUE(encodeClearColour(Format::R16G16B16A16_FLOAT, half, texel));
    uint16_t words[4];
    std::memcpy(words, texel, 8);
    EXPECT_EQ(words[0], 0x3800);
    EXPECT_EQ(words[1], 0xc000);
    EXPECT_EQ(words[2], 0x7bff);
    EXPECT_EQ(words[3], 0x1400);
    for (uint16_t w : words)
        EXPECT_EQ(floatToHalf(halfToFloat(w)), w);
    // A block-compressed format has no single texel to encode, so the call must report failure.
    EXPECT_FALSE(encodeClearColour(Format::BC1_UNORM, colour, texel));
}

TEST(FormatTable, CopiesCompareBitSizeAndBlockSize)
{
    struct Case {
        Format a, b;
        bool compatible;
    };
    // Equal size alone is not enough. An uncompressed texel may stand for a compressed block of
    // the same size, as 16 bytes do for BC3 and 8 for BC1, but R32_FLOAT and RGBA8 are refused at
    // 4 bytes each, and so are BC1 and BC4 at 8 bytes a block.
    const Case cases[] = {
        {Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM_SRGB, true},
        {Format::R32G32B32A32_UINT, Format::BC3_UNORM, true},
        {Format::R32G32B32A32_UINT, Format::BC5_UNORM, true},
        {Format::R32G32_UINT, Format::BC1_UNORM, true},
        {Format::R32G32_UINT, Format::BC4_UNORM, true},
        {Format::D24_UNORM_S8_UINT, Format::R24_UNORM_X8_TYPELESS, true},
        {Format::R32G32_UINT, Format::BC3_UNORM, false},
        {Format::R32_FLOAT, Format::R8G8B8A8_UNORM, false},
        {Format::BC1_UNORM, Format::BC4_UNORM, false},
        {Format::R32_FLOAT, Format::D24_UNORM_S8_UINT, false},
    };
    // Both orders are asked, since the answer must not depend on which format is the source.
    for (const Case& c : cases) {
        EXPECT_EQ(copyCompatible(c.a, c.b), c.compatible) << formatName(c.a) << " / " << formatName(c.b);
        EXPECT_EQ(copyCompatible(c.b, c.a), c.compatible) << formatName(c.b) << " / " << formatName(c.a);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, FormatRows, testing::Values(Backend::Record, Backend::Gl), gfxtest::backendName);

} // namespace
