/*
 * Checks how float vertex streams are packed into the interleaved byte layout a shader describes,
 * and the half-float conversion that packing relies on. Streams are found by the hash of their
 * name and filled as plain floats; packVertices then walks the shader's elements and writes each
 * vertex. Output buffers start out as 0xEE, so bytes expected to be zero must really have been
 * written.
 */
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexStreamSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using kz::graphics::Shader;
using kz::graphics::VertexStreamSet;

uint32_t nameHash(const char* name)
{
    return kz::HashKey(name).getHash();
}

// A shader whose stream 0 holds the elements given, each with the stride share stated.
struct Format {
    // The struct owns this reference and releases it in its destructor, so the shader lives as
    // long as the Format object in the test.
    Shader* shader = new Shader(kz::String("shaders/test.sd"));
    Format(std::initializer_list<std::pair<const char*, int32_t>> elements, std::initializer_list<int32_t> sizes,
           bool hardware)
    {
        shader->setHasHardwareFormat(hardware);
        // Sizes are matched to elements by position, so there must be at least one size for each
        // element. They add up to the stride: 12, 4 and 8 make 24.
        auto size = sizes.begin();
        for (const auto& [name, type] : elements)
            shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey(name), 0, type, 0, 0}, *size++);
    }
    ~Format() { shader->release(); }
};

uint32_t word(const std::vector<uint8_t>& bytes, size_t at)
{
    // Built byte by byte, lowest first, so the expected words do not depend on the host's byte
    // order or on alignment.
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

uint16_t half(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST(HalfFloat, ConvertsWithTheExtendedRangeAndRoundsToEven)
{
    // The top exponent holds ordinary numbers here, not infinity: 70000 is 65536 + 4464, and 4464
    // / 64 = 69.75 rounds to 70, or 0x46, giving 0x7C46. Larger values, infinity and NaN stop at
    // 0x7FFF with their sign kept. Small values become subnormals: 2^-20 is 16 steps of 2^-24.
    const struct {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00}, {-2.0f, 0xC000}, {65504.0f, 0x7BFF}, {70000.0f, 0x7C46}, {140000.0f, 0x7FFF},
        {std::ldexp(1.0f, -20), 0x0010}, {0.0f, 0x0000}, {-0.0f, 0x8000}, {INFINITY, 0x7FFF}, {-NAN, 0xFFFF},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00}, // a tie goes to the even neighbour
        {0.25f, 0x3400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kz::graphics::floatToHalf(c.value), c.half) << c.value;
    // Back to single precision: exact for every value a half holds, subnormals and the top exponent
    // included.
    const struct {
        uint16_t half;
        float value;
    } back[] = {{0x3C00, 1.0f}, {0xC000, -2.0f}, {0x0010, std::ldexp(1.0f, -20)}, {0x0001, std::ldexp(1.0f, -24)},
                {0x7FFF, 131008.0f}, {0x8000, -0.0f}, {0xB800, -0.5f}};
    for (const auto& c : back)
        EXPECT_EQ(kz::graphics::halfToFloat(c.half), c.value) << std::hex << c.half;
}

TEST(VertexStreamSet, PacksStreamsIntoTheShaderLayout)
{
    // FLOAT3, DEC3N and HALF2 make 20 bytes; a stride of 24 leaves the last four bytes zero.
    Format format({{"POSITION", kz::graphics::VertexElementFloat3},
                   {"NORMAL", kz::graphics::VertexElementDec3N},
                   {"TEXCOORDS", kz::graphics::VertexElementHalf2}},
                  {12, 4, 8}, true);
    VertexStreamSet set(2);
    // These pointers are used after the later streams are created, so adding a stream must not
    // move the floats of an earlier one.
    float* position = set.getOrCreateStream(nameHash("POSITION"), 3)->data.data();
    float* normal = set.getOrCreateStream(nameHash("NORMAL"), 4)->data.data();
    float* uv = set.getOrCreateStream(nameHash("TEXCOORDS"), 2)->data.data();
    const float vertex1[] = {1.5f, -2.0f, 3.0f};
    // Three floats a vertex, so offset 3 is the start of vertex 1.
    std::memcpy(position + 3, vertex1, sizeof(vertex1));
    // Components become signed 10-bit fields scaled by 511; -1 is stored as 1024 - 511 = 513,
    // which is 0x201. Only the sign of the fourth one shows in the top two bits.
    const float normal0[] = {1.0f, -1.0f, 0.0f, -1.0f};
    std::memcpy(normal, normal0, sizeof(normal0));
    normal[4 + 3] = 1.0f;
    uv[2] = 1.0f;
    uv[3] = -2.0f;

    std::vector<uint8_t> bytes(48, 0xEE);
    set.packVertices(bytes.data(), *format.shader);
    float x1;
    std::memcpy(&x1, bytes.data() + 24, 4);
    EXPECT_EQ(x1, 1.5f);
    // DEC3N of (1, -1, 0) with a negative fourth component: 511, 0x201, 0 and the top bits 10.
    EXPECT_EQ(word(bytes, 12), 511u | 0x201u << 10 | 2u << 30);
    EXPECT_EQ(word(bytes, 24 + 12) >> 30, 1u) << "a positive fourth component gives the top bits 01";
    EXPECT_EQ(half(bytes, 24 + 16), 0x3C00);
    EXPECT_EQ(half(bytes, 24 + 18), 0xC000);
    // HALF2 fills 4 of its 8 bytes, from offset 16 to 19, which leaves 20 to 23 in vertex 0 and 44
    // to 47 in vertex 1.
    for (size_t at : {20u, 21u, 22u, 23u, 44u, 45u, 46u, 47u})
        EXPECT_EQ(bytes[at], 0) << at;
}

TEST(VertexStreamSet, HalfThreeTakesSixOrEightBytesAndQPackSix)
{
    for (bool hardware : {true, false}) {
        // The flag changes the size of HALF3, and with it the offset of whatever follows: QPACK
        // starts at byte 6 or at byte 8.
        const int32_t size = hardware ? 6 : 8;
        Format format({{"POSITION", kz::graphics::VertexElementHalf3}, {"NORMAL", kz::graphics::VertexElementQPack}},
                      {size, 6}, hardware);
        VertexStreamSet set(1);
        float* position = set.getOrCreateStream(nameHash("POSITION"), 3)->data.data();
        position[0] = 1.0f;
        position[1] = -2.0f;
        position[2] = 65504.0f;
        float* normal = set.getOrCreateStream(nameHash("NORMAL"), 4)->data.data();
        normal[0] = 1.0f;
        normal[1] = -1.0f;
        // The third component is left unset and relies on new streams being filled with zeros.
        normal[3] = 0.5f;
        std::vector<uint8_t> bytes(static_cast<size_t>(size + 6), 0xEE);
        set.packVertices(bytes.data(), *format.shader);
        EXPECT_EQ(half(bytes, 4), 0x7BFF) << hardware;
        if (!hardware) {
            EXPECT_EQ(half(bytes, 6), 0) << "the fourth half";
        }
        EXPECT_EQ(half(bytes, static_cast<size_t>(size)), 0x3800) << "QPACK starts with its fourth component";
        // QPACK maps -1 to 1 onto 0 to 1023, so the unset zero lands in the middle, at 511.
        EXPECT_EQ(word(bytes, static_cast<size_t>(size) + 2), 1023u | 0u << 10 | 511u << 20) << hardware;
    }
}

TEST(VertexStreamSet, StreamsAreKeptAndMissingOnesLeaveZeros)
{
    VertexStreamSet set(3);
    kz::graphics::VertexStream* stream = set.getOrCreateStream(nameHash("POSITION"), 3);
    // Index 4 is the second component of vertex 1. The value also makes sure that POSITION would
    // leave a trace if it were packed below.
    stream->data[4] = 7.0f;
    // The name alone decides: asking again with another component count returns the existing
    // stream with its data untouched.
    EXPECT_EQ(set.getOrCreateStream(nameHash("POSITION"), 2), stream);
    EXPECT_EQ(stream->data[4], 7.0f);
    // Looking up does not create, so NORMAL is still missing when the vertices are packed.
    EXPECT_EQ(set.findStream(nameHash("NORMAL")), nullptr);

    // An element without a stream and one that would not fit the stride write nothing.
    Format format({{"NORMAL", kz::graphics::VertexElementFloat3}, {"POSITION", kz::graphics::VertexElementFloat4}},
                  {12, 4}, true);
    // The stride is 12 + 4 = 16. POSITION starts at 12 and would need 16 more bytes, ending at 28,
    // so it is left out whole and not cut short.
    std::vector<uint8_t> bytes(3 * 16, 0xEE);
    set.packVertices(bytes.data(), *format.shader);
    for (uint8_t byte : bytes)
        EXPECT_EQ(byte, 0);
}

} // namespace
