#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreRecords.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"
#include "kz/online/kzOnlineClient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::online {

// The online component through which the game shares player-made tracks. Every request becomes an
// operation with a process-wide id: it waits in the pending ring, is started (up to 40 at once) by
// the main thread's update, and its result goes once to the listener that asked for it. This base
// runs nothing: every operation completes at once with empty results; the back-end variant runs
// each as a back-end task.
class ContentSharingClient : public OnlineClient, public Singleton<ContentSharingClient> {
public:
    static constexpr int32_t kPendingSize = 20;
    static constexpr int32_t kActiveSize = 40;
    // The error of a request the full pending ring refused.
    static constexpr int32_t kErrorRefused = OnlineClient::ErrorTooManyRequests;

    enum UGCTaskType : uint32_t {
        UGCTaskCreateUgcid = 1,
        UGCTaskCreateContent = 2,
        UGCTaskDownloadMetadata = 3,
        UGCTaskDownloadContent = 4,
        UGCTaskRateContent = 7,
        UGCTaskEnumerateContent = 9,
        UGCTaskReportContent = 10,
        UGCTaskGetFeeds = 11,
        UGCTaskAddScore = 12,
        UGCTaskGetScore = 13,
        UGCTaskGetLeaderboard = 14,
        UGCTaskDownloadReplay = 15,
        UGCTaskDownloadScreenshots = 16,
        UGCTaskUpdateStats = 17,
        UGCTaskCheckAdminStatus = 18,
        UGCTaskCrossPromoLoad = 19,
        UGCTaskRestoreContent = 20,
        UGCTaskRemoveContent = 21,
    };

    // What a listener hears of a finished operation; extendedError only when error is not 0.
    struct UGCResult {
        uint32_t type = 0;
        uint64_t value = 0;
        uint64_t value2 = 0;
        int32_t value3 = 0;
        int32_t error = 0;
        int32_t extendedError = 0;
    };

    class UGCListener {
    public:
        virtual ~UGCListener() = default;
        // The result lives only during the call.
        virtual void ugcTaskCompleted(const UGCResult* result) = 0;
    };

    // One request, copied by value between the rings. The arguments are typed fields, named by
    // what they carry; a request leaves the fields it does not use at their defaults.
    struct UGCOperation {
        uint32_t type = 0;
        uint32_t id = 0;
        uint64_t ugcId = 0;
        uint64_t ugcId2 = 0;
        // The metadata record of one track, or the results or feed items array.
        Pallastre::PalUGCDownloadedMetaData* data = nullptr;
        uint8_t notified = 0;
        // Rating, report reason, running id, maximum results, feed index, screenshot or offer count.
        int32_t number = 0;
        // The feed items array's capacity.
        int32_t capacity = 0;
        int32_t stats[4] = {};
        uint64_t score = 0;
        uint64_t descriptor = 0;
        Pallastre::UGCBlobSet* blobs = nullptr;
        // Owned by the operation: a task that keeps it sets this to null when it starts; the client
        // deletes any query left once the operation has started or been dropped.
        UGCSearchQuery* query = nullptr;
        UGCFeedHeaders* headers = nullptr;
        const UGCFeedDefinitions* feeds = nullptr;
        UGCLeaderboardRequest* leaderboardRequest = nullptr;
        UGCLeaderboardRows friendRows;
        UGCLeaderboardRows globalRows;
        UGCReplayRequests* replayRequests = nullptr;
        UGCScreenshotEntry* screenshots = nullptr;
        void* buffer = nullptr;
        UGCListener* listener = nullptr;
    };

    ContentSharingClient();
    ~ContentSharingClient() override;

    // Only answers true: nothing to set up.
    bool init() override;
    // The sharing client's own shut-down.
    virtual void deinit() {}
    virtual bool isOnline() { return true; }
    // Runs the operations' work (the Particles thread, once per frame).
    virtual void updateTasks() {}

    // The main thread, once per tick: tells the listeners of finished operations, then starts
    // pending ones.
    void update();

    // Requests, from any thread. Each answers the new operation's id.
    uint32_t createUgcid(UGCListener* listener);
    uint32_t createContent(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                           Pallastre::UGCBlobSet* blobs, UGCListener* listener);
    uint32_t downloadMetadata(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata, uint16_t runningId,
                              UGCListener* listener);
    uint32_t downloadContent(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                             Pallastre::UGCBlobSet* blobs, UGCListener* listener);
    uint32_t rateContent(uint64_t contentId, int32_t rating, UGCListener* listener);
    // Takes the query (made with new).
    uint32_t enumerateContent(Pallastre::PalUGCDownloadedMetaData* results, UGCSearchQuery* query,
                              int32_t maxResults, UGCListener* listener);
    uint32_t reportContent(uint64_t contentId, int32_t reason, UGCListener* listener);
    uint32_t getFeeds(Pallastre::PalUGCDownloadedMetaData* items, int32_t capacity, UGCFeedHeaders* headers,
                      const UGCFeedDefinitions* feeds, int32_t feedIndex, UGCListener* listener);
    // Blob 0 of the set is the score blob (with the replay inside).
    uint32_t addScore(uint64_t contentId, uint64_t score, uint64_t descriptor, Pallastre::UGCBlobSet* scoreBlobs,
                      UGCListener* listener);
    uint32_t getScore(uint64_t contentId, UGCListener* listener);
    uint32_t getLeaderboard(uint64_t id, uint64_t contentId, UGCLeaderboardRequest* request,
                            UGCLeaderboardRows friendRows, UGCLeaderboardRows globalRows, UGCListener* listener);
    uint32_t downloadReplay(uint64_t contentId, uint64_t unusedId, int32_t unusedValue, UGCReplayRequests* requests,
                            UGCListener* listener);
    uint32_t downloadScreenshots(UGCScreenshotEntry* entries, int32_t count, UGCListener* listener);
    uint32_t updateStats(uint64_t contentId, int32_t stat1, int32_t stat2, int32_t stat3, int32_t stat4,
                         UGCListener* listener);
    uint32_t checkAdminStatus(UGCListener* listener);
    uint32_t loadCrossPromo(void* buffer, int32_t count, UGCListener* listener);
    uint32_t restoreContent(uint64_t contentId, UGCListener* listener);
    uint32_t removeContent(uint64_t contentId, UGCListener* listener);

    // The receivers of downloaded replays and screenshots; they do not belong to the client.
    void addReplayReceiver(UGCReplayReceiver* receiver);
    void removeReplayReceiver(UGCReplayReceiver* receiver);
    void addScreenshotReceiver(UGCScreenshotReceiver* receiver);
    void removeScreenshotReceiver(UGCScreenshotReceiver* receiver);
    void sendReplay(const uint8_t* data, uint32_t size, UGCLeaderboardRow* row);
    void sendScreenshotDownloaded(int32_t entryIndex, bool failed);

    void onTimeout(uint32_t) override;

    int32_t getPendingCount();
    int32_t getActiveCount() const { return m_activeCount; }

    // The listener is going: its requests not yet started are dropped, and its running operations
    // finish without telling anyone (the main thread).
    void cancelOperations(UGCListener* listener);

protected:
    // Starts the operation's work; false keeps it pending for a later tick. A task that keeps the
    // search query takes it by setting operation.query to null.
    virtual bool initOperation(UGCOperation& /*operation*/) { return true; }
    virtual bool isOperationComplete(uint32_t /*id*/) { return true; }
    virtual uint64_t getOperationValue(uint32_t /*id*/) { return 0; }
    virtual uint64_t getOperationValue2(uint32_t /*id*/) { return 0; }
    virtual int32_t getOperationValue3(uint32_t /*id*/) { return 0; }
    virtual int32_t getOperationError(uint32_t /*id*/) { return 0; }
    virtual int32_t getOperationExtendedError(uint32_t /*id*/) { return 0; }
    virtual void operationCleanUp(uint32_t /*id*/) {}
    virtual bool canCleanUpOperation(uint32_t /*id*/) { return true; }

private:
    static UGCOperation operationOf(uint32_t type, UGCListener* listener);
    // Takes a slot of the pending ring for the request (a full ring refuses it: its listener hears
    // the failure at the next update); answers the id.
    uint32_t request(UGCOperation operation);
    void deliverRefused();
    void checkOperationCompletion();
    void processPendingOperations();
    void removeActive(int32_t position);

    UGCOperation m_pending[kPendingSize];
    int32_t m_pendingRead = 0;
    int32_t m_pendingWrite = 0;
    int32_t m_pendingCount = 0;
    UGCOperation m_active[kActiveSize];
    int32_t m_activeHead = 0;
    int32_t m_activeWrite = 0;
    int32_t m_activeCount = 0;
    std::vector<UGCOperation> m_refused;
    // Guards the pending ring, the refused list and the id counter: requests come from several
    // threads. The active ring is the main thread's alone.
    std::unique_ptr<thread::Mutex> m_ringLock;
    std::vector<UGCReplayReceiver*> m_replayReceivers;
    std::vector<UGCScreenshotReceiver*> m_screenshotReceivers;
    std::unique_ptr<thread::Mutex> m_receiverLock;
};

} // namespace kz::online
