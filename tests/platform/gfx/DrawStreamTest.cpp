/*
 * Exercises the paths that feed, expand, skip or sample draws: stream output reused as instance
 * data, geometry programs, predicates, and multisampling with resolves and sample masks. The
 * fixture prepares a position-only vertex program and its input layout once per test; bindPoints
 * makes them current for a point list, and readFloats brings a buffer back to the CPU. Results are
 * judged from read-back pixels, often by counting fully lit ones with lit. State set on the
 * context stays in force between draws, so the tests unbind or replace stages, targets and
 * predicates before the next step.
 */
#include "DrawTestSupport.h"

using namespace gfx;
using gfxtest::kSize;

namespace {

class DrawStreams : public gfxtest::DrawFixture {
protected:
    // The base set-up has to run first, because the shader and layout calls use what it prepares.
    // The layout is created against the compiled vertex program's bytes, so its element must match
    // that program's input. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        DrawFixture::SetUp();
        positionVs = shader(ShaderStage::Vertex, "position_vs");
        const std::string object = gfxtest::testObject("position_vs", "vertex");
        const InputElementDesc element{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0};
        ASSERT_EQ(device->createInputLayout(&element, 1, object.data(), object.size(), pointLayout), Result::Ok);
    }

    // Points (x, y, z) as vertex stream 0 of the position program.
    void bindPoints(const std::vector<float>& xyz)
    {
        // The buffer is kept in a member so that it outlives this call; the next call replaces it.
        // Three floats per point make the stride of 12 bytes. The geometry and pixel stages are
        // left as they were, so callers set those themselves.
        points = buffer(uint32_t(xyz.size() * 4), Bind::VertexBuffer, xyz.data());
        Buffer* streams[] = {points.get()};
        const uint32_t stride = 12, offset = 0;
        context->setVertexBuffers(0, 1, streams, &stride, &offset);
        context->setInputLayout(pointLayout.get());
        context->setShader(ShaderStage::Vertex, positionVs.get());
        context->setTopology(Topology::PointList);
    }

    // Copies the buffer into a staging twin that the CPU may map, then copies the bytes out before
    // unmapping. The size must be a multiple of 4 bytes, as the vector holds byteWidth / 4 floats
    // and takes the full byteWidth. If mapping fails the result is empty, so callers check the
    // size before indexing.
    std::vector<float> readFloats(Buffer* source)
    {
        // Starting from the source's own description keeps the byte width equal, which a
        // whole-resource copy needs. A staging buffer cannot be bound to the pipeline, hence the
        // cleared bind flags.
        BufferDesc desc = source->desc();
        desc.usage = Usage::Staging;
        desc.bindFlags = 0;
        desc.cpuAccess = CpuAccess::Read;
        Ref<Buffer> staging;
        EXPECT_EQ(device->createBuffer(desc, nullptr, staging), Result::Ok);
        context->copy(staging.get(), source);
        MappedSubresource mapped;
        if (context->map(staging.get(), 0, MapKind::Read, mapped) != Result::Ok)
            return {};
        std::vector<float> out(desc.byteWidth / 4);
        std::memcpy(out.data(), mapped.data, desc.byteWidth);
        context->unmap(staging.get(), 0);
        return out;
    }

    Ref<Shader> positionVs;
    Ref<InputLayout> pointLayout;
    Ref<Buffer> points;
};

// Counts the pixels of a colour channel at 255 inside a square around (x, y).
int lit(const std::vector<uint8_t>& image, int x, int y, int radius, int channel = 0)
{
    // The square is half open, from x - radius up to but not including x + radius, so radius 3
    // covers 6 x 6 pixels. Pixels off the target are skipped, and a channel must be exactly 255 to
    // count.
    int count = 0;
    for (int py = y - radius; py < y + radius; ++py)
        for (int px = x - radius; px < x + radius; ++px)
            if (px >= 0 && py >= 0 && px < int(kSize) && py < int(kSize))
                count += gfxtest::DrawFixture::at(image, uint32_t(px), uint32_t(py))[channel] == 255;
    return count;
}

TEST_F(DrawStreams, StreamOutputAppendsWholeRecordsAndFeedsInstances)
{
    bindTarget();
    // Four components from the first one on, as floats, make a record of 16 bytes, which is the
    // stride below.
    const StreamOutputEntry entry{0, "POS", 0, 0, 4, 0};
    const uint32_t stride = 16;
    const std::string object = gfxtest::testObject("export_gs", "geometry");
    Ref<Shader> exportGs;
    ASSERT_EQ(device->createGeometryShaderWithStreamOutput(object.data(), object.size(), &entry, 1, &stride, 1, 0,
                                                           exportGs),
              Result::Ok);
    // Room for 6 records and half of a seventh, which must stay as it was.
    std::vector<float> sentinel(26, -7.0f);
    // The buffer needs both bind flags, as it is written by stream output here and read as a
    // vertex stream later.
    Ref<Buffer> records = buffer(26 * 4, Bind::StreamOutput | Bind::VertexBuffer, sentinel.data());

    const std::vector<float> first = {-0.75f, 0.75f, 0.1f, -0.25f, 0.75f, 0.2f, 0.25f, 0.75f, 0.3f};
    const std::vector<float> second = {-0.75f, -0.5f, 0.4f, -0.25f, -0.5f, 0.5f, 0.25f, -0.5f, 0.6f};
    const std::vector<float> third = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
    context->setShader(ShaderStage::Geometry, exportGs.get());
    context->setShader(ShaderStage::Pixel, nullptr);
    // Bound once, before the loop: each draw appends after the last, while binding again at offset
    // 0 would start over. The first two batches fill 96 of the 104 bytes; the third finds only 8
    // left, too few for a 16-byte record, so none of it is stored.
    context->setStreamOutTarget(records.get(), 0);
    for (const auto* batch : {&first, &second, &third}) {
        bindPoints(*batch);
        context->draw(3, 0);
    }
    // A buffer cannot be an output and an input of the pipeline at once, so it is released before
    // it is read back and bound as a vertex stream.
    context->setStreamOutTarget(nullptr, 0);
    const std::vector<float> written = readFloats(records.get());
    // Stops here if the readback came back empty, before the loop indexes into it.
    ASSERT_EQ(written.size(), 26u);
    for (int i = 0; i < 6; ++i) {
        const std::vector<float>& batch = i < 3 ? first : second;
        const float* expected = &batch[size_t(i % 3) * 3];
        EXPECT_FLOAT_EQ(written[i * 4 + 0], expected[0]) << "record " << i;
        EXPECT_FLOAT_EQ(written[i * 4 + 1], expected[1]) << "record " << i;
        EXPECT_FLOAT_EQ(written[i * 4 + 2], expected[2]) << "record " << i;
        EXPECT_FLOAT_EQ(written[i * 4 + 3], 1.0f) << "record " << i;
    }
    EXPECT_EQ(written[24], -7.0f);
    EXPECT_EQ(written[25], -7.0f);

    // The records as instance stream 1: a quad at each.
    Ref<Shader> instanceVs = shader(ShaderStage::Vertex, "instance_vs");
    const std::string vsObject = gfxtest::testObject("instance_vs", "vertex");
    const InputElementDesc element{"POS", 0, Format::R32G32B32A32_FLOAT, 1, 0, InputClass::PerInstance, 1};
    Ref<InputLayout> layout;
    ASSERT_EQ(device->createInputLayout(&element, 1, vsObject.data(), vsObject.size(), layout), Result::Ok);
    const float black[4] = {0, 0, 0, 0};
    context->clearTarget(colourView.get(), black);
    // Slot 0 stays empty because the layout's one element reads slot 1, advancing once per
    // instance. The four vertices of a strip get no data of their own from a stream.
    Buffer* streams[] = {nullptr, records.get()};
    const uint32_t strides[] = {0, stride}, offsets[] = {0, 0};
    context->setVertexBuffers(0, 2, streams, strides, offsets);
    context->setInputLayout(layout.get());
    context->setShader(ShaderStage::Vertex, instanceVs.get());
    // The exporting program takes points and would otherwise still be bound for this triangle
    // strip.
    context->setShader(ShaderStage::Geometry, nullptr);
    context->setShader(ShaderStage::Pixel, colourPs.get());
    constants(ShaderStage::Vertex, {2.0f / kSize, 2.0f / kSize});
    constants(ShaderStage::Pixel, {1, 0, 0, 1});
    context->setTopology(Topology::TriangleStrip);
    context->drawInstanced(4, 6, 0, 0);
    const std::vector<uint8_t> image = pixels(colour.get());
    int total = 0;
    for (int i = 0; i < 6; ++i) {
        const std::vector<float>& batch = i < 3 ? first : second;
        // Clip space maps to pixels with 32 per unit and y turned over: (-0.75, 0.75) lands on (8,
        // 8), and -0.5 in y on row 48. The points are 16 pixels or more apart, so the 6 x 6
        // squares counted around them never overlap and the total has no pixel twice.
        const int x = int(std::lround((batch[size_t(i % 3) * 3] + 1) * 32));
        const int y = int(std::lround((1 - batch[size_t(i % 3) * 3 + 1]) * 32));
        EXPECT_EQ(lit(image, x, y, 3), 4) << "a 2 x 2 quad at instance " << i;
        total += lit(image, x, y, 3);
    }
    EXPECT_EQ(lit(image, 32, 32, 32), total) << "nothing else is drawn";
}

TEST_F(DrawStreams, GeometryProgramExpandsPointsToQuads)
{
    bindTarget();
    const float black[4] = {0, 0, 0, 0};
    context->clearTarget(colourView.get(), black);
    Ref<Shader> spriteGs = shader(ShaderStage::Geometry, "sprite_gs");
    Ref<Shader> texturedPs = shader(ShaderStage::Pixel, "textured_ps");
    // A 2 x 2 texture, red on the left, green on the right: the quad's corners are the right way round.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255};
    // The row pitch is 8 bytes, two texels of four bytes each.
    const SubresourceData data{texels, 8, 0};
    Ref<Texture> image = texture(Format::R8G8B8A8_UNORM, Bind::ShaderResource, 1, 2, 2, 1, &data);
    Ref<ShaderView> view = shaderView(image.get());
    SamplerDesc pointDesc;
    // Point filtering keeps red and green from blending at the seam, so each pixel of a quad has
    // one channel at exactly 255 and the counts below can be exact.
    pointDesc.filter = Filter::Point;
    Ref<SamplerState> point = sampler(pointDesc);
    ShaderView* views[] = {view.get()};
    SamplerState* samplers[] = {point.get()};
    context->setShaderViews(0, 0, 1, views);
    context->setSamplers(0, 0, 1, samplers);
    bindPoints({-0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f});
    context->setShader(ShaderStage::Geometry, spriteGs.get());
    context->setShader(ShaderStage::Pixel, texturedPs.get());
    // A quarter of a clip unit is 8 pixels on this target, which as a half extent gives the 16 x
    // 16 quads.
    constants(ShaderStage::Geometry, {0.25f, 0.25f});
    constants(ShaderStage::Pixel, {1, 1, 0, 0});
    context->draw(2, 0);
    const std::vector<uint8_t> drawn = pixels(colour.get());
    // Each point becomes a 16 x 16 quad centred on it: red left half, green right half.
    for (const auto& centre : {std::pair<int, int>{16, 16}, std::pair<int, int>{48, 48}}) {
        // The square centred 4 pixels to the left spans columns -8 to -1 from the centre, all in
        // the red half: 8 x 8 = 64 pixels. The same square to the right must be all green.
        EXPECT_EQ(lit(drawn, centre.first - 4, centre.second, 4, 0), 64);
        EXPECT_EQ(lit(drawn, centre.first + 4, centre.second, 4, 1), 64);
        EXPECT_EQ(lit(drawn, centre.first, centre.second, 8, 0) + lit(drawn, centre.first, centre.second, 8, 1), 256);
    }
    EXPECT_EQ(lit(drawn, 32, 32, 32, 0) + lit(drawn, 32, 32, 32, 1), 512) << "only the two quads";
    // The picture is for looking at; no check reads it. The lambda runs at once and drops the
    // alpha byte of each pixel to give three bytes per pixel.
    gfxtest::writePng(gfxtest::outputPath("gfx_sprites.png"), kSize, kSize, [&] {
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < drawn.size(); i += 4)
            rgb.insert(rgb.end(), {drawn[i], drawn[i + 1], drawn[i + 2]});
        return rgb;
    }());
}

TEST_F(DrawStreams, PredicatesSkipDrawsThatWouldNotShow)
{
    bindTarget(Format::R8G8B8A8_UNORM, true);
    const float black[4] = {0, 0, 0, 0};
    context->clearTarget(colourView.get(), black);
    context->clearDepth(depthTarget.get(), ClearFlag::Depth, 1.0f, 0);
    // An occluder over the left half, near.
    quad(-1, 1, 0, -1, 0.2f, {0, 0, 1, 1});
    DepthStencilDesc testOnly;
    // The proxy must leave no trace: with depth writes off here and the colour mask at 0 below, it
    // only reports whether any sample passed the depth test.
    testOnly.depthWrite = false;
    Ref<DepthStencilState> proxyState;
    ASSERT_EQ(device->createDepthStencilState(testOnly, proxyState), Result::Ok);
    BlendDesc noColour;
    noColour.writeMask = 0;
    Ref<BlendState> proxyBlend;
    ASSERT_EQ(device->createBlendState(noColour, proxyBlend), Result::Ok);

    struct Case {
        float left, z;
        bool drawn;
    };
    // Behind the occluder, beside it, and in front of it.
    const Case cases[] = {{-0.75f, 0.5f, false}, {0.25f, 0.5f, true}, {-0.75f, 0.1f, true}};
    for (const Case& c : cases) {
        Ref<Predicate> predicate;
        ASSERT_EQ(device->createPredicate(predicate), Result::Ok);
        context->setDepthStencilState(proxyState.get(), 0);
        context->setBlendState(proxyBlend.get(), 0xffffffff);
        context->beginPredicate(predicate.get());
        quad(c.left, 0.25f, c.left + 0.5f, -0.25f, c.z, {1, 1, 1, 1});
        context->endPredicate(predicate.get());
        // Brings colour writes back for the sprite, which would otherwise be invisible even when
        // the predicate lets it through.
        context->setBlendState(nullptr, 0xffffffff);
        context->setDepthStencilState(nullptr, 0);
        // The sprite itself ignores depth: only the predicate can hold it back.
        DepthStencilDesc noDepth;
        noDepth.depthTest = false;
        Ref<DepthStencilState> spriteState;
        ASSERT_EQ(device->createDepthStencilState(noDepth, spriteState), Result::Ok);
        context->setDepthStencilState(spriteState.get(), 0);
        context->setPredication(predicate.get());
        quad(c.left, 0.25f, c.left + 0.5f, -0.25f, c.z, {1, 0, 0, 1});
        // Left in place, the predicate would also govern the draws that follow, among them the
        // proxy of the next case.
        context->setPredication(nullptr);
        context->setDepthStencilState(nullptr, 0);
        const std::vector<uint8_t> image = pixels(colour.get());
        // The middle of the half-unit-wide quad: left -0.75 gives column 16, left 0.25 gives
        // column 48. Asking for green 0 as well tells the red sprite from a white proxy that
        // leaked through.
        const int x = int((c.left + 0.25f + 1) * 32);
        EXPECT_EQ(at(image, uint32_t(x), 32)[0] == 255 && at(image, uint32_t(x), 32)[1] == 0, c.drawn)
            << "sprite at " << c.left << ", depth " << c.z;
    }
}

TEST_F(DrawStreams, MultisampledEdgesResolveBetweenAndSamplesReadOneByOne)
{
    const std::vector<uint32_t> counts = device->sampleCounts(Format::R8G8B8A8_UNORM);
    ASSERT_NE(std::find(counts.begin(), counts.end(), 4u), counts.end());
    bindTarget(Format::R8G8B8A8_UNORM, true, 4);
    const float black[4] = {0, 0, 0, 1};
    context->clearTarget(colourView.get(), black);
    context->clearDepth(depthTarget.get(), ClearFlag::Depth, 1.0f, 0);
    // A clockwise triangle whose long edge crosses pixels diagonally.
    constants(ShaderStage::Pixel, {1, 1, 1, 1});
    const std::vector<float> corners = {-1, 1, 0.25f, 1, 1, 0.25f, -1, -0.6f, 0.25f};
    Ref<Buffer> triangle = buffer(uint32_t(corners.size() * 4), Bind::VertexBuffer, corners.data());
    Buffer* streams[] = {triangle.get()};
    const uint32_t stride = 12, offset = 0;
    context->setVertexBuffers(0, 1, streams, &stride, &offset);
    context->setInputLayout(pointLayout.get());
    context->setShader(ShaderStage::Vertex, positionVs.get());
    context->setShader(ShaderStage::Geometry, nullptr);
    context->setShader(ShaderStage::Pixel, colourPs.get());
    context->setTopology(Topology::TriangleList);
    context->draw(3, 0);

    Ref<Texture> resolved = texture(Format::R8G8B8A8_UNORM, Bind::RenderTarget);
    context->resolve(resolved.get(), 0, colour.get(), 0, Format::R8G8B8A8_UNORM);
    const std::vector<uint8_t> image = pixels(resolved.get());
    int between = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint8_t v = at(image, x, y)[0];
            // A resolve of four samples, white or black, gives about 64, 128 or 191 for a partly
            // covered pixel. The limits 20 and 235 take those in and leave out full and empty
            // ones.
            between += v > 20 && v < 235;
        }
    EXPECT_GT(between, 30) << "pixels on the edge are partly covered";
    EXPECT_EQ(at(image, 2, 2)[0], 255);
    EXPECT_EQ(at(image, 60, 60)[0], 0);

    // Each sample of each pixel, colour then depth, through the per-sample program.
    Ref<Shader> samplesPs = shader(ShaderStage::Pixel, "samples_ps");
    Ref<Texture> report = texture(Format::R8G8B8A8_UNORM, Bind::RenderTarget);
    Ref<TargetView> reportView = targetView(report.get());
    ShaderViewDesc colourDesc;
    colourDesc.kind = ViewKind::Texture2DMS;
    colourDesc.format = Format::R8G8B8A8_UNORM;
    ShaderViewDesc depthDesc;
    depthDesc.kind = ViewKind::Texture2DMS;
    // This view format reads the 24 depth bits of the combined texture and ignores the stencil
    // byte.
    depthDesc.format = Format::R24_UNORM_X8_TYPELESS;
    Ref<ShaderView> views[] = {shaderView(colour.get(), &colourDesc), shaderView(depth.get(), &depthDesc)};
    TargetView* targets[] = {reportView.get()};
    // The multisampled textures were the render and depth targets until now. They have to be
    // replaced as targets before the shader views are bound, because a resource cannot be written
    // and read by the pipeline at once.
    context->setTargets(1, targets, nullptr);
    ShaderView* bound[] = {views[0].get(), views[1].get()};
    context->setShaderViews(0, 0, 2, bound);
    DepthStencilDesc noDepth;
    noDepth.depthTest = false;
    Ref<DepthStencilState> state;
    ASSERT_EQ(device->createDepthStencilState(noDepth, state), Result::Ok);
    context->setDepthStencilState(state.get(), 0);
    for (float which : {0.0f, 1.0f}) {
        constants(ShaderStage::Pixel, {which});
        quad(-1, 1, 1, -1, 0.5f, {}, samplesPs.get());
        const std::vector<uint8_t> samples = pixels(report.get());
        // Covered samples hold white or the triangle's depth, 0.25 x 255 = 64 when rounded; the
        // others hold the cleared black or the cleared depth 1.0, which is 255.
        const uint8_t inside = which == 0 ? 255 : 64, outside = which == 0 ? 0 : 255;
        int mixed = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                const uint8_t* s = at(samples, x, y);
                int covered = 0;
                for (int i = 0; i < 4; ++i) {
                    // The four channels of the report stand for the four samples. A value must be
                    // within 1 of either the covered or the uncovered one, so an averaged reading
                    // in between fails at once.
                    ASSERT_TRUE(std::abs(s[i] - inside) <= 1 || std::abs(s[i] - outside) <= 1)
                        << "sample " << i << " of " << x << "," << y << " is " << int(s[i]);
                    covered += std::abs(s[i] - inside) <= 1;
                }
                // One to three covered samples mark a pixel that the triangle's edge runs through.
                mixed += covered > 0 && covered < 4;
            }
        EXPECT_GT(mixed, 30) << (which == 0 ? "colour" : "depth") << ": edge pixels hold covered and uncovered samples";
        EXPECT_NEAR(at(samples, 2, 2)[0], inside, 1);
        EXPECT_NEAR(at(samples, 60, 60)[3], outside, 1);
    }
}

TEST_F(DrawStreams, SampleMasksAndAlphaToCoverageChooseTheSamplesWritten)
{
    bindTarget(Format::R8G8B8A8_UNORM, false, 4);
    Ref<Texture> resolved = texture(Format::R8G8B8A8_UNORM, Bind::RenderTarget);
    struct Case {
        uint32_t sampleMask;
        bool alphaToCoverage;
        float alpha;
        // Of the 4 samples, how many the draw writes; -1: some, not all (the coverage of a partial
        // alpha is the driver's choice).
        int written;
    };
    const Case cases[] = {{0xffffffff, false, 1, 4}, {0x3, false, 1, 2}, {0x1, false, 1, 1}, {0x0, false, 1, 0},
                          {0xffffffff, true, 1, 4}, {0xffffffff, true, 0, 0}, {0xffffffff, true, 0.5f, -1}};
    for (const Case& c : cases) {
        const float black[4] = {0, 0, 0, 0};
        context->clearTarget(colourView.get(), black);
        BlendDesc desc;
        desc.alphaToCoverage = c.alphaToCoverage;
        Ref<BlendState> state;
        ASSERT_EQ(device->createBlendState(desc, state), Result::Ok);
        // The mask is applied on top of alpha to coverage: a sample is written only if both allow
        // it. The other samples keep the black of the clear at the top of the loop.
        context->setBlendState(state.get(), c.sampleMask);
        fill({1, 1, 1, c.alpha});
        context->resolve(resolved.get(), 0, colour.get(), 0, Format::R8G8B8A8_UNORM);
        const std::vector<uint8_t> image = pixels(resolved.get());
        const uint8_t shown = at(image, 20, 20)[0];
        // With alpha 0.5 only the bounds are tested: above 1 means at least one sample was
        // written, below 254 that at least one was not.
        if (c.written < 0) {
            EXPECT_TRUE(shown > 1 && shown < 254) << "alpha " << c.alpha << ": " << int(shown);
            continue;
        }
        // The resolve averages the samples, so the red value shows how many were written: two of
        // four give 255 x 2 / 4 = 127 in integers, and the tolerance of 1 absorbs the rounding of
        // 127.5.
        EXPECT_NEAR(shown, 255 * c.written / 4, 1)
            << "mask 0x" << std::hex << c.sampleMask << std::dec << ", alpha " << c.alpha;
    }
}

} // namespace
