#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/base/kzFactoryRegistry.h"
#include "kz/graphics/kzTextureDataFactory.h"

namespace kz::graphics {

class TextureDataLoadCallbackHandler;

// Makes device data for textures of storage 0 to 3, usually on the work manager's workers.
class WinDX11TextureDataFactory : public TextureDataFactory {
public:
    // Registered at index 0 of the factory registry (service 19).
    class Maker : public TextureDataFactoryFactory {
    public:
        TextureDataFactory* create(TextureDataLoadCallbackHandler* handler) override;
    };

    explicit WinDX11TextureDataFactory(TextureDataLoadCallbackHandler* handler) : m_handler(handler) {}

    void setOption(int32_t option) override { (void)option; }
    std::unique_ptr<ImageInformation> getImageSize(const char* name) override;
    void createData(Texture* texture, bool wait) override;

private:
    TextureDataLoadCallbackHandler* m_handler;
};

} // namespace kz::graphics
