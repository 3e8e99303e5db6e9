#include "kz/gameswf/kzInlineImages.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzHashMap.h"
#include "kz/gameswf/kzBitmapInfoKz.h"

#include "kz/swf/host_services.h"
#include "kz/swf/render/render_handler.h"

#include <algorithm>

namespace kz {

namespace {

// Flags of the texture manager for a menu image under its ".tex" name.
constexpr uint32_t kPackedImageFlags = 0x4000;

// Never freed: bitmaps that outlive the engine's services at exit must not give their textures
// back then.
HashMap<uint32_t, gameswf::bitmap_ref>& inlineImageCache()
{
    static auto& cache = *new HashMap<uint32_t, gameswf::bitmap_ref>();
    return cache;
}

// A bitmap over the texture of that name; the bitmap takes the texture's reference over.
gameswf::bitmap_ref imageOfTexture(const std::string& name, uint32_t flags)
{
    const gameswf::host_services& host = gameswf::get_host_services();
    gameswf::render_handler* handler = gameswf::get_render_handler();
    if (host.get_texture == nullptr || handler == nullptr)
        return gameswf::bitmap_ref();
    void* texture = host.get_texture(name.c_str(), flags, true);
    if (texture == nullptr)
        return gameswf::bitmap_ref();
    gameswf::bitmap_ref bitmap(handler->create_bitmap_info_texture(texture));
    if (!bitmap && host.release_texture != nullptr)
        host.release_texture(texture);
    // A name the texture manager could not load gives a texture without pixels: no image.
    if (bitmap && (bitmap.get()->get_width() <= 0 || bitmap.get()->get_height() <= 0))
        return gameswf::bitmap_ref();
    return bitmap;
}

gameswf::bitmap_ref loadInlineImage(const std::string& src)
{
    std::string packed = src;
    std::transform(packed.begin(), packed.end(), packed.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    packed += ".tex";
    const gameswf::host_services& host = gameswf::get_host_services();
    gameswf::bitmap_ref bitmap;
    if (host.file_exists != nullptr && host.file_exists(packed.c_str()))
        bitmap = imageOfTexture(packed, kPackedImageFlags);
    if (!bitmap)
        bitmap = imageOfTexture(src, 0);
    return bitmap;
}

// A bitmap of a render handler that has ended shows nothing: it is made again.
bool isStale(const gameswf::bitmap_ref& bitmap)
{
    const auto* engine = dynamic_cast<const bitmap_info_kz*>(bitmap.get());
    return engine != nullptr && !engine->isLive();
}

} // namespace

gameswf::bitmap_ref findInlineImage(const std::string& src)
{
    HashMap<uint32_t, gameswf::bitmap_ref>& cache = inlineImageCache();
    const uint32_t key = hashString(src.c_str());
    gameswf::bitmap_ref* cached = cache.find(key);
    if (cached != nullptr && !isStale(*cached))
        return *cached;
    gameswf::bitmap_ref bitmap = loadInlineImage(src);
    if (!bitmap)
        return bitmap;
    if (cached != nullptr)
        *cached = bitmap;
    else
        cache.insert(key, bitmap);
    return bitmap;
}

int getInlineImageCount()
{
    return inlineImageCache().getCount();
}

} // namespace kz
