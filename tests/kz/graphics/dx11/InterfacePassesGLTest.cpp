/*
 * Composes shader objects from the content's GLSL files, loads them with their definitions and
 * runs the passes on the OpenGL device, then judges the pixels read back. Each test loads a
 * definition, draws into a target and compares the result with values computed on the CPU: a blit,
 * debug lines, block compression, a colour conversion and a stretch. Block compression is measured
 * against the engine's own encoder, with a Python script decoding both. Shaders and textures are
 * held in the fixture's lists until TearDown, which releases them before the engine world goes.
 */
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Shader.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrGpuCompress.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/sw/kzTextureBlocks.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kz::graphics::Texture;
using kz::graphics::WinDX11Shader;

// Render targets for the passes that make their own, made on the device at once.
class DeviceTargets : public zvtest::IdleTextureManager {
public:
    // The manager's argument order differs from the helper's, so the values are reordered here.
    // The level count is left at its default of 1 whatever the flags say.
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        return zvtest::deviceTexture(storage, width, height, format, flags);
    }
};

// The content's definitions with their objects composed into a scratch folder, loaded as device
// shaders with their passes, on the OpenGL device (headless).
class InterfacePassesGL : public zvtest::EngineWorld {
protected:
    void SetUp() override
    {
        // Calls the base of EngineWorld directly, because the world is started below with this
        // fixture's own parts.
        BackEndFixture::SetUp();
        zvtest::EngineWorldParts parts;
        // m_targets is handed over by address: passes that create their own targets then get real
        // device textures to draw into.
        parts.textures = &m_targets;
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));
    }
    void TearDown() override
    {
        // Releases everything the tests made while the world and its device still exist.
        for (WinDX11Shader* shader : m_shaders)
            shader->release();
        for (Texture* texture : m_textures)
            texture->release();
        EngineWorld::TearDown();
    }

    static std::string content(const std::string& relative) { return std::string(ZV_SOURCE_DIR) + "/data/shaders/" + relative; }

    // The definition data/shaders/<name>.sd with its entries' objects, its base moved to the folder.
    WinDX11Shader& load(const std::string& name, const std::vector<std::pair<std::string, const char*>>& entries)
    {
        shaderobjects::ObjectList list;
        // For the entry "vs" of "blit" this composes blit_vs.o from glsl/blit_vs.glsl, the naming
        // the definition's file base relies on.
        for (const auto& [entry, stage] : entries)
            list.objects.push_back({name + "_" + entry + ".o", stage, content("glsl/" + name + "_" + entry + ".glsl"), {}});
        std::string bindings, error, definition;
        // Failures here are recorded and the function goes on, since it returns a reference and so
        // cannot use ASSERT.
        EXPECT_TRUE(shaderobjects::readFile(content("glsl/bindings.glsl"), bindings));
        EXPECT_TRUE(shaderobjects::writeObjects(m_folder.path(), bindings, list, error)) << error;
        EXPECT_TRUE(shaderobjects::readFile(content(name + ".sd"), definition));
        // The text looked for holds a single backslash, as in filename="shaders\blit". It is
        // swapped for the scratch folder's path, so the shader loads the objects just written
        // there.
        const std::string from = "filename=\"shaders\\" + name + "\"";
        const size_t at = definition.find(from);
        EXPECT_NE(at, std::string::npos);
        definition.replace(at, from.size(), "filename=\"" + m_folder.path() + "/" + name + "\"");
        const std::string path = m_folder.write(name + ".sd", definition);
        auto* shader = new WinDX11Shader(kz::String(path.c_str()));
        // The list owns the shader, so the returned reference is good until TearDown.
        m_shaders.push_back(shader);
        return *shader;
    }
    // Puts the texture in the list that TearDown releases and returns the same pointer, so a
    // creation can be wrapped in place. The caller must not release it as well.
    Texture* keep(Texture* texture)
    {
        m_textures.push_back(texture);
        return texture;
    }
    // A CPU-writable RGBA texture (format 2) with the pixels given.
    Texture* image(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
    {
        Texture* made = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, int32_t(width), int32_t(height), 2));
        uint32_t pitch = 0;
        uint8_t* pixels = made->getData()->lockLevel(0, &pitch, 0);
        EXPECT_NE(pixels, nullptr);
        if (pixels != nullptr) {
            // Copies row by row, because the pitch of the locked level may be larger than width *
            // 4.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(pixels + size_t(y) * pitch, &rgba[size_t(y) * width * 4], width * 4);
            made->getData()->unlockLevel(0);
        }
        return made;
    }
    // Gives the first bytes of level 0, which the caller must not ask for beyond the level's size.
    // A missing level gives an empty vector, so callers check the size before they index.
    std::vector<uint8_t> readBack(Texture* target, uint32_t bytes)
    {
        Texture* copy = keep(m_renderer->readBackTexture(target));
        EXPECT_NE(copy, nullptr);
        if (copy == nullptr || copy->getData() == nullptr || copy->getData()->getLevel0() == nullptr)
            return {};
        const uint8_t* texels = copy->getData()->getLevel0()->m_pixels;
        return std::vector<uint8_t>(texels, texels + bytes);
    }
    // One four-vertex quad of the definition's pass over the bound targets, with the "2dTexCol"
    // record's texture and values.
    void drawQuad(WinDX11Shader& shader, Texture* texture, const float (&values)[12])
    {
        // The target and viewport are the caller's to set beforehand. The record lives only for
        // this call, which covers both the setup and the draw.
        kz::graphics::Record2dTexCol record;
        record.m_texture = texture;
        std::memcpy(record.m_values, values, sizeof(values));
        m_renderer->bindShader(&shader);
        shader.getRenderer()->setupPass(&record, 0);
        m_renderer->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
    }
    static std::vector<uint8_t> rgbOf(const std::vector<uint8_t>& rgba)
    {
        std::vector<uint8_t> rgb;
        // Drops the alpha byte, as the PNG writer takes three bytes per pixel; the bound skips an
        // incomplete last texel.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
        return rgb;
    }

    DeviceTargets m_targets;
    zvtest::ScratchFolder m_folder{"passes"};
    std::vector<WinDX11Shader*> m_shaders;
    std::vector<Texture*> m_textures;
};

// A 128 x 128 test picture: gradients in two quarters, hard edges in one, noise in the last.
std::vector<uint8_t> testPicture(uint32_t size)
{
    // A fixed seed gives the same noise, and so the same picture, on each run.
    std::mt19937 random(7);
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size + x) * 4];
            const bool right = x >= size / 2, bottom = y >= size / 2;
            if (!right && !bottom) {
                // For a size of 128, x and y stay below 64 here, so red peaks at 252 and nothing
                // wraps.
                p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 4), p[2] = uint8_t(255 - x * 2), p[3] = uint8_t(128 + y);
            } else if (right && !bottom) {
                // Red wraps past 255, which puts a sharp jump into the gradient: x = 100, y = 40
                // gives 280, stored as 24.
                p[0] = uint8_t((x + y) * 2), p[1] = uint8_t(200 - y), p[2] = uint8_t(x), p[3] = 255;
            } else if (!right) {
                // Cells of 5 x 7 pixels do not line up with 4 x 4 blocks, so many blocks contain
                // an edge in both colour and alpha.
                const bool on = ((x / 5) + (y / 7)) % 2 == 0;
                p[0] = on ? 240 : 20, p[1] = on ? 30 : 220, p[2] = uint8_t(x * 3), p[3] = on ? 255 : 0;
            } else {
                for (int c = 0; c < 4; ++c)
                    p[c] = uint8_t(random() & 0xFF);
            }
        }
    }
    return rgba;
}

TEST_F(InterfacePassesGL, BlitCopiesARegionThroughATexturedQuad)
{
    WinDX11Shader& blit = load("blit", {{"vs", "vertex"}, {"ps", "pixel"}});
    ASSERT_NE(blit.getRenderer(), nullptr);
    const std::vector<uint8_t> picture = testPicture(128);
    Texture* source = image(128, 128, picture);
    Texture* target = keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, 64, 64, 2));
    m_renderer->setRenderTargets(1, &target, nullptr);
    m_renderer->setViewport({0, 0, 64, 64});
    m_renderer->clear(kz::graphics::ClearColour, {0, 0, 0, 255}, 1.0f, 0);

    // The last four values are the source region as fractions, 0.25 to 0.75. That is 64 source
    // pixels over 64 target texels, so each texel maps to one pixel without scaling.
    const float values[12] = {1, 1, 1, 1, -1, 1, 1, -1, 32.0f / 128, 32.0f / 128, 96.0f / 128, 96.0f / 128};
    drawQuad(blit, source, values);

    const std::vector<uint8_t> shown = readBack(target, 64 * 64 * 4);
    ASSERT_EQ(shown.size(), size_t(64 * 64 * 4));
    // Target texel (x, y) must equal source pixel (x + 32, y + 32) in all four channels, give or
    // take 1 for rounding.
    int wrong = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(shown[(size_t(y) * 64 + x) * 4 + c]) - int(picture[(size_t(y + 32) * 128 + x + 32) * 4 + c])) > 1)
                    ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("blit_region_64x64.png"), 64, 64, rgbOf(shown)));
}

TEST_F(InterfacePassesGL, DebugLinesDrawThroughTheLineShader)
{
    WinDX11Shader& line = load("line", {{"vs", "vertex"}, {"ps", "pixel"}});
    ASSERT_NE(line.getRenderer(), nullptr);
    Texture* target = keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, 64, 64, 2));
    m_renderer->setRenderTargets(1, &target, nullptr);
    m_renderer->setViewport({0, 0, 64, 64});
    m_renderer->clear(kz::graphics::ClearColour, {0, 0, 0, 255}, 1.0f, 0);
    // The view-projection: half scale, so that world (+-1.6) spans most of the target.
    const float viewProjection[16] = {0.6f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m_renderer->bindShader(&line);
    line.getRenderer()->setupPass(viewProjection, 0);
    m_renderer->beginDebugLines();
    using kz::graphics::ColourF;
    // The ends at +-1.5 become +-0.9 in clip space, which is column 3.2 to 60.8 of 64: about 58
    // pixels.
    m_renderer->addDebugLine({-1.5f, 0.0f, 0.5f}, ColourF{1, 0, 0, 1}, {1.5f, 0.0f, 0.5f}, ColourF{1, 0, 0, 1});
    m_renderer->addDebugLine({0.5f, -1.5f, 0.5f}, ColourF{0, 1, 0, 1}, {0.5f, 1.5f, 0.5f}, ColourF{0, 1, 0, 1});
    // Runs from blue to white with red and green equal all the way, so its pixels are counted as
    // lit but never as red or green.
    m_renderer->addDebugLine({-1.5f, -1.5f, 0.5f}, ColourF{0, 0, 1, 1}, {1.5f, 1.5f, 0.5f}, ColourF{1, 1, 1, 1});
    m_renderer->flushDebugLines();

    // Read only after flushDebugLines, which draws the lines gathered since beginDebugLines.
    const std::vector<uint8_t> shown = readBack(target, 64 * 64 * 4);
    ASSERT_EQ(shown.size(), size_t(64 * 64 * 4));
    int red = 0, green = 0, lit = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* p = &shown[(size_t(y) * 64 + x) * 4];
            if (p[0] > 200 && p[1] < 60 && p[2] < 60)
                ++red;
            if (p[1] > 200 && p[0] < 60 && p[2] < 60)
                ++green;
            if (p[0] > 8 || p[1] > 8 || p[2] > 8)
                ++lit;
        }
    }
    // Each line is one pixel wide over about 58 pixels; the diagonal crosses both.
    EXPECT_GE(red, 50);
    EXPECT_GE(green, 50);
    // Three lines of about 58 pixels less their three crossings light about 171, so the bounds
    // reject both a missing line and lines that are two pixels wide.
    EXPECT_GE(lit, 150);
    EXPECT_LE(lit, 220);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("debug_lines_64x64.png"), 64, 64, rgbOf(shown)));
}

// A DDS file of 128 x 128 blocks in the four-character format.
void writeDds(const std::string& path, const char* fourCC, const std::vector<uint8_t>& blocks)
{
    // 31 words make the 124-byte header that follows the four-byte magic, so a word's index is its
    // byte offset in the header divided by 4.
    uint32_t header[31] = {};
    header[0] = 124;
    header[1] = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000;
    header[2] = 128;
    header[3] = 128;
    // For compressed data this field is the size of the whole level, not of one row.
    header[4] = uint32_t(blocks.size());
    header[18] = 32;
    header[19] = 0x4;
    // Copies the four characters without the terminator, which the field has no room for.
    std::memcpy(&header[20], fourCC, 4);
    header[26] = 0x1000;
    std::ofstream out(path, std::ios::binary);
    out.write("DDS ", 4);
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    out.write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size()));
}

// The baseline: the engine's block encoder (stb_dxt) over the same picture.
std::vector<uint8_t> baselineBlocks(const std::vector<uint8_t>& rgba, uint32_t format)
{
    // Red and blue change places because the encoder expects format-2 words, while the picture is
    // in red, green, blue, alpha order.
    std::vector<uint8_t> level(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // Format-2 words: blue, green, red, alpha in memory.
        level[i] = rgba[i + 2], level[i + 1] = rgba[i + 1], level[i + 2] = rgba[i], level[i + 3] = rgba[i + 3];
    }
    const uint32_t blockBytes = kz::graphics::blocks::storedBlockBytes(format);
    std::vector<uint8_t> blocks;
    // 32 x 32 blocks of 4 x 4 pixels cover a 128 x 128 picture, so other sizes do not fit here.
    // Blocks are added row by row, the order in which a DDS file stores them.
    for (uint32_t by = 0; by < 32; ++by) {
        for (uint32_t bx = 0; bx < 32; ++bx) {
            uint32_t pixels[kz::graphics::blocks::kBlockPixels];
            kz::graphics::blocks::gatherBlock(level.data(), 128, 128, bx * 4, by * 4, pixels);
            // The buffer has room for the largest kind of block; only the bytes this format uses
            // are appended.
            uint8_t block[kz::graphics::blocks::kMaxBlockBytes] = {};
            kz::graphics::blocks::encodeBlock(format, pixels, false, block);
            blocks.insert(blocks.end(), block, block + blockBytes);
        }
    }
    return blocks;
}

// The largest per-channel mean absolute error of each file, as python3-pil decodes it.
std::map<std::string, double> decodedErrors(const std::string& source, const char* kind,
                                            const std::vector<std::string>& files)
{
    std::string command = "/usr/bin/python3 " + std::string(ZV_SOURCE_DIR) +
                          "/tests/kz/graphics/dx11/fixtures/block_error.py " + source + " 128 128 " + kind;
    for (const std::string& file : files)
        command += " " + file;
    // Errors are keyed by file path. A pipe that does not open or a script that fails leaves
    // entries out, so the caller has to check the count.
    std::map<std::string, double> errors;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return errors;
    char name[1024];
    double error = 0.0;
    // The width of 1023 leaves a byte for the terminator. A name ends at the first white space, so
    // the paths must not contain any.
    while (std::fscanf(pipe, "%1023s %lf", name, &error) == 2)
        errors[name] = error;
    pclose(pipe);
    return errors;
}

TEST_F(InterfacePassesGL, GpuCompressEncodesBlocksCloseToTheBaseline)
{
    // Two pixel entries go into one definition; they become pixel stages 0 and 1, which are
    // checked below.
    WinDX11Shader& compress = load("gpuCompressPC", {{"vs", "vertex"}, {"bc3", "pixel"}, {"bc4", "pixel"}});
    auto* pass = dynamic_cast<kz::graphics::SrGpuCompress*>(compress.getRenderer());
    ASSERT_NE(pass, nullptr);
    ASSERT_NE(pass->getBlock16Target(), nullptr);
    ASSERT_NE(compress.getStage(gfx::ShaderStage::Pixel, 0), nullptr);
    ASSERT_NE(compress.getStage(gfx::ShaderStage::Pixel, 1), nullptr);
    ASSERT_NE(compress.getStage(gfx::ShaderStage::Vertex, 0), nullptr);
    ASSERT_NE(zvtest::deviceData(pass->getBlock16Target()).getResource(), nullptr);
    const std::vector<uint8_t> picture = testPicture(128);
    Texture* source = image(128, 128, picture);
    // The uncompressed pixels are what the script measures both encoders against.
    const std::string sourcePath = m_folder.write("source.rgba", std::string(picture.begin(), picture.end()));
    std::vector<uint8_t> shownPicture = rgbOf(picture);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("gpu_compress_source_128x128.png"), 128, 128, shownPicture));

    struct Case {
        uint32_t destinationFormat;
        const char* fourCC;
        const char* kind;
        uint32_t blockBytes;
    };
    // Each case joins the engine's format number to the DDS code, the script's name for it and the
    // block size, which have to agree.
    for (const Case c : {Case{14, "DXT5", "bc3", 16}, Case{33, "ATI1", "bc4", 8}}) {
        SCOPED_TRACE(c.kind);
        Texture* destination =
            keep(zvtest::deviceTexture(kz::graphics::TextureStorageGpu, 128, 128, c.destinationFormat));
        kz::graphics::RecordGpuCompress record;
        record.m_source = source;
        record.m_destination = destination;
        record.m_mode = 2;
        // No render target is bound here, so that is left to setupPass. The viewport is set after
        // it and limits the draw to 32 x 32 texels, one for each block.
        pass->setupPass(&record, 0);
        m_renderer->setViewport({0, 0, 32, 32});
        m_renderer->bindShader(&compress);
        m_renderer->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
        Texture* target = c.blockBytes == 16 ? pass->getBlock16Target() : pass->getBlock8Target();
        // One texel of the target is one block of the compressed texture: the 32 x 32 texels land
        // on its 128 x 128 pixels, and the blocks are read back from it.
        m_renderer->copyTextureRegion(target, destination, 0, 0, {0, 0, 32, 32});
        const std::vector<uint8_t> blocks =
            gfxtest::readBack(*m_renderer->getDevice(), zvtest::deviceData(destination).getResource(), 0);
        // 32 * 32 blocks give 16384 bytes for bc3 and 8192 for bc4.
        ASSERT_EQ(blocks.size(), size_t(32 * 32 * c.blockBytes));
        // The copy keeps the target's bits as they are.
        EXPECT_EQ(blocks, gfxtest::readBack(*m_renderer->getDevice(), zvtest::deviceData(target).getResource(), 0));
        // The GPU's blocks stay beside the pictures for a look; the baseline's go with the folder.
        const std::string gpuPath = gfxtest::outputPath(std::string("gpu_compress_") + c.kind + ".dds");
        const std::string basePath = m_folder / (std::string("stb_") + c.kind + ".dds");
        writeDds(gpuPath, c.fourCC, blocks);
        writeDds(basePath, c.fourCC, baselineBlocks(picture, c.destinationFormat));
        const std::map<std::string, double> errors = decodedErrors(sourcePath, c.kind, {gpuPath, basePath});
        // Both results must be there before at() is used, since it throws for a missing key.
        ASSERT_EQ(errors.size(), 2u) << "python3-pil decoding failed";
        const double gpu = errors.at(gpuPath), baseline = errors.at(basePath);
        std::printf("%s: GPU blocks %.3f, stb_dxt %.3f mean absolute error per channel (largest)\n", c.kind, gpu,
                    baseline);
        // The GPU encoder may be up to half as bad again as the baseline: with a baseline of 4.0
        // the limit is 6.0.
        EXPECT_LE(gpu, baseline * 1.5);
        // Block compression cannot keep the noise quarter exactly, so an error of 0 would mean the
        // comparison did not measure the blocks.
        EXPECT_GT(gpu, 0.0);
    }
}

// BT.601 limited range of one pixel: bytes 0 to 2 of a texel are what the programs read as red,
// green and blue.
double lumaOf(const uint8_t* rgb) { return 16.0 + (65.481 * rgb[0] + 128.553 * rgb[1] + 24.966 * rgb[2]) / 255.0; }

TEST_F(InterfacePassesGL, CaptureConversionWritesTheVideoFramesPlanes)
{
    // The picture is the source's own size, so every sample lands on a source texel.
    constexpr uint32_t kWidth = 64, kHeight = 32, kTexelsX = kWidth / 2, kTexelsY = kHeight / 2;
    WinDX11Shader& convert = load("gpuRGB2YUV", {{"vs", "vertex"}, {"ps", "pixel"}});
    ASSERT_NE(convert.getRenderer(), nullptr);
    const std::vector<uint8_t> picture128 = testPicture(128);
    // Cuts rows 40 to 71 and columns 0 to 63 out of the larger picture. Rows 40 to 63 are gradient
    // and rows 64 to 71 hard edges, so both kinds are converted.
    std::vector<uint8_t> picture;
    for (uint32_t y = 0; y < kHeight; ++y)
        picture.insert(picture.end(), picture128.begin() + long(size_t(y + 40) * 128 * 4), picture128.begin() + long((size_t(y + 40) * 128 + kWidth) * 4));
    Texture* source = image(kWidth, kHeight, picture);
    // The first target packs four luma bytes into each texel: 32 * 16 * 4 = 2048 = 64 * 32, one
    // byte per source pixel. The other two hold one byte per texel, one for each 2 x 2 group of
    // pixels.
    Texture* targets[3] = {keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kTexelsX, kTexelsY, 2)),
                           keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kTexelsX, kTexelsY, 35)),
                           keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kTexelsX, kTexelsY, 35))};
    m_renderer->setRenderTargets(3, targets, nullptr);
    m_renderer->setViewport({0, 0, int32_t(kTexelsX), int32_t(kTexelsY)});
    const float values[12] = {0, 0, 0, 0, float(kWidth), float(kHeight), float(kTexelsX), float(kTexelsY), 0, 0, 0, 0};
    drawQuad(convert, source, values);

    // Luma texel row k is picture rows 2k and 2k + 1 one after the other, as the video frame
    // copies it.
    const std::vector<uint8_t> luma = readBack(targets[0], kTexelsX * kTexelsY * 4);
    ASSERT_EQ(luma.size(), size_t(kWidth * kHeight));
    // The weights add up to 219, so black is expected at 16 and white at 235.
    int wrongLuma = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            if (std::abs(luma[size_t(y) * kWidth + x] - lumaOf(&picture[(size_t(y) * kWidth + x) * 4])) > 1.0)
                ++wrongLuma;
    EXPECT_EQ(wrongLuma, 0);

    const std::vector<uint8_t> blue = readBack(targets[1], kTexelsX * kTexelsY);
    const std::vector<uint8_t> red = readBack(targets[2], kTexelsX * kTexelsY);
    ASSERT_EQ(blue.size(), size_t(kTexelsX * kTexelsY));
    ASSERT_EQ(red.size(), blue.size());
    int wrongChroma = 0;
    for (uint32_t ty = 0; ty < kTexelsY; ++ty) {
        for (uint32_t tx = 0; tx < kTexelsX; ++tx) {
            // Chroma is checked against the average of the 2 x 2 pixels a texel stands for, scaled
            // to 0 to 1.
            double mean[3] = {0, 0, 0};
            for (uint32_t dy = 0; dy < 2; ++dy)
                for (uint32_t dx = 0; dx < 2; ++dx)
                    for (int c = 0; c < 3; ++c)
                        mean[c] += picture[((2 * ty + dy) * kWidth + 2 * tx + dx) * 4 + c] / 4.0 / 255.0;
            // The weights of each line add up to 0, so any grey gives 128; pure blue gives u = 128
            // + 112 = 240.
            const double u = 128.0 - 37.797 * mean[0] - 74.203 * mean[1] + 112.0 * mean[2];
            const double v = 128.0 + 112.0 * mean[0] - 93.786 * mean[1] - 18.214 * mean[2];
            if (std::abs(blue[ty * kTexelsX + tx] - u) > 1.5 || std::abs(red[ty * kTexelsX + tx] - v) > 1.5)
                ++wrongChroma;
        }
    }
    EXPECT_EQ(wrongChroma, 0);
}

TEST_F(InterfacePassesGL, StretchFillsTheTargetWithTheWholeSource)
{
    WinDX11Shader& stretch = load("stretch", {{"vs", "vertex"}, {"ps", "pixel"}});
    ASSERT_NE(stretch.getRenderer(), nullptr);
    // Four flat quarters, so that the halved picture keeps each colour away from the seams.
    std::vector<uint8_t> picture(128 * 128 * 4);
    // Quarters differ by 60 and channels by 10, so a swapped quarter or channel shows up. The
    // largest value is 3 * 60 + 3 * 10 = 210, which still fits a byte.
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            for (int c = 0; c < 4; ++c)
                picture[(size_t(y) * 128 + x) * 4 + c] = uint8_t(((x >= 64) * 2 + (y >= 64)) * 60 + c * 10);
    Texture* source = image(128, 128, picture);
    // 64 x 40 has another shape than the square source, so the two axes are scaled differently.
    Texture* target = keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, 64, 40, 2));
    m_renderer->setRenderTargets(1, &target, nullptr);
    m_renderer->setViewport({0, 0, 64, 40});
    m_renderer->clear(kz::graphics::ClearColour, {0, 0, 0, 255}, 1.0f, 0);
    const float values[12] = {0, 0, 0, 0, -1.0f, -1.0f, 2.0f, 2.0f, 0, 0, 0, 0};
    drawQuad(stretch, source, values);

    const std::vector<uint8_t> shown = readBack(target, 64 * 40 * 4);
    ASSERT_EQ(shown.size(), size_t(64 * 40 * 4));
    // Texel (x, y) of the target shows source pixel (2x, 3.2y): the top left texel the top left
    // quarter, the bottom right the bottom right quarter (row 0 is the top in both).
    const struct {
        uint32_t x, y, quarterX, quarterY;
    } probes[] = {{5, 5, 0, 0}, {58, 5, 1, 0}, {5, 35, 0, 1}, {58, 35, 1, 1}};
    // The seams fall at column 32 and row 20, and each probe is at least 15 texels from both, so
    // filtering cannot mix the quarters. Probe (58, 35) reads source pixel (116, 112), in the
    // bottom right quarter.
    for (const auto& p : probes)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(shown[(size_t(p.y) * 64 + p.x) * 4 + c], uint8_t((p.quarterX * 2 + p.quarterY) * 60 + c * 10))
                << p.x << "," << p.y << " channel " << c;
}

} // namespace
