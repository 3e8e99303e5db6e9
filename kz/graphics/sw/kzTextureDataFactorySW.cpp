/*
 * Gives a texture its pixels in system memory and reports the size of image files. The storage
 * kind picks the path: for a file the header sets the texture's format and size before the pixels
 * are decoded, while CPU and target storage get a TextureDataSWRaw. Both paths end at the load
 * handler, which is not told when a file fails to load or the storage is of another kind.
 */
#include "kz/graphics/sw/kzTextureDataFactorySW.h"

#include "kz/file/kzFileStream.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/graphics/sw/kzTextureLoaderSW.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics {

namespace {

// The display back buffer's pixel format code; 0 without a display.
uint32_t backBufferFormat()
{
    auto* display = getService<Display>();
    Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr;
    return backBuffer != nullptr ? backBuffer->getFormat() : 0;
}

} // namespace

TextureDataFactory* TextureDataFactorySW::Maker::create(TextureDataLoadCallbackHandler* handler)
{
    return new TextureDataFactorySW(handler);
}

std::unique_ptr<ImageInformation> TextureDataFactorySW::getImageSize(const char* name)
{
    const TextureFileHeader header = _loadTextureHeader(name);
    // Both sides must be zero to count as no header; one zero side is still reported.
    if (header.m_width == 0 && header.m_height == 0)
        return nullptr;
    auto information = std::make_unique<ImageInformation>();
    information->m_width = int32_t(header.m_width);
    information->m_height = int32_t(header.m_height);
    // The format a load would convert to, not the one in the file; without a display it is 0,
    // where createData falls back to the stored format.
    information->m_format = backBufferFormat();
    return information;
}

void TextureDataFactorySW::createData(Texture* texture, bool wait)
{
    (void)wait;
    if (texture == nullptr)
        return;
    const int32_t storage = texture->getStorage();
    if (storage == TextureStorageFile) {
        const char* name = texture->getName().getData();
        FileInputStream in(name != nullptr ? name : "", 0);
        TextureFileHeader header;
        if (!in.isValid() || !readTextureFileHeader(in, header))
            return;
        // Without a display the stored format is kept.
        const uint32_t wanted = backBufferFormat();
        // Must come before the load, which is handed texture->getFormat() as its target format.
        texture->setFormat(wanted != 0 ? wanted : header.m_format);
        texture->setSize(int32_t(header.m_width), int32_t(header.m_height));
        if (_loadTextureData(in, *texture, header, texture->getFormat(), false) == nullptr)
            return;
        _postLoadTexture(header, texture, 0, 0, 0);
    } else if (storage >= TextureStorageCpu && storage <= TextureStorageTarget) {
        // Attaches itself as the texture's data.
        new TextureDataSWRaw(*texture);
    } else {
        return;
    }
    if (m_handler != nullptr)
        m_handler->onTextureDataLoaded(texture);
}

} // namespace kz::graphics
