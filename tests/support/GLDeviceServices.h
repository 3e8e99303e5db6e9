#pragma once

// The services a test draws through on the OpenGL device (headless) with the content's programs:
// a display without a window over the fixed machine (service 12), the renderer (service 13) with
// its render-state cache, and a material manager (service 15), with the frame's shader renderers
// registered when asked. A fixture that also derives from a gtest fixture of its own calls
// startDevice() in its SetUp and stopDevice() in its TearDown, after it released what it made on
// the device. And the content's programs composed into a folder the material manager reads.

#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

class GLDeviceServices {
protected:
    void startDevice(bool shaderRenderers)
    {
        startHeadlessDisplay(false, m_machine, m_config, m_display);
        m_device = std::make_unique<kz::graphics::WinDX11Renderer>(true);
        ASSERT_TRUE(m_device->isReady());
        kz::registerService(static_cast<kz::graphics::Renderer*>(m_device.get()), kz::ServiceRenderer);
        m_cache = std::make_unique<kz::graphics::WinDX11RenderStateCache>(*m_device->getDevice());
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(m_cache.get()), kz::ServiceRenderStateCache);
        m_manager = std::make_unique<kz::graphics::MaterialManager>(0, &m_backEnd);
        kz::registerService(m_manager.get(), kz::ServiceMaterialManager);
        if (shaderRenderers)
            kz::graphics::registerShaderRenderers(*m_manager);
    }

    void stopDevice()
    {
        kz::unregisterService(kz::ServiceMaterialManager);
        m_manager.reset();
        {
            LogCapture quiet;
            kz::graphics::WinDX11VertexBuffer::clearCache();
        }
        kz::unregisterService(kz::ServiceRenderStateCache);
        m_cache.reset();
        kz::unregisterService(kz::ServiceRenderer);
        m_device.reset();
        if (m_display != nullptr)
            stopHeadlessDisplay(m_display);
        m_config.reset();
    }

    FixedDisplayInfo m_machine;
    std::unique_ptr<kz::graphics::GraphicConfig> m_config;
    std::unique_ptr<kz::graphics::WinDX11Display> m_display;
    std::unique_ptr<kz::graphics::WinDX11Renderer> m_device;
    std::unique_ptr<kz::graphics::WinDX11RenderStateCache> m_cache;
    kz::graphics::WinDX11GraphicsBackEnd m_backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> m_manager;
};

// The programs' objects (each named object's source is <glsl>/<name>.glsl) and the definitions
// (copied from <definitions>/) into the folder, with the content's bindings.
inline void composeShaders(const std::filesystem::path& folder, const std::string& glsl,
                           const std::vector<std::pair<std::string, const char*>>& objects,
                           const std::string& definitions, const std::vector<std::string>& definitionNames)
{
    shaderobjects::ObjectList list;
    for (const auto& [name, stage] : objects)
        list.objects.push_back({name + ".o", stage, glsl + "/" + name + ".glsl", {}});
    std::filesystem::create_directories(folder);
    for (const std::string& definition : definitionNames)
        std::filesystem::copy_file(definitions + "/" + definition, folder / definition,
                                   std::filesystem::copy_options::overwrite_existing);
    std::string bindings, error;
    ASSERT_TRUE(shaderobjects::readFile(std::string(ZV_SOURCE_DIR) + "/data/shaders/glsl/bindings.glsl", bindings));
    ASSERT_TRUE(shaderobjects::writeObjects(folder.string(), bindings, list, error)) << error;
}

// The same from the content's own folders, data/shaders/glsl and data/shaders.
inline void composeContentShaders(const std::filesystem::path& folder,
                                  const std::vector<std::pair<std::string, const char*>>& objects,
                                  const std::vector<std::string>& definitionNames)
{
    const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders";
    composeShaders(folder, content + "/glsl", objects, content, definitionNames);
}

} // namespace zvtest
