#pragma once

#include <cstdint>

namespace kz::graphics {

class Texture;
class TextureDataFactory;

// Creates file textures and loads their data through the back end's factory, keeping the loaded
// ones in least-recently-used order against a budget.
class TextureCache {
public:
    TextureCache() = default;
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;
    virtual ~TextureCache() = default;

    // A new file texture of the name, sized from the image information when asked for it; null
    // when that information cannot be had.
    virtual Texture* createTexture(const char* name, uint32_t flags, bool withInformation) = 0;
    // Starts the texture's load unless it has data or a load is pending, and marks it as used
    // most recently.
    virtual void requestData(Texture* texture, bool wait) = 0;
    // Forgets the texture's place among the loaded textures.
    virtual void removeTexture(Texture* texture) = 0;
    // Returns once no other thread is inside the cache.
    virtual void sync() = 0;
    virtual void setBudget(int32_t bytes) = 0;
    virtual int32_t getUsedBytes() const = 0;
    virtual int32_t getBudget() const = 0;
    // Bytes used above the budget; 0 within it.
    virtual int32_t getOverBudget() const = 0;
    // Null until the renderer has registered a factory for the back end.
    virtual TextureDataFactory* getFactory() const = 0;
    // Drops the data of every loaded texture.
    virtual void unloadAll() = 0;
};

} // namespace kz::graphics
