#pragma once

#include "kz/graphics/virtualtexture/kzVTLoader.h"
#include "kz/graphics/virtualtexture/kzVTPageCache.h"
#include "kz/graphics/virtualtexture/kzVTPageTable.h"
#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Semaphore;
}

namespace kz::graphics::engine {

class VTBlockRenderer;

// The page table, the loader and the once-a-frame loader pass of the "VTLoader" thread, which
// turns the frame's request texels into queued pages. The Render thread and the loader thread
// alternate through a start and a done semaphore: the Render thread touches the page table, the
// rings' producer side and the request buffer only between its wait for done and its post of
// start.
class VTSystem : public kz::thread::Runnable {
public:
    // Levels 0 to 2 are requested on every pass.
    static constexpr uint16_t kCoarseLevels = 3;
    // The prefetch walks levels 2 to 6, one page a pass.
    static constexpr uint32_t kFirstPrefetchLevel = 2;
    static constexpr uint32_t kPrefetchEndLevel = 7;

    // The page cache's size follows the graphics configuration.
    VTSystem();
    explicit VTSystem(bool largeCache);
    ~VTSystem() override;
    VTSystem(const VTSystem&) = delete;
    VTSystem& operator=(const VTSystem&) = delete;

    VTLoader& getLoader() { return m_loader; }
    VTPageTable& getPageTable() { return m_pageTable; }
    VTPageCache& getPageCache() { return m_pageCache; }
    // The loader passes do nothing while no block renderer is set. The caller keeps it.
    void setBlockRenderer(VTBlockRenderer* renderer);
    VTBlockRenderer* getBlockRenderer() const { return m_blockRenderer.load(); }

    // Starts the "VTLoader" thread; false when the system refuses one.
    bool startThread();
    // Stops and joins it; false when it did not end by the deadline (it then still reads this).
    bool stopThread();
    void postStart();
    void waitDone();

    // The texels of the frame's request read-back, filled by the Render thread between waitDone
    // and postStart.
    std::vector<uint32_t>& getRequestBuffer() { return m_requestBuffer; }
    uint32_t getRequestCount() const { return m_requestCount; }
    void setRequestCount(uint32_t count) { m_requestCount = count; }
    // The focus the current read-back was rendered with.
    void latchDetailFocus(float x, float y);
    void getDetailFocus(float& x, float& y) const;

    // One loader pass: the requests, the queueing, the cache update, the next pass number.
    void loaderPass();
    // Turns request texels (compacted in place) into requested pages, with the coarse pages and
    // one prefetch page, appending new ones to the request ring.
    void processRequests(uint32_t* texels, uint32_t count);
    // Render thread: brings the indirection texture up to date with the uploaded pages.
    void updateIndirection();
    // The tiles the last updateIndirection planned.
    const VTPageCache::IndirectionPlan& getIndirectionPlan() const { return m_indirectionPlan; }

    int32_t run() override;

private:
    void handlePage(VTPageId page);
    void requestCoarse(VTPageId page);
    void sortTexels(uint32_t* texels, uint32_t count);

    VTPageTable m_pageTable;
    VTLoader m_loader;
    VTPageCache m_pageCache;
    VTPageCache::IndirectionPlan m_indirectionPlan;
    std::atomic<VTBlockRenderer*> m_blockRenderer{nullptr};
    std::unique_ptr<kz::thread::Semaphore> m_start;
    std::unique_ptr<kz::thread::Semaphore> m_done;
    kz::thread::ThreadLife m_life;
    kz::thread::ThreadRef m_thread;
    std::vector<uint32_t> m_requestBuffer;
    uint32_t m_requestCount = 0;
    std::vector<uint32_t> m_scratch;
    uint32_t m_prefetchCount = 0;
    uint32_t m_prefetchLevel = kFirstPrefetchLevel;
};

} // namespace kz::graphics::engine
