/*
 * Exercises resources through the gfx device and its immediate context: which descriptions are
 * accepted, and what mapping, copying, clearing, resolving and binding do to contents and slots. A
 * typical test makes resources with the fixture's helpers, fills them by a clear, a map or initial
 * data, runs one operation, then reads the bytes back and compares them. Refused copies are
 * detected by the destination keeping its earlier contents, so those tests first clear it to a
 * known colour. The suite is instantiated once per backend, so each expectation has to hold for
 * both of them.
 */
#include "GfxTestSupport.h"

#include <cmath>

using namespace gfx;
using gfxtest::Backend;

namespace {

// googletest builds a new fixture object for each test and parameter, so no resource, binding or
// mapping carries over from one test to the next.
class Resources : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        device = gfxtest::makeDevice(GetParam());
        // A fatal failure here returns before device is dereferenced, and googletest then skips
        // the test body, so the tests can use device and context without checking them.
        ASSERT_TRUE(device);
        context = device->immediateContext();
    }

    // Creates a texture without initial data; usage, mip count and array size stay at the defaults
    // of TextureDesc. The returned texture's sample count may differ from samples, so callers that
    // depend on it read desc() back.
    Ref<Texture> texture(uint32_t width, uint32_t height, Format format, uint32_t bind, uint32_t samples = 1)
    {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = format;
        desc.bindFlags = bind;
        desc.sampleCount = samples;
        Ref<Texture> made;
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one. A failure is recorded, yet the caller still gets
        // whatever made holds, which may be null.
        EXPECT_EQ(device->createTexture(desc, nullptr, made), Result::Ok);
        return made;
    }

    // Creates a buffer, with contents only when data is given. In that case data must point to at
    // least bytes bytes.
    Ref<Buffer> buffer(uint32_t bytes, Usage usage, uint32_t bind, uint32_t cpu, const void* data = nullptr)
    {
        BufferDesc desc;
        desc.byteWidth = bytes;
        desc.usage = usage;
        desc.bindFlags = bind;
        desc.cpuAccess = cpu;
        SubresourceData initial{data, 0, 0};
        Ref<Buffer> made;
        // With no data a null pointer is passed instead of a SubresourceData holding null, so the
        // device sees a plain creation without contents.
        EXPECT_EQ(device->createBuffer(desc, data ? &initial : nullptr, made), Result::Ok);
        return made;
    }

    // Returns the whole contents of source by copying it into a staging buffer of equal size,
    // which is what makes buffers without CPU read access readable. If the map fails the result is
    // empty, which is why callers check the size before indexing.
    std::vector<uint8_t> readBuffer(Buffer* source)
    {
        Ref<Buffer> staging = buffer(source->desc().byteWidth, Usage::Staging, 0, CpuAccess::Read);
        context->copy(staging.get(), source);
        MappedSubresource mapped;
        if (context->map(staging.get(), 0, MapKind::Read, mapped) != Result::Ok)
            return {};
        const auto* bytes = static_cast<const uint8_t*>(mapped.data);
        // The bytes are copied out before unmap, since the mapped pointer must not be used
        // afterwards.
        std::vector<uint8_t> out(bytes, bytes + source->desc().byteWidth);
        context->unmap(staging.get(), 0);
        return out;
    }

    // A D24S8 target (typeless, sampled as R24X8) cleared to depth.
    Ref<Texture> clearedDepth(uint32_t width, uint32_t height, float depth, uint32_t samples = 1)
    {
        // The typeless format is what lets one texture carry both a D24S8 depth view and an R24X8
        // shader view; a typed D24S8 texture with both bindings is refused, as
        // CreationChecksFollowTheInterfacesRules shows.
        Ref<Texture> made = texture(width, height, Format::R24G8_TYPELESS, Bind::DepthStencil | Bind::ShaderResource,
                                    samples);
        DepthViewDesc viewDesc;
        viewDesc.format = Format::D24_UNORM_S8_UINT;
        // The kind follows the count the texture really got, not the samples argument, because the
        // device may raise or lower a request. A multisampled texture refuses a plain Texture2D
        // depth view.
        viewDesc.kind = made->desc().sampleCount > 1 ? ViewKind::Texture2DMS : ViewKind::Texture2D;
        Ref<DepthView> view;
        EXPECT_EQ(device->createDepthView(made.get(), &viewDesc, view), Result::Ok);
        // Stencil gets a non-zero value that lands in the top byte of each texel, so readers of
        // the depth have to mask with 0xffffff.
        context->clearDepth(view.get(), ClearFlag::Depth | ClearFlag::Stencil, depth, 0x5a);
        return made;
    }

    Ref<Device> device;
    // A plain pointer obtained from device in SetUp; the fixture holds its reference on the device
    // alone.
    Context* context = nullptr;
};

// Reads the 32-bit word at index, counted in words and not bytes, so bytes must hold at least
// index * 4 + 4 bytes. memcpy avoids an unaligned or aliasing read. On a little-endian machine the
// first byte is the lowest, so opaque red in R8G8B8A8 reads as 0xff0000ff.
uint32_t word(const std::vector<uint8_t>& bytes, size_t index)
{
    uint32_t w;
    std::memcpy(&w, &bytes[index * 4], 4);
    return w;
}

TEST_P(Resources, MapsFailWithoutThatCpuAccessOrOutOfRange)
{
    const uint8_t data[64] = {};
    Ref<Buffer> defaultBuffer = buffer(64, Usage::Default, Bind::VertexBuffer, 0);
    Ref<Buffer> dynamicBuffer = buffer(64, Usage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
    Ref<Buffer> readOnly = buffer(64, Usage::Staging, 0, CpuAccess::Read);
    // Immutable is the one usage here that needs its contents at creation, as no later write is
    // allowed.
    Ref<Buffer> immutable = buffer(64, Usage::Immutable, Bind::IndexBuffer, 0, data);
    TextureDesc dynamicDesc;
    dynamicDesc.width = dynamicDesc.height = 8;
    dynamicDesc.format = Format::A8_UNORM;
    dynamicDesc.usage = Usage::Dynamic;
    dynamicDesc.cpuAccess = CpuAccess::Write;
    dynamicDesc.bindFlags = Bind::ShaderResource;
    Ref<Texture> dynamicTexture;
    ASSERT_EQ(device->createTexture(dynamicDesc, nullptr, dynamicTexture), Result::Ok);
    // One map attempt and whether it must succeed; what labels the failure message. The last two
    // rows are the permitted cases, so a backend that refused every map would fail too.
    struct Case {
        const char* what;
        Resource* resource;
        uint32_t subresource;
        MapKind kind;
        bool ok;
    };
    const Case cases[] = {
        {"default buffer read", defaultBuffer.get(), 0, MapKind::Read, false},
        {"default buffer discard", defaultBuffer.get(), 0, MapKind::WriteDiscard, false},
        {"immutable buffer write", immutable.get(), 0, MapKind::Write, false},
        {"read-only staging written", readOnly.get(), 0, MapKind::Write, false},
        {"read-only staging read-write", readOnly.get(), 0, MapKind::ReadWrite, false},
        {"dynamic buffer read", dynamicBuffer.get(), 0, MapKind::Read, false},
        {"dynamic texture no-overwrite", dynamicTexture.get(), 0, MapKind::WriteNoOverwrite, false},
        {"dynamic texture subresource 1", dynamicTexture.get(), 1, MapKind::WriteDiscard, false},
        {"read-only staging read", readOnly.get(), 0, MapKind::Read, true},
        {"dynamic texture discard", dynamicTexture.get(), 0, MapKind::WriteDiscard, true},
    };
    for (const Case& c : cases) {
        MappedSubresource mapped;
        // Seeded with a non-null value so the check below proves that a failed map resets data to
        // null, rather than finding it null from the start.
        mapped.data = reinterpret_cast<void*>(1);
        const Result result = context->map(c.resource, c.subresource, c.kind, mapped);
        EXPECT_EQ(result == Result::Ok, c.ok) << c.what;
        EXPECT_EQ(mapped.data != nullptr, c.ok) << c.what;
        // Only a successful map is paired with an unmap, which also leaves the resource free for a
        // later row that maps it again.
        if (result == Result::Ok)
            context->unmap(c.resource, c.subresource);
    }
}

TEST_P(Resources, DiscardAndNoOverwriteKeepTheirMeaningsOnDynamicBuffers)
{
    Ref<Buffer> dynamic = buffer(256, Usage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
    Ref<Buffer> before = buffer(256, Usage::Default, Bind::VertexBuffer, 0);
    MappedSubresource mapped;
    ASSERT_EQ(context->map(dynamic.get(), 0, MapKind::WriteDiscard, mapped), Result::Ok);
    // Only the first half is written. The second half has no defined contents after a discard
    // until the no-overwrite map fills it.
    std::memset(mapped.data, 0x11, 128);
    context->unmap(dynamic.get(), 0);
    // A copy made before the next discard still sees the old contents.
    context->copy(before.get(), dynamic.get());

    ASSERT_EQ(context->map(dynamic.get(), 0, MapKind::WriteNoOverwrite, mapped), Result::Ok);
    // Writes bytes 128 to 255, which the first map left alone, as no-overwrite is a promise not to
    // touch data that earlier commands may still use.
    std::memset(static_cast<uint8_t*>(mapped.data) + 128, 0x22, 128);
    context->unmap(dynamic.get(), 0);
    std::vector<uint8_t> both = readBuffer(dynamic.get());
    ASSERT_EQ(both.size(), 256u);
    // No-overwrite keeps what the earlier write left.
    EXPECT_EQ(both[0], 0x11);
    // Bytes 127 and 128 are the two sides of the seam between both writes, so an offset wrong by
    // one byte shows here.
    EXPECT_EQ(both[127], 0x11);
    EXPECT_EQ(both[128], 0x22);
    EXPECT_EQ(both[255], 0x22);

    ASSERT_EQ(context->map(dynamic.get(), 0, MapKind::WriteDiscard, mapped), Result::Ok);
    std::memset(mapped.data, 0x33, 256);
    context->unmap(dynamic.get(), 0);
    EXPECT_EQ(readBuffer(dynamic.get()), std::vector<uint8_t>(256, 0x33));
    // The copy was taken before the 0x33 discard, so it must still hold 0x11 even if the backend
    // carries out copies late. Only byte 0 is checked, since the second half was unwritten when
    // that copy was made.
    const std::vector<uint8_t> old = readBuffer(before.get());
    ASSERT_EQ(old.size(), 256u);
    EXPECT_EQ(old[0], 0x11);
}

TEST_P(Resources, CopiesWholeBoxAndPoint)
{
    Ref<Texture> source = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::RenderTarget | Bind::ShaderResource);
    Ref<Texture> destination = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::RenderTarget | Bind::ShaderResource);
    Ref<TargetView> sourceView, destinationView;
    ASSERT_EQ(device->createTargetView(source.get(), nullptr, sourceView), Result::Ok);
    ASSERT_EQ(device->createTargetView(destination.get(), nullptr, destinationView), Result::Ok);
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    // Source and destination get different colours, so each texel read back later tells which of
    // the two it came from.
    context->clearTarget(sourceView.get(), red);
    context->clearTarget(destinationView.get(), blue);

    // Whole: every texel red.
    Ref<Texture> whole = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::ShaderResource);
    context->copy(whole.get(), source.get());
    // Word 63 is the last texel of 8 x 8, at (7, 7), so a copy that stopped short would be
    // noticed.
    EXPECT_EQ(word(gfxtest::readBack(*device, whole.get(), 0), 63), 0xff0000ffu);

    // Box (2..5, 1..3) of the source lands at (4, 5) of the destination; the rest stays blue.
    const Box box{2, 1, 0, 5, 3, 1};
    context->copyRegion(destination.get(), 0, 4, 5, 0, source.get(), 0, &box);
    // Point: the whole source at (0, 0) of a larger texture.
    Ref<Texture> larger = texture(16, 16, Format::R8G8B8A8_UNORM, Bind::ShaderResource);
    // A null box stands for the whole source subresource, so 8 x 8 texels fill x and y from 8 to
    // 15 of the larger texture.
    context->copyRegion(larger.get(), 0, 8, 8, 0, source.get(), 0, nullptr);
    const std::vector<uint8_t> boxed = gfxtest::readBack(*device, destination.get(), 0);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // The 3 x 2 box placed at (4, 5) covers x 4 to 6 and y 5 to 6. Checking every texel
            // catches a box that is shifted, too large or flipped.
            const bool inside = x >= 4 && x < 7 && y >= 5 && y < 7;
            EXPECT_EQ(word(boxed, y * 8 + x), inside ? 0xff0000ffu : 0xffff0000u) << x << "," << y;
        }
    }
    const std::vector<uint8_t> pointed = gfxtest::readBack(*device, larger.get(), 0);
    // Words 136 and 255 are the first and last texel of the copied square. Word 119, at (7, 7),
    // lies just outside it and must still be zero in a texture made without data.
    EXPECT_EQ(word(pointed, 8 * 16 + 8), 0xff0000ffu);
    EXPECT_EQ(word(pointed, 15 * 16 + 15), 0xff0000ffu);
    EXPECT_EQ(word(pointed, 7 * 16 + 7), 0u);
}

TEST_P(Resources, CopiesThatLeaveEitherResourceOrMixFormatsAreRefused)
{
    Ref<Texture> source = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::ShaderResource);
    Ref<Texture> destination = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::RenderTarget | Bind::ShaderResource);
    // R32_FLOAT has the same 4 bytes per texel as the destination, so equal size alone must not
    // make a copy acceptable.
    Ref<Texture> other = texture(8, 8, Format::R32_FLOAT, Bind::ShaderResource);
    Ref<TargetView> view;
    ASSERT_EQ(device->createTargetView(destination.get(), nullptr, view), Result::Ok);
    const float green[4] = {0, 1, 0, 1};
    context->clearTarget(view.get(), green);
    // The right edge, 9, is one past the 8 texels of the source. The other box fits the source,
    // but placed at (6, 6) it would reach 10 in the destination.
    const Box outside{4, 4, 0, 9, 8, 1};
    const Box inside{0, 0, 0, 4, 4, 1};
    context->copyRegion(destination.get(), 0, 0, 0, 0, source.get(), 0, &outside);
    context->copyRegion(destination.get(), 0, 6, 6, 0, source.get(), 0, &inside);
    context->copyRegion(destination.get(), 0, 0, 0, 0, other.get(), 0, &inside);
    context->copy(destination.get(), other.get());
    const uint8_t data[4] = {1, 2, 3, 4};
    // The box spans 5 x 4 texels while data holds a single one, so the refusal has to come before
    // the data is read.
    context->update(destination.get(), 0, &outside, data, 4, 4);
    // None ran: every texel is still green.
    const std::vector<uint8_t> texels = gfxtest::readBack(*device, destination.get(), 0);
    ASSERT_EQ(texels.size(), 256u);
    // Opaque green has its green byte at bits 8 to 15 and alpha on top, hence 0xff00ff00.
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(word(texels, i), 0xff00ff00u) << i;
}

TEST_P(Resources, DepthCopiesIntoR24X8TexturesAndAtlasQuarters)
{
    constexpr uint32_t kN = 8;
    // 0.25 * 16777215 is 4194303.75, which rounds to 4194304. The comparisons allow a difference
    // of one step for a backend that rounds the other way.
    const uint32_t expected = uint32_t(std::lround(0.25 * 16777215.0));
    Ref<Texture> depth = clearedDepth(kN, kN, 0.25f);
    // A texture of R24X8 itself.
    Ref<Texture> sampled = texture(kN, kN, Format::R24_UNORM_X8_TYPELESS, Bind::ShaderResource);
    context->copy(sampled.get(), depth.get());
    const std::vector<uint8_t> whole = gfxtest::readBack(*device, sampled.get(), 0);
    ASSERT_EQ(whole.size(), kN * kN * 4);
    // The mask drops the top byte, which is stencil or unused, and the signed 64-bit casts keep a
    // difference of -1 from wrapping to a huge unsigned value.
    for (size_t i = 0; i < kN * kN; ++i)
        ASSERT_LE(std::abs(int64_t(word(whole, i) & 0xffffff) - int64_t(expected)), 1) << i;

    // An N x 4N atlas: one quarter after another, the rest still cleared to 1.
    Ref<Texture> atlas = clearedDepth(kN, 4 * kN, 1.0f);
    // The atlas is read back after each copy, not once at the end, so a copy that spoils an
    // earlier quarter or spills into a later one is caught at the step that did it.
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        context->copyRegion(atlas.get(), 0, 0, quarter * kN, 0, depth.get(), 0, nullptr);
        const std::vector<uint8_t> texels = gfxtest::readBack(*device, atlas.get(), 0);
        ASSERT_EQ(texels.size(), kN * 4 * kN * 4);
        for (uint32_t y = 0; y < 4 * kN; ++y) {
            // After quarter 1, for example, rows 0 to 15 hold the copied depth and rows 16 to 31
            // still hold 0xffffff, the value for 1.0. One texel per row is compared, the one at x
            // = 0.
            const uint32_t want = y < (quarter + 1) * kN ? expected : 0xffffffu;
            ASSERT_LE(std::abs(int64_t(word(texels, y * kN) & 0xffffff) - int64_t(want)), 1)
                << "quarter " << quarter << " row " << y;
        }
    }
}

TEST_P(Resources, Rgba32UintTargetCopiesIntoBlockCompressedRegions)
{
    Ref<Texture> target = texture(32, 32, Format::R32G32B32A32_UINT, Bind::RenderTarget | Bind::ShaderResource);
    Ref<TargetView> view;
    ASSERT_EQ(device->createTargetView(target.get(), nullptr, view), Result::Ok);
    // Clear colours are floats even for integer targets, so these values are ones a float holds
    // exactly. 0x01020304 needs 25 bits, but its two lowest are zero, so it fits the 24-bit
    // significand.
    const float words[4] = {0x01020304, 0x00a0b0c0, 7, 0x00ffffff};
    context->clearTarget(view.get(), words);
    // Texels that differ per block, written over the cleared ones.
    std::vector<uint32_t> known(32 * 32 * 4);
    for (size_t i = 0; i < known.size(); ++i)
        known[i] = uint32_t(i * 2654435761u);
    TextureDesc staging = target->desc();
    staging.usage = Usage::Staging;
    // Copied from the target's description, so its binding flags have to be cleared: staging
    // textures with a binding are refused.
    staging.bindFlags = 0;
    staging.cpuAccess = CpuAccess::Write;
    // The row pitch is 32 texels of 16 bytes, 512 bytes.
    SubresourceData data{known.data(), 32 * 16, 0};
    Ref<Texture> upload;
    ASSERT_EQ(device->createTexture(staging, &data, upload), Result::Ok);
    context->copy(target.get(), upload.get());

    for (Format format : {Format::BC3_UNORM, Format::BC5_UNORM}) {
        SCOPED_TRACE(formatName(format));
        Ref<Texture> compressed = texture(256, 256, format, Bind::ShaderResource);
        // One 16-byte texel becomes one 16-byte block of 4 x 4 texels, so the 32 x 32 source
        // covers 128 x 128 texels here. The destination offset is in texels: 128 is block 32.
        context->copyRegion(compressed.get(), 0, 128, 128, 0, target.get(), 0, nullptr);
        const std::vector<uint8_t> blocks = gfxtest::readBack(*device, compressed.get(), 0);
        // 256 texels are 64 blocks across and down, 16 bytes each.
        ASSERT_EQ(blocks.size(), 64u * 64 * 16);
        for (uint32_t by = 0; by < 32; ++by) {
            for (uint32_t bx = 0; bx < 32; ++bx) {
                // Source texel (0, 0) is expected at block 32 * 64 + 32 = 2080, byte 33280. The
                // index into known counts words, four per texel, hence * 4 there and * 16 for the
                // bytes.
                ASSERT_EQ(std::memcmp(&blocks[((by + 32) * 64 + bx + 32) * 16], &known[(by * 32 + bx) * 4], 16), 0)
                    << bx << "," << by;
            }
        }
    }
    // R32G32_UINT into BC1.
    Ref<Texture> pairs = texture(8, 8, Format::R32G32_UINT, Bind::RenderTarget | Bind::ShaderResource);
    Ref<TargetView> pairView;
    ASSERT_EQ(device->createTargetView(pairs.get(), nullptr, pairView), Result::Ok);
    // A two-channel target takes just the first two of the four values, which together fill one
    // 8-byte BC1 block.
    context->clearTarget(pairView.get(), words);
    Ref<Texture> bc1 = texture(32, 32, Format::BC1_UNORM, Bind::ShaderResource);
    context->copyRegion(bc1.get(), 0, 0, 0, 0, pairs.get(), 0, nullptr);
    const std::vector<uint8_t> bc1Blocks = gfxtest::readBack(*device, bc1.get(), 0);
    ASSERT_EQ(bc1Blocks.size(), 8u * 8 * 8);
    EXPECT_EQ(word(bc1Blocks, 0), 0x01020304u);
    EXPECT_EQ(word(bc1Blocks, 1), 0x00a0b0c0u);
    // A row of 8 blocks is 16 words, so word 7 * 16 + 14 = 126 is the first word of the last
    // block, at (7, 7).
    EXPECT_EQ(word(bc1Blocks, 7 * 16 + 14), 0x01020304u);
}

TEST_P(Resources, ClearedMultisampledTargetResolvesToItsClearColour)
{
    const std::vector<uint32_t> counts = device->sampleCounts(Format::R8G8B8A8_UNORM);
    ASSERT_FALSE(counts.empty());
    // The list starts with 1 and is ascending; the binary search in the sample count test relies
    // on that order.
    EXPECT_EQ(counts.front(), 1u);
    Ref<Texture> ms = texture(16, 16, Format::R8G8B8A8_UNORM, Bind::RenderTarget | Bind::ShaderResource, 4);
    EXPECT_EQ(ms->desc().sampleCount, 4u);
    Ref<TargetView> view;
    ASSERT_EQ(device->createTargetView(ms.get(), nullptr, view), Result::Ok);
    // With no description given, the view takes its kind from the texture, so a multisampled one
    // gets a multisampled view.
    EXPECT_EQ(view->desc().kind, ViewKind::Texture2DMS);
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    context->clearTarget(view.get(), colour);
    Ref<Texture> resolved = texture(16, 16, Format::R8G8B8A8_UNORM, Bind::ShaderResource);
    context->resolve(resolved.get(), 0, ms.get(), 0, Format::R8G8B8A8_UNORM);
    const std::vector<uint8_t> texels = gfxtest::readBack(*device, resolved.get(), 0);
    ASSERT_EQ(texels.size(), 16u * 16 * 4);
    // The samples of a cleared pixel are equal, so averaging them gives the clear colour back: 51,
    // 102, 153 and 204, give or take one for rounding.
    for (size_t i = 0; i < texels.size(); ++i)
        ASSERT_LE(std::abs(int(texels[i]) - int(std::lround(colour[i % 4] * 255))), 1) << i;

    // A depth "resolve" takes one sample per pixel.
    Ref<Texture> msDepth = clearedDepth(16, 16, 0.5f, 4);
    Ref<Texture> depth = texture(16, 16, Format::R24G8_TYPELESS, Bind::DepthStencil | Bind::ShaderResource);
    context->resolve(depth.get(), 0, msDepth.get(), 0, Format::R24G8_TYPELESS);
    const std::vector<uint8_t> depthTexels = gfxtest::readBack(*device, depth.get(), 0);
    ASSERT_EQ(depthTexels.size(), 16u * 16 * 4);
    // 0.5 * 16777215 is 8388607.5, so either neighbour is accepted. Every pixel was cleared alike,
    // so one word stands for the rest.
    EXPECT_LE(std::abs(int64_t(word(depthTexels, 100) & 0xffffff) - 8388608), 1);
}

TEST_P(Resources, SampleCountsTheDeviceLacksAreRaisedElseLowered)
{
    const std::vector<uint32_t> counts = device->sampleCounts(Format::R16G16B16A16_FLOAT);
    ASSERT_FALSE(counts.empty());
    for (uint32_t wanted : {2u, 4u, 8u}) {
        Ref<Texture> made = texture(8, 8, Format::R16G16B16A16_FLOAT, Bind::RenderTarget | Bind::ShaderResource, wanted);
        ASSERT_TRUE(made);
        // Finds the smallest supported count that is not below wanted, or takes the largest when
        // there is none. With counts of 1 and 4, a request for 2 gives 4 and a request for 8 gives
        // 4 as well.
        auto above = std::lower_bound(counts.begin(), counts.end(), wanted);
        const uint32_t expected = above != counts.end() ? *above : counts.back();
        EXPECT_EQ(made->desc().sampleCount, expected) << wanted;
    }
}

TEST_P(Resources, OutputBindingsTakeResourcesOffInputSlots)
{
    Ref<Texture> a = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::RenderTarget | Bind::ShaderResource);
    Ref<Texture> b = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::RenderTarget | Bind::ShaderResource);
    Ref<Texture> depth = texture(8, 8, Format::R24G8_TYPELESS, Bind::DepthStencil | Bind::ShaderResource);
    Ref<ShaderView> aView, bView, depthSampled;
    ASSERT_EQ(device->createShaderView(a.get(), nullptr, aView), Result::Ok);
    ASSERT_EQ(device->createShaderView(b.get(), nullptr, bView), Result::Ok);
    // The depth texture is typeless, so the view has to name the typed format under which it is
    // sampled.
    ShaderViewDesc r24;
    r24.format = Format::R24_UNORM_X8_TYPELESS;
    ASSERT_EQ(device->createShaderView(depth.get(), &r24, depthSampled), Result::Ok);
    Ref<TargetView> aTarget;
    Ref<DepthView> depthTarget;
    ASSERT_EQ(device->createTargetView(a.get(), nullptr, aTarget), Result::Ok);
    DepthViewDesc d24;
    d24.format = Format::D24_UNORM_S8_UINT;
    ASSERT_EQ(device->createDepthView(depth.get(), &d24, depthTarget), Result::Ok);

    ShaderView* inputs[3] = {aView.get(), bView.get(), depthSampled.get()};
    for (uint32_t stage = 0; stage < kStageCount; ++stage)
        context->setShaderViews(stage, 17, 3, inputs);
    TargetView* targets[1] = {aTarget.get()};
    context->setTargets(1, targets, depthTarget.get());
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        // Binding a and depth as outputs must empty their input slots in each stage while b in
        // slot 18 stays, so the removal goes by resource and not by slot range.
        EXPECT_EQ(context->shaderView(stage, 17), nullptr);
        EXPECT_EQ(context->shaderView(stage, 18), bView.get());
        EXPECT_EQ(context->shaderView(stage, 19), nullptr);
    }
    // While a is an output, binding it as input binds null.
    context->setShaderViews(0, 0, 1, inputs);
    EXPECT_EQ(context->shaderView(0, 0), nullptr);
    context->setTargets(0, nullptr, nullptr);
    // With the targets released, the same call now binds the view itself.
    context->setShaderViews(0, 0, 1, inputs);
    EXPECT_EQ(context->shaderView(0, 0), aView.get());
    // Puts the depth view back in slot 19, so the next check can tell an untouched slot from an
    // emptied one.
    context->setShaderViews(0, 17, 3, inputs);
    // Slots past the 20 of a stage are refused.
    context->setShaderViews(0, 19, 2, inputs);
    EXPECT_EQ(context->shaderView(0, 19), depthSampled.get());
}

TEST_P(Resources, CreationChecksFollowTheInterfacesRules)
{
    struct Case {
        const char* what;
        TextureDesc desc;
    };
    // Builds a square texture description in which each row below breaks one rule, with 8 texels,
    // one sample and one mip unless the row says otherwise.
    auto desc = [](Format format, Usage usage, uint32_t bind, uint32_t cpu, uint32_t width = 8, uint32_t samples = 1,
                   uint32_t mips = 1) {
        TextureDesc d;
        d.width = d.height = width;
        d.format = format;
        d.usage = usage;
        d.bindFlags = bind;
        d.cpuAccess = cpu;
        d.sampleCount = samples;
        d.mipLevels = mips;
        return d;
    };
    // Block formats need sizes in multiples of 4, which 6 is not. An 8-texel texture has 4 mips
    // (8, 4, 2, 1), so 5 are too many.
    const Case refused[] = {
        {"dynamic without CPU write", desc(Format::R8G8B8A8_UNORM, Usage::Dynamic, Bind::ShaderResource, 0)},
        {"staging with a binding", desc(Format::R8G8B8A8_UNORM, Usage::Staging, Bind::ShaderResource, CpuAccess::Read)},
        {"default with CPU access", desc(Format::R8G8B8A8_UNORM, Usage::Default, 0, CpuAccess::Read)},
        {"immutable without data", desc(Format::R8G8B8A8_UNORM, Usage::Immutable, Bind::ShaderResource, 0)},
        {"block format of 6 texels", desc(Format::BC1_UNORM, Usage::Default, Bind::ShaderResource, 0, 6)},
        {"block format as target", desc(Format::BC3_UNORM, Usage::Default, Bind::RenderTarget, 0)},
        {"sampled D24 without typeless", desc(Format::D24_UNORM_S8_UINT, Usage::Default,
                                              Bind::DepthStencil | Bind::ShaderResource, 0)},
        {"multisampled with mips", desc(Format::R8G8B8A8_UNORM, Usage::Default, Bind::RenderTarget, 0, 8, 4, 2)},
        {"more mips than the size", desc(Format::R8G8B8A8_UNORM, Usage::Default, Bind::ShaderResource, 0, 8, 1, 5)},
    };
    for (const Case& c : refused) {
        Ref<Texture> made;
        // Null initial data is right for each row but the immutable one, which is refused for
        // exactly that reason.
        EXPECT_NE(device->createTexture(c.desc, nullptr, made), Result::Ok) << c.what;
        EXPECT_FALSE(made) << c.what;
    }
    Ref<Texture> plain = texture(8, 8, Format::R8G8B8A8_UNORM, Bind::ShaderResource);
    Ref<TargetView> target;
    // The texture was made without the RenderTarget flag, so it cannot be given a target view.
    EXPECT_NE(device->createTargetView(plain.get(), nullptr, target), Result::Ok);
    ShaderViewDesc wrong;
    wrong.format = Format::R32_FLOAT;
    Ref<ShaderView> view;
    // R32_FLOAT is as wide as R8G8B8A8, but a view may not reinterpret one typed format as the
    // other.
    EXPECT_NE(device->createShaderView(plain.get(), &wrong, view), Result::Ok);
}

TEST_P(Resources, DynamicTexturesTakeRowsAtTheMappedPitch)
{
    for (Format format : {Format::BC3_UNORM, Format::R16_UNORM, Format::A8_UNORM, Format::R8G8B8A8_UNORM}) {
        const FormatInfo& info = *formatInfo(format);
        SCOPED_TRACE(info.name);
        TextureDesc desc;
        desc.width = desc.height = 16;
        desc.format = format;
        desc.usage = Usage::Dynamic;
        desc.cpuAccess = CpuAccess::Write;
        desc.bindFlags = Bind::ShaderResource;
        Ref<Texture> dynamic;
        ASSERT_EQ(device->createTexture(desc, nullptr, dynamic), Result::Ok);
        // The gfx:: qualifier is needed because the local variable of the same name already hides
        // the function inside its own initializer.
        const uint32_t rowBytes = gfx::rowBytes(info, 16);
        // Rows are counted in elements, which are blocks for compressed formats: BC3 at 16 texels
        // gives 4 rows of 64 bytes, R8G8B8A8 gives 16 rows of 64. Width and height are equal, so
        // one helper serves both.
        const uint32_t rows = elementsAcross(info, 16);
        std::vector<uint8_t> expected(size_t(rowBytes) * rows);
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = uint8_t(i * 5 + 1);
        MappedSubresource mapped;
        ASSERT_EQ(context->map(dynamic.get(), 0, MapKind::WriteDiscard, mapped), Result::Ok);
        // The pitch may be larger than the packed row but not smaller, so the rows are written one
        // at a time at the mapped pitch. A single memcpy would misplace every row after the first
        // if the pitch were padded.
        ASSERT_GE(mapped.rowPitch, rowBytes);
        for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(static_cast<uint8_t*>(mapped.data) + size_t(r) * mapped.rowPitch, &expected[size_t(r) * rowBytes],
                        rowBytes);
        context->unmap(dynamic.get(), 0);
        EXPECT_EQ(gfxtest::readBack(*device, dynamic.get(), 0), expected);
    }
}

TEST_P(Resources, ViewsOfEveryKindTheRendererMakes)
{
    // Makes one texture of the given shape and lets the caller pass 0 for mips, which asks for the
    // full chain down to one texel.
    auto make = [&](ResourceKind kind, uint32_t size, uint32_t depth, Format format, uint32_t bind, uint32_t samples,
                    uint32_t mips, uint32_t misc = 0, uint32_t slices = 1) {
        TextureDesc desc;
        desc.kind = kind;
        desc.width = desc.height = size;
        desc.depth = depth;
        desc.format = format;
        desc.bindFlags = bind;
        desc.sampleCount = samples;
        desc.mipLevels = mips;
        desc.miscFlags = misc;
        desc.arraySize = slices;
        Ref<Texture> made;
        EXPECT_EQ(device->createTexture(desc, nullptr, made), Result::Ok);
        return made;
    };
    const uint32_t both = Bind::RenderTarget | Bind::ShaderResource;
    Ref<Texture> line = make(ResourceKind::Texture1D, 64, 1, Format::R16G16_FLOAT, Bind::ShaderResource, 1, 0);
    Ref<Texture> volume = make(ResourceKind::Texture3D, 16, 8, Format::R8G8B8A8_UNORM, both, 1, 0);
    Ref<Texture> ms = make(ResourceKind::Texture2D, 16, 1, Format::R16G16B16A16_FLOAT, both, 4, 1);
    // A cube is a 2D texture with six array slices and the cube flag.
    Ref<Texture> cube = make(ResourceKind::Texture2D, 16, 1, Format::R8G8B8A8_UNORM, Bind::ShaderResource, 1, 0,
                             Misc::TextureCube, 6);
    Ref<Texture> depth = make(ResourceKind::Texture2D, 16, 1, Format::R24G8_TYPELESS,
                              Bind::DepthStencil | Bind::ShaderResource, 4, 1);
    Ref<Texture> chain = make(ResourceKind::Texture2D, 32, 1, Format::R8G8B8A8_UNORM_SRGB, both, 1, 0);
    struct Case {
        const char* what;
        Texture* texture;
        ViewKind kind;
        Format format;
        uint32_t mips;
    };
    // The last number is the mip count the view must report, though the description leaves it
    // unset. A full chain from 64 texels has 7 levels and one from 16 has 5; multisampled textures
    // have 1.
    const Case shaderViews[] = {
        {"1D, all mips", line.get(), ViewKind::Texture1D, Format::R16G16_FLOAT, 7},
        {"3D, all mips", volume.get(), ViewKind::Texture3D, Format::R8G8B8A8_UNORM, 5},
        {"2D multisampled", ms.get(), ViewKind::Texture2DMS, Format::R16G16B16A16_FLOAT, 1},
        {"cube", cube.get(), ViewKind::TextureCube, Format::R8G8B8A8_UNORM, 5},
        {"R24X8 of depth", depth.get(), ViewKind::Texture2DMS, Format::R24_UNORM_X8_TYPELESS, 1},
    };
    for (const Case& c : shaderViews) {
        ShaderViewDesc desc;
        desc.kind = c.kind;
        desc.format = c.format;
        Ref<ShaderView> view;
        ASSERT_EQ(device->createShaderView(c.texture, &desc, view), Result::Ok) << c.what;
        EXPECT_EQ(view->desc().mipLevels, c.mips) << c.what;
    }
    // One target view per mip, and 3D targets by slices.
    for (uint32_t mip = 0; mip < chain->desc().mipLevels; ++mip) {
        TargetViewDesc desc;
        desc.mipSlice = mip;
        Ref<TargetView> view;
        ASSERT_EQ(device->createTargetView(chain.get(), &desc, view), Result::Ok) << mip;
        // Each mip gets its own shade of red, mip / 8, so a clear that reached the wrong level
        // would show.
        const float colour[4] = {float(mip) / 8, 0, 0, 1};
        context->clearTarget(view.get(), colour);
    }
    const std::vector<uint8_t> mip3 = gfxtest::readBack(*device, chain.get(), 3);
    ASSERT_EQ(mip3.size(), 4u * 4 * 4);
    // Mip 3 of 32 texels is 4 x 4. It was cleared to linear 0.375, which an sRGB target stores
    // encoded, about 0.646 or byte 165.
    EXPECT_LE(std::abs(int(mip3[0]) - int(std::lround(linearToSrgb(3.0f / 8) * 255))), 1);
    TargetViewDesc slice;
    slice.kind = ViewKind::Texture3D;
    // Three slices from slice 2 on: 2, 3 and 4 turn white, and the others keep the zeros of a
    // texture made without data.
    slice.firstSlice = 2;
    slice.sliceCount = 3;
    Ref<TargetView> sliceView;
    ASSERT_EQ(device->createTargetView(volume.get(), &slice, sliceView), Result::Ok);
    const float white[4] = {1, 1, 1, 1};
    context->clearTarget(sliceView.get(), white);
    const std::vector<uint8_t> voxels = gfxtest::readBack(*device, volume.get(), 0);
    ASSERT_EQ(voxels.size(), 16u * 16 * 8 * 4);
    for (uint32_t z = 0; z < 8; ++z)
        EXPECT_EQ(voxels[size_t(z) * 16 * 16 * 4], z >= 2 && z < 5 ? 255 : 0) << z;
    DepthViewDesc depthView;
    depthView.format = Format::D24_UNORM_S8_UINT;
    depthView.kind = ViewKind::Texture2D;
    Ref<DepthView> wrongKind;
    EXPECT_NE(device->createDepthView(depth.get(), &depthView, wrongKind), Result::Ok);
    depthView.kind = ViewKind::Texture2DMS;
    // The same description passes once its kind matches the texture's multisampling, which shows
    // that the kind alone caused the refusal above.
    EXPECT_EQ(device->createDepthView(depth.get(), &depthView, wrongKind), Result::Ok);
}

TEST_P(Resources, BuffersOfEveryUsageTheRendererMakes)
{
    struct Case {
        const char* what;
        Usage usage;
        uint32_t bind;
        uint32_t cpu;
        bool withData;
        bool ok;
    };
    // The last three rows must fail: stream output on a dynamic buffer, a constant buffer sharing
    // another binding, and a staging buffer with a binding.
    const Case cases[] = {
        {"dynamic vertex", Usage::Dynamic, Bind::VertexBuffer, CpuAccess::Write, false, true},
        {"dynamic index", Usage::Dynamic, Bind::IndexBuffer, CpuAccess::Write, false, true},
        {"dynamic constant", Usage::Dynamic, Bind::ConstantBuffer, CpuAccess::Write, false, true},
        {"default vertex and stream output", Usage::Default, Bind::VertexBuffer | Bind::StreamOutput, 0, false, true},
        {"immutable index", Usage::Immutable, Bind::IndexBuffer, 0, true, true},
        {"staging read and write", Usage::Staging, 0, CpuAccess::Read | CpuAccess::Write, false, true},
        {"dynamic stream output", Usage::Dynamic, Bind::StreamOutput, CpuAccess::Write, false, false},
        {"constant with vertex binding", Usage::Dynamic, Bind::ConstantBuffer | Bind::VertexBuffer, CpuAccess::Write,
         false, false},
        {"staging with a binding", Usage::Staging, Bind::VertexBuffer, CpuAccess::Read, false, false},
    };
    std::vector<uint8_t> data(256, 7);
    for (const Case& c : cases) {
        BufferDesc desc;
        desc.byteWidth = 256;
        desc.usage = c.usage;
        desc.bindFlags = c.bind;
        desc.cpuAccess = c.cpu;
        SubresourceData initial{data.data(), 0, 0};
        Ref<Buffer> made;
        EXPECT_EQ(device->createBuffer(desc, c.withData ? &initial : nullptr, made) == Result::Ok, c.ok) << c.what;
        // The contents are compared only where some were supplied, since a buffer made without
        // data has nothing to match.
        if (made && c.withData) {
            EXPECT_EQ(readBuffer(made.get()), data) << c.what;
        }
    }
}

// Runs every TEST_P above once for each backend, with backendName supplying the suffix of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Devices, Resources, testing::Values(Backend::Record, Backend::Gl), gfxtest::backendName);

} // namespace
