#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzTextureRegionArray.h"

#include <atomic>
#include <cstdint>

namespace kz::graphics {

class TextureAtlas;
class TextureData;
class TextureDataLoadCallbackHandler;
class TextureManager;

// Kinds of texture. Types 0 and 1 are both one-dimensional.
enum TextureType : int32_t {
    TextureTypeLine = 0,
    TextureType1D = 1,
    TextureType2D = 2,
    TextureTypeVolume = 3,
};

// Where a texture's pixels live. File textures load through their load handler from the name; the
// software data allocates pixel memory for CPU textures and render targets; the renderer gives
// kinds 2 and 3 their GPU meaning.
enum TextureStorage : int32_t {
    TextureStorageFile = 0,
    TextureStorageCpu = 1,
    TextureStorageGpu = 2,
    TextureStorageTarget = 3,
    // The display's back buffer: the renderer binds the swap chain's buffer for it.
    TextureStorageBackBuffer = 4,
};

// How the renderer samples the texture; written as a whole by the renderer and the atlas. The
// default is linear filtering with point mips, wrapping, levels 0 to 255.
struct SamplingState {
    uint16_t m_filter = 1;
    uint8_t m_bytes[6] = {0, 0, 255, 0, 0, 0};
};
static_assert(sizeof(SamplingState) == 8);

// Every image the program loads, creates or converts. Shared by intrusive reference count; a new
// texture holds its creator's reference. The back-end data, once set, belongs to the texture.
class Texture : public ReferenceCounted {
public:
    using CacheNode = List<Texture*>::Node;

    // A two-dimensional texture of depth 1.
    Texture(int32_t storage, const char* name, int32_t width, int32_t height, uint32_t format,
            TextureDataLoadCallbackHandler* loadHandler, uint32_t flags, int32_t levelCount);
    // Type 2 always has depth 1; the other types keep the depth given.
    Texture(int32_t storage, const char* name, int32_t type, int32_t width, int32_t height, int32_t depth,
            uint32_t format, TextureDataLoadCallbackHandler* loadHandler, uint32_t flags, int32_t levelCount);
    // Releases the linked texture, leaves the manager and the atlas, then deletes the data.
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int32_t getType() const { return m_type; }
    void setType(int32_t type) { m_type = type; }
    TextureAtlas* getAtlas() const { return m_atlas; }
    void setAtlas(TextureAtlas* atlas) { m_atlas = atlas; }
    uint32_t getKey() const { return m_key; }
    void setKey(uint32_t key) { m_key = key; }
    uint32_t getFlags() const { return m_flags; }
    int32_t getStorage() const { return m_storage; }
    const String& getName() const { return m_name; }
    void setName(const char* name) { m_name = name ? name : ""; }
    int32_t getWidth() const { return m_width; }
    int32_t getHeight() const { return m_height; }
    int32_t getDepth() const { return m_depth; }
    uint32_t getFormat() const { return m_format; }
    void setFormat(uint32_t format) { m_format = format; }
    TextureData* getData() const { return m_data; }
    // Stores the data; the texture deletes it with itself. A previous data is not deleted.
    void setData(TextureData* data) { m_data = data; }
    TextureDataLoadCallbackHandler* getLoadHandler() const { return m_loadHandler; }
    void setLoadHandler(TextureDataLoadCallbackHandler* handler) { m_loadHandler = handler; }
    Texture* getLinkedTexture() const { return m_linkedTexture.get(); }
    // Holds a reference to the new texture and drops the one to the previous.
    void setLinkedTexture(Texture* texture);
    // Set by whoever starts a load and cleared on the loading thread once the pixels are in, so
    // that clearing it publishes them.
    bool isLoadPending() const { return m_loadState.load(std::memory_order_acquire) != LoadDone; }
    void setLoadPending(bool pending)
    {
        m_loadState.store(pending ? LoadPending : LoadDone, std::memory_order_release);
        if (!pending)
            notifyLoadsEnded();
    }
    // An owner letting go of its last reference while the load still runs: true when the load
    // takes that reference over and gives it back when it ends (endLoad answers true then); false
    // when the load has already ended, and the owner gives it back itself.
    bool cutLooseWhileLoading()
    {
        uint8_t expected = LoadPending;
        return m_loadState.compare_exchange_strong(expected, LoadCutLoose, std::memory_order_acq_rel);
    }
    // The loading thread's end of the load, as setLoadPending(false): true when the owner cut the
    // texture loose meanwhile, and the caller now gives back the reference it left. Nothing of the
    // texture is touched after the state changes, since the owner may free it from then on.
    bool endLoad()
    {
        const bool cutLoose = m_loadState.exchange(LoadDone, std::memory_order_acq_rel) == LoadCutLoose;
        notifyLoadsEnded();
        return cutLoose;
    }
    // Blocks while a load is pending; a load that fails clears the flag as one that succeeds does.
    void waitWhileLoadPending() const;
    // waitWhileLoadPending until the deadline: false when the load still runs by then.
    bool waitWhileLoadPendingFor(uint32_t deadlineMs) const;
    uint32_t getRegionCount() const { return m_regionCount; }
    // Resizes the regions keeping the first ones; false, with nothing changed, when they cannot hold
    // that many.
    bool setRegionCount(uint32_t count);
    TextureRegionArray& getRegions() { return m_regions; }
    const TextureRegionArray& getRegions() const { return m_regions; }
    int32_t getLevelCount() const { return m_levelCount; }
    void setLevelCount(int32_t count) { m_levelCount = count; }
    int32_t getPackerOption() const { return m_packerOption; }
    void setPackerOption(int32_t option) { m_packerOption = option; }
    TextureManager* getManager() const { return m_manager; }
    void setManager(TextureManager* manager) { m_manager = manager; }
    CacheNode* getCacheNode() const { return m_cacheNode; }
    void setCacheNode(CacheNode* node) { m_cacheNode = node; }
    SamplingState& getSamplingState() { return m_samplingState; }
    const SamplingState& getSamplingState() const { return m_samplingState; }
    // The animation frames the image holds side by side: the first frame's index and how many
    // there are (0 and 1 for a still image). Particles and billboards pick their frame with them.
    uint32_t getFrameIndex() const { return m_frameIndex; }
    uint32_t getFrameCount() const { return m_frameCount; }
    void setFrames(uint32_t index, uint32_t count)
    {
        m_frameIndex = index;
        m_frameCount = count;
    }

    // Sets width and height with depth 1.
    void setSize(int32_t width, int32_t height);
    // Sets all three, then what the type cannot have: depth 1 below volumes, height 1 for the
    // one-dimensional types.
    void setExtent(int32_t width, int32_t height, int32_t depth);

    // The data's answer when there is data, else whether the format carries alpha.
    bool hasAlpha() const;
    // Asks the load handler for the data; nothing without a handler.
    void waitForData(bool wait);

    // Passed on to the data when there is data.
    void forwardOption(int32_t value);
    void forwardDisplaySize(int32_t x, int32_t y);
    void forwardMode(int32_t value);

private:
    int32_t m_type;
    TextureAtlas* m_atlas = nullptr;
    uint32_t m_key = 0;
    uint32_t m_flags;
    int32_t m_storage;
    String m_name;
    int32_t m_width;
    int32_t m_height;
    int32_t m_depth;
    uint32_t m_format;
    TextureData* m_data = nullptr;
    TextureDataLoadCallbackHandler* m_loadHandler;
    kz::Ref<Texture> m_linkedTexture;
    // Wakes the waits with a deadline: one lock and condition for every texture, since loads end
    // seldom and few wait for them.
    static void notifyLoadsEnded();
    enum : uint8_t { LoadDone, LoadPending, LoadCutLoose };
    std::atomic<uint8_t> m_loadState{LoadDone};
    uint32_t m_regionCount = 1;
    int32_t m_levelCount;
    int32_t m_packerOption = 0;
    TextureRegionArray m_regions;
    TextureManager* m_manager = nullptr;
    CacheNode* m_cacheNode = nullptr;
    SamplingState m_samplingState;
    uint32_t m_frameIndex = 0;
    uint32_t m_frameCount = 1;
};

} // namespace kz::graphics
