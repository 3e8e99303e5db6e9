#include "kz/graphics/kzTextureAtlasLoader.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics {

TextureAtlas::Loader::Loader(std::shared_ptr<LoadCounters> counters, const char* name, Texture* texture)
    : Job("Loader::Loader"), m_counters(std::move(counters)), m_name(name != nullptr ? name : ""), m_texture(texture)
{
    m_texture->setLoadPending(true);
}

TextureAtlas::Loader::~Loader()
{
    // A job dropped without running still ends its entry's load.
    if (m_texture != nullptr)
        endEntryLoad();
}

void TextureAtlas::Loader::endEntryLoad()
{
    Texture* texture = m_texture;
    m_texture = nullptr;
    // The reference the atlas left when it cut the entry loose; counted by hand, since it changes
    // hands across threads through the entry's load state.
    if (texture->endLoad())
        texture->release();
}

int32_t TextureAtlas::Loader::run()
{
    auto* loaders = getService<ImageLoaderManager>();
    const Texture* loaded = loaders != nullptr ? loaders->loadImageInto(*m_texture, m_name.getData()) : nullptr;
    if (loaded == nullptr)
        KZ_LOG_WARNING("Couldn't find texture atlas image %s\n", m_name.getData());

    endEntryLoad();
    {
        std::lock_guard<std::mutex> lock(m_counters->m_lock);
        m_counters->m_done.fetch_add(1, std::memory_order_acq_rel);
    }
    m_counters->m_changed.notify_all();
    return loaded != nullptr ? 1 : 0;
}

} // namespace kz::graphics
