#pragma once

// The texture manager over the record device, as the game's downloaded pictures (box art,
// screenshots) load through it: the display, the renderer, the device's texture data factory and
// the manager, registered as services for the object's life.

#include "kz/base/kzFactoryRegistry.h"
#include "kz/graphics/dx11/kzWinDX11TextureDataFactory.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"

#include <memory>

namespace zvtest {

class RecordDeviceTextures {
public:
    RecordDeviceTextures()
    {
        startHeadlessDisplay(true, m_machine, m_config, m_display);
        m_renderer = std::make_unique<kz::graphics::WinDX11Renderer>(true);
        kz::registerService(static_cast<kz::graphics::Renderer*>(m_renderer.get()), kz::ServiceRenderer);
        m_factories.registerTextureDataFactoryFactory(new kz::graphics::WinDX11TextureDataFactory::Maker(), 0);
        kz::registerService(&m_factories, kz::ServiceFactoryRegistry);
        m_textures = std::make_unique<kz::graphics::TextureManagerImpl>(0);
        kz::registerService(static_cast<kz::graphics::TextureManager*>(m_textures.get()), kz::ServiceTextureManager);
    }
    ~RecordDeviceTextures()
    {
        kz::unregisterService(kz::ServiceTextureManager);
        m_textures.reset();
        kz::unregisterService(kz::ServiceFactoryRegistry);
        m_factories.destroyAll();
        kz::unregisterService(kz::ServiceRenderer);
        m_renderer.reset();
        stopHeadlessDisplay(m_display);
    }
    RecordDeviceTextures(const RecordDeviceTextures&) = delete;
    RecordDeviceTextures& operator=(const RecordDeviceTextures&) = delete;

    kz::graphics::WinDX11Renderer& renderer() { return *m_renderer; }

private:
    FixedDisplayInfo m_machine;
    std::unique_ptr<kz::graphics::GraphicConfig> m_config;
    std::unique_ptr<kz::graphics::WinDX11Display> m_display;
    std::unique_ptr<kz::graphics::WinDX11Renderer> m_renderer;
    kz::graphics::FactoryRegistry m_factories;
    std::unique_ptr<kz::graphics::TextureManagerImpl> m_textures;
};

} // namespace zvtest
