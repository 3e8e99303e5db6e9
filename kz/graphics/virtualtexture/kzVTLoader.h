#pragma once

#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/virtualtexture/kzVTJobQueue.h"
#include "kz/graphics/virtualtexture/kzVTPageFiles.h"
#include "kz/graphics/virtualtexture/kzVTPageId.h"
#include "kz/graphics/virtualtexture/kzVTRing.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
class Semaphore;
}

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

class VTPageCache;
class VTPageTable;

// Carries requested pages to the physical texture: the request ring filled by the request
// processing, the page files, the job rings worked by the "VTBAKED", "VTDYNAMIC" and
// "VTDECOMPRESS" threads, and the upload of finished jobs on the Render thread.
class VTLoader {
public:
    enum Worker : int32_t {
        WorkerBaked = 0,      // reads stored pages from disk
        WorkerDynamic = 1,    // prepares composed pages
        WorkerDecompress = 2, // inflates what the baked worker read
    };
    static constexpr int32_t kWorkerCount = 3;

    static constexpr uint32_t kRequestRingSize = 256;
    // The request processing queues pages only while the ring holds fewer.
    static constexpr uint32_t kRequestRingLimit = 254;
    static constexpr uint32_t kPlacementRingSize = 64;
    static constexpr uint32_t kStagingPairs = 96;
    static constexpr uint32_t kMaxBakedUploads = 16;
    static constexpr uint32_t kMaxDynamicUploads = 8;
    static constexpr uint32_t kPageSide = 128;
    static constexpr uint32_t kStagingFormat = code(kz::graphics::PixelFormat::Block3);
    static constexpr uint32_t kStagingFlags = 0x4400;
    // A composed page's height samples: 146 × 146 of 16 bits (the page's ground with a border),
    // uploaded into one of 96 staging textures of one 16-bit channel.
    static constexpr uint32_t kSampleSide = 146;
    static constexpr uint32_t kDynamicStagingTextures = 96;
    static constexpr uint32_t kDynamicFormat = code(kz::graphics::PixelFormat::R16);
    static constexpr uint32_t kDynamicFlags = 1024;

    // A queued page on its way to the page cache.
    struct Placement {
        VTPageId page;
        uint32_t flags = 0;
        VTPageMapping mapping;
    };
    // A page whose texels reached its slot; the page cache's indirection update reads these.
    struct IndirectionUpdate {
        VTPageId page;
        uint16_t slot = 0;
    };

    using RequestRing = VTRing<VTPageId, kRequestRingSize>;
    using PlacementRing = VTRing<Placement, kPlacementRingSize>;

    explicit VTLoader(VTPageTable& pageTable);
    ~VTLoader();
    VTLoader(const VTLoader&) = delete;
    VTLoader& operator=(const VTLoader&) = delete;

    // The cache uploaded pages are written into (its slots); none leaves them in staging.
    void setPageCache(VTPageCache* cache) { m_cache = cache; }

    // Opens the page files of world w (the caller's thread).
    void open(uint32_t world);
    VTPageFiles& getPageFiles() { return m_files; }

    RequestRing& getRequestRing() { return m_requests; }
    const PlacementRing& getPlacementRing() const { return m_placements; }
    // The page cache takes the oldest queued page; false when none is queued.
    bool popPlacement(Placement& entry) { return m_placements.pop(entry); }
    // Loader thread: hands every page of the request ring to a job, or drops it from the page
    // table when no placement or job is free (it is requested again later).
    void queueRequests();
    // The detail focus the current request read-back was rendered with (latched by the Render
    // thread while the loader thread waits).
    void setDetailFocus(float x, float y);
    void getDetailFocus(float& x, float& y) const;
    // The base page and mapping whose texels make the page, with the latched focus.
    void resolvePage(VTPageId page, VTPageId& base, VTPageMapping& mapping) const;
    // Pages of the detail window [65536, 131072) x [0, 65536) map, eight times finer, onto the
    // terrain ground around the focus (terrain texels: focus x 0.5 x 65536), wrapping every 8192
    // terrain texels; their mapping is in terrain texels. A window page of level 8 or coarser stands
    // on the stored terrain page three levels finer; finer ones on no page (level 13).
    static void resolvePageAt(VTPageId page, float focusX, float focusY, VTPageId& base, VTPageMapping& mapping);
    // A window page whose mapping differs from the one the latched focus gives; never another page.
    bool isMappingStale(VTPageId page, const VTPageMapping& mapping) const;

    // One step of the worker's stage; false when no job waited for it.
    bool runStep(int32_t worker);
    // Blocks until the worker's stage may have gained a job (or wakeWorker is called).
    void waitForWork(int32_t worker);
    void wakeWorker(int32_t worker);

    // Render thread: uploads finished jobs, at most 16 baked and 8 dynamic ones, and returns how
    // many it handled.
    uint32_t renderLoadedPages();
    // No job of either ring is in use.
    bool isIdle() const;

    const std::vector<IndirectionUpdate>& getIndirectionQueue() const { return m_indirection; }
    std::vector<IndirectionUpdate>& getIndirectionQueue() { return m_indirection; }
    void clearIndirectionQueue() { m_indirection.clear(); }
    // Layer 0 or 1 of a staging pair; null without a texture manager.
    kz::graphics::Texture* getStagingTexture(uint32_t pair, uint32_t layer) const;
    // A staging texture of composed pages' samples; null without a texture manager.
    kz::graphics::Texture* getDynamicStagingTexture(uint32_t index) const;
    // Fills a composed page's samples from the current height map: the level-0 samples under
    // the page's ground and a border of 2 page texels, 146 to a row; all 0 where nothing is read
    // (no height map, ground outside the terrain, or more than 146 samples asked for).
    static void readPageSamples(const VTPageMapping& mapping, uint16_t* samples);

private:
    struct BakedJob {
        VTPageId page;
        uint32_t flags = 0;
        VTPageMapping mapping;
        uint32_t storedSize = 0;
    };
    struct DynamicJob {
        VTPageId page;
        uint32_t flags = 0;
        VTPageMapping mapping;
    };
    // Stages of the baked ring, then of the dynamic ring.
    enum : uint32_t { kBakedDiskRead = 0, kBakedInflate = 1, kBakedUpload = 2 };
    enum : uint32_t { kDynamicRender = 0, kDynamicUpload = 1 };

    int32_t takeJob(VTJobQueue& queue, uint32_t stage);
    void passJob(VTJobQueue& queue, uint32_t stage);
    // Takes the next job the stage holds, uploads it and counts it used; false when none waits.
    bool uploadNext(VTJobQueue& queue, uint32_t stage, void (VTLoader::*upload)(int32_t));
    bool loadStep();
    bool decompressStep();
    bool dynamicStep();
    uint8_t* bakedBuffer(int32_t job) { return m_bakedBuffers.data() + size_t(job) * kBakedBufferBytes; }
    uint16_t* dynamicSamples(int32_t job) { return m_dynamicSamples.data() + size_t(job) * kSampleSide * kSampleSide; }
    void uploadBaked(int32_t job);
    void uploadDynamic(int32_t job);
    void createStagingTextures();

    // Bytes [0, 32768) take the inflated page, [32768, 65536) the stored bytes.
    static constexpr size_t kBakedBufferBytes = 2 * VTPageFiles::kPageBytes;

    VTPageTable& m_pageTable;
    VTPageFiles m_files;
    RequestRing m_requests;
    PlacementRing m_placements;
    std::unique_ptr<kz::thread::Mutex> m_ringLock;
    std::unique_ptr<kz::thread::Semaphore> m_wake[kWorkerCount];
    VTJobQueue m_baked;
    VTJobQueue m_dynamic;
    BakedJob m_bakedJobs[VTJobQueue::kJobCount];
    DynamicJob m_dynamicJobs[VTJobQueue::kJobCount];
    std::vector<uint8_t> m_bakedBuffers;
    std::vector<uint16_t> m_dynamicSamples;
    std::vector<IndirectionUpdate> m_indirection;
    kz::graphics::Texture* m_staging[kStagingPairs][2] = {};
    uint32_t m_stagingIndex = 0;
    kz::graphics::Texture* m_dynamicStaging[kDynamicStagingTextures] = {};
    uint32_t m_dynamicStagingIndex = 0;
    float m_detailFocus[2] = {0.0f, 0.0f};
    VTPageCache* m_cache = nullptr;
};

} // namespace kz::graphics::engine
