#pragma once

#include "kz/base/kzList.h"
#include "kz/graphics/kzTextureCache.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"

#include <cstdint>
#include <memory>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {

// The texture manager's cache: the load handler of every texture the manager makes. Loaded file
// textures are listed least recently used first; their data's sizes count as used bytes.
class TextureCacheImpl : public TextureCache, public TextureDataLoadCallbackHandler {
public:
    // The factory comes from the graphics factory table (service 19) for the back-end type; none
    // while the table or that slot is empty, and then no texture gets data.
    explicit TextureCacheImpl(uint32_t backEndType);
    ~TextureCacheImpl() override;

    void onTextureDataLoaded(Texture* texture) override;
    Texture* createTexture(const char* name, uint32_t flags, bool withInformation) override;
    void requestData(Texture* texture, bool wait) override;
    void removeTexture(Texture* texture) override;
    void sync() override;
    void setBudget(int32_t bytes) override;
    int32_t getUsedBytes() const override;
    int32_t getBudget() const override;
    int32_t getOverBudget() const override;
    TextureDataFactory* getFactory() const override { return m_factory.get(); }
    void unloadAll() override;

    // The loaded file textures, least recently used first. Read it under sync's guarantees only.
    const List<Texture*>& getLoadedList() const { return m_loaded; }

private:
    std::unique_ptr<TextureDataFactory> m_factory;
    int32_t m_budget = 0;
    int32_t m_usedBytes = 0;
    List<Texture*> m_loaded;
    thread::Mutex* m_lock = nullptr;
};

} // namespace kz::graphics
