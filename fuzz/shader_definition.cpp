// Shader definition files on arbitrary bytes: the DB loader (XML text, or the binary form when the
// first byte is 1) and the definition reader, with the render-state cache over the record device.
// Whatever the reader keeps must hold: elements on streams 0 to 3, at most four channels an input,
// parameter values within what the shader data addresses, and state indices the cache handed out
// (depth-stencil keys of any bits always make a state).

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Setup {
    Setup()
    {
        gfx::Settings settings;
        settings.recordOnly = true;
        gfx::setSettings(settings);
        gfx::setLogSink([](gfx::LogLevel, const std::string&) {});
        const gfx::FeatureLevel level = gfx::FeatureLevel::Level11_0;
        gfx::FeatureLevel obtained;
        if (gfx::createDevice(gfx::DriverKind::Hardware, &level, 1, device, obtained) != gfx::Result::Ok)
            std::abort();
        cache = new kz::graphics::WinDX11RenderStateCache(*device);
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(cache), kz::ServiceRenderStateCache);
        kz::file::createFileManager();
    }
    kz::ServiceRegistry registry;
    gfx::Ref<gfx::Device> device;
    kz::graphics::WinDX11RenderStateCache* cache = nullptr;
};

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void checkFormat(const std::vector<kz::graphics::VertexElement>& format)
{
    for (const kz::graphics::VertexElement& element : format)
        check(element.m_stream >= 0 && element.m_stream < kz::graphics::Shader::kStreamCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    std::vector<uint8_t> bytes(data, data + size);
    const kz::String path = kz::file::registerMemoryBlock(bytes.data(), int(bytes.size()));
    auto* shader = new kz::graphics::Shader(path);
    kz::file::unregisterMemoryBlock(path);

    checkFormat(shader->getVertexFormat());
    checkFormat(shader->getHardwareVertexFormat());
    for (const kz::graphics::TextureInput& input : shader->getTextureInputs()) {
        check(input.m_channels.size() <= size_t(kz::graphics::Shader::kMaxChannels));
        check(input.m_samplerState >= 0 && uint32_t(input.m_samplerState) < setup.cache->getSamplerCount());
    }
    const kz::graphics::ShaderData& parameters = *shader->getParameterTemplate();
    check(parameters.getValueCount() <= 0xFFFF);
    for (int32_t i = 0; i < parameters.getParameterCount(); ++i)
        check(parameters.getParameter(i).m_count > 0);
    for (const kz::graphics::Technique& technique : shader->getTechniques()) {
        check(technique.m_rasterizerState >= 0 && technique.m_blendState >= 0 && technique.m_depthStencilState >= 0);
        check(setup.cache->getDepthStencil(technique.m_depthStencilState) != nullptr);
        setup.cache->setRasterizerState(technique.m_rasterizerState);
        setup.cache->setBlendState(technique.m_blendState);
        setup.cache->setDepthStencilState(technique.m_depthStencilState);
    }
    shader->release();
    return 0;
}
