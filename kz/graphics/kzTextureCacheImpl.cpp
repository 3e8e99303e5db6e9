/*
 * Keeps the loaded file textures in a list ordered by use and adds up the bytes of their data. A
 * request starts the factory's load at most once per missing data; the factory's report through
 * onTextureDataLoaded then lists the texture, counts its bytes and ends the pending state. One
 * recursive lock guards the list, the byte total and the budget. Going over the budget is only
 * reported here, so freeing memory is left to the caller.
 */
#include "kz/graphics/kzTextureCacheImpl.h"

#include "kz/base/kzFactoryRegistry.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureDataFactory.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <limits>

namespace kz::graphics {

namespace {

// Untitled file textures take this format until their header is read.
constexpr uint32_t kUnknownFileFormat = code(kz::graphics::PixelFormat::Block3);

int32_t dataBytes(const Texture& texture)
{
    const TextureData* data = texture.getData();
    if (data == nullptr)
        return 0;
    return int32_t(std::min<uint64_t>(data->getMemorySize(), uint64_t(std::numeric_limits<int32_t>::max())));
}

} // namespace

TextureCacheImpl::TextureCacheImpl(uint32_t backEndType)
{
    auto* registry = getService<FactoryRegistry>();
    // The factory gets this cache as its load handler. With no factory, requestData starts no load
    // and createTexture with information returns null.
    if (registry != nullptr)
        m_factory.reset(registry->createTextureDataFactory(backEndType, this));
    m_lock = thread::Mutex::create(thread::Mutex::TypeRecursive);
}

TextureCacheImpl::~TextureCacheImpl()
{
    delete m_lock;
    for (Texture* texture : m_loaded)
        texture->setCacheNode(nullptr);
    m_loaded.clear();
}

void TextureCacheImpl::onTextureDataLoaded(Texture* texture)
{
    thread::LockGuard hold(m_lock);
    // The node test keeps a texture reported twice from being listed and counted twice.
    if (texture->getStorage() == TextureStorageFile && texture->getCacheNode() == nullptr) {
        texture->setCacheNode(m_loaded.pushBack(texture));
        // Added in 64 bits and capped: 2147483000 used plus 1000 gives 2147483647 instead of
        // wrapping negative.
        m_usedBytes = int32_t(std::min<int64_t>(int64_t(m_usedBytes) + dataBytes(*texture),
                                                std::numeric_limits<int32_t>::max()));
    }
    texture->setLoadPending(false);
}

Texture* TextureCacheImpl::createTexture(const char* name, uint32_t flags, bool withInformation)
{
    if (!withInformation)
        return new Texture(TextureStorageFile, name, TextureTypeLine, 0, 0, 0, kUnknownFileFormat, this, flags, 1);
    if (m_factory == nullptr)
        return nullptr;
    std::unique_ptr<ImageInformation> information = m_factory->getImageSize(name);
    if (information == nullptr)
        return nullptr;
    return new Texture(TextureStorageFile, name, TextureTypeLine, information->m_width, information->m_height, 0,
                       information->m_format, this, flags, 1);
}

void TextureCacheImpl::requestData(Texture* texture, bool wait)
{
    bool start = false;
    {
        // Tested and set together, so that threads asking at once start one load.
        thread::LockGuard hold(m_lock);
        if (m_factory != nullptr && texture->getData() == nullptr && !texture->isLoadPending()) {
            texture->setLoadPending(true);
            start = true;
        }
    }
    // Called after the lock is released, so a load does not keep other threads out of the cache.
    if (start)
        m_factory->createData(texture, wait);

    thread::LockGuard hold(m_lock);
    // There is no node until the load has been reported; that report itself appends the texture at
    // the most recently used end.
    if (Texture::CacheNode* node = texture->getCacheNode())
        m_loaded.moveToBack(node);
}

void TextureCacheImpl::removeTexture(Texture* texture)
{
    thread::LockGuard hold(m_lock);
    Texture::CacheNode* node = texture->getCacheNode();
    if (node == nullptr)
        return;
    // The size is read again rather than remembered from the load, so the floor of 0 guards
    // against subtracting more than was added.
    m_usedBytes = std::max(m_usedBytes - dataBytes(*texture), 0);
    m_loaded.remove(node);
    texture->setCacheNode(nullptr);
}

void TextureCacheImpl::sync()
{
    // Taking the lock waits for the thread holding it; nothing stays locked after the return.
    thread::LockGuard hold(m_lock);
}

void TextureCacheImpl::setBudget(int32_t bytes)
{
    thread::LockGuard hold(m_lock);
    m_budget = bytes;
}

int32_t TextureCacheImpl::getUsedBytes() const
{
    thread::LockGuard hold(m_lock);
    return m_usedBytes;
}

int32_t TextureCacheImpl::getBudget() const
{
    thread::LockGuard hold(m_lock);
    return m_budget;
}

int32_t TextureCacheImpl::getOverBudget() const
{
    thread::LockGuard hold(m_lock);
    // With 500 used, a budget of 300 gives 200, while a budget of 800 gives -300, reported as 0.
    const int64_t over = int64_t(m_usedBytes) - int64_t(m_budget);
    return int32_t(std::clamp<int64_t>(over, 0, std::numeric_limits<int32_t>::max()));
}

void TextureCacheImpl::unloadAll()
{
    thread::LockGuard hold(m_lock);
    while (!m_loaded.isEmpty()) {
        Texture* texture = m_loaded.popFront();
        TextureData* data = texture->getData();
        texture->setData(nullptr);
        texture->setCacheNode(nullptr);
        delete data;
    }
    m_usedBytes = 0;
}

} // namespace kz::graphics
