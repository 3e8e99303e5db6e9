/*
 * Gives drawing tests a fixture that makes an OpenGL device, builds shader objects from test GLSL
 * and draws plain rectangles whose result comes back as packed bytes. SetUp has to succeed first,
 * since the helpers go through its device and context. A test then calls bindTarget for the target
 * and a full viewport, setCell if the draw should land in a smaller square, quad or fill to draw,
 * and pixels to fetch the image. Rectangle and colour reach the programs through constant buffer
 * slot 0 of their stage, so a quad replaces what a test bound there.
 */
#pragma once

#include "GfxTestSupport.h"

#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <cmath>

// Draws on the OpenGL device into 64 x 64 targets, read back through staging textures.
namespace gfxtest {

constexpr uint32_t kSize = 64;

// A shader object of one of the test programs (tests/platform/gfx/glsl/).
inline std::string testObject(const std::string& file, const std::string& stage,
                              const std::vector<std::string>& defines = {})
{
    // The ASSERT macros need a function returning void, so failures here are reported with EXPECT
    // and the caller still gets the string, whatever it then holds.
    std::string glsl, bindings, object, error;
    const std::string root = ZV_SOURCE_DIR;
    EXPECT_TRUE(shaderobjects::readFile(root + "/tests/platform/gfx/glsl/" + file + ".glsl", glsl)) << file;
    EXPECT_TRUE(shaderobjects::readFile(root + "/data/shaders/glsl/bindings.glsl", bindings));
    EXPECT_TRUE(shaderobjects::composeObject({file + ".o", stage, file, defines}, glsl, bindings, object, error))
        << error;
    return object;
}

class DrawFixture : public testing::Test {
protected:
    void SetUp() override
    {
        device = makeDevice(Backend::Gl);
        // Stops before a null device is used; a fatal failure in SetUp also keeps the test body
        // from running.
        ASSERT_TRUE(device);
        context = device->immediateContext();
        quadVs = shader(gfx::ShaderStage::Vertex, "quad_vs");
        colourPs = shader(gfx::ShaderStage::Pixel, "colour_ps");
        ASSERT_TRUE(quadVs && colourPs);
    }

    gfx::Ref<gfx::Shader> shader(gfx::ShaderStage stage, const std::string& name)
    {
        const std::string text = testObject(name, gfx::stageName(stage));
        gfx::Ref<gfx::Shader> made;
        EXPECT_EQ(device->createShader(stage, text.data(), text.size(), made), gfx::Result::Ok) << name;
        return made;
    }

    gfx::Ref<gfx::Texture> texture(gfx::Format format, uint32_t bind, uint32_t samples = 1, uint32_t width = kSize,
                                   uint32_t height = kSize, uint32_t mips = 1,
                                   const gfx::SubresourceData* data = nullptr)
    {
        gfx::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.mipLevels = mips;
        desc.format = format;
        desc.bindFlags = bind;
        desc.sampleCount = samples;
        // Initial data makes the texture immutable only if nothing will draw into it. A render or
        // depth target stays Default even when it starts with data, because the device must still
        // write to it.
        desc.usage = data && !(bind & (gfx::Bind::RenderTarget | gfx::Bind::DepthStencil)) ? gfx::Usage::Immutable
                                                                                          : gfx::Usage::Default;
        gfx::Ref<gfx::Texture> made;
        EXPECT_EQ(device->createTexture(desc, data, made), gfx::Result::Ok);
        return made;
    }

    gfx::Ref<gfx::Buffer> buffer(uint32_t bytes, uint32_t bind, const void* data = nullptr)
    {
        gfx::BufferDesc desc;
        desc.byteWidth = bytes;
        desc.bindFlags = bind;
        // The descriptor is passed on only when there is data; without it createBuffer gets a null
        // pointer rather than a descriptor that points nowhere.
        gfx::SubresourceData initial{data, 0, 0};
        gfx::Ref<gfx::Buffer> made;
        EXPECT_EQ(device->createBuffer(desc, data ? &initial : nullptr, made), gfx::Result::Ok);
        return made;
    }

    gfx::Ref<gfx::TargetView> targetView(gfx::Texture* t)
    {
        gfx::Ref<gfx::TargetView> made;
        EXPECT_EQ(device->createTargetView(t, nullptr, made), gfx::Result::Ok);
        return made;
    }

    gfx::Ref<gfx::DepthView> depthView(gfx::Texture* t)
    {
        gfx::DepthViewDesc desc;
        // bindTarget makes its depth texture typeless, so the view has to name the concrete depth
        // format itself, and the kind has to follow the sample count.
        desc.format = gfx::Format::D24_UNORM_S8_UINT;
        desc.kind = t->desc().sampleCount > 1 ? gfx::ViewKind::Texture2DMS : gfx::ViewKind::Texture2D;
        gfx::Ref<gfx::DepthView> made;
        EXPECT_EQ(device->createDepthView(t, &desc, made), gfx::Result::Ok);
        return made;
    }

    gfx::Ref<gfx::ShaderView> shaderView(gfx::Texture* t, const gfx::ShaderViewDesc* desc = nullptr)
    {
        gfx::Ref<gfx::ShaderView> made;
        EXPECT_EQ(device->createShaderView(t, desc, made), gfx::Result::Ok);
        return made;
    }

    gfx::Ref<gfx::SamplerState> sampler(const gfx::SamplerDesc& desc)
    {
        gfx::Ref<gfx::SamplerState> made;
        EXPECT_EQ(device->createSamplerState(desc, made), gfx::Result::Ok);
        return made;
    }

    // A colour target (and, when asked, a D24S8 depth target) bound with a full viewport.
    void bindTarget(gfx::Format format = gfx::Format::R8G8B8A8_UNORM, bool withDepth = false, uint32_t samples = 1)
    {
        colour = texture(format, gfx::Bind::RenderTarget | gfx::Bind::ShaderResource, samples);
        colourView = targetView(colour.get());
        if (withDepth) {
            depth = texture(gfx::Format::R24G8_TYPELESS, gfx::Bind::DepthStencil | gfx::Bind::ShaderResource, samples);
            depthTarget = depthView(depth.get());
        }
        // When no depth was asked for in the test, depthTarget is still null here and only the
        // colour view is bound.
        gfx::TargetView* views[] = {colourView.get()};
        context->setTargets(1, views, depthTarget.get());
        setCell(0, 0, kSize);
    }

    // Draws land in the square of the given size at (x, y).
    void setCell(uint32_t x, uint32_t y, uint32_t size)
    {
        context->setViewport(gfx::Viewport{float(x), float(y), float(size), float(size), 0, 1});
    }

    // Sets the constant buffer of a stage's slot 0 to the floats given.
    void constants(gfx::ShaderStage stage, std::vector<float> values)
    {
        // Rounds up to whole groups of four floats, the 16-byte step of constant buffers, and
        // fills with zeros: 5 values become 8, or 32 bytes, while 8 stay 8.
        values.resize((values.size() + 3) / 4 * 4);
        gfx::Ref<gfx::Buffer> cb = buffer(uint32_t(values.size() * 4), gfx::Bind::ConstantBuffer, values.data());
        gfx::Buffer* list[] = {cb.get()};
        context->setConstantBuffers(uint32_t(stage), 0, 1, list);
        // Holds the buffer until the fixture goes, so the binding does not hang on this function's
        // local reference.
        m_keep.push_back(cb);
    }

    // A rectangle of the viewport (clip coordinates: left, top, right, bottom) at clip depth z,
    // in a constant colour (or with whatever pixel program is bound, when colourRgba is empty).
    void quad(float left, float top, float right, float bottom, float z, std::vector<float> colourRgba,
              gfx::Shader* pixel = nullptr)
    {
        context->setShader(gfx::ShaderStage::Vertex, quadVs.get());
        context->setShader(gfx::ShaderStage::Geometry, nullptr);
        // A given pixel program wins. Without one, a colour selects colourPs and an empty colour
        // leaves the pixel stage with no program.
        context->setShader(gfx::ShaderStage::Pixel, pixel ? pixel : colourRgba.empty() ? nullptr : colourPs.get());
        context->setInputLayout(nullptr);
        context->setTopology(gfx::Topology::TriangleStrip);
        constants(gfx::ShaderStage::Vertex, {left, top, right, bottom, z, 0, 0, 0});
        if (!colourRgba.empty())
            constants(gfx::ShaderStage::Pixel, colourRgba);
        // Four strip vertices make the two triangles of the rectangle. With no input layout set,
        // the vertex program takes its corners from the constants and not from a vertex stream.
        context->draw(4, 0);
    }
    // Clip coordinates run from -1 to 1 with y upwards, so top is 1 and bottom is -1.
    void fill(std::vector<float> colourRgba, float z = 0.5f) { quad(-1, 1, 1, -1, z, std::move(colourRgba)); }

    std::vector<uint8_t> pixels(gfx::Texture* t) { return readBack(*device, t, 0); }

public:
    // One RGBA8 pixel.
    static const uint8_t* at(const std::vector<uint8_t>& image, uint32_t x, uint32_t y, uint32_t width = kSize)
    {
        // Relies on readBack having dropped the map's row padding: pixel (2, 1) of a 64 wide image
        // starts at byte (64 + 2) * 4 = 264.
        return &image[(size_t(y) * width + x) * 4];
    }
    static uint32_t word(const std::vector<uint8_t>& image, uint32_t x, uint32_t y, uint32_t width = kSize)
    {
        uint32_t w;
        // Copied because a byte vector's element may not be read through a uint32_t pointer under
        // the aliasing rules.
        std::memcpy(&w, &image[(size_t(y) * width + x) * 4], 4);
        return w;
    }
    // Clamping first keeps the cast in range; lround takes halves away from zero, so 0.5 gives
    // 127.5 and then 128.
    static uint8_t unorm(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

protected:
    // Declared before the other references so that it is destroyed last, after the shaders,
    // textures and views made from it.
    gfx::Ref<gfx::Device> device;
    gfx::Context* context = nullptr;
    gfx::Ref<gfx::Shader> quadVs, colourPs;
    gfx::Ref<gfx::Texture> colour, depth;
    gfx::Ref<gfx::TargetView> colourView;
    gfx::Ref<gfx::DepthView> depthTarget;

private:
    std::vector<gfx::Ref<gfx::Buffer>> m_keep;
};

} // namespace gfxtest
