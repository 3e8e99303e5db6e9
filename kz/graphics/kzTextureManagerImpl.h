#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzTextureManager.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {

class TextureCacheImpl;

// Keeps every texture it hands out in one list, and file textures also by the hash of their
// normalised name, so that every request for a name gives the same texture. Neither the list nor
// the name map holds a reference: a texture leaves both when it is destroyed.
class TextureManagerImpl : public TextureManager {
public:
    // backEndType selects the texture-data factory: 0 Direct3D 11, 1 software.
    explicit TextureManagerImpl(uint32_t backEndType);
    // Textures still held elsewhere stay alive, cut loose from the manager and its cache.
    ~TextureManagerImpl() override;

    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override;
    Texture* getTexture(const char* name, uint32_t flags, bool withInformation) override;
    Texture* createTextureOfType(int32_t type, int32_t width, int32_t height, int32_t depth, uint32_t format,
                                 int32_t storage, uint32_t flags) override;
    TextureDataFactory* getFactory() const override;
    TextureCache* getCache() const override;
    void removeTexture(Texture* texture) override;
    void evictUnreferenced(int32_t bytes) override;
    void setSynchronousLoading(bool synchronous) override;
    void addNameAlias(const char* text, const char* replacement) override;
    void removeNameAlias(const char* text) override;
    void clearNameAliases() override;
    void requestAll() override;
    void unloadAll() override;
    TextureNode* lockTextureList() override;
    void unlockTextureList() override;

    // The name with every alias applied, in the order the aliases were added.
    String applyNameAliases(const char* name) const;
    // The key of a texture name: its hash with '/' for '\\' and ASCII letters in lower case.
    static uint32_t hashNormalisedName(const char* name);

    int32_t getTextureCount() const;
    bool isSynchronousLoading() const { return m_synchronous; }

private:
    // Lists the texture under the lock.
    Texture* registerCreated(Texture* texture);

    std::unique_ptr<TextureCacheImpl> m_cache;
    HashMap<uint32_t, Texture*> m_names;
    List<Texture*> m_textures;
    bool m_synchronous = false;
    List<std::pair<String, String>> m_aliases;
    thread::Mutex* m_lock = nullptr;
};

} // namespace kz::graphics
