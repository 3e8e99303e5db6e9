/*
 * Queues content-sharing requests from several threads and runs them from the main thread's
 * update. Each request method fills a UGCOperation and hands it to request, which puts it in the
 * pending ring or, when that is full, in the refused list. The update then reports refusals,
 * reports and removes finished operations, and moves pending ones into the active ring through the
 * virtual hooks. The ring lock covers the pending ring and the refused list but is released around
 * listener calls and initOperation. A second lock covers the receivers of replays and screenshots.
 */
#include "kz/online/contentsharing/kzContentSharingClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <atomic>

namespace kz::online {

namespace {

// Operation ids count from 1 across the process and are never reused.
std::atomic<uint32_t> s_operationId{0};

// Null and items already in the list are ignored, so a receiver registered twice is called once
// and needs one removal.
template <typename T>
void addOnce(std::vector<T*>& list, T* item)
{
    if (item != nullptr && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// An item that is not in the list leaves it unchanged.
template <typename T>
void removeFrom(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

ContentSharingClient::ContentSharingClient()
    : OnlineClient(DescContentSharing, 0), m_ringLock(thread::Mutex::create(thread::Mutex::TypeSpinlock)),
      m_receiverLock(thread::Mutex::create(thread::Mutex::TypeSpinlock))
{
}

// Active operations need no clean-up of queries here, because processPendingOperations sets their
// query to null when they start.
ContentSharingClient::~ContentSharingClient()
{
    // Queries of requests that never started belong to the client.
    for (int32_t i = 0; i < m_pendingCount; ++i)
        delete m_pending[(m_pendingRead + i) % kPendingSize].query;
    for (UGCOperation& refused : m_refused)
        delete refused.query;
    // Another client may have become the instance since, and that one must stay registered.
    if (getInstance() == this)
        setInstance(nullptr);
}

bool ContentSharingClient::init() { return true; }

void ContentSharingClient::onTimeout(uint32_t) { KZ_LOG_INFO("Timeout \n"); }

ContentSharingClient::UGCOperation ContentSharingClient::operationOf(uint32_t type, UGCListener* listener)
{
    UGCOperation operation;
    operation.type = type;
    operation.listener = listener;
    return operation;
}

// The id is drawn from the atomic counter before the lock is taken, so requests racing on two
// threads may enter the ring out of id order. A refused request gets an ordinary id too; the
// caller learns of the refusal only through its listener.
uint32_t ContentSharingClient::request(UGCOperation operation)
{
    operation.id = ++s_operationId;
    operation.notified = 0;
    thread::LockGuard guard(m_ringLock.get());
    if (m_pendingCount >= kPendingSize) {
        KZ_LOG_ERROR("Content-sharing request %u (operation %u) refused: %d requests wait\n", operation.id,
                     operation.type, static_cast<int>(m_pendingCount));
        // The refused copy still owns its query until deliverRefused, cancelOperations or the
        // destructor deletes it.
        m_refused.push_back(operation);
        return operation.id;
    }
    m_pending[m_pendingWrite] = operation;
    // The write index wraps from 19 to 0. When the ring is full it equals the read index, just as
    // when it is empty, so the separate count tells the two apart.
    m_pendingWrite = (m_pendingWrite + 1) % kPendingSize;
    ++m_pendingCount;
    return operation.id;
}

// Refused requests are not counted, while a request being started is counted until it has moved to
// the active ring.
int32_t ContentSharingClient::getPendingCount()
{
    thread::LockGuard guard(m_ringLock.get());
    return m_pendingCount;
}

uint32_t ContentSharingClient::createUgcid(UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskCreateUgcid, listener);
    return request(operation);
}

// The operation stores only the pointers to the metadata and blobs, so the caller keeps both alive
// while the operation may use them.
uint32_t ContentSharingClient::createContent(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                                             Pallastre::UGCBlobSet* blobs, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskCreateContent, listener);
    operation.ugcId = contentId;
    operation.data = metadata;
    operation.blobs = blobs;
    return request(operation);
}

uint32_t ContentSharingClient::downloadMetadata(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                                                uint16_t runningId, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskDownloadMetadata, listener);
    operation.ugcId = contentId;
    operation.data = metadata;
    operation.number = runningId;
    return request(operation);
}

uint32_t ContentSharingClient::downloadContent(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                                               Pallastre::UGCBlobSet* blobs, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskDownloadContent, listener);
    operation.ugcId = contentId;
    operation.data = metadata;
    operation.blobs = blobs;
    return request(operation);
}

uint32_t ContentSharingClient::rateContent(uint64_t contentId, int32_t rating, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskRateContent, listener);
    operation.ugcId = contentId;
    operation.number = rating;
    return request(operation);
}

// Ownership of the query passes here even if the ring is full, so the caller must not delete it
// after the call.
uint32_t ContentSharingClient::enumerateContent(Pallastre::PalUGCDownloadedMetaData* results, UGCSearchQuery* query,
                                                int32_t maxResults, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskEnumerateContent, listener);
    operation.data = results;
    operation.query = query;
    operation.number = maxResults;
    return request(operation);
}

uint32_t ContentSharingClient::reportContent(uint64_t contentId, int32_t reason, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskReportContent, listener);
    operation.ugcId = contentId;
    operation.number = reason;
    return request(operation);
}

uint32_t ContentSharingClient::getFeeds(Pallastre::PalUGCDownloadedMetaData* items, int32_t capacity,
                                        UGCFeedHeaders* headers, const UGCFeedDefinitions* feeds, int32_t feedIndex,
                                        UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskGetFeeds, listener);
    operation.data = items;
    operation.capacity = capacity;
    operation.headers = headers;
    operation.feeds = feeds;
    operation.number = feedIndex;
    return request(operation);
}

// The content id travels in ugcId2, as in getScore, and ugcId stays 0; an initOperation override
// has to read the right one for the type.
uint32_t ContentSharingClient::addScore(uint64_t contentId, uint64_t score, uint64_t descriptor,
                                        Pallastre::UGCBlobSet* scoreBlobs, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskAddScore, listener);
    operation.ugcId2 = contentId;
    operation.score = score;
    operation.descriptor = descriptor;
    operation.blobs = scoreBlobs;
    return request(operation);
}

uint32_t ContentSharingClient::getScore(uint64_t contentId, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskGetScore, listener);
    operation.ugcId2 = contentId;
    return request(operation);
}

uint32_t ContentSharingClient::getLeaderboard(uint64_t id, uint64_t contentId, UGCLeaderboardRequest* request,
                                              UGCLeaderboardRows friendRows, UGCLeaderboardRows globalRows,
                                              UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskGetLeaderboard, listener);
    operation.ugcId = id;
    operation.ugcId2 = contentId;
    operation.leaderboardRequest = request;
    operation.friendRows = friendRows;
    operation.globalRows = globalRows;
    // The parameter named request hides the method, hence the explicit this.
    const uint32_t operationId = this->request(operation);
    KZ_LOG_INFO("ContentSharingClient::getLeaderboard, operationId: %d \n", static_cast<int>(operationId));
    return operationId;
}

uint32_t ContentSharingClient::downloadReplay(uint64_t contentId, uint64_t unusedId, int32_t unusedValue,
                                              UGCReplayRequests* requests, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskDownloadReplay, listener);
    operation.ugcId = contentId;
    operation.ugcId2 = unusedId;
    operation.number = unusedValue;
    operation.replayRequests = requests;
    return request(operation);
}

uint32_t ContentSharingClient::downloadScreenshots(UGCScreenshotEntry* entries, int32_t count, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskDownloadScreenshots, listener);
    operation.screenshots = entries;
    operation.number = count;
    return request(operation);
}

uint32_t ContentSharingClient::updateStats(uint64_t contentId, int32_t stat1, int32_t stat2, int32_t stat3,
                                           int32_t stat4, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskUpdateStats, listener);
    operation.ugcId = contentId;
    operation.stats[0] = stat1;
    operation.stats[1] = stat2;
    operation.stats[2] = stat3;
    operation.stats[3] = stat4;
    return request(operation);
}

uint32_t ContentSharingClient::checkAdminStatus(UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskCheckAdminStatus, listener);
    return request(operation);
}

uint32_t ContentSharingClient::loadCrossPromo(void* buffer, int32_t count, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskCrossPromoLoad, listener);
    operation.buffer = buffer;
    operation.number = count;
    return request(operation);
}

uint32_t ContentSharingClient::restoreContent(uint64_t contentId, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskRestoreContent, listener);
    operation.ugcId = contentId;
    return request(operation);
}

uint32_t ContentSharingClient::removeContent(uint64_t contentId, UGCListener* listener)
{
    UGCOperation operation = operationOf(UGCTaskRemoveContent, listener);
    operation.ugcId = contentId;
    return request(operation);
}

// The order matters: finished operations free their active slots before pending ones are started
// in the same tick. An operation started here is first asked for completion at the next update, so
// its listener is not told within the tick that started it.
void ContentSharingClient::update()
{
    deliverRefused();
    checkOperationCompletion();
    processPendingOperations();
}

void ContentSharingClient::deliverRefused()
{
    std::vector<UGCOperation> refused;
    {
        // Swapping the list out keeps the lock short and lets listeners run without it, so a
        // listener may make a new request from its callback. If that one is refused as well, it
        // lands in the emptied list and is reported at the next update.
        thread::LockGuard guard(m_ringLock.get());
        refused.swap(m_refused);
    }
    for (UGCOperation& operation : refused) {
        delete operation.query;
        KZ_LOG_WARNING("Content-sharing request %u (operation %u) failed: the pending ring was full\n", operation.id,
                       operation.type);
        if (operation.listener == nullptr)
            continue;
        // The value fields stay 0, since the operation never started.
        UGCResult result;
        result.type = operation.type;
        result.error = kErrorRefused;
        operation.listener->ugcTaskCompleted(&result);
    }
}

void ContentSharingClient::checkOperationCompletion()
{
    // Walking from the newest to the oldest lets removeActive close the gap without disturbing the
    // walk: it shifts only later entries, which were already visited. Listeners therefore hear of
    // operations finished in the same tick newest first.
    for (int32_t position = m_activeCount - 1; position >= 0; --position) {
        UGCOperation& operation = m_active[(m_activeHead + position) % kActiveSize];
        if (!isOperationComplete(operation.id))
            continue;
        // A finished operation can stay in the ring for several ticks while canCleanUpOperation
        // answers false; the flag keeps its listener from being told again.
        if (operation.notified == 0) {
            if (operation.listener != nullptr) {
                UGCResult result;
                result.type = operation.type;
                result.value = getOperationValue(operation.id);
                result.value2 = getOperationValue2(operation.id);
                result.value3 = getOperationValue3(operation.id);
                result.error = getOperationError(operation.id);
                if (result.error != 0)
                    result.extendedError = getOperationExtendedError(operation.id);
                operation.listener->ugcTaskCompleted(&result);
            }
            operation.notified = 1;
        }
        if (canCleanUpOperation(operation.id)) {
            // The id is copied because removeActive overwrites the slot that operation refers to.
            const uint32_t id = operation.id;
            removeActive(position);
            KZ_LOG_INFO("Operation cleanup: %d \n", static_cast<int>(id));
            operationCleanUp(id);
        }
    }
}

// Closes the gap by moving each later entry down one place, which keeps the start order. With head
// 0, four entries and position 1, slots 2 and 3 move to 1 and 2, slot 3 is reset and the write
// index goes from 4 to 3.
void ContentSharingClient::removeActive(int32_t position)
{
    for (int32_t n = position; n + 1 < m_activeCount; ++n)
        m_active[(m_activeHead + n) % kActiveSize] = m_active[(m_activeHead + n + 1) % kActiveSize];
    m_active[(m_activeHead + m_activeCount - 1) % kActiveSize] = UGCOperation();
    // Adding the size before subtracting 1 keeps the index from going negative: 0 becomes 39.
    m_activeWrite = (m_activeWrite + kActiveSize - 1) % kActiveSize;
    --m_activeCount;
}

// Starts requests in ring order until none is left, the active ring is full or a start fails. The
// entry is copied under the lock, started without it and removed under it again. Requests arriving
// in between only write behind it, so the read index still names the same entry.
void ContentSharingClient::processPendingOperations()
{
    for (;;) {
        if (m_activeCount >= kActiveSize)
            return;
        UGCOperation operation;
        {
            thread::LockGuard guard(m_ringLock.get());
            if (m_pendingCount <= 0)
                return;
            operation = m_pending[m_pendingRead];
        }
        // A failed start ends the loop, so later requests cannot overtake this one; the next
        // update tries it again with the same id.
        if (!initOperation(operation)) {
            // Still pending: the ring's copy keeps the query.
            return;
        }
        // A query no task took goes with the start.
        delete operation.query;
        // The active copy must not keep a pointer to the deleted query.
        operation.query = nullptr;
        m_active[m_activeWrite] = operation;
        m_activeWrite = (m_activeWrite + 1) % kActiveSize;
        ++m_activeCount;
        thread::LockGuard guard(m_ringLock.get());
        // The slot's old copy still holds the query pointer, which was deleted or taken by the
        // task, so it is reset before the slot leaves the ring.
        m_pending[m_pendingRead] = UGCOperation();
        m_pendingRead = (m_pendingRead + 1) % kPendingSize;
        --m_pendingCount;
    }
}

void ContentSharingClient::cancelOperations(UGCListener* listener)
{
    // Null would otherwise match the requests made without a listener and drop them.
    if (listener == nullptr)
        return;
    for (int32_t position = 0; position < m_activeCount; ++position) {
        UGCOperation& operation = m_active[(m_activeHead + position) % kActiveSize];
        // Work already started is not stopped: the entry stays active until it completes and is
        // cleaned up, and only the report is left out.
        if (operation.listener == listener)
            operation.listener = nullptr;
    }
    thread::LockGuard guard(m_ringLock.get());
    // Compacts the ring in place, keeping the order of the others. With the read index at 18 and
    // entries A, B and C in slots 18, 19 and 0, dropping B moves C to slot 19; kept ends at 2 and
    // the write index becomes (18 + 2) % 20 = 0.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_pendingCount; ++i) {
        UGCOperation& operation = m_pending[(m_pendingRead + i) % kPendingSize];
        if (operation.listener == listener) {
            delete operation.query;
            operation = UGCOperation();
            continue;
        }
        // An entry already in its place is left alone, because the reset after the copy would wipe
        // it.
        if (kept != i) {
            m_pending[(m_pendingRead + kept) % kPendingSize] = operation;
            operation = UGCOperation();
        }
        ++kept;
    }
    m_pendingCount = kept;
    m_pendingWrite = (m_pendingRead + kept) % kPendingSize;
    // Refusals not yet reported are dropped silently. The predicate runs exactly once per element,
    // so each dropped query is deleted once.
    auto refused = std::remove_if(m_refused.begin(), m_refused.end(), [listener](UGCOperation& operation) {
        if (operation.listener != listener)
            return false;
        delete operation.query;
        return true;
    });
    m_refused.erase(refused, m_refused.end());
}

void ContentSharingClient::addReplayReceiver(UGCReplayReceiver* receiver)
{
    thread::LockGuard guard(m_receiverLock.get());
    addOnce(m_replayReceivers, receiver);
}

void ContentSharingClient::removeReplayReceiver(UGCReplayReceiver* receiver)
{
    thread::LockGuard guard(m_receiverLock.get());
    removeFrom(m_replayReceivers, receiver);
}

void ContentSharingClient::addScreenshotReceiver(UGCScreenshotReceiver* receiver)
{
    thread::LockGuard guard(m_receiverLock.get());
    addOnce(m_screenshotReceivers, receiver);
}

void ContentSharingClient::removeScreenshotReceiver(UGCScreenshotReceiver* receiver)
{
    thread::LockGuard guard(m_receiverLock.get());
    removeFrom(m_screenshotReceivers, receiver);
}

// Receivers are called with the lock held, so the list cannot change during the round, and a
// removal from another thread returns only when the round is over. The data pointer is passed on
// without a copy.
void ContentSharingClient::sendReplay(const uint8_t* data, uint32_t size, UGCLeaderboardRow* row)
{
    thread::LockGuard guard(m_receiverLock.get());
    for (UGCReplayReceiver* receiver : m_replayReceivers)
        receiver->onReplayDownloaded(data, size, row);
}

// Uses the same lock as the replays, so a slow receiver of either kind holds up both kinds of
// delivery.
void ContentSharingClient::sendScreenshotDownloaded(int32_t entryIndex, bool failed)
{
    thread::LockGuard guard(m_receiverLock.get());
    for (UGCScreenshotReceiver* receiver : m_screenshotReceivers)
        receiver->onScreenshotDownloaded(entryIndex, failed);
}

} // namespace kz::online
