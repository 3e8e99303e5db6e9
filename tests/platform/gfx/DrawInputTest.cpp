/*
 * Checks how vertex data reaches the vertex program. One test feeds a single value in each of
 * sixteen formats, draws it as a colour into its own cell of a half-float target and compares the
 * cell's centre with the expected numbers. The other draws indexed strips and counts lit pixels to
 * prove the strip restart, the base vertex and the first instance. Both build their input layout
 * from the bytes of the compiled vertex program, so layout and program have to come from the same
 * object.
 */
#include "DrawTestSupport.h"

using namespace gfx;
using gfxtest::kSize;

namespace {

class DrawInput : public gfxtest::DrawFixture {
protected:
    // Counts the lit (red 255) pixels of a rectangle of the target.
    int litIn(const std::vector<uint8_t>& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
    {
        int count = 0;
        // The right and bottom edges are excluded, so neighbouring rectangles such as 0..8 and
        // 8..16 share no pixel.
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                count += at(image, x, y)[0] == 255;
        return count;
    }
};

// Copies the values as they lie in memory. T is named at the call so that literals such as {-2, 3}
// turn into the stream's type rather than int.
template <typename T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values)
{
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Red takes the lowest ten bits and alpha the top two. Nothing is masked, so colours must stay
// within 1023 and alpha within 3: (1, 2, 1023, 3) packs to 0xFFF00801.
std::vector<uint8_t> packed1010102(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return bytesOf<uint32_t>({r | g << 10 | b << 20 | a << 30});
}

TEST_F(DrawInput, EveryVertexFormatReachesTheProgramAsItsValues)
{
    // A float target keeps negative values and values above 1, which an 8-bit target would clamp.
    bindTarget(Format::R16G16B16A16_FLOAT);
    struct Case {
        Format format;
        std::vector<uint8_t> bytes;
        // The program variant: float, UINT or UDEC3.
        const char* variant;
        float expected[4];
        // Multiplies the value before it is stored. 65535 is beyond the largest finite half,
        // 65504, but 65535 / 64 = 1023.98 fits.
        float scale;
    };
    // Components that a format lacks read as 0, 0, 1 for y, z and w, so R32_FLOAT 1.5 arrives as
    // (1.5, 0, 0, 1). SNORM -32768 is expected at -1, the same as -32767.
    const Case cases[] = {
        {Format::R32_FLOAT, bytesOf<float>({1.5f}), "", {1.5f, 0, 0, 1}, 1},
        {Format::R32G32_FLOAT, bytesOf<float>({-2, 3}), "", {-2, 3, 0, 1}, 1},
        {Format::R32G32B32_FLOAT, bytesOf<float>({1, 2, 3}), "", {1, 2, 3, 1}, 1},
        {Format::R32G32B32A32_FLOAT, bytesOf<float>({1, 2, 3, 4}), "", {1, 2, 3, 4}, 1},
        {Format::R8G8B8A8_UNORM, bytesOf<uint8_t>({0, 51, 255, 128}), "", {0, 0.2f, 1, 128 / 255.0f}, 1},
        {Format::R8G8B8A8_UINT, bytesOf<uint8_t>({1, 2, 200, 255}), "UINT", {1, 2, 200, 255}, 1},
        {Format::R16G16_UINT, bytesOf<uint16_t>({1000, 65535}), "UINT", {1000, 65535, 0, 1}, 1 / 64.0f},
        {Format::R16G16B16A16_UINT, bytesOf<uint16_t>({1, 2, 3, 4}), "UINT", {1, 2, 3, 4}, 1},
        {Format::R16G16_SNORM, bytesOf<int16_t>({32767, -32768}), "", {1, -1, 0, 1}, 1},
        {Format::R16G16B16A16_SNORM, bytesOf<int16_t>({16384, -16384, 0, 32767}), "",
         {16384 / 32767.0f, -16384 / 32767.0f, 0, 1}, 1},
        {Format::R16G16_UNORM, bytesOf<uint16_t>({65535, 0}), "", {1, 0, 0, 1}, 1},
        {Format::R16G16B16A16_UNORM, bytesOf<uint16_t>({32768, 65535, 0, 13107}), "",
         {32768 / 65535.0f, 1, 0, 0.2f}, 1},
        {Format::R10G10B10A2_UINT, packed1010102(1, 2, 1023, 3), "UDEC3", {1, 2, 1023, 3}, 1},
        {Format::R10G10B10A2_UNORM, packed1010102(1023, 0, 512, 1), "", {1, 0, 512 / 1023.0f, 1 / 3.0f}, 1},
        {Format::R16G16_FLOAT, bytesOf<uint16_t>({floatToHalf(0.5f), floatToHalf(-2)}), "", {0.5f, -2, 0, 1}, 1},
        {Format::R16G16B16A16_FLOAT,
         bytesOf<uint16_t>({floatToHalf(1), floatToHalf(2), floatToHalf(4), floatToHalf(8)}), "", {1, 2, 4, 8}, 1},
    };
    Ref<Shader> shownPs = shader(ShaderStage::Pixel, "shown_ps");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string variant = c.variant;
        std::vector<std::string> defines;
        if (!variant.empty())
            defines.push_back(variant);
        // Kept as bytes because both createShader and createInputLayout need them; the layout is
        // matched against this variant's inputs.
        const std::string object = gfxtest::testObject("attribute_vs", "vertex", defines);
        Ref<Shader> program;
        ASSERT_EQ(device->createShader(ShaderStage::Vertex, object.data(), object.size(), program), Result::Ok);
        // Stepping per instance gives the four corners of the strip the same value, so the cell
        // has one flat colour. The element reads slot 1, where the buffer is bound below.
        const InputElementDesc element{"VALUE", 0, c.format, 1, 0, InputClass::PerInstance, 1};
        Ref<InputLayout> layout;
        ASSERT_EQ(device->createInputLayout(&element, 1, object.data(), object.size(), layout), Result::Ok);
        Ref<Buffer> value = buffer(uint32_t(c.bytes.size()), Bind::VertexBuffer, c.bytes.data());
        Buffer* streams[] = {value.get()};
        const uint32_t stride = uint32_t(c.bytes.size()), offset = 0;
        context->setVertexBuffers(1, 1, streams, &stride, &offset);
        context->setInputLayout(layout.get());
        context->setShader(ShaderStage::Vertex, program.get());
        context->setShader(ShaderStage::Pixel, shownPs.get());
        context->setTopology(Topology::TriangleStrip);
        // The first four numbers are the rectangle, 0.5 is the depth, and the last four scale the
        // value.
        constants(ShaderStage::Vertex, {-1, 1, 1, -1, 0.5f, 0, 0, 0, c.scale, c.scale, c.scale, c.scale});
        // Sixteen cells of 16 x 16 pixels, four to a row, fill the target exactly; a seventeenth
        // case would fall outside it.
        setCell(uint32_t(i % 4) * 16, uint32_t(i / 4) * 16, 16);
        context->drawInstanced(4, 1, 0, 0);
    }
    const std::vector<uint8_t> image = pixels(colour.get());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Byte offset of the cell's centre, at 8 bytes a pixel. Case 5 lies in row 1, column 1, so
        // it reads pixel (24, 24).
        const size_t at = ((size_t(i / 4) * 16 + 8) * kSize + (i % 4) * 16 + 8) * 8;
        for (int channel = 0; channel < 4; ++channel) {
            uint16_t half;
            std::memcpy(&half, &image[at + size_t(channel) * 2], 2);
            const float expected = c.expected[channel] * c.scale;
            // Halves carry 11 significant bits, so the error grows with the value: 1023 is allowed
            // about 1.02, while values up to 1 get a fixed 0.001.
            EXPECT_NEAR(halfToFloat(half), expected, std::max(1e-3f, std::fabs(expected) * 1e-3f))
                << formatName(c.format) << ", channel " << channel;
        }
    }
}

TEST_F(DrawInput, IndexedStripsRestartAndOffsetByTheBaseVertexAndInstance)
{
    bindTarget();
    const float black[4] = {0, 0, 0, 0};
    // The layout needs the program's bytes, which the shader object above is not asked for.
    context->clearTarget(colourView.get(), black);
    Ref<Shader> positionVs = shader(ShaderStage::Vertex, "position_vs");
    const std::string object = gfxtest::testObject("position_vs", "vertex");
    const InputElementDesc element{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0, InputClass::PerVertex, 0};
    Ref<InputLayout> layout;
    ASSERT_EQ(device->createInputLayout(&element, 1, object.data(), object.size(), layout), Result::Ok);
    // Four vertices no index reaches, then two 8 x 8 squares touching at a corner, each a clockwise
    // strip.
    auto square = [](float left, float top, float size) {
        // Corners run top left, top right, bottom left, bottom right. Clip space is two units
        // wide, so a size of 0.25 covers 8 of 64 pixels.
        return std::vector<float>{left, top, 0.5f, left + size, top, 0.5f, left, top - size, 0.5f,
                                  left + size, top - size, 0.5f};
    };
    // Twelve floats are four vertices at the origin. Were the base vertex ignored, the first
    // square would collapse to a point and light nothing.
    std::vector<float> vertices(12, 0.0f);
    for (const auto& s : {square(-1, 1, 0.25f), square(-0.75f, 0.75f, 0.25f)})
        vertices.insert(vertices.end(), s.begin(), s.end());
    // 0xffff is the restart mark of 16-bit indices: it ends one strip and starts the next, and
    // names no vertex.
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 0xffff, 4, 5, 6, 7};
    Ref<Buffer> stream = buffer(uint32_t(vertices.size() * 4), Bind::VertexBuffer, vertices.data());
    Ref<Buffer> indexBuffer = buffer(uint32_t(indices.size() * 2), Bind::IndexBuffer, indices.data());
    Buffer* streams[] = {stream.get()};
    const uint32_t stride = 12, offset = 0;
    context->setVertexBuffers(0, 1, streams, &stride, &offset);
    context->setIndexBuffer(indexBuffer.get(), 0);
    context->setInputLayout(layout.get());
    context->setShader(ShaderStage::Vertex, positionVs.get());
    context->setShader(ShaderStage::Pixel, colourPs.get());
    constants(ShaderStage::Pixel, {1, 0, 0, 1});
    context->setTopology(Topology::TriangleStrip);
    // Nine indices with the mark included, and a base vertex of 4: index 0 fetches vertex 4 and
    // index 7 fetches vertex 11.
    context->drawIndexed(9, 0, 4);
    std::vector<uint8_t> image = pixels(colour.get());
    EXPECT_EQ(litIn(image, 0, 0, 8, 8), 64);
    EXPECT_EQ(litIn(image, 8, 8, 16, 16), 64);
    // Without the restart the strip would join the squares across the other two quarters.
    EXPECT_EQ(litIn(image, 8, 0, 16, 8), 0);
    EXPECT_EQ(litIn(image, 0, 8, 8, 16), 0);
    // The total equals the two squares of 64, so nothing was lit elsewhere.
    EXPECT_EQ(litIn(image, 0, 0, kSize, kSize), 128);

    // Instances 1..3 of four positions, each a 4 x 4 square whose corners come from the indices.
    context->clearTarget(colourView.get(), black);
    Ref<Shader> instanceVs = shader(ShaderStage::Vertex, "instance_vs");
    const std::string instanceObject = gfxtest::testObject("instance_vs", "vertex");
    const InputElementDesc perInstance{"POS", 0, Format::R32G32B32A32_FLOAT, 1, 0, InputClass::PerInstance, 1};
    Ref<InputLayout> instanceLayout;
    ASSERT_EQ(device->createInputLayout(&perInstance, 1, instanceObject.data(), instanceObject.size(), instanceLayout),
              Result::Ok);
    const std::vector<float> centres = {-0.75f, 0.75f, 0, 1, 0.25f,  0.75f, 0, 1,
                                        0.25f,  -0.25f, 0, 1, 0.75f, -0.75f, 0, 1};
    Ref<Buffer> instances = buffer(uint32_t(centres.size() * 4), Bind::VertexBuffer, centres.data());
    // The vertices stay in slot 0 but go unread, as this layout has one element and it reads slot
    // 1. The index buffer, strip topology and red pixel colour carry over from the first draw.
    Buffer* both[] = {stream.get(), instances.get()};
    const uint32_t strides[] = {12, 16}, offsets[] = {0, 0};
    context->setVertexBuffers(0, 2, both, strides, offsets);
    context->setInputLayout(instanceLayout.get());
    context->setShader(ShaderStage::Vertex, instanceVs.get());
    // Half the square's width and height in clip units: 4 / 64 is two pixels to either side of the
    // centre.
    constants(ShaderStage::Vertex, {4.0f / kSize, 4.0f / kSize});
    // Four indices, three instances, first index 0, base vertex 0, first instance 1. The indices
    // stop short of the restart mark.
    context->drawIndexedInstanced(4, 3, 0, 0, 1);
    image = pixels(colour.get());
    EXPECT_EQ(litIn(image, 4, 4, 12, 12), 0) << "instance 0 is before the first";
    // Centre (0.25, 0.75) maps to pixel (40, 8), so the square spans 38..42 by 6..10, well inside
    // the counted rectangle.
    EXPECT_EQ(litIn(image, 36, 4, 44, 12), 16);
    EXPECT_EQ(litIn(image, 36, 36, 44, 44), 16);
    EXPECT_EQ(litIn(image, 52, 52, 60, 60), 16);
    // Three squares of 16 pixels; a fourth instance would raise the count to 64.
    EXPECT_EQ(litIn(image, 0, 0, kSize, kSize), 48);
}

} // namespace
