/*
 * Keeps the state of one image and lets threads wait for its load to end. The constructors set
 * size, format and first region and take the creator's reference; the destructor gives up the
 * linked texture, the manager and the atlas before it deletes the data. Waiting threads sleep on
 * one condition shared by all textures, each checking its own texture's atomic load state, which
 * changes before notifyLoadsEnded wakes them.
 */
#include "kz/graphics/kzTexture.h"

#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/graphics/kzTextureManager.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace kz::graphics {

namespace {

struct TextureLoadEnds {
    std::mutex m_lock;
    std::condition_variable m_ended;
};

TextureLoadEnds& textureLoadEnds()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static TextureLoadEnds ends;
    return ends;
}

} // namespace

void Texture::notifyLoadsEnded()
{
    TextureLoadEnds& ends = textureLoadEnds();
    // Taken so that a waiter between its check and its wait does not miss this end.
    { std::lock_guard<std::mutex> lock(ends.m_lock); }
    ends.m_ended.notify_all();
}

void Texture::waitWhileLoadPending() const
{
    TextureLoadEnds& ends = textureLoadEnds();
    std::unique_lock<std::mutex> lock(ends.m_lock);
    // The end of any texture's load wakes every waiter, so the check sends those whose own load
    // still runs back to sleep.
    ends.m_ended.wait(lock, [this] { return !isLoadPending(); });
}

bool Texture::waitWhileLoadPendingFor(uint32_t deadlineMs) const
{
    TextureLoadEnds& ends = textureLoadEnds();
    std::unique_lock<std::mutex> lock(ends.m_lock);
    return ends.m_ended.wait_for(lock, std::chrono::milliseconds(deadlineMs), [this] { return !isLoadPending(); });
}

Texture::Texture(int32_t storage, const char* name, int32_t width, int32_t height, uint32_t format,
                 TextureDataLoadCallbackHandler* loadHandler, uint32_t flags, int32_t levelCount)
    : Texture(storage, name, TextureType2D, width, height, 1, format, loadHandler, flags, levelCount)
{
}

Texture::Texture(int32_t storage, const char* name, int32_t type, int32_t width, int32_t height, int32_t depth,
                 uint32_t format, TextureDataLoadCallbackHandler* loadHandler, uint32_t flags, int32_t levelCount)
    : m_type(type),
      m_flags(flags),
      m_storage(storage),
      m_name(name ? name : ""),
      m_width(width),
      m_height(height),
      m_depth(type == TextureType2D ? 1 : depth),
      m_format(format),
      m_loadHandler(loadHandler),
      m_levelCount(levelCount)
{
    // Regions hold 16-bit sizes, so region 0 spans the whole image up to 65535 pixels each way.
    m_regions[0].m_width = uint16_t(width);
    m_regions[0].m_height = uint16_t(height);
    addRef();
}

Texture::~Texture()
{
    setLinkedTexture(nullptr);
    if (m_manager)
        m_manager->removeTexture(this);
    // The atlas finds the texture by its name and address, so this runs while the name is still
    // intact.
    if (m_atlas)
        m_atlas->forgetEntry(this);
    delete m_data;
    m_data = nullptr;
}

void Texture::setLinkedTexture(Texture* texture)
{
    // Taken before the old one goes, so that relinking the same texture cannot delete it.
    m_linkedTexture = kz::Ref<Texture>(texture);
}

bool Texture::setRegionCount(uint32_t count)
{
    // The count is checked before the cast to a signed number, and m_regionCount follows only a
    // resize that succeeded.
    if (count > uint32_t(std::numeric_limits<int32_t>::max()) || !m_regions.resize(int32_t(count), 0))
        return false;
    m_regionCount = count;
    return true;
}

void Texture::setSize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
    m_depth = 1;
}

void Texture::setExtent(int32_t width, int32_t height, int32_t depth)
{
    m_width = width;
    m_height = height;
    m_depth = depth;
    // For 64 x 8 x 4, type 1 ends as 64 x 1 x 1, type 2 as 64 x 8 x 1.
    if (m_type <= TextureType2D)
        m_depth = 1;
    if (m_type <= TextureType1D)
        m_height = 1;
}

bool Texture::hasAlpha() const
{
    return m_data ? m_data->hasAlpha() : formatHasAlpha(m_format);
}

void Texture::waitForData(bool wait)
{
    if (m_loadHandler)
        m_loadHandler->requestData(this, wait);
}

void Texture::forwardOption(int32_t value)
{
    if (m_data)
        m_data->setOption(value);
}

void Texture::forwardDisplaySize(int32_t x, int32_t y)
{
    if (m_data)
        m_data->setDisplaySize(x, y);
}

void Texture::forwardMode(int32_t value)
{
    if (m_data)
        m_data->setMode(value);
}

} // namespace kz::graphics
