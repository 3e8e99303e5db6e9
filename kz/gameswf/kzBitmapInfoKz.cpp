/*
 * Makes bitmaps for gameswf and keeps their textures in the shared BitmapSlotTable. A bitmap holds
 * only a slot number and the table generation it belongs to; once the table's generation differs,
 * the slot is no longer its own and is left untouched. The factories reserve a slot, build or take
 * over a texture and store the reference, which getTexture later looks up. Methods that hold the
 * table lock call others that take it again, so that lock must stay recursive.
 */
#include "kz/gameswf/kzBitmapInfoKz.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/gameswf/kzBitmapSlotTable.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"

#include <cstring>

namespace kz {

namespace {

constexpr uint32_t kFormatRgba32 = code(kz::graphics::PixelFormat::Bgra8);
constexpr uint32_t kFormatBlockOpaque = code(kz::graphics::PixelFormat::Block1);
constexpr uint32_t kFormatBlockAlpha = code(kz::graphics::PixelFormat::Block3);
constexpr uint32_t kFormatCoverage = code(kz::graphics::PixelFormat::R8);

graphics::TextureManager* bitmapTextureManager()
{
    return getService<graphics::TextureManager>();
}

// A texture of software pixels at once, no name, no load handler.
graphics::Texture* softwareTexture(int width, int height, uint32_t format)
{
    auto* texture = new graphics::Texture(graphics::TextureStorageCpu, "", width, height, format, nullptr, 0, 1);
    // The pointer is not kept here; levelPixels reaches the pixels through the texture's getData.
    new graphics::TextureDataSWRaw(*texture);
    return texture;
}

// Null when the texture has no data or no first level; callers then skip their copy.
uint8_t* levelPixels(graphics::Texture& texture)
{
    graphics::TextureLevel* level = texture.getData() != nullptr ? texture.getData()->getLevel0() : nullptr;
    return level != nullptr ? level->m_pixels : nullptr;
}

// Returns once nobody is filling the texture any more: a loader must never write into a freed
// texture.
void waitWhileLoading(const graphics::Texture& texture)
{
    texture.waitWhileLoadPending();
}

// A device texture of the manager with the software texture's pixels; null without a manager.
graphics::Texture* deviceTextureOf(graphics::Texture& source)
{
    graphics::TextureManager* manager = bitmapTextureManager();
    if (manager == nullptr)
        return nullptr;
    graphics::Texture* device = manager->createTexture(source.getWidth(), source.getHeight(), source.getFormat(),
        graphics::TextureStorageCpu, 0);
    if (device == nullptr)
        return nullptr;
    // The link lasts only for the waitForData call, so the device texture keeps no pointer to the
    // source, which createFromImage lets go of on return.
    device->setLinkedTexture(&source);
    device->waitForData(true);
    device->setLinkedTexture(nullptr);
    return device;
}

} // namespace

// Only the generation is taken here; the slot comes later, from a factory or from assign.
bitmap_info_kz::bitmap_info_kz() : m_generation(BitmapSlotTable::instance().generation()) {}

bitmap_info_kz::~bitmap_info_kz()
{
    BitmapSlotTable& table = BitmapSlotTable::instance();
    // Held across the check, the release and the clearing, so the slot cannot change hands in
    // between. The release comes first because it still needs the slot's texture.
    thread::LockGuard hold(table.lock());
    if (!isLive())
        return;
    releaseTexture();
    table.clear(m_slot);
}

bool bitmap_info_kz::isLive() const
{
    // A bitmap made under generation 2 stops being live as soon as the table reports 3, even
    // though its slot number is still set.
    return m_slot >= 0 && m_generation == BitmapSlotTable::instance().generation();
}

void bitmap_info_kz::releaseTexture()
{
    BitmapSlotTable& table = BitmapSlotTable::instance();
    thread::LockGuard hold(table.lock());
    // The reference moves out of the table into this local, which keeps the texture alive through
    // the wait below. Being declared after the lock guard, it is dropped while the lock is still
    // held.
    const Ref<graphics::Texture> texture = isLive() ? table.take(m_slot) : nullptr;
    if (!texture)
        return;
    BitmapSlotTable::GlyphAtlas* atlas = table.glyphAtlas();
    if (atlas != nullptr && atlas->removeGlyph(texture.get()))
        return;
    // An empty bitmap's texture is made in software with no load handler, so there is no loader to
    // wait for.
    if (!m_empty)
        waitWhileLoading(*texture);
}

graphics::Texture* bitmap_info_kz::getTexture() const
{
    BitmapSlotTable& table = BitmapSlotTable::instance();
    thread::LockGuard hold(table.lock());
    return isLive() ? table.texture(m_slot) : nullptr;
}

void bitmap_info_kz::assign(const bitmap_info_kz& other)
{
    // Assigning to itself would release the texture before reading it back.
    if (&other == this)
        return;
    BitmapSlotTable& table = BitmapSlotTable::instance();
    thread::LockGuard hold(table.lock());
    // Runs before m_empty is overwritten, because the release decides by the old value whether to
    // wait. A live slot is then reused; otherwise a new one is reserved under the current
    // generation.
    releaseTexture();
    if (!isLive()) {
        m_slot = table.reserve();
        m_generation = table.generation();
    }
    // Both bitmaps now share one texture, each slot with its own reference. If the other bitmap is
    // not live, null is stored.
    table.store(m_slot, Ref<graphics::Texture>(other.getTexture()));
    m_width = other.m_width;
    m_height = other.m_height;
    m_empty = other.m_empty;
}

// The fallback of the other factories: bad input yields a bitmap over a 0 by 0 texture instead of
// a null pointer.
bitmap_info_kz* bitmap_info_kz::createEmpty()
{
    auto* bitmap = new bitmap_info_kz();
    bitmap->m_empty = true;
    bitmap->m_slot = BitmapSlotTable::instance().reserve();
    BitmapSlotTable::instance().store(bitmap->m_slot,
                                      Ref<graphics::Texture>::adopt(softwareTexture(0, 0, kFormatRgba32)));
    return bitmap;
}

bitmap_info_kz* bitmap_info_kz::createAlpha(int width, int height, const uint8_t* bytes)
{
    KZ_ASSERT(bytes != nullptr);
    if (width <= 0 || height <= 0 || bytes == nullptr)
        return createEmpty();
    auto* bitmap = new bitmap_info_kz();
    BitmapSlotTable& table = BitmapSlotTable::instance();
    bitmap->m_slot = table.reserve();
    bitmap->m_width = width;
    bitmap->m_height = height;
    auto texture = Ref<graphics::Texture>::adopt(softwareTexture(width, height, kFormatCoverage));
    // Coverage takes one byte per pixel, so 16 by 8 copies 128 bytes. No length is passed in, so
    // the caller must supply at least that many.
    if (uint8_t* pixels = levelPixels(*texture))
        std::memcpy(pixels, bytes, static_cast<size_t>(width) * static_cast<size_t>(height));
    thread::LockGuard hold(table.lock());
    // The glyph is queued before the store, because the std::move there leaves the local reference
    // empty.
    if (BitmapSlotTable::GlyphAtlas* atlas = table.glyphAtlas())
        atlas->queueGlyph(texture.get()); // the atlas's reference beside the slot's
    table.store(bitmap->m_slot, std::move(texture));
    return bitmap;
}

bitmap_info_kz* bitmap_info_kz::createOverTexture(graphics::Texture* texture)
{
    KZ_ASSERT(texture != nullptr);
    if (texture == nullptr)
        return createEmpty();
    auto* bitmap = new bitmap_info_kz();
    bitmap->m_slot = BitmapSlotTable::instance().reserve();
    bitmap->m_width = texture->getWidth();
    bitmap->m_height = texture->getHeight();
    // Adopting takes over the caller's reference, so the caller must not release it afterwards.
    BitmapSlotTable::instance().store(bitmap->m_slot, Ref<graphics::Texture>::adopt(texture));
    return bitmap;
}

bitmap_info_kz* bitmap_info_kz::createFromFile(const char* name)
{
    KZ_ASSERT(name != nullptr);
    graphics::TextureManager* manager = bitmapTextureManager();
    graphics::Texture* texture = manager != nullptr && name != nullptr ? manager->getTexture(name, 0, false) : nullptr;
    if (texture == nullptr) {
        KZ_LOG_WARNING("Menu image \"%s\" has no texture\n", name != nullptr ? name : "");
        bitmap_info_kz* empty = createEmpty();
        return empty;
    }
    return createOverTexture(texture);
}

// Stretches the image to the padded size by picking the nearest lower source pixel, rather than
// adding a border. If a width of 3 pads to 4, the scale is 0.75 and columns 0 to 3 read source
// columns 0, 0, 1 and 2.
std::vector<uint8_t> bitmap_info_kz::paddedTexels(const uint8_t* pixels, int width, int height, int bytesPerPixel)
{
    const int paddedWidth = paddedSize(width), paddedHeight = paddedSize(height);
    std::vector<uint8_t> texels(static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight) * 4);
    const float scaleX = static_cast<float>(width) / static_cast<float>(paddedWidth);
    const float scaleY = static_cast<float>(height) / static_cast<float>(paddedHeight);
    for (int r = 0; r < paddedHeight; ++r) {
        const auto row = static_cast<size_t>(static_cast<float>(r) * scaleY);
        for (int c = 0; c < paddedWidth; ++c) {
            const auto column = static_cast<size_t>(static_cast<float>(c) * scaleX);
            const uint8_t* from = pixels + (row * static_cast<size_t>(width) + column) * static_cast<size_t>(bytesPerPixel);
            uint8_t* to = &texels[(static_cast<size_t>(r) * static_cast<size_t>(paddedWidth) + static_cast<size_t>(c)) * 4];
            // The first and third bytes change places to suit the Bgra8 texture; three-byte pixels
            // get full alpha.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = bytesPerPixel == 4 ? from[3] : 255;
        }
    }
    return texels;
}

template <typename Image>
bitmap_info_kz* bitmap_info_kz::createFromImage(const Image& image, int bytesPerPixel, uint32_t format)
{
    // Negative sizes count as zero, so they cannot turn into huge unsigned products. A 10 by 10
    // image of three-byte pixels needs 300 bytes; a shorter buffer gives an empty bitmap.
    const size_t needed = static_cast<size_t>(image.width > 0 ? image.width : 0) *
                          static_cast<size_t>(image.height > 0 ? image.height : 0) * static_cast<size_t>(bytesPerPixel);
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() < needed)
        return createEmpty();
    auto* bitmap = new bitmap_info_kz();
    BitmapSlotTable& table = BitmapSlotTable::instance();
    bitmap->m_slot = table.reserve();
    // The bitmap reports the image's own size, while its texture has the padded one.
    bitmap->m_width = image.width;
    bitmap->m_height = image.height;

    const int paddedWidth = paddedSize(image.width), paddedHeight = paddedSize(image.height);
    const Ref<graphics::Texture> raw =
        Ref<graphics::Texture>::adopt(softwareTexture(paddedWidth, paddedHeight, kFormatRgba32));
    if (uint8_t* texels = levelPixels(*raw)) {
        const std::vector<uint8_t> bytes = paddedTexels(image.pixels.data(), image.width, image.height, bytesPerPixel);
        std::memcpy(texels, bytes.data(), bytes.size());
    }
    const Ref<graphics::Texture> converted =
        Ref<graphics::Texture>::adopt(graphics::TextureConverter().convert(*raw, format, false));
    // Only the device texture outlives this call; the raw and converted ones are released on
    // return. Without a conversion result or a texture manager the slot holds null, though the
    // bitmap keeps its size.
    table.store(bitmap->m_slot,
                Ref<graphics::Texture>::adopt(converted != nullptr ? deviceTextureOf(*converted) : nullptr));
    return bitmap;
}

bitmap_info_kz* bitmap_info_kz::createRgb(const gameswf::image_rgb& image)
{
    // Three-byte pixels carry no alpha, so the opaque block format is enough.
    return createFromImage(image, 3, kFormatBlockOpaque);
}

bitmap_info_kz* bitmap_info_kz::createRgba(const gameswf::image_rgba& image)
{
    return createFromImage(image, 4, kFormatBlockAlpha);
}

} // namespace kz
