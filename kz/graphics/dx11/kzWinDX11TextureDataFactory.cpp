/*
 * Makes the device data for textures and answers size queries from the image information a loader
 * returns. createData news a WinDX11TextureData and keeps no pointer, since the object attaches
 * itself to the texture.
 */
#include "kz/graphics/dx11/kzWinDX11TextureDataFactory.h"

#include "kz/graphics/dx11/kzWinDX11TextureData.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics {

TextureDataFactory* WinDX11TextureDataFactory::Maker::create(TextureDataLoadCallbackHandler* handler)
{
    return new WinDX11TextureDataFactory(handler);
}

std::unique_ptr<ImageInformation> WinDX11TextureDataFactory::getImageSize(const char* name)
{
    auto* loaders = getService<ImageLoaderManager>();
    const auto header =
        Ref<Texture>::adopt(loaders != nullptr && name != nullptr ? loaders->loadImageInformation(name) : nullptr);
    // A missing loader service, a null name and a failed load all arrive here as null.
    if (!header)
        return nullptr;
    auto information = std::make_unique<ImageInformation>();
    information->m_width = header->getWidth();
    information->m_height = header->getHeight();
    information->m_format = header->getFormat();
    return information;
}

void WinDX11TextureDataFactory::createData(Texture* texture, bool wait)
{
    if (texture == nullptr || texture->getStorage() < TextureStorageFile || texture->getStorage() > TextureStorageTarget)
        return;
    // Attaches itself as the texture's data.
    new WinDX11TextureData(*texture, !wait);
    // With wait false the job may still be running on a worker, so this call does not mean the
    // device objects exist yet.
    if (m_handler != nullptr)
        m_handler->onTextureDataLoaded(texture);
}

} // namespace kz::graphics
