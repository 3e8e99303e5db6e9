#pragma once

// A texture manager for the menu drawing outside the game: textures get their device data when
// first waited for, from the texture they are linked to then. Names are not loaded. Header-only:
// the menu viewer, the menu drawing benchmark and the tests share it.

#include "kz/graphics/dx11/kzWinDX11TextureData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/graphics/kzTextureManager.h"

namespace menuview {

class MenuDeviceTextures : public kz::graphics::TextureManager, public kz::graphics::TextureDataLoadCallbackHandler {
public:
    kz::graphics::Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        return new kz::graphics::Texture(storage, "", width, height, format, this, flags, 1);
    }
    kz::graphics::Texture* getTexture(const char*, uint32_t, bool) override { return nullptr; }
    kz::graphics::Texture* createTextureOfType(int32_t type, int32_t width, int32_t height, int32_t depth, uint32_t format,
        int32_t storage, uint32_t flags) override
    {
        return new kz::graphics::Texture(storage, "", type, width, height, depth, format, this, flags, 1);
    }
    kz::graphics::TextureDataFactory* getFactory() const override { return nullptr; }
    kz::graphics::TextureCache* getCache() const override { return nullptr; }
    void removeTexture(kz::graphics::Texture*) override {}
    void evictUnreferenced(int32_t) override {}
    void setSynchronousLoading(bool) override {}
    void addNameAlias(const char*, const char*) override {}
    void removeNameAlias(const char*) override {}
    void clearNameAliases() override {}
    void requestAll() override {}
    void unloadAll() override {}
    TextureNode* lockTextureList() override { return nullptr; }
    void unlockTextureList() override {}

    void onTextureDataLoaded(kz::graphics::Texture*) override {}
    void requestData(kz::graphics::Texture* texture, bool) override
    {
        if (texture->getData() == nullptr)
            new kz::graphics::WinDX11TextureData(*texture, false);
    }
};

} // namespace menuview
