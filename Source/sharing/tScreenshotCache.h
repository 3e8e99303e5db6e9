#pragma once

#include "Source/content/tScreenshotConvertedReceiver.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"

#include <cstdint>
#include <deque>
#include <memory>

class UserTrackLoadScreenshotJob;

namespace kz::thread {
class Mutex;
class WorkManager;
} // namespace kz::thread

// The downloaded screenshot blobs of up to 170 tracks by online id: only those it does not hold
// are downloaded, and a blob becomes a texture on a worker, one at a time, for each request that
// finds it. Textures are not kept. A member of the sharing manager, which starts the downloads
// and steps the conversions from its update.
class ScreenshotCache : public kz::online::UGCScreenshotReceiver, public ScreenshotConvertedReceiver {
public:
    static constexpr int32_t kEntryCount = 170;

    // A screenshot request of the menus.
    struct Request {
        int32_t count = 0;
        const uint64_t* onlineIds = nullptr;
    };

    explicit ScreenshotCache(kz::thread::WorkManager* workManager = nullptr);
    ~ScreenshotCache() override;
    ScreenshotCache(const ScreenshotCache&) = delete;
    ScreenshotCache& operator=(const ScreenshotCache&) = delete;

    // Marks the requested tracks; true when at least one needs a download. Called with the lock
    // held.
    bool getScreenshots(const Request& request);
    // The download task finished an entry (on the thread that completes it).
    void onScreenshotDownloaded(int32_t entryIndex, bool failed) override;
    void screenshotDownloadedCallback(int32_t index, int32_t error);
    // A conversion finished (on the job's thread).
    void handle(const ScreenshotConverted& converted) override;
    // Starts the oldest waiting conversion when none runs.
    void startNextConversion();
    int32_t allocateEntry(uint64_t onlineId);
    int32_t removeOldestCacheItem();

    kz::online::UGCScreenshotEntry* getEntries() { return m_entries; }
    const kz::online::UGCScreenshotEntry& getEntry(int32_t index) const { return m_entries[index]; }
    uint32_t isDelivered(int32_t index) const { return m_delivered[index]; }
    uint32_t lastUseOf(int32_t index) const { return m_lastUse[index]; }
    int32_t getUsedCount() const { return static_cast<int32_t>(m_usedCount); }
    int32_t pendingCount() const { return static_cast<int32_t>(m_pending.size()); }
    bool isConverting() const;
    kz::thread::Mutex* getLock() const { return m_lock.get(); }

private:
    void convertOrQueue(int32_t index);
    bool startJob(int32_t index);
    void freeEntry(int32_t index);

    std::unique_ptr<UserTrackLoadScreenshotJob> m_job;
    std::deque<int32_t> m_pending;
    kz::online::UGCScreenshotEntry m_entries[kEntryCount];
    uint32_t m_delivered[kEntryCount] = {};
    uint32_t m_lastUse[kEntryCount] = {};
    uint32_t m_usedCount = 0;
    uint32_t m_stamp = 0;
    std::unique_ptr<kz::thread::Mutex> m_lock;
    // Guards the pending list and the job's start between the download, job and update threads.
    std::unique_ptr<kz::thread::Mutex> m_queueLock;
};
