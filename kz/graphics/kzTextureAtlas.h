#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureRegionArray.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {
class RectangleFitter;
}

namespace kz::graphics {

struct MyFitterRect;

// One region of the atlas in texture coordinates.
struct AtlasRegionRect {
    float m_u = 0.0f;
    float m_v = 0.0f;
    float m_du = 0.0f;
    float m_dv = 0.0f;
};

// Packs many small textures (entries) into one large texture. Entries are loaded by background
// jobs or handed over loaded, placed into free space as they come and copied into a software work
// texture; when one does not fit, everything is packed again, largest first. The result is the
// managed output texture "ATLAS_TEXTURE", uploaded whole after a full pack and by its changed
// rectangle otherwise. Everything but the load jobs runs on the thread that owns the atlas.
class TextureAtlas {
public:
    // Finished and started entry loads, shared with the load jobs so that a job may end after the
    // atlas.
    struct LoadCounters {
        std::atomic<int32_t> m_done{0};
        int32_t m_started = 0;
        // A job counts itself done under the lock and wakes the waits.
        std::mutex m_lock;
        std::condition_variable m_changed;
    };

    TextureAtlas(int32_t width, int32_t height, uint32_t format, int32_t levelCount, int32_t unused,
                 uint32_t outputFlags, uint8_t option, const SamplingState* sampling);
    // Waits for the entry loads until the deadline, then gives back the references it holds as
    // clear does (an entry still loading then is left to its load, which gives the reference back).
    ~TextureAtlas();
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // The entry of the image: the existing one with one more reference, or a new one (with the
    // caller's reference) whose pixels a background job loads. Reports the entry's first region
    // and its region count; asking for them waits for the loads that decide them, until the load
    // deadline: a load still running then is logged by name, and what it decides is reported as
    // -1 (not known) rather than a guess.
    Texture* addTexture(const char* name, int32_t* firstRegion, int32_t* regionCount, uint8_t packerOption);
    // Adds a texture whose pixels are already there, with a reference of the atlas.
    void addLoadedTexture(Texture* texture, int32_t* firstRegion, uint8_t packerOption);
    // Gives back one reference of the named entry; the last one takes the entry out of the atlas.
    void removeTexture(const char* name);
    // Takes a texture out of the entries and gives back the atlas's reference; false when it is
    // not an entry.
    bool removeLoadedTexture(Texture* texture);
    // Places the entries added since the last placement; true when everything had to be packed
    // again.
    bool placePending(bool releaseSources, bool waitForLoads);
    // placePending when something was added; false otherwise.
    bool update(bool releaseSources, bool waitForLoads);
    // Packs and copies every entry anew and makes a new output texture.
    void repack(bool releaseSources);
    // Brings the output texture up to date; true when everything was packed again.
    bool rebuild(bool allowRepack, bool releaseSources);
    // Waits for the loads until the deadline and forgets every entry; loads still running then
    // count into counters of their own, not the atlas's new ones.
    void clear();
    // How long a wait for the entry loads lasts; the stop deadline unless changed.
    void setLoadDeadlineMs(uint32_t deadlineMs) { m_loadDeadlineMs = deadlineMs; }
    // Every region as u, v, du, dv of the atlas, shrunk by inset pixels on each side.
    void getRegionRects(std::vector<AtlasRegionRect>& out, float inset) const;

    // Called by an entry texture that is being destroyed.
    void forgetEntry(Texture* texture);

    Texture* getOutputTexture() const { return m_output.get(); }
    Texture* getWorkTexture() const { return m_work.get(); }
    const TextureRegionArray& getRegions() const { return m_regions; }
    int32_t getVersion() const { return m_version; }
    int32_t getRegionTotal() const { return m_regionTotal; }
    int32_t getEntryCount() const { return m_entries.getCount(); }
    int32_t getPendingCount() const { return m_pending.getCount(); }
    Texture* findEntry(const char* name);
    bool isChanged() const { return m_changed; }
    void clearChanged() { m_changed = false; }
    bool isPlacementNeeded() const { return m_placementNeeded; }
    bool isDirty() const { return m_dirty; }
    uint8_t getOption() const { return m_option; }
    const RectangleFitter& getPacker() const { return *m_packer; }

private:
    class Loader;

    // Returns once every queued load has finished (true) or at the load deadline (false, with the
    // entries still loading logged).
    bool waitForLoads() const;
    // Waits for the entry's load until the deadline; false, logged, when it still runs.
    bool waitForEntryLoad(const Texture& entry) const;
    void logStillLoading() const;
    int32_t sumEntryRegions() const;
    void takeEntry(Texture* texture, int32_t* firstRegion, uint8_t packerOption);
    void copyEntry(const MyFitterRect& rect);
    // False when the entry is left out: another format, or fewer bytes than its size needs.
    bool copyEntryLevels(Texture& entry, int32_t x, int32_t y);
    void copyEntryRegions(const MyFitterRect& rect);
    void makeWorkTexture();
    void makeOutputTexture();
    void releaseWorkTexture();
    // Strips an entry of its pixels once its data is ready.
    static void deleteEntryData(Texture& texture);
    void deletePlacedRectangles();
    void widenDirty(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);
    void markClean();
    void clearEntryMap();
    // Cuts every entry loose and gives back the atlas's references.
    void dropAllEntries();
    bool isNamedEntry(const Texture* texture) const;

    // The entries' references are counted by hand: one per add of a name or a loaded texture, so
    // an entry may be listed once and held several times, and a removal reads the count to know
    // whether others still hold it. Each is given back where its add is undone.
    HashMap<uint32_t, Texture*> m_entryMap;
    int32_t m_version = 0;
    List<Texture*> m_entries;
    List<Texture*> m_pending;
    uint32_t m_format;
    int32_t m_width;
    int32_t m_height;
    Ref<Texture> m_output;
    Ref<Texture> m_work;
    TextureRegionArray m_regions;
    int32_t m_levelCount;
    int32_t m_regionTotal = 0;
    std::shared_ptr<LoadCounters> m_loads;
    std::unique_ptr<RectangleFitter> m_packer;
    bool m_placementNeeded = false;
    int32_t m_dirtyMinX = 0xFFFF;
    int32_t m_dirtyMinY = 0xFFFF;
    int32_t m_dirtyMaxX = 0;
    int32_t m_dirtyMaxY = 0;
    bool m_dirty = false;
    uint32_t m_outputFlags;
    bool m_changed = false;
    uint8_t m_option;
    SamplingState m_sampling;
    uint32_t m_loadDeadlineMs;
};

} // namespace kz::graphics
