/*
 * Builds a 16 x 16 picture, compresses it with stb_dxt into four block formats, and reads the
 * blocks back by two routes. On one route the blocks become a texture drawn one texel to a pixel
 * and read from the target; on the other ddsFile() wraps the same bytes for a Python script that
 * writes plain RGBA. Since both routes start from the same blocks, the encoder's losses cancel out
 * and only differences in decoding remain. The define ahead of the stb include places that
 * library's function bodies here, so another source linked into the same program must not define
 * it too.
 */
#include "DrawTestSupport.h"

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <cstdlib>
#include <fstream>

using namespace gfx;

namespace {

// Block-compressed textures sampled texel by texel, against the same blocks decoded by an
// independent reader.
class DrawBlocks : public gfxtest::DrawFixture {};

// Edge of the picture in texels and of the drawn cell in pixels, which is why texel (x, y) can be
// compared with pixel (x, y). It has to stay a multiple of 4, as the blocks are counted by kTexels
// / 4.
constexpr uint32_t kTexels = 16;

// Appends the low byte first whatever the host's byte order, as DDS fields are little-endian: 124
// becomes 7c 00 00 00.
void put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

// A DDS file of one mip of 4 x 4 blocks under the four-character code given.
std::string ddsFile(const char* fourcc, const std::vector<uint8_t>& blocks)
{
    std::string out = "DDS ";
    // The header's own size, without the four magic bytes. The fields below must add up to it: 28
    // bytes up to the mip count, 44 reserved, 32 of pixel format and 20 of caps.
    put32(out, 124);
    // Declares which fields are valid: caps, height, width, pixel format and linear size.
    put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    put32(out, kTexels);
    put32(out, kTexels);
    // Compressed files give the size of the whole top mip here, not a row pitch: 16 blocks of 8
    // bytes make 128 for BC1.
    put32(out, uint32_t(blocks.size()));
    put32(out, 0);
    put32(out, 1);
    for (int i = 0; i < 11; ++i)
        put32(out, 0);
    put32(out, 32);
    put32(out, 0x4);
    // Takes exactly four characters, so the string's terminator stays out of the header.
    out.append(fourcc, 4);
    // Bit count and channel masks, which mean nothing once a four-character code names the format.
    for (int i = 0; i < 5; ++i)
        put32(out, 0);
    put32(out, 0x1000);
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    out.append(blocks.begin(), blocks.end());
    return out;
}

TEST_F(DrawBlocks, BlockFormatsSampleAsAnIndependentDecoderReadsThem)
{
    // Colour ramps with some texture, so that blocks need their full palettes.
    std::vector<uint8_t> rgba(kTexels * kTexels * 4);
    for (uint32_t y = 0; y < kTexels; ++y)
        for (uint32_t x = 0; x < kTexels; ++x) {
            uint8_t* p = &rgba[(y * kTexels + x) * 4];
            // Peaks at 15 * 16 + 9 = 249, so the ramp does not wrap.
            p[0] = uint8_t(x * 16 + (y & 3) * 3);
            p[1] = uint8_t(y * 16);
            p[2] = uint8_t(255 - x * 12 - y * 3);
            // Alpha wraps on purpose, giving steep steps inside a block: x = y = 15 gives 1920,
            // stored as 128.
            p[3] = uint8_t((x * 37 + y * 91) & 0xff);
        }
    struct Case {
        Format format;
        const char* fourcc;
        uint32_t blockBytes;
        // Channels the two decoders both give: BC4 has red alone, BC5 red and green.
        int channels;
    };
    const Case cases[] = {{Format::BC1_UNORM, "DXT1", 8, 3},
                          {Format::BC3_UNORM, "DXT5", 16, 4},
                          {Format::BC4_UNORM, "ATI1", 8, 1},
                          {Format::BC5_UNORM, "ATI2", 16, 2}};
    bindTarget();
    const std::string folder = testing::TempDir();
    for (const Case& c : cases) {
        std::vector<uint8_t> blocks;
        // Blocks are stored row by row from the top left, the order that both the texture upload
        // and the DDS file expect.
        for (uint32_t by = 0; by < kTexels / 4; ++by)
            for (uint32_t bx = 0; bx < kTexels / 4; ++bx) {
                uint8_t source[64], red[16], redGreen[32], block[16];
                for (uint32_t i = 0; i < 16; ++i) {
                    // i walks the block's 16 texels row by row. For by = 1, bx = 2, i = 6 it reads
                    // row 4 + 1 = 5 and column 8 + 2 = 10.
                    const uint8_t* p = &rgba[((by * 4 + i / 4) * kTexels + bx * 4 + i % 4) * 4];
                    std::memcpy(source + i * 4, p, 4);
                    red[i] = p[0];
                    redGreen[i * 2] = p[0];
                    redGreen[i * 2 + 1] = p[1];
                }
                if (c.format == Format::BC4_UNORM)
                    stb_compress_bc4_block(block, red);
                else if (c.format == Format::BC5_UNORM)
                    stb_compress_bc5_block(block, redGreen);
                else
                    stb_compress_dxt_block(block, source, c.format == Format::BC3_UNORM, STB_DXT_HIGHQUAL);
                // An 8-byte format fills just the first half of block, so the copy is cut to
                // blockBytes.
                blocks.insert(blocks.end(), block, block + c.blockBytes);
            }
        // The pitch spans a row of blocks, not of texels: 4 * 8 = 32 bytes for BC1 and 64 for the
        // 16-byte formats.
        const SubresourceData data{blocks.data(), (kTexels / 4) * c.blockBytes, 0};
        Ref<Texture> image = texture(c.format, Bind::ShaderResource, 1, kTexels, kTexels, 1, &data);
        Ref<ShaderView> view = shaderView(image.get());
        SamplerDesc desc;
        // Point filtering keeps neighbouring texels from mixing, so a pixel shows one decoded
        // texel.
        desc.filter = Filter::Point;
        Ref<SamplerState> point = sampler(desc);
        Ref<Shader> texturedPs = shader(ShaderStage::Pixel, "textured_ps");
        ShaderView* views[] = {view.get()};
        SamplerState* samplers[] = {point.get()};
        context->setShaderViews(0, 0, 1, views);
        context->setSamplers(0, 0, 1, samplers);
        constants(ShaderStage::Pixel, {1, 1, 0, 0});
        setCell(0, 0, kTexels);
        quad(-1, 1, 1, -1, 0.5f, {}, texturedPs.get());
        const std::vector<uint8_t> drawn = pixels(colour.get());

        const std::string dds = folder + "/gfx_block_" + c.fourcc + ".dds";
        const std::string raw = dds + ".rgba";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the script opens it.
        std::ofstream(dds, std::ios::binary) << ddsFile(c.fourcc, blocks);
        const std::string command = std::string(ZV_PIL_PYTHON) + " " + ZV_SOURCE_DIR +
                                    "/tests/platform/gfx/decode_dds.py " + dds + " " + raw;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(raw, std::ios::binary);
        const std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(decoded.size(), size_t(kTexels) * kTexels * 4);
        int worst = 0, worstAlpha = 0;
        for (uint32_t y = 0; y < kTexels; ++y)
            for (uint32_t x = 0; x < kTexels; ++x)
                for (int ch = 0; ch < c.channels; ++ch) {
                    const int d = std::abs(int(at(drawn, x, y)[ch]) - int(decoded[(y * kTexels + x) * 4 + ch]));
                    // Alpha is tracked apart because its tolerance is wider; for formats with
                    // fewer than four channels worstAlpha stays 0.
                    int& kept = ch == 3 ? worstAlpha : worst;
                    kept = std::max(kept, d);
                }
        EXPECT_LE(worst, 1) << c.fourcc;
        // The two decoders round the seven-step alpha ramp of BC3 each its own way, a step either
        // side of the exact value (39.71 comes out as 41 and as 39).
        EXPECT_LE(worstAlpha, 2) << c.fourcc;
        // The blocks carry the picture: nothing came out flat.
        EXPECT_NE(at(drawn, 1, 1)[0], at(drawn, 14, 14)[0]) << c.fourcc;
    }
}

} // namespace
