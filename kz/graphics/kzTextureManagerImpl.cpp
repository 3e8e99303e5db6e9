#include "kz/graphics/kzTextureManagerImpl.h"

#include "kz/base/kzHashKey.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureCacheImpl.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/thread/kzMutex.h"


namespace kz::graphics {

TextureManagerImpl::TextureManagerImpl(uint32_t backEndType)
    : m_cache(std::make_unique<TextureCacheImpl>(backEndType)),
      m_lock(thread::Mutex::create(thread::Mutex::TypeRecursive))
{
}

TextureManagerImpl::~TextureManagerImpl()
{
    {
        thread::LockGuard hold(m_lock);
        // The list holds no reference, so none is given back: the textures still held elsewhere
        // only lose their way back here and to the cache.
        for (Texture* texture : m_textures) {
            texture->setManager(nullptr);
            texture->setLoadHandler(nullptr);
            texture->setCacheNode(nullptr);
        }
        m_textures.clear();
        m_names.clear();
    }
    delete m_lock;
    m_cache.reset();
    m_aliases.clear();
}

Texture* TextureManagerImpl::registerCreated(Texture* texture)
{
    thread::LockGuard hold(m_lock);
    texture->setManager(this);
    m_textures.pushBack(texture);
    return texture;
}

Texture* TextureManagerImpl::createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage,
                                           uint32_t flags)
{
    return registerCreated(new Texture(storage, "", width, height, format, m_cache.get(), flags, 1));
}

Texture* TextureManagerImpl::createTextureOfType(int32_t type, int32_t width, int32_t height, int32_t depth,
                                                 uint32_t format, int32_t storage, uint32_t flags)
{
    return registerCreated(new Texture(storage, "", type, width, height, depth, format, m_cache.get(), flags, 1));
}

String TextureManagerImpl::applyNameAliases(const char* name) const
{
    String result(name != nullptr ? name : "");
    for (const auto& alias : m_aliases)
        result.replace(alias.first, alias.second);
    return result;
}

uint32_t TextureManagerImpl::hashNormalisedName(const char* name)
{
    return hashNormalisedPath(name != nullptr ? name : "");
}

Texture* TextureManagerImpl::getTexture(const char* name, uint32_t flags, bool withInformation)
{
    thread::LockGuard hold(m_lock);
    // Names are copied only when there are aliases to apply.
    String aliased;
    const char* effective = name != nullptr ? name : "";
    if (!m_aliases.isEmpty()) {
        aliased = applyNameAliases(name);
        effective = aliased.getData();
    }
    const uint32_t key = hashNormalisedName(effective);
    // A texture whose count already reached 0 is being destroyed on another thread, which waits
    // for this lock to forget it: it is not handed out again.
    if (Texture** found = m_names.find(key); found != nullptr && (*found)->tryAddRef())
        return *found;

    Texture* texture = m_cache->createTexture(effective, flags, withInformation);
    if (texture == nullptr)
        return nullptr;
    texture->setManager(this);
    texture->setKey(key);
    m_names.insert(key, texture);
    m_textures.pushBack(texture);
    if (const int32_t over = m_cache->getOverBudget(); over > 0)
        evictUnreferenced(over);
    if (m_synchronous)
        texture->waitForData(true);
    return texture;
}

TextureDataFactory* TextureManagerImpl::getFactory() const
{
    return m_cache->getFactory();
}

TextureCache* TextureManagerImpl::getCache() const
{
    return m_cache.get();
}

void TextureManagerImpl::removeTexture(Texture* texture)
{
    thread::LockGuard hold(m_lock);
    m_cache->removeTexture(texture);
    // The key field is not trusted (textures made here keep 0, atlases write region numbers into
    // it): the entry goes only while it holds this very texture.
    const uint32_t key = hashNormalisedName(texture->getName().getData());
    if (Texture** found = m_names.find(key); found != nullptr && *found == texture)
        m_names.erase(key);
    m_textures.removeValue(texture);
    texture->setManager(nullptr);
}

void TextureManagerImpl::evictUnreferenced(int32_t)
{
    // The list holds no reference. A listed texture without one is being destroyed by the thread
    // that released it last, which takes it out of the list once it has this lock; every other
    // listed texture is held by someone. So there is nothing the manager may delete itself: the
    // memory of a texture goes when its last holder releases it.
}

void TextureManagerImpl::setSynchronousLoading(bool synchronous)
{
    m_synchronous = synchronous;
}

void TextureManagerImpl::addNameAlias(const char* text, const char* replacement)
{
    thread::LockGuard hold(m_lock);
    m_aliases.pushBack({String(text != nullptr ? text : ""), String(replacement != nullptr ? replacement : "")});
}

void TextureManagerImpl::removeNameAlias(const char* text)
{
    thread::LockGuard hold(m_lock);
    for (auto it = m_aliases.begin(); it != m_aliases.end(); ++it) {
        if (it->first == (text != nullptr ? text : "")) {
            m_aliases.remove(it.node());
            return;
        }
    }
}

void TextureManagerImpl::clearNameAliases()
{
    thread::LockGuard hold(m_lock);
    m_aliases.clear();
}

void TextureManagerImpl::requestAll()
{
    thread::LockGuard hold(m_lock);
    for (Texture* texture : m_textures)
        texture->waitForData(true);
}

void TextureManagerImpl::unloadAll()
{
    thread::LockGuard hold(m_lock);
    m_cache->unloadAll();
    for (Texture* texture : m_textures) {
        TextureData* data = texture->getData();
        if (data == nullptr)
            continue;
        texture->setData(nullptr);
        texture->setCacheNode(nullptr);
        delete data;
    }
}

TextureManager::TextureNode* TextureManagerImpl::lockTextureList()
{
    if (m_lock != nullptr)
        m_lock->lock();
    return m_textures.getHead();
}

void TextureManagerImpl::unlockTextureList()
{
    if (m_lock != nullptr)
        m_lock->unlock();
}

int32_t TextureManagerImpl::getTextureCount() const
{
    thread::LockGuard hold(m_lock);
    return m_textures.getCount();
}

} // namespace kz::graphics
