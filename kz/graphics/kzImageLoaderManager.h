#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::graphics {

class ImageLoader;
class Texture;

// Turns an image file into a texture through the loader registered for the file's extension.
// Loaders are registered at start-up, before any image is loaded; look-ups only read the map.
class ImageLoaderManager {
public:
    ImageLoaderManager() = default;
    // Deletes every registered loader once.
    ~ImageLoaderManager();
    ImageLoaderManager(const ImageLoaderManager&) = delete;
    ImageLoaderManager& operator=(const ImageLoaderManager&) = delete;

    // Registers the loader under each of its ';'-separated extensions, lower-cased, and takes it
    // over. False, registering none of them (the caller keeps the loader), when it has no extension
    // or one of them is taken.
    bool registerLoader(ImageLoader* loader);

    // A new texture with pixels; null for a missing file or an extension without a loader.
    Texture* loadImage(const char* name);
    // The loader's loadInto result for the given texture, or null.
    Texture* loadImageInto(Texture& texture, const char* name);
    // A texture with the header only; a missing file is logged.
    Texture* loadImageInformation(const char* name);

    // The text after the name's last '.', unchanged, or "N/A" without a dot.
    static StaticString<64> getExtension(const char* name);

private:
    // The loader of the name's extension, compared as written: capitals find none.
    ImageLoader* findLoader(const char* name) const;

    HashMap<uint32_t, ImageLoader*> m_loaders;
};

// A 16 x 16 x 16 volume texture of format 2 from an image of 16 tiles of 16 x 16 pixels, 8 across
// and 2 down: tile t becomes slice t. The image is at least 128 pixels wide and 32 high, with
// 4 bytes a pixel.
Texture* createVolumeTextureFromTiles(const uint8_t* pixels, int32_t width, int32_t bytesPerPixel);

} // namespace kz::graphics
