/*
 * Runs the renderer on the real OpenGL device and checks texels that come back from it, where a
 * recording device could only show the calls. One test loads DDS files into device textures and
 * compares the read-back with the texels the fixture script wrote beside them. The other draws a
 * mesh with a constant-colour program into a 64 x 64 target and checks each pixel away from the
 * edge. Textures go into m_textures so that TearDown can release them while the renderer is still
 * there.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/platform/gfx/DrawTestSupport.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11BufferPool.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kz::graphics::Texture;

// The renderer over the OpenGL device (headless: an off-screen surface).
class GLDeviceTest : public zvtest::BackEndFixture {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        // Record-only has to be off before makeRenderer, since the device is made there.
        gfx::Settings settings;
        settings.recordOnly = false;
        gfx::setSettings(settings);
        makeRenderer();
        ASSERT_TRUE(m_renderer->isReady());
        // An existing file manager is left in use and m_files stays null; otherwise one is created
        // here. TearDown can therefore delete m_files in both cases and put the saved pointer
        // back.
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
    }
    void TearDown() override
    {
        for (Texture* texture : m_textures)
            texture->release();
        {
            // The buffer caches are static and outlive a test, so they are emptied before the base
            // class tears down the device their buffers came from. The capture keeps what is
            // logged meanwhile out of the test's output.
            zvtest::LogCapture quiet;
            kz::graphics::WinDX11VertexBuffer::clearCache();
            kz::graphics::WinDX11FaceBufferData::clearCache();
        }
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
        BackEndFixture::TearDown();
    }
    // Makes a device shader from a test object. When bytes is given it also receives the object's
    // text, which createInputLayout needs later. A failure is recorded without ending the test,
    // because a function that returns a value cannot use ASSERT.
    gfx::Ref<gfx::Shader> program(gfx::ShaderStage stage, const std::string& name, std::string* bytes = nullptr)
    {
        const std::string text = gfxtest::testObject(name, gfx::stageName(stage));
        if (bytes != nullptr)
            *bytes = text;
        gfx::Ref<gfx::Shader> made;
        EXPECT_EQ(m_renderer->getDevice()->createShader(stage, text.data(), text.size(), made), gfx::Result::Ok) << name;
        return made;
    }

    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    std::vector<Texture*> m_textures;
};

// Each DDS file becomes a device texture whose read-back gives the script's texels for face 0, in
// every level of 4 pixels or more.
TEST_F(GLDeviceTest, DDSFilesReadBackTheirTexels)
{
    struct Case {
        const char* name;
        uint32_t block;
    };
    // The second number is the size of a 4 x 4 block in bytes, or 0 for a file with four bytes per
    // pixel.
    const Case cases[] = {{"bc1_mips.dds", 8}, {"bgra8.dds", 0}, {"rgba8_cube.dds", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = zvtest::ddsFixtureFolder() + "/" + c.name;
        // The size and format go in as 0 and the path as the name, so the texels can come only
        // from the file.
        auto* texture = new Texture(kz::graphics::TextureStorageFile, path.c_str(), 0, 0, 0, nullptr, 0, 1);
        // The data object attaches itself to the texture, which is why the result of new is not
        // kept.
        new kz::graphics::WinDX11TextureData(*texture, false);
        m_textures.push_back(texture);
        ASSERT_NE(zvtest::deviceData(texture).getResource(), nullptr);
        Texture* copy = m_renderer->readBackTexture(texture);
        ASSERT_NE(copy, nullptr);
        m_textures.push_back(copy);
        auto* pixels = dynamic_cast<kz::graphics::TextureDataSW*>(copy->getData());
        ASSERT_NE(pixels, nullptr);
        const std::vector<uint8_t> expected = zvtest::fileBytes(path + ".texels");
        size_t offset = 0;
        for (int32_t mip = 0; mip < copy->getLevelCount(); ++mip) {
            const uint32_t w = std::max(1, copy->getWidth() >> mip), h = std::max(1, copy->getHeight() >> mip);
            // Part blocks count as whole ones: a 16 x 8 level takes 4 * 2 * 8 = 64 bytes in BC1
            // and 16 * 8 * 4 = 512 uncompressed.
            const size_t bytes = c.block ? size_t(std::max(1u, (w + 3) / 4)) * std::max(1u, (h + 3) / 4) * c.block
                                         : size_t(w) * h * 4;
            if (w >= 4 && h >= 4) {
                ASSERT_LE(offset + bytes, expected.size());
                EXPECT_EQ(std::memcmp(pixels->getLevel(mip)->m_pixels, expected.data() + offset, bytes), 0) << mip;
            }
            // Advances for the skipped small levels too, since the expected file holds them and
            // later offsets would be wrong otherwise.
            offset += bytes;
        }
    }
}

// Two triangles over the left half of a 64 x 64 target, drawn with drawMesh and the test's
// constant-colour program: the left half takes the colour, the right half keeps the clear.
TEST_F(GLDeviceTest, DrawMeshCoversTheMeshPixels)
{
    Texture* target = zvtest::deviceTexture(kz::graphics::TextureStorageTarget, 64, 64, 2);
    m_textures.push_back(target);
    m_renderer->setRenderTargets(1, &target, nullptr);
    m_renderer->clear(kz::graphics::ClearColour, {0, 0, 0, 255}, 1.0f, 0);

    std::string vertexBytes;
    // The program's bytes are kept because the input layout is made against them.
    gfx::Ref<gfx::Shader> vertex = program(gfx::ShaderStage::Vertex, "position_vs", &vertexBytes);
    gfx::Ref<gfx::Shader> pixel = program(gfx::ShaderStage::Pixel, "colour_ps");
    gfx::Device* device = m_renderer->getDevice();
    gfx::Context* context = m_renderer->getContext();
    gfx::InputElementDesc position;
    position.semanticName = "POSITION";
    position.format = gfx::Format::R32G32B32_FLOAT;
    gfx::Ref<gfx::InputLayout> layout;
    ASSERT_EQ(device->createInputLayout(&position, 1, vertexBytes.data(), vertexBytes.size(), layout), gfx::Result::Ok);
    gfx::RasterizerDesc noCull;
    // Without culling the winding of the two triangles does not matter.
    noCull.cull = gfx::CullMode::None;
    gfx::Ref<gfx::RasterizerState> rasterizer;
    ASSERT_EQ(device->createRasterizerState(noCull, rasterizer), gfx::Result::Ok);
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    gfx::BufferDesc constants;
    constants.byteWidth = sizeof(colour);
    constants.bindFlags = gfx::Bind::ConstantBuffer;
    gfx::SubresourceData initial{colour, 0, 0};
    gfx::Ref<gfx::Buffer> constantBuffer;
    ASSERT_EQ(device->createBuffer(constants, &initial, constantBuffer), gfx::Result::Ok);
    // Layout, programs, state and constants go straight to the context; the mesh then brings only
    // its vertices and indices to the draw.
    context->setInputLayout(layout.get());
    context->setShader(gfx::ShaderStage::Vertex, vertex.get());
    context->setShader(gfx::ShaderStage::Pixel, pixel.get());
    context->setRasterizerState(rasterizer.get());
    gfx::Buffer* buffers[] = {constantBuffer.get()};
    context->setConstantBuffers(uint32_t(gfx::ShaderStage::Pixel), 0, 1, buffers);

    kz::graphics::WinDX11GraphicsBackEnd backEnd;
    kz::graphics::MaterialManager manager(0, &backEnd);
    auto* mesh = new kz::graphics::PolygonMesh(&manager, false);
    kz::graphics::Shader format(kz::String("position"));
    // 12 bytes are the three floats of one position, matching the R32G32B32 layout above; the 48
    // bytes of corners make four vertices.
    format.addVertexElement(kz::graphics::VertexElement(), 12);
    // In clip space x runs from -1 to 0, and x = 0 lands at (0 + 1) / 2 * 64 = 32, the middle of
    // the target.
    const float corners[] = {-1, -1, 0, -1, 1, 0, 0, 1, 0, 0, -1, 0};
    ASSERT_TRUE(mesh->getVertexBuffer()->createFromMemory(&format, 0, corners, sizeof(corners)));
    kz::graphics::IndexBuffer* indices = mesh->getIndexBuffer();
    indices->resize(6);
    const uint16_t order[] = {0, 1, 2, 2, 3, 0};
    std::memcpy(indices->lock(kz::graphics::IndexBuffer::LockWrite), order, sizeof(order));
    indices->unlock();

    // Reset right before the draw, so that the statistics below count this call alone.
    m_renderer->resetStatistics();
    m_renderer->drawMesh(mesh, 0, 0, 2);
    EXPECT_EQ(m_renderer->getStatistic(0), 2u);
    EXPECT_EQ(m_renderer->getStatistic(1), 1u);

    Texture* picture = m_renderer->readBackTexture(target);
    ASSERT_NE(picture, nullptr);
    m_textures.push_back(picture);
    const uint8_t* texels = picture->getData()->getLevel0()->m_pixels;
    ASSERT_NE(texels, nullptr);
    std::vector<uint8_t> rgb;
    int wrong = 0;
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint8_t* p = texels + (size_t(y) * 64 + x) * 4;
            rgb.insert(rgb.end(), p, p + 3);
            // One column either side of the edge may go either way.
            if (x == 31 || x == 32)
                continue;
            const bool inside = x < 32;
            // Red and blue must stay near 0 everywhere; only green tells the inside (255) from the
            // outside (0).
            if (p[0] > 8 || std::abs(int(p[1]) - (inside ? 255 : 0)) > 8 || p[2] > 8)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("drawmesh_64x64.png"), 64, 64, rgb));
    // The mesh was built with a pointer to the local manager, so it is released before the manager
    // and back end are destroyed.
    mesh->release();
}

} // namespace
