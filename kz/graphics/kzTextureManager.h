#pragma once

#include "kz/base/kzList.h"

#include <cstdint>

namespace kz::graphics {

class Texture;
class TextureCache;
class TextureDataFactory;

// The engine service through which textures are found by name and made (service 14).
class TextureManager {
public:
    using TextureNode = List<Texture*>::Node;

    TextureManager() = default;
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;
    virtual ~TextureManager() = default;

    // A new two-dimensional texture of one level, listed but not findable by name; returned with
    // its first reference.
    virtual Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage,
                                   uint32_t flags) = 0;
    // The texture of that name (after the aliases, compared by the hash of the name with '/' for
    // '\\' and lower case), with a reference for the caller; null when the image cannot be had.
    virtual Texture* getTexture(const char* name, uint32_t flags, bool withInformation) = 0;
    virtual Texture* createTextureOfType(int32_t type, int32_t width, int32_t height, int32_t depth,
                                         uint32_t format, int32_t storage, uint32_t flags) = 0;
    virtual TextureDataFactory* getFactory() const = 0;
    virtual TextureCache* getCache() const = 0;
    // Forgets a texture that is being destroyed: its name entry, its list entry and its place in
    // the cache.
    virtual void removeTexture(Texture* texture) = 0;
    // Frees listed textures that no one holds, up to the bytes given (all for 0).
    virtual void evictUnreferenced(int32_t bytes) = 0;
    virtual void setSynchronousLoading(bool synchronous) = 0;
    // Every later name has each occurrence of text replaced, in the order the pairs were added.
    virtual void addNameAlias(const char* text, const char* replacement) = 0;
    virtual void removeNameAlias(const char* text) = 0;
    virtual void clearNameAliases() = 0;
    // Asks every listed texture for its data.
    virtual void requestAll() = 0;
    // Drops the data of every listed texture.
    virtual void unloadAll() = 0;
    // Holds the manager's lock and returns the first listed texture's node; the list does not
    // change until unlockTextureList.
    virtual TextureNode* lockTextureList() = 0;
    virtual void unlockTextureList() = 0;
};

} // namespace kz::graphics
