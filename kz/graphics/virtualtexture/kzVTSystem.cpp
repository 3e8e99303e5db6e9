/*
 * Runs one loader pass for each start signal and answers it with a done signal, so the Render
 * thread and the loader thread take turns on the shared tables and buffers. A pass reduces the
 * request texels to distinct pages, enters new ones in the page table and the loader's ring, and
 * then lets the loader and the page cache work on them. The Render thread waits for done, fills
 * the request buffer and its count, and posts start.
 */
#include "kz/graphics/virtualtexture/kzVTSystem.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/thread/kzSemaphore.h"

#include <utility>

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kNoTexel = 0xFFFFFFFFu;
// Request levels from here on name no page.
constexpr uint16_t kFirstInvalidLevel = 12;

} // namespace

VTSystem::VTSystem() : VTSystem(VTPageCache::isLargeConfigured())
{
}

// done starts at 1, so the first waitDone returns before any pass has run; start begins at 0, so
// the thread sleeps until it is posted.
VTSystem::VTSystem(bool largeCache)
    : m_loader(m_pageTable),
      m_pageCache(largeCache),
      m_start(kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount)),
      m_done(kz::thread::Semaphore::create(1, kz::thread::Semaphore::kMaximumCount))
{
    m_loader.setPageCache(&m_pageCache);
    const GraphicConfig* config = GraphicConfig::getInstance();
    m_pageCache.createResources(config != nullptr ? config->m_featureLevel : 0);
}

VTSystem::~VTSystem()
{
    stopThread();
}

void VTSystem::setBlockRenderer(VTBlockRenderer* renderer)
{
    m_pageCache.setBlockRenderer(renderer);
    // Stored after the cache has its pointer, so a pass that sees a newly set renderer here finds
    // the cache set up too.
    m_blockRenderer.store(renderer);
}

bool VTSystem::startThread()
{
    if (m_thread)
        return true;
    // run uses both semaphores without a test.
    if (m_start == nullptr || m_done == nullptr)
        return false;
    m_life.clearStop();
    m_thread = kz::thread::startOwnedThread(this, kz::String("VTLoader"));
    return m_thread != nullptr;
}

bool VTSystem::stopThread()
{
    if (!m_thread)
        return true;
    // The thread may be asleep on start, so the stop request comes with a signal to wake it. On
    // failure m_thread is kept and a later call can try again.
    if (!m_life.stop(m_thread, [this] { m_start->signal(); }))
        return false;
    m_thread.reset();
    return true;
}

void VTSystem::postStart()
{
    if (m_start != nullptr)
        m_start->signal();
}

void VTSystem::waitDone()
{
    // Without the thread nobody would post done.
    if (m_done != nullptr && m_thread)
        m_done->wait();
}

void VTSystem::latchDetailFocus(float x, float y)
{
    m_loader.setDetailFocus(x, y);
}

void VTSystem::getDetailFocus(float& x, float& y) const
{
    m_loader.getDetailFocus(x, y);
}

int32_t VTSystem::run()
{
    for (;;) {
        // The stop flag is read after the wait, so the wake-up from stopThread does not run
        // another pass.
        if (!m_start->wait() || m_life.isStopRequested())
            break;
        if (getBlockRenderer() != nullptr)
            loaderPass();
        // Posted even when the pass was skipped for lack of a renderer; otherwise waitDone would
        // block.
        m_done->signal();
    }
    return 0;
}

void VTSystem::loaderPass()
{
    processRequests(m_requestBuffer.data(), m_requestCount);
    m_loader.queueRequests();
    m_pageCache.updateCache(m_pageTable, m_loader);
    // Must come last: the requests above are stamped with the current pass number and would look
    // outdated once it advances.
    m_pageTable.nextFrame();
}

void VTSystem::updateIndirection()
{
    float focusX = 0.0f;
    float focusY = 0.0f;
    m_loader.getDetailFocus(focusX, focusY);
    m_pageCache.updateIndirection(m_loader.getIndirectionQueue(), focusX, focusY, m_indirectionPlan);
}

void VTSystem::requestCoarse(VTPageId page)
{
    if (!m_pageTable.requestPage(page))
        m_loader.getRequestRing().push(page);
}

void VTSystem::handlePage(VTPageId page)
{
    // With the ring at its limit an unknown page is left out of the table. If it were entered
    // without being queued, the next request would find it known and not push it.
    if (m_loader.getRequestRing().getCount() >= VTLoader::kRequestRingLimit)
        m_pageTable.touchPage(page);
    else
        requestCoarse(page);
}

// The order sets who gets ring places first: the 1 + 4 + 16 coarse pages, the prefetch page, then
// the sorted requests.
void VTSystem::processRequests(uint32_t* texels, uint32_t count)
{
    // The coarse levels stay requested on every pass, whatever the ring holds.
    for (uint16_t level = 0; level < kCoarseLevels; ++level) {
        const uint16_t side = uint16_t(1u << level);
        for (uint16_t y = 0; y < side; ++y) {
            for (uint16_t x = 0; x < side; ++x)
                requestCoarse({x, y, level});
        }
    }
    // One prefetch page a pass: levels 2 to 6, the pages with x < e and e <= y < 2e.
    if (m_prefetchLevel < kPrefetchEndLevel) {
        // Level 3 gives e = 2 and the pages (0,2), (1,2), (0,3), (1,3) over four passes. Below
        // level 2, e would be 0 and the divisions would fail.
        const uint32_t e = (1u << m_prefetchLevel) / 4;
        requestCoarse({uint16_t(m_prefetchCount % e), uint16_t(e + m_prefetchCount / e), uint16_t(m_prefetchLevel)});
        if (++m_prefetchCount >= e * e) {
            ++m_prefetchLevel;
            m_prefetchCount = 0;
        }
    }

    // Neighbouring pixels mostly name the same page: runs collapse before the sort.
    uint32_t kept = 0;
    // Two texels are remembered, so an alternating A B A B also shrinks to A B.
    uint32_t last = kNoTexel;
    uint32_t beforeLast = kNoTexel;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t texel = texels[i];
        if (texel == last || texel == beforeLast)
            continue;
        // kept never passes i, so compacting in place overwrites no unread texel.
        texels[kept++] = texel;
        beforeLast = last;
        last = texel;
    }
    sortTexels(texels, kept);

    for (uint32_t i = 0; i < kept; ++i) {
        // Sorting has put equal texels side by side, so this drops the repeats that the run filter
        // let through.
        if (i > 0 && texels[i] == texels[i - 1])
            continue;
        const VTPageId page = VTPageId::fromRequestTexel(texels[i]);
        if (page.level >= kFirstInvalidLevel)
            continue;
        // Level-9 pages of the detail window ask for no parent.
        const bool windowWithoutParent = page.level == 9 && page.y < 128 && page.x >= 128 && page.x < 256;
        // The parent goes first so that it is queued ahead of its child: page (5,7) of level 4
        // asks for (2,3) of level 3.
        if (page.level > 0 && !windowWithoutParent)
            handlePage({uint16_t(page.x >> 1), uint16_t(page.y >> 1), uint16_t(page.level - 1)});
        handlePage(page);
    }
}

// Radix sort from the low byte up; each pass keeps the order of equal bytes, which the next one
// relies on.
void VTSystem::sortTexels(uint32_t* texels, uint32_t count)
{
    if (count < 2)
        return;
    if (m_scratch.size() < count)
        m_scratch.resize(count);
    uint32_t* from = texels;
    uint32_t* to = m_scratch.data();
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        uint32_t counts[257] = {};
        // Tallies are kept one place up, so after the running sum counts[b] is where byte b
        // starts: bytes 2, 0, 2 give start 0 for 0 and start 1 for 2.
        for (uint32_t i = 0; i < count; ++i)
            ++counts[(from[i] >> shift & 0xFF) + 1];
        for (uint32_t b = 0; b < 256; ++b)
            counts[b + 1] += counts[b];
        for (uint32_t i = 0; i < count; ++i)
            to[counts[from[i] >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // Four passes end in the buffer they started from.
}

} // namespace kz::graphics::engine
