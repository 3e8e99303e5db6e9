/*
 * Picks an image loader by the hash of a file name's extension and lets it fill a texture from the
 * opened file. Registration fills the map that the load calls then read, and the manager's
 * destructor deletes the loaders. The load calls share one look-up and differ in the loader method
 * they run. Apart from the map, a free function cuts a tiled image into a volume texture.
 */
#include "kz/graphics/kzImageLoaderManager.h"

#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/kzImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kz::graphics {

ImageLoaderManager::~ImageLoaderManager()
{
    // One loader may stand under several extensions.
    std::vector<ImageLoader*> loaders;
    for (auto it = m_loaders.begin(); it.isValid(); it.next()) {
        if (std::find(loaders.begin(), loaders.end(), it.getValue()) == loaders.end())
            loaders.push_back(it.getValue());
    }
    for (ImageLoader* loader : loaders)
        delete loader;
}

// Works in two passes: the extensions are all checked before the first is inserted, so a refusal
// leaves the map as it was. A repeat within the loader's own list, such as "png;png", counts as
// taken too, and so do two extensions whose hashes collide.
bool ImageLoaderManager::registerLoader(ImageLoader* loader)
{
    if (loader == nullptr)
        return false;
    List<String*> pieces;
    loader->getExtensions().split(';', pieces);
    std::vector<uint32_t> hashes;
    bool result = true;
    for (String* piece : pieces) {
        piece->toLower();
        const uint32_t hash = piece->hash();
        if (m_loaders.contains(hash) || std::find(hashes.begin(), hashes.end(), hash) != hashes.end())
            result = false;
        hashes.push_back(hash);
        // The pieces belong to this loop, which goes on after a clash so that each one is deleted.
        delete piece;
    }
    if (hashes.empty() || !result)
        return false;
    for (uint32_t hash : hashes)
        m_loaders.insert(hash, loader);
    return true;
}

// The last dot of the whole path counts, so "dir.v2/readme" gives "v2/readme". "N/A" has capitals
// while registered extensions are lower case, so its text matches none of them.
StaticString<64> ImageLoaderManager::getExtension(const char* name)
{
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    return StaticString<64>(dot != nullptr ? dot + 1 : "N/A");
}

ImageLoader* ImageLoaderManager::findLoader(const char* name) const
{
    ImageLoader* const* loader = m_loaders.find(getExtension(name).hash());
    return loader != nullptr ? *loader : nullptr;
}

Texture* ImageLoaderManager::loadImage(const char* name)
{
    ImageLoader* loader = findLoader(name);
    FileInputStream stream(name, 0);
    if (loader == nullptr || !stream.isValid())
        return nullptr;
    return loader->load(stream);
}

Texture* ImageLoaderManager::loadImageInto(Texture& texture, const char* name)
{
    ImageLoader* loader = findLoader(name);
    FileInputStream stream(name, 0);
    if (loader == nullptr || !stream.isValid())
        return nullptr;
    return loader->loadInto(texture, stream);
}

Texture* ImageLoaderManager::loadImageInformation(const char* name)
{
    FileInputStream stream(name, BaseStream::FLAG_BINARY);
    // The file is checked before the loader, so a missing file is logged whatever its extension,
    // while an unknown extension gives null without a message.
    if (!stream.isValid()) {
        KZ_LOG_ERROR("FILE \"%s\" is not FOUND\n", name);
        return nullptr;
    }
    ImageLoader* loader = findLoader(name);
    return loader != nullptr ? loader->loadInformation(stream) : nullptr;
}

Texture* createVolumeTextureFromTiles(const uint8_t* pixels, int32_t width, int32_t bytesPerPixel)
{
    constexpr int32_t kTile = 16;
    constexpr int32_t kTilesAcross = 8;
    auto* texture = new Texture(TextureStorageCpu, "", TextureTypeVolume, kTile, kTile, kTile, 2, nullptr, 0, 1);
    texture->setRegionCount(1);
    TextureRegion& region = texture->getRegions()[0];
    region = TextureRegion{};
    region.m_width = kTile;
    region.m_height = kTile;
    auto* data = new TextureDataSW(*texture);
    uint8_t* out = data->allocateLevel0(kTile * kTile * kTile * 4);
    const size_t pitch = size_t(width) * size_t(bytesPerPixel);
    for (int32_t t = 0; t < kTile; ++t) {
        const size_t left = size_t(kTile * (t % kTilesAcross)) * size_t(bytesPerPixel);
        const size_t top = size_t(kTile * (t / kTilesAcross));
        for (int32_t i = 0; i < kTile; ++i) {
            for (int32_t j = 0; j < kTile; ++j) {
                // Tile 10 is the third in the second row: at 4 bytes a pixel, left is 128 bytes
                // and top is 16 rows. Its pixel at row 3, column 5 is image row 19, column 37, and
                // lands at byte ((10 * 16 + 3) * 16 + 5) * 4 = 10452.
                const uint8_t* source = pixels + (top + size_t(i)) * pitch + left + size_t(j) * size_t(bytesPerPixel);
                std::memcpy(out + ((size_t(t) * kTile + size_t(i)) * kTile + size_t(j)) * 4, source, 4);
            }
        }
    }
    return texture;
}

} // namespace kz::graphics
