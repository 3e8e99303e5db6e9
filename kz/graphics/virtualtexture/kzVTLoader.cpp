#include "kz/graphics/virtualtexture/kzVTLoader.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/virtualtexture/kzVTPageTable.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"

#include <cstring>

namespace kz::graphics::engine {

namespace {

// A block-compressed layer: 32 rows of 32 blocks of 16 bytes.
constexpr uint32_t kBlockRows = 32;
constexpr uint32_t kBlockRowBytes = 512;

// Copies one layer into a locked staging texture. Back ends report either the pitch of a row of
// blocks or that of a row of texels (four to a row of blocks).
void copyLayer(kz::graphics::Texture* texture, const uint8_t* layer)
{
    if (texture == nullptr || texture->getData() == nullptr)
        return;
    kz::graphics::TextureData* data = texture->getData();
    uint32_t pitch = 0;
    uint8_t* pixels = data->lockLevel(0, &pitch, 0);
    if (pixels == nullptr)
        return;
    const uint32_t stride = pitch >= kBlockRowBytes ? pitch : (pitch == 0 ? kBlockRowBytes : pitch * 4);
    for (uint32_t row = 0; row < kBlockRows; ++row)
        std::memcpy(pixels + size_t(row) * stride, layer + size_t(row) * kBlockRowBytes, kBlockRowBytes);
    data->unlockLevel(0);
}

} // namespace

VTLoader::VTLoader(VTPageTable& pageTable)
    : m_pageTable(pageTable),
      m_ringLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_bakedBuffers(VTJobQueue::kJobCount * kBakedBufferBytes)
{
    for (std::unique_ptr<kz::thread::Semaphore>& wake : m_wake)
        wake.reset(kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount));
    createStagingTextures();
    m_files.open(0);
}

VTLoader::~VTLoader()
{
    for (auto& pair : m_staging) {
        for (kz::graphics::Texture*& texture : pair) {
            if (texture != nullptr)
                texture->release();
            texture = nullptr;
        }
    }
}

void VTLoader::createStagingTextures()
{
    auto* textures = kz::getServiceAs<kz::graphics::TextureManager>(kz::ServiceTextureManager);
    if (textures == nullptr) {
        KZ_LOG_WARNING("VT loader without a texture manager: baked pages are not uploaded\n");
        return;
    }
    for (auto& pair : m_staging) {
        for (kz::graphics::Texture*& texture : pair) {
            texture = textures->createTexture(int32_t(kPageSide), int32_t(kPageSide), kStagingFormat,
                kz::graphics::TextureStorageCpu, kStagingFlags);
            if (texture != nullptr)
                texture->waitForData(true);
        }
    }
}

kz::graphics::Texture* VTLoader::getStagingTexture(uint32_t pair, uint32_t layer) const
{
    return pair < kStagingPairs && layer < 2 ? m_staging[pair][layer] : nullptr;
}

void VTLoader::open(uint32_t world)
{
    m_files.open(world);
}

void VTLoader::resolvePage(VTPageId page, VTPageId& base, VTPageMapping& mapping)
{
    // Each page is its own base until the detail window maps its pages onto the terrain's.
    const uint32_t scale = 1u << (VTPageId::kFinestLevel - page.level);
    base = page;
    mapping = {page.x * scale * kPageSide, page.y * scale * kPageSide, float(scale)};
}

void VTLoader::queueRequests()
{
    VTPageId page;
    while (m_requests.pop(page)) {
        if (m_placements.isFull()) {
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
            job = baked ? m_baked.acquire() : m_dynamic.acquire();
        }
        if (job < 0) {
            m_pageTable.remove(page);
            continue;
        }
        m_placements.push({page, found, mapping});
        if (baked) {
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

int32_t VTLoader::takeJob(VTJobQueue& queue, uint32_t stage)
{
    kz::thread::LockGuard hold(m_ringLock.get());
    return queue.take(stage);
}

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
    VTPageFiles::inflatePage(buffer + VTPageFiles::kPageBytes, m_bakedJobs[job].storedSize, buffer);
    passJob(m_baked, kBakedUpload);
    return true;
}

bool VTLoader::dynamicStep()
{
    // Composed pages get their height samples with the page composition; until then a job is
    // ready at once.
    kz::thread::LockGuard hold(m_ringLock.get());
    if (m_dynamic.take(kDynamicRender) < 0)
        return false;
    m_dynamic.pass(kDynamicUpload);
    return true;
}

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
        const bool tookBaked = baked < kMaxBakedUploads && uploadNext(m_baked, kBakedUpload, &VTLoader::uploadBaked);
        const bool tookDynamic =
            dynamic < kMaxDynamicUploads && uploadNext(m_dynamic, kDynamicUpload, &VTLoader::uploadDynamic);
        baked += tookBaked ? 1 : 0;
        dynamic += tookDynamic ? 1 : 0;
        if (!tookBaked && !tookDynamic)
            break;
    }
    return baked + dynamic;
}

bool VTLoader::uploadNext(VTJobQueue& queue, uint32_t stage, void (VTLoader::*upload)(int32_t))
{
    const int32_t job = takeJob(queue, stage);
    if (job < 0)
        return false;
    (this->*upload)(job);
    kz::thread::LockGuard hold(m_ringLock.get());
    queue.markUsed();
    return true;
}

void VTLoader::uploadBaked(int32_t job)
{
    const BakedJob& record = m_bakedJobs[job];
    VTPageTable::Value* value = m_pageTable.find(record.page);
    if (value == nullptr) {
        KZ_LOG_WARNING("VT BAKED PAGE LOAD FAILED (DROPPED FROM CACHE)\n");
        return;
    }
    value->slot |= VTPageTable::kResident;
    const uint8_t* page = bakedBuffer(job);
    copyLayer(m_staging[m_stagingIndex][0], page);
    copyLayer(m_staging[m_stagingIndex][1], page + VTPageFiles::kLayerBytes);
    m_stagingIndex = (m_stagingIndex + 1) % kStagingPairs;
    m_indirection.push_back({record.page, uint16_t(value->slot & VTPageTable::kSlotMask)});
}

void VTLoader::uploadDynamic(int32_t job)
{
    // Composed pages upload their samples with the page composition; the page counts as placed.
    const DynamicJob& record = m_dynamicJobs[job];
    VTPageTable::Value* value = m_pageTable.find(record.page);
    if (value == nullptr)
        return;
    value->slot |= VTPageTable::kResident;
    m_indirection.push_back({record.page, uint16_t(value->slot & VTPageTable::kSlotMask)});
}

bool VTLoader::isIdle() const
{
    kz::thread::LockGuard hold(m_ringLock.get());
    return m_baked.getFree() == VTJobQueue::kJobCount && m_dynamic.getFree() == VTJobQueue::kJobCount;
}

} // namespace kz::graphics::engine
