/*
 * Keeps downloaded screenshot blobs in a fixed table and turns them into textures for the menus on
 * request. getScreenshots finds or allocates a slot for each id and reports whether a download is
 * needed; the finished download comes back through onScreenshotDownloaded, which starts or queues
 * a conversion, and handle passes the texture on. A slot with locked set is free. m_delivered and
 * m_lastUse run parallel to m_entries and decide which slot may be reused. One job does the
 * conversions, so further indexes wait in m_pending until startNextConversion is called.
 */
#include "Source/sharing/tScreenshotCache.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tScreenshotConverted.h"
#include "Source/content/tScreenshotReceiverSet.h"
#include "Source/content/tUserTrackLoadScreenshotJob.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzTexture.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"
#include "kz/thread/kzMutex.h"

using Entry = kz::online::UGCScreenshotEntry;

ScreenshotCache::ScreenshotCache(kz::thread::WorkManager* workManager)
    : m_job(std::make_unique<UserTrackLoadScreenshotJob>(workManager)),
      m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)),
      m_queueLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive))
{
    // Both flags set mark a slot as free, the same state freeEntry leaves behind.
    for (Entry& entry : m_entries) {
        entry.locked = 1;
        entry.owned = 1;
    }
    if (auto* client = kz::online::ContentSharingClient::getInstance())
        client->addScreenshotReceiver(this);
    ScreenshotReceiverSet::add(this);
}

ScreenshotCache::~ScreenshotCache()
{
    // Both registrations go before the buffers are released, so no further screenshot or
    // conversion is announced to a cache that is being torn down.
    if (auto* client = kz::online::ContentSharingClient::getInstance())
        client->removeScreenshotReceiver(this);
    ScreenshotReceiverSet::remove(this);
    // A conversion still running copied its blob; it no longer reaches this cache.
    for (Entry& entry : m_entries)
        entry.releaseBuffer();
}

bool ScreenshotCache::isConverting() const
{
    return m_job->isBusy();
}

bool ScreenshotCache::startJob(int32_t index)
{
    const Entry& entry = m_entries[index];
    const uint32_t size = entry.size > 0 ? static_cast<uint32_t>(entry.size) : 0;
    return m_job->start(entry.contentId, entry.buffer, size, index);
}

// The test of the list and the start of the job happen under one lock; otherwise two threads could
// both see an empty list and swap the order of their requests.
void ScreenshotCache::convertOrQueue(int32_t index)
{
    kz::thread::LockGuard guard(m_queueLock.get());
    // Earlier requests go first.
    if (!m_pending.empty() || !startJob(index))
        m_pending.push_back(index);
}

void ScreenshotCache::startNextConversion()
{
    kz::thread::LockGuard guard(m_queueLock.get());
    if (m_pending.empty() || m_job->isBusy())
        return;
    // The index leaves the list only once the job has accepted it, so a refused start keeps its
    // place at the front.
    if (startJob(m_pending.front()))
        m_pending.pop_front();
}

bool ScreenshotCache::getScreenshots(const Request& request)
{
    KZ_LOG_INFO("Requested screenshots: %d \n", static_cast<int>(request.count));
    bool download = false;
    for (int32_t i = 0; i < request.count && request.onlineIds != nullptr; ++i) {
        const uint64_t onlineId = request.onlineIds[i];
        KZ_LOG_INFO("Download screenshots, onlineId: %llu \n", static_cast<unsigned long long>(onlineId));
        int32_t found = -1;
        for (int32_t index = 0; index < kEntryCount && found < 0; ++index)
            if (m_entries[index].locked == 0 && m_entries[index].contentId == onlineId)
                found = index;
        if (found < 0) {
            if (allocateEntry(onlineId) >= 0)
                download = true;
            continue;
        }
        KZ_LOG_INFO("Screenshot cache HIT: %llu \n", static_cast<unsigned long long>(onlineId));
        // The stamp grows with each use, so a smaller value in m_lastUse means a longer unused
        // slot.
        m_lastUse[found] = m_stamp++;
        Entry& entry = m_entries[found];
        if (entry.state == Entry::StateDownloaded) {
            KZ_LOG_INFO("Screenshot loaded: %llu \n", static_cast<unsigned long long>(onlineId));
            // Cleared before the conversion is asked for, which keeps removeOldestCacheItem away
            // from the blob until the menus have had their answer.
            m_delivered[found] = 0;
            convertOrQueue(found);
        } else if (entry.state == Entry::StateIdle) {
            // The slot exists but no download has taken it up yet, so the caller is asked to start
            // one.
            m_delivered[found] = 0;
            KZ_LOG_INFO("Screenshot not loaded: %llu \n", static_cast<unsigned long long>(onlineId));
            download = true;
        } else {
            KZ_LOG_INFO("Already loading screenshot: %llu \n", static_cast<unsigned long long>(onlineId));
        }
    }
    return download;
}

// Takes the first free slot, or else evicts the oldest delivered one. It returns -1 when every
// slot is still loading or awaiting its conversion, and getScreenshots then passes over that id.
// An eviction lowers m_usedCount by one and the allocation raises it again, so the count stays
// level.
int32_t ScreenshotCache::allocateEntry(uint64_t onlineId)
{
    int32_t index = -1;
    for (int32_t i = 0; i < kEntryCount && index < 0; ++i)
        if (m_entries[i].locked != 0)
            index = i;
    if (index < 0)
        index = removeOldestCacheItem();
    if (index < 0)
        return -1;
    Entry& entry = m_entries[index];
    m_lastUse[index] = m_stamp++;
    entry.releaseBuffer();
    entry.owned = 1;
    entry.locked = 0;
    entry.state = Entry::StateIdle;
    entry.size = 0;
    entry.owner = 0;
    entry.contentId = onlineId;
    m_delivered[index] = 0;
    ++m_usedCount;
    return index;
}

void ScreenshotCache::freeEntry(int32_t index)
{
    Entry& entry = m_entries[index];
    entry.locked = 1;
    entry.contentId = 0;
    entry.releaseBuffer();
    entry.owned = 1;
    entry.size = 0;
    entry.state = Entry::StateIdle;
    --m_usedCount;
}

int32_t ScreenshotCache::removeOldestCacheItem()
{
    int32_t oldest = -1;
    for (int32_t i = 0; i < kEntryCount; ++i) {
        const Entry& entry = m_entries[i];
        // Slots still loading or not yet delivered are skipped, because a download may be writing
        // to them or a waiting conversion may need their bytes. Among stamps 12, 5 and 9 the slot
        // with 5 goes.
        if (entry.locked != 0 || entry.state != Entry::StateDownloaded || m_delivered[i] == 0)
            continue;
        if (oldest < 0 || m_lastUse[i] < m_lastUse[oldest])
            oldest = i;
    }
    if (oldest < 0)
        return -1;
    KZ_LOG_INFO("Erasing screenshot cache item: %d\n", static_cast<int>(oldest));
    freeEntry(oldest);
    return oldest;
}

void ScreenshotCache::onScreenshotDownloaded(int32_t entryIndex, bool failed)
{
    screenshotDownloadedCallback(entryIndex, failed ? 1 : 0);
}

void ScreenshotCache::screenshotDownloadedCallback(int32_t index, int32_t error)
{
    if (index < 0 || index >= kEntryCount)
        return;
    Entry& entry = m_entries[index];
    // A download that reports success but brought no bytes is handled as a failure.
    if (error == 0 && entry.size != 0) {
        convertOrQueue(index);
        return;
    }
    KZ_LOG_INFO("screenshot download failed: %d, %d\n", static_cast<int>(index), static_cast<int>(error));
    FlashCallBacks::userTrackScreenshotLoadFailed(entry.contentId, true);
    // The menus have been told of the failure, so the slot counts as delivered and can be evicted.
    m_delivered[index] = 1;
    entry.state = Entry::StateDownloaded;
}

void ScreenshotCache::handle(const ScreenshotConverted& converted)
{
    // The offers of other caches' jobs are theirs.
    if (converted.index < 0 || converted.index >= kEntryCount ||
        m_entries[converted.index].contentId != converted.onlineId)
        return;
    if (converted.texture != nullptr) {
        KZ_LOG_INFO("Sending screenshot to UI: %llu \n", static_cast<unsigned long long>(converted.onlineId));
        // The menus take a reference of their own; the job releases its own after the offer.
        converted.texture->addRef();
        FlashCallBacks::sendUserTrackScreenshotWithOnlineId(converted.onlineId, converted.texture, true);
    } else {
        FlashCallBacks::userTrackScreenshotLoadFailed(converted.onlineId, true);
    }
    m_delivered[converted.index] = 1;
}
