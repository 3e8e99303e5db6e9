/*
 * Takes page requests from the loader thread, has worker threads read and inflate stored pages or
 * gather height samples for composed ones, and writes the results into the page cache on the
 * Render thread. Each page becomes a job in one of two rings, whose stages pass it on strictly in
 * order. The ring lock covers only the cursors and counters. A job's record and buffer are used
 * without it, because just one stage owns a job at a time. The page table is looked up again at
 * upload, since a page can be dropped while its job is under way.
 */
#include "kz/graphics/virtualtexture/kzVTLoader.h"
#include "kz/graphics/virtualtexture/kzVTPageCache.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/virtualtexture/kzVTPageTable.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kz::graphics::engine {

namespace {

// A block-compressed layer: 32 rows of 32 blocks of 16 bytes.
constexpr uint32_t kBlockRows = 32;
constexpr uint32_t kBlockRowBytes = 512;

// Copies rows into a locked staging texture. Back ends report either the pitch of a row as given
// or that of one of the texel rows it spans (a row of 4 × 4 blocks spans four).
void copyRows(kz::graphics::Texture* texture, const uint8_t* rows, uint32_t count, uint32_t rowBytes,
    uint32_t texelRowsPerRow)
{
    // Without a texture manager the staging textures stay null, so the upload path still runs and
    // just copies nothing here.
    if (texture == nullptr || texture->getData() == nullptr)
        return;
    kz::graphics::TextureData* data = texture->getData();
    uint32_t pitch = 0;
    uint8_t* pixels = data->lockLevel(0, &pitch, 0);
    if (pixels == nullptr)
        return;
    // For a row of 512 bytes, a pitch of 512 or more is used as it is, a pitch of 128 is taken as
    // one texel row and becomes 128 * 4 = 512, and 0 means tightly packed.
    const uint32_t stride = pitch >= rowBytes ? pitch : (pitch == 0 ? rowBytes : pitch * texelRowsPerRow);
    // A pitch that is still too small after scaling, such as 100 * 4 = 400 for 512 bytes, would
    // make rows overlap, so nothing is copied. The unlock below still runs, because the level was
    // locked.
    if (stride >= rowBytes) {
        for (uint32_t row = 0; row < count; ++row)
            std::memcpy(pixels + size_t(row) * stride, rows + size_t(row) * rowBytes, rowBytes);
    }
    data->unlockLevel(0);
}

void copyLayer(kz::graphics::Texture* texture, const uint8_t* layer)
{
    // A page side of 128 texels is 32 blocks of 4, so each row of blocks stands for 4 texel rows.
    copyRows(texture, layer, kBlockRows, kBlockRowBytes, 4);
}

kz::graphics::Texture* createStaging(kz::graphics::TextureManager& textures, uint32_t side, uint32_t format,
    uint32_t flags)
{
    kz::graphics::Texture* texture =
        textures.createTexture(int32_t(side), int32_t(side), format, kz::graphics::TextureStorageCpu, flags);
    if (texture != nullptr)
        texture->waitForData(true);
    return texture;
}

// The staging textures hold one reference each by hand: the page passes take each pair as a plain
// array of textures.
void releaseTexture(kz::graphics::Texture*& texture)
{
    if (texture != nullptr)
        texture->release();
    // Clearing the caller's pointer makes a second call harmless.
    texture = nullptr;
}

} // namespace

// All job memory is allocated once, so queuing a page never allocates a buffer: 32 * 65536 bytes
// for baked jobs and 32 * 146 * 146 samples for dynamic ones. World 0 is opened until open() names
// another.
VTLoader::VTLoader(VTPageTable& pageTable)
    : m_pageTable(pageTable),
      m_ringLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_bakedBuffers(VTJobQueue::kJobCount * kBakedBufferBytes),
      m_dynamicSamples(size_t(VTJobQueue::kJobCount) * kSampleSide * kSampleSide)
{
    for (std::unique_ptr<kz::thread::Semaphore>& wake : m_wake)
        wake.reset(kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount));
    createStagingTextures();
    m_files.open(0);
}

// Gives back the hand-held references. No worker is stopped here, so the threads that call runStep
// or waitForWork must have ended before.
VTLoader::~VTLoader()
{
    for (auto& pair : m_staging) {
        for (kz::graphics::Texture*& texture : pair)
            releaseTexture(texture);
    }
    for (kz::graphics::Texture*& texture : m_dynamicStaging)
        releaseTexture(texture);
}

// Runs only from the constructor, so the texture manager has to be registered before the loader is
// built. One registered later leaves every staging texture null.
void VTLoader::createStagingTextures()
{
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    if (textures == nullptr) {
        KZ_LOG_WARNING("VT loader without a texture manager: pages are not uploaded\n");
        return;
    }
    for (auto& pair : m_staging) {
        for (kz::graphics::Texture*& texture : pair)
            texture = createStaging(*textures, kPageSide, kStagingFormat, kStagingFlags);
    }
    for (kz::graphics::Texture*& texture : m_dynamicStaging)
        texture = createStaging(*textures, kSampleSide, kDynamicFormat, kDynamicFlags);
}

kz::graphics::Texture* VTLoader::getStagingTexture(uint32_t pair, uint32_t layer) const
{
    return pair < kStagingPairs && layer < 2 ? m_staging[pair][layer] : nullptr;
}

kz::graphics::Texture* VTLoader::getDynamicStagingTexture(uint32_t index) const
{
    return index < kDynamicStagingTextures ? m_dynamicStaging[index] : nullptr;
}

void VTLoader::open(uint32_t world)
{
    m_files.open(world);
}

namespace {

// The detail window in texels of the virtual texture, and the terrain ground it maps onto.
constexpr int64_t kWindowLeft = 65536;
// One window holds exactly one wrap of ground: 65536 / kWindowDetail = 8192 = kWindowWrap. These
// constants have to change together.
constexpr int64_t kWindowSide = 65536;
constexpr int32_t kTerrainTexels = 65536;
// Window texels per terrain texel.
constexpr int32_t kWindowDetail = 8;
// The window repeats its ground every 8192 terrain texels.
constexpr int32_t kWindowWrap = 8192;

// The focus in terrain texels.
int32_t focusTexel(float focus)
{
    // A focus of 1.0 lands on texel 32768, the middle of the terrain, and 2.0 on its far edge at
    // 65536.
    return int32_t(focus * 0.5f * float(kTerrainTexels));
}

// Window texels to terrain texels on one axis, wrapped to the side of the focus.
int64_t mapWindowAxis(int64_t windowTexel, int32_t focus)
{
    int64_t ground = windowTexel / kWindowDetail;
    // The remainder keeps the sign of the focus: -100 gives -100, so focus - inWrap is 0 and the
    // result may be negative.
    const int32_t inWrap = focus % kWindowWrap;
    // Picks the copy of the ground nearest the focus. With focus 20000, inWrap is 3616. Window
    // texel 64000 gives ground 8000, which is 4384 away, so it drops to -192 and the result is
    // -192 + 16384 = 16192, only 3808 from the focus.
    if (std::abs(inWrap - ground) >= kWindowWrap / 2)
        ground += inWrap - ground >= 0 ? kWindowWrap : -kWindowWrap;
    return ground + (focus - inWrap);
}

bool isWindowPage(VTPageId page)
{
    // Also keeps the shift below from getting a negative count.
    if (page.level > VTPageId::kFinestLevel)
        return false;
    const uint32_t scale = 1u << (VTPageId::kFinestLevel - page.level);
    const int64_t x = int64_t(page.x) * scale * VTLoader::kPageSide - kWindowLeft;
    const int64_t y = int64_t(page.y) * scale * VTLoader::kPageSide;
    // Only the page's first texel is tested. A page so coarse that it starts at 0 and reaches
    // across the window is not a window page.
    return x >= 0 && x < kWindowSide && y < kWindowSide;
}

} // namespace

void VTLoader::setDetailFocus(float x, float y)
{
    m_detailFocus[0] = x;
    m_detailFocus[1] = y;
}

void VTLoader::getDetailFocus(float& x, float& y) const
{
    x = m_detailFocus[0];
    y = m_detailFocus[1];
}

void VTLoader::resolvePage(VTPageId page, VTPageId& base, VTPageMapping& mapping) const
{
    resolvePageAt(page, m_detailFocus[0], m_detailFocus[1], base, mapping);
}

// An ordinary page is its own base and maps to its place in finest-level texels: x = 3 one level
// above the finest has scale 2 and starts at 3 * 2 * 128 = 768. A window page gets ground near the
// focus instead, so its result changes as the focus moves.
void VTLoader::resolvePageAt(VTPageId page, float focusX, float focusY, VTPageId& base, VTPageMapping& mapping)
{
    base = page;
    if (page.level > VTPageId::kFinestLevel) {
        mapping = {};
        return;
    }
    const uint32_t scale = 1u << (VTPageId::kFinestLevel - page.level);
    const uint32_t x = page.x * scale * kPageSide;
    const uint32_t y = page.y * scale * kPageSide;
    mapping = {x, y, float(scale)};
    if (!isWindowPage(page))
        return;
    // Negative ground (a focus left of the terrain) wraps to huge texels, which lie outside it.
    mapping.x = uint32_t(mapWindowAxis(int64_t(x) - kWindowLeft, focusTexel(focusX)));
    mapping.y = uint32_t(mapWindowAxis(int64_t(y), focusTexel(focusY)));
    mapping.scale = float(scale) / float(kWindowDetail);
    // Below 1 the page is finer than the terrain's texels. Returning here also keeps whole, and
    // with it the divisor side, from being 0 below.
    if (mapping.scale < 1.0f) {
        base = {0, 0, VTPageId::kNoBaseLevel};
        return;
    }
    // The scale is a power of two of at least 1 here, so the cast loses nothing. A window page of
    // scale 16 has mapping scale 2, side 256 and a base one level above the finest, which is three
    // levels finer than the page itself.
    const uint32_t whole = uint32_t(mapping.scale);
    const uint32_t side = whole * kPageSide;
    base = {uint16_t(mapping.x / side), uint16_t(mapping.y / side),
        uint16_t(VTPageId::kFinestLevel - uint16_t(std::log2(double(whole))))};
}

bool VTLoader::isMappingStale(VTPageId page, const VTPageMapping& mapping) const
{
    // Other pages do not depend on the focus, so their mapping cannot go stale.
    if (!isWindowPage(page))
        return false;
    VTPageId base;
    VTPageMapping current;
    resolvePage(page, base, current);
    // Exact float comparison works because both scales come from the same power-of-two arithmetic.
    return current.x != mapping.x || current.y != mapping.y || current.scale != mapping.scale;
}

// Empties the request ring on every call, even when nothing can be placed. A placement is pushed
// only once a job is secured, so each placement has a job behind it.
void VTLoader::queueRequests()
{
    VTPageId page;
    while (m_requests.pop(page)) {
        if (m_placements.isFull()) {
            // Taking the page out of the table lets a later request queue it again. Left in, it
            // would wait for texels that no job delivers.
            m_pageTable.remove(page);
            continue;
        }
        VTPageId base;
        VTPageMapping mapping;
        resolvePage(page, base, mapping);
        const uint32_t found = m_files.findPage(base);
        const bool baked = (found & VTPageFiles::kFlagStored) != 0;
        int32_t job = -1;
        {
            kz::thread::LockGuard hold(m_ringLock.get());
            // The stored flag alone picks the ring, so a shortage of baked jobs does not hold up
            // composed pages, or the reverse.
            job = baked ? m_baked.acquire() : m_dynamic.acquire();
        }
        if (job < 0) {
            m_pageTable.remove(page);
            continue;
        }
        m_placements.push({page, found, mapping});
        if (baked) {
            // The record is filled before passJob makes the job visible to the worker, and the
            // wake comes last so that the woken worker finds it.
            m_bakedJobs[job] = {page, found, mapping, 0};
            passJob(m_baked, kBakedDiskRead);
            wakeWorker(WorkerBaked);
        } else {
            m_dynamicJobs[job] = {page, found, mapping};
            passJob(m_dynamic, kDynamicRender);
            wakeWorker(WorkerDynamic);
        }
    }
}

// The upload stages have no worker here; renderLoadedPages takes their jobs.
bool VTLoader::runStep(int32_t worker)
{
    switch (worker) {
    case WorkerBaked:
        return loadStep();
    case WorkerDynamic:
        return dynamicStep();
    case WorkerDecompress:
        return decompressStep();
    default:
        return false;
    }
}

// A wake-up is no promise of a job. Callers should go by what runStep returns and wait again when
// it is false.
void VTLoader::waitForWork(int32_t worker)
{
    if (worker >= 0 && worker < kWorkerCount && m_wake[worker] != nullptr)
        m_wake[worker]->wait();
}

void VTLoader::wakeWorker(int32_t worker)
{
    if (worker >= 0 && worker < kWorkerCount && m_wake[worker] != nullptr)
        m_wake[worker]->signal();
}

// Jobs leave in ring order, not by who finished first. Each stage must therefore be worked by one
// thread at a time: with two, a later job could finish first and the next stage would take the
// earlier one while it is still being filled.
int32_t VTLoader::takeJob(VTJobQueue& queue, uint32_t stage)
{
    kz::thread::LockGuard hold(m_ringLock.get());
    return queue.take(stage);
}

// Only raises the stage's count; the job's index is implied by that stage's cursor. Call it once
// per job, after the last write to its record and buffer.
void VTLoader::passJob(VTJobQueue& queue, uint32_t stage)
{
    kz::thread::LockGuard hold(m_ringLock.get());
    queue.pass(stage);
}

bool VTLoader::loadStep()
{
    const int32_t job = takeJob(m_baked, kBakedDiskRead);
    if (job < 0)
        return false;
    BakedJob& record = m_bakedJobs[job];
    const uint32_t index = record.flags & VTPageFiles::kIndexMask;
    // The stored bytes go into the upper half of the job's buffer, leaving the lower half free for
    // the inflated page. A page without an index reads nothing and still moves on, since a skipped
    // job would put the ring out of step.
    record.storedSize = index == VTPageFiles::kNotFound
        ? 0
        : m_files.readPage(index, bakedBuffer(job) + VTPageFiles::kPageBytes);
    passJob(m_baked, kBakedInflate);
    wakeWorker(WorkerDecompress);
    return true;
}

bool VTLoader::decompressStep()
{
    const int32_t job = takeJob(m_baked, kBakedInflate);
    if (job < 0)
        return false;
    uint8_t* buffer = bakedBuffer(job);
    // Source and target are the two halves of one buffer, so inflating needs no other memory.
    VTPageFiles::inflatePage(buffer + VTPageFiles::kPageBytes, m_bakedJobs[job].storedSize, buffer);
    // No wake follows: the Render thread looks for finished jobs each time it calls
    // renderLoadedPages.
    passJob(m_baked, kBakedUpload);
    return true;
}

bool VTLoader::dynamicStep()
{
    const int32_t job = takeJob(m_dynamic, kDynamicRender);
    if (job < 0)
        return false;
    readPageSamples(m_dynamicJobs[job].mapping, dynamicSamples(job));
    passJob(m_dynamic, kDynamicUpload);
    return true;
}

void VTLoader::readPageSamples(const VTPageMapping& mapping, uint16_t* samples)
{
    // Cleared first: a job never shows the samples of the page it held before.
    std::fill(samples, samples + size_t(kSampleSide) * kSampleSide, uint16_t(0));
    // A start left of the terrain has wrapped to a huge unsigned value, so this one test covers
    // both sides.
    if (mapping.x >= uint32_t(kTerrainTexels) || mapping.y >= uint32_t(kTerrainTexels))
        return;
    // Height samples are 8 terrain texels apart; the page reads 2 page texels of border a side.
    constexpr float kTexelsPerSample = 8.0f;
    const float e = float(mapping.x) - 2.0f * mapping.scale;
    const float f = float(mapping.y) - 2.0f * mapping.scale;
    // 128 * 1.03125 = 132 page texels: the page and its border of 2 on each side.
    const float spanned = float(kPageSide) * mapping.scale * 1.03125f;
    const int32_t cx = int32_t(e / kTexelsPerSample);
    const int32_t cy = int32_t(f / kTexelsPerSample);
    const int32_t width = int32_t((e + spanned) / kTexelsPerSample + 0.5f) - cx;
    const int32_t height = int32_t((f + spanned) / kTexelsPerSample + 0.5f) - cy;
    // The larger span makes the rectangle square, with two samples to spare. For x = 1024 and
    // scale 1, e is 1022, cx is 127, the end rounds to 144, so width is 17 and n is 19 if height
    // is no larger.
    const int32_t n = std::max(width, height) + 2;
    // At scale 8 the page spans about 132 samples and fits. At scale 16 it spans about 264, so the
    // samples stay 0 rather than overrun the buffer.
    if (n <= 0 || n > int32_t(kSampleSide))
        return;
    // The guard keeps the map alive while it is read.
    const CurrentTerrainHeightMap current;
    // The row stride stays 146 even when n is smaller, which is the layout uploadDynamic copies.
    if (current.get() != nullptr)
        current.get()->readRect0(cx, cy, n, samples, int32_t(kSampleSide));
}

// Call once per frame, as it also ages the rings: a job uploaded in one call is free again at the
// start of the second call after it. If the calls stop, jobs run out and queueRequests drops
// pages.
uint32_t VTLoader::renderLoadedPages()
{
    {
        kz::thread::LockGuard hold(m_ringLock.get());
        m_baked.endFrame();
        m_dynamic.endFrame();
    }
    // One job from each ring in turn, until a turn finds none.
    uint32_t baked = 0;
    uint32_t dynamic = 0;
    for (;;) {
        // Once the limit is reached the test fails before uploadNext runs, so no job is taken and
        // the rest wait for the next frame.
        const bool tookBaked = baked < kMaxBakedUploads && uploadNext(m_baked, kBakedUpload, &VTLoader::uploadBaked);
        const bool tookDynamic =
            dynamic < kMaxDynamicUploads && uploadNext(m_dynamic, kDynamicUpload, &VTLoader::uploadDynamic);
        baked += tookBaked ? 1 : 0;
        dynamic += tookDynamic ? 1 : 0;
        if (!tookBaked && !tookDynamic)
            break;
    }
    // Jobs whose page had left the table are counted too, and use up the limit.
    return baked + dynamic;
}

bool VTLoader::uploadNext(VTJobQueue& queue, uint32_t stage, void (VTLoader::*upload)(int32_t))
{
    const int32_t job = takeJob(queue, stage);
    if (job < 0)
        return false;
    (this->*upload)(job);
    // The upload ran without the lock, so workers were not held up. The job is counted even if its
    // page was gone; otherwise it would never become free.
    kz::thread::LockGuard hold(m_ringLock.get());
    queue.markUsed();
    return true;
}

void VTLoader::uploadBaked(int32_t job)
{
    const BakedJob& record = m_bakedJobs[job];
    VTPageTable::Value* value = m_pageTable.find(record.page);
    // The page was dropped while its job ran, and its slot may belong to another page by now, so
    // nothing is written.
    if (value == nullptr) {
        KZ_LOG_WARNING("VT BAKED PAGE LOAD FAILED (DROPPED FROM CACHE)\n");
        return;
    }
    value->slot |= VTPageTable::kResident;
    const uint8_t* page = bakedBuffer(job);
    copyLayer(m_staging[m_stagingIndex][0], page);
    copyLayer(m_staging[m_stagingIndex][1], page + VTPageFiles::kLayerBytes);
    if (m_cache != nullptr)
        m_cache->blitPage(record.mapping, record.flags, m_staging[m_stagingIndex], nullptr,
            value->slot & VTPageTable::kSlotMask);
    // Advances only after a real upload. With at most 16 a frame, the 96 pairs give at least 6
    // frames before a pair is written again.
    m_stagingIndex = (m_stagingIndex + 1) % kStagingPairs;
    m_indirection.push_back({record.page, uint16_t(value->slot & VTPageTable::kSlotMask)});
}

void VTLoader::uploadDynamic(int32_t job)
{
    const DynamicJob& record = m_dynamicJobs[job];
    VTPageTable::Value* value = m_pageTable.find(record.page);
    if (value == nullptr)
        return;
    value->slot |= VTPageTable::kResident;
    // Samples are plain 16-bit texels, so a row is 292 bytes and spans one texel row.
    copyRows(m_dynamicStaging[m_dynamicStagingIndex], reinterpret_cast<const uint8_t*>(dynamicSamples(job)),
        kSampleSide, kSampleSide * sizeof(uint16_t), 1);
    if (m_cache != nullptr)
        m_cache->blitPage(record.mapping, record.flags, nullptr, m_dynamicStaging[m_dynamicStagingIndex],
            value->slot & VTPageTable::kSlotMask);
    m_dynamicStagingIndex = (m_dynamicStagingIndex + 1) % kDynamicStagingTextures;
    // The slot is stored without the resident bit, as the mask leaves only the slot number.
    m_indirection.push_back({record.page, uint16_t(value->slot & VTPageTable::kSlotMask)});
}

// Uploaded jobs still count as in use until they are freed, so this turns true only two
// renderLoadedPages calls after the last upload. A caller waiting for it has to keep making those
// calls.
bool VTLoader::isIdle() const
{
    kz::thread::LockGuard hold(m_ringLock.get());
    return m_baked.getFree() == VTJobQueue::kJobCount && m_dynamic.getFree() == VTJobQueue::kJobCount;
}

} // namespace kz::graphics::engine
