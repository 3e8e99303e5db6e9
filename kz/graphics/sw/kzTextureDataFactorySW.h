#pragma once

#include "kz/base/kzFactoryRegistry.h"
#include "kz/graphics/kzTextureDataFactory.h"

namespace kz::graphics {

class TextureDataLoadCallbackHandler;

// Makes software data: .gfx files decoded at once into the display back buffer's pixel format,
// and pixel memory for CPU textures and render targets.
class TextureDataFactorySW : public TextureDataFactory {
public:
    // Registered at index 1 of the factory registry (service 19).
    class Maker : public TextureDataFactoryFactory {
    public:
        TextureDataFactory* create(TextureDataLoadCallbackHandler* handler) override;
    };

    explicit TextureDataFactorySW(TextureDataLoadCallbackHandler* handler) : m_handler(handler) {}

    // Kept; nothing reads it.
    void setOption(int32_t option) override { m_option = option; }
    // The file's header size with the back buffer's format; null when neither the file nor the
    // missing image gives a header.
    std::unique_ptr<ImageInformation> getImageSize(const char* name) override;
    void createData(Texture* texture, bool wait) override;

    int32_t getOption() const { return m_option; }

private:
    TextureDataLoadCallbackHandler* m_handler;
    int32_t m_option = 256;
};

} // namespace kz::graphics
