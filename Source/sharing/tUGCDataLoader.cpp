/*
 * Loads and saves the local files of user tracks and passes what it reads to the owner state and
 * the menus. Requests wait in ring buffers; updateQueries, run on the menu thread, answers names
 * and starts one file read at a time, whose steps come back through the listener functions on the
 * file job's thread. The end of a read is handed back through an atomic flag and completed by
 * finishRead in a later update. Writes bypass the rings: each has its own buffer, held in m_writes
 * under a serial number until its job ends. m_lock guards the rings and m_writes.
 */
#include "Source/sharing/tUGCDataLoader.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tUserTrackFileOperation.h"
#include "Source/content/tUserTrackFileRequest.h"
#include "Source/content/tUserTrackGeneralFileJob.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUserContentState.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzTexture.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>

namespace {

// Members of a track container.
constexpr int32_t kLoaderMemberScore = 1;
constexpr int32_t kLoaderMemberMetadata = 2;
constexpr int32_t kLoaderMemberThumbnail = 3;
// One update at 60 per second; used for the milliseconds in the screenshot log, which are worked
// out from ticks and not measured.
constexpr double kLoaderMillisecondsPerTick = 16.666666;

// Builds one step of a file request. The buffer is passed as a bare pointer, so it must outlive
// the job that runs the step.
UserTrackFileOperation loaderFileStep(int32_t member, int32_t mode, bool stopOnFailure, uint8_t* buffer,
                                      uint32_t length)
{
    UserTrackFileOperation operation;
    operation.member = member;
    operation.mode = mode;
    operation.stopOnFailure = stopOnFailure ? 1 : 0;
    operation.buffer = buffer;
    operation.length = length;
    return operation;
}

} // namespace

UGCDataLoader::UGCDataLoader(UserContentState& owner)
    : m_owner(owner), m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)), m_score(resetScore()),
      m_readBuffer(new uint8_t[kBufferSize]())
{
    m_metadata = resetMetadata();
}

UGCDataLoader::~UGCDataLoader() = default;

// Besides giving the starting state, this replaces the result of a failed metadata read, so that
// nothing of the track read before shows up under the new one.
TrackMetadata UGCDataLoader::resetMetadata()
{
    TrackMetadata metadata;
    std::fill(std::begin(metadata.tags), std::end(metadata.tags), -1);
    return metadata;
}

// Both medal fields start at -1 so that a score that could not be read differs from one with medal
// 0.
TrackScore UGCDataLoader::resetScore()
{
    TrackScore score;
    score.medal = -1;
    score.loadedMedal = -1;
    return score;
}

int32_t UGCDataLoader::fileResultOf(int32_t loaderResult)
{
    // Indexed by the loader's result: 0 stays 0, 1 gives 5, 3 gives 2. A negative result, or one
    // of 6 and above, gives 9.
    static constexpr int32_t kCodes[] = {0, 5, 6, 2, 7, 8};
    return loaderResult >= 0 && loaderResult < static_cast<int32_t>(std::size(kCodes)) ? kCodes[loaderResult] : 9;
}

// ---- Queues ------------------------------------------------------------------------------------

bool UGCDataLoader::nameQueued(uint16_t runningId) const
{
    // Entries lie from the head onwards and wrap at the end of the array. The lock is not taken
    // here, so the caller must hold it.
    for (int32_t i = 0; i < m_nameCount; ++i)
        if (m_names[(m_nameHead + i) % kNameQueueSize].runningId == runningId)
            return true;
    return false;
}

// Returns the position in the array, already wrapped, and not the distance from the head;
// queryDetails indexes m_details with it directly. -1 means not queued. The caller must hold the
// lock.
int32_t UGCDataLoader::findDetails(uint16_t runningId) const
{
    for (int32_t i = 0; i < m_detailsCount; ++i)
        if (m_details[(m_detailsHead + i) % kDetailsQueueSize].runningId == runningId)
            return (m_detailsHead + i) % kDetailsQueueSize;
    return -1;
}

// Splits a request in two: the creator name goes to the name ring, the remaining flags to the
// details ring. Each ring holds a track at most once, which removeQueries relies on. A full ring
// drops the request with just a log line.
void UGCDataLoader::queryDetails(uint16_t runningId, uint32_t flags)
{
    kz::thread::LockGuard guard(m_lock.get());
    KZ_LOG_INFO("load track id %d (queues %d %d)", static_cast<int>(runningId), static_cast<int>(m_nameCount),
                static_cast<int>(m_detailsCount));
    if ((flags & kFlagCreatorName) != 0 && !nameQueued(runningId)) {
        UserTrackManager* tracks = m_owner.getUserTracks();
        const UserTrackInfo* info = tracks != nullptr ? tracks->getUserTrackInfo(runningId) : nullptr;
        if (info != nullptr && m_nameCount >= kNameQueueSize) {
            // Written over, an unread request would be lost and a later one read twice.
            KZ_LOG_WARNING("Name query buffer full, ignoring");
        } else if (info != nullptr) {
            m_names[(m_nameHead + m_nameCount) % kNameQueueSize] = NameQuery{runningId, info->creatorId};
            ++m_nameCount;
        }
    }
    // The name bit is dealt with, queued or not. Left in, it would create a details query for a
    // request that wanted nothing but the name.
    flags &= ~kFlagCreatorName;
    if (flags == 0)
        return;
    const int32_t found = findDetails(runningId);
    if (found >= 0) {
        // The waiting entry keeps its place and its queuedAt tick and gains the new flags. A read
        // already running has left the ring, so a request for the same track then gets an entry of
        // its own.
        m_details[found].flags |= flags;
        KZ_LOG_INFO("Combined to old query, details %x, %x", m_details[found].flags, flags);
    } else if (m_detailsCount >= kDetailsQueueSize) {
        KZ_LOG_WARNING("Query buffer full, ignoring");
    } else {
        m_details[(m_detailsHead + m_detailsCount) % kDetailsQueueSize] = DetailsQuery{m_tick, runningId, flags};
        ++m_detailsCount;
        KZ_LOG_INFO("New details query");
    }
}

// Takes a track out of the name and details rings. A read already started, queued online refreshes
// and writes are not touched.
void UGCDataLoader::removeQueries(uint16_t runningId)
{
    kz::thread::LockGuard guard(m_lock.get());
    const auto removeFirst = [runningId](auto* ring, int32_t size, int32_t head, int32_t& count) {
        for (int32_t i = 0; i < count; ++i) {
            if (ring[(head + i) % size].runningId != runningId)
                continue;
            // Closes the gap by moving the later entries back one slot while the head stays put.
            // With head 1 and entries A, B, C in slots 1 to 3, removing B moves C to slot 2 and
            // leaves a count of 2.
            for (int32_t j = i; j + 1 < count; ++j)
                ring[(head + j) % size] = ring[(head + j + 1) % size];
            --count;
            return;
        }
    };
    removeFirst(m_names, kNameQueueSize, m_nameHead, m_nameCount);
    removeFirst(m_details, kDetailsQueueSize, m_detailsHead, m_detailsCount);
}

// Empties the name and details rings only; online refreshes, the waiting leaderboard request and a
// running read carry on.
void UGCDataLoader::clearQueries()
{
    kz::thread::LockGuard guard(m_lock.get());
    m_nameHead = m_nameCount = 0;
    m_detailsHead = m_detailsCount = 0;
}

int32_t UGCDataLoader::nameQueueCount() const
{
    kz::thread::LockGuard guard(m_lock.get());
    return m_nameCount;
}

int32_t UGCDataLoader::detailsQueueCount() const
{
    kz::thread::LockGuard guard(m_lock.get());
    return m_detailsCount;
}

int32_t UGCDataLoader::refreshQueueCount() const
{
    kz::thread::LockGuard guard(m_lock.get());
    return m_refreshCount;
}

// Returns a copy, oldest first, so the caller can go through it without holding the lock.
std::vector<UGCDataLoader::DetailsQuery> UGCDataLoader::queuedDetails() const
{
    kz::thread::LockGuard guard(m_lock.get());
    std::vector<DetailsQuery> queued;
    for (int32_t i = 0; i < m_detailsCount; ++i)
        queued.push_back(m_details[(m_detailsHead + i) % kDetailsQueueSize]);
    return queued;
}

std::vector<UGCDataLoader::OnlineRefresh> UGCDataLoader::queuedRefreshes() const
{
    kz::thread::LockGuard guard(m_lock.get());
    std::vector<OnlineRefresh> queued;
    for (int32_t i = 0; i < m_refreshCount; ++i)
        queued.push_back(m_refreshes[(m_refreshRead + i) % kRefreshQueueSize]);
    return queued;
}

// Counts writes from the moment startWrite registers them until onJobFinished removes them, so a
// write in progress is included.
int32_t UGCDataLoader::pendingWrites() const
{
    kz::thread::LockGuard guard(m_lock.get());
    return static_cast<int32_t>(m_writes.size());
}

// ---- Update ------------------------------------------------------------------------------------

void UGCDataLoader::updateQueries()
{
    // The owner's state and the menus' details are the menu thread's: a read's end waits for it.
    if (m_readFinished.exchange(false, std::memory_order_acquire))
        finishRead(m_readResult);
    // Names found in the cache during this update are sent with delays 0, 1, 2 and so on, starting
    // again at 0 in the next update.
    m_sendDelay = 0;
    std::vector<NameQuery> names;
    {
        kz::thread::LockGuard guard(m_lock.get());
        for (int32_t i = 0; i < m_nameCount; ++i)
            names.push_back(m_names[(m_nameHead + i) % kNameQueueSize]);
        m_nameHead = m_nameCount = 0;
    }
    // Outside the lock: a cache that cannot queue answers at once.
    kz::online::GamertagCacheClient* cache = kz::online::GamertagCacheClient::getInstance();
    for (const NameQuery& query : names) {
        if (cache == nullptr)
            break;
        const kz::String name = cache->getName(query.creatorId);
        if (!name.isEmpty()) {
            FlashCallBacks::sentUserTrackGamertag(query.runningId, name.getData(), query.creatorId, true,
                                                  static_cast<int32_t>(m_sendDelay));
            ++m_sendDelay;
        } else {
            // The running id travels as the context and comes back in onNameResult, which has no
            // other way to tell the track.
            cache->requestName(query.creatorId, this, query.runningId);
        }
    }
    // Comes after finishRead, which clears m_busy, so a new read can start in the same update that
    // completed the last one.
    if (!isBusy()) {
        kz::thread::LockGuard guard(m_lock.get());
        initDataQuery();
    }
    ++m_tick;
    startPendingLeaderboardRequest();
    startNextOnlineRefresh();
}

// Starts the oldest details query. The caller holds the lock and has checked that no read is
// running, because m_running and m_readBuffer serve a single read at a time.
void UGCDataLoader::initDataQuery()
{
    if (m_detailsCount == 0)
        return;
    m_running = m_details[m_detailsHead];
    m_detailsHead = (m_detailsHead + 1) % kDetailsQueueSize;
    --m_detailsCount;
    UserTrackManager* tracks = m_owner.getUserTracks();
    // The entry has already left the ring, so a query for a track that no longer exists is dropped
    // and the next one gets its turn in the next update.
    if (tracks == nullptr || tracks->getUserTrackInfo(m_running.runningId) == nullptr)
        return;
    UserTrackFileRequest request;
    request.context1 = KindRead;
    request.listener = this;
    // Each step reads into the one buffer, parsed before the next step starts.
    if ((m_running.flags & kFlagsActiveTrack) != 0) {
        // These steps do not stop the job on failure: a track without a readable score can still
        // deliver its screenshot, and onOperationDone puts reset values in place of whatever
        // failed.
        request.operations.push_back(loaderFileStep(kLoaderMemberMetadata, UserTrackFileOperation::ModeLoad, false,
                                                    m_readBuffer.get(), kBufferSize));
        request.operations.push_back(loaderFileStep(kLoaderMemberScore, UserTrackFileOperation::ModeLoad, false,
                                                    m_readBuffer.get(), kBufferSize));
    }
    if ((m_running.flags & kFlagScreenshot) != 0) {
        KZ_LOG_INFO("Add screenshot to load queue (buffer 0x%x)",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_readBuffer.get()) & 0xffffffffu));
        request.operations.push_back(loaderFileStep(kLoaderMemberThumbnail, UserTrackFileOperation::ModeLoad, false,
                                                    m_readBuffer.get(), kBufferSize));
    }
    if (request.operations.empty())
        return;
    // Normally cleared by finishRead. A refused start clears it right here, and the query is not
    // put back in the ring.
    m_busy = 1;
    if (!tracks->startGeneralAsynchFileOperation(m_running.runningId, request))
        m_busy = 0;
}

void UGCDataLoader::startPendingLeaderboardRequest()
{
    if (m_pendingBoardTrack == 0)
        return;
    // The player has moved to another track since asking, so the request is dropped instead of
    // fetching a board for the wrong one.
    if (m_pendingBoardTrack != m_owner.runningId) {
        m_pendingBoardTrack = 0;
        return;
    }
    if (!m_owner.isLocalMetadataLoaded())
        return;
    // Cleared before the call so that the request goes out once. Until the local metadata is
    // loaded, the function returns above and tries again in the next update.
    m_pendingBoardTrack = 0;
    if (SharingManager* sharing = m_owner.getSharing())
        sharing->downloadLeaderboardForActiveTrack(m_pendingBoardKind, m_pendingBoardFull != 0, 0, 0);
}

void UGCDataLoader::startNextOnlineRefresh()
{
    OnlineRefresh next;
    {
        kz::thread::LockGuard guard(m_lock.get());
        if (m_refreshCount == 0)
            return;
        // One refresh is taken per update. It is copied out under the lock so that the download
        // call below runs without it.
        next = m_refreshes[m_refreshRead];
        m_refreshRead = (m_refreshRead + 1) % kRefreshQueueSize;
        --m_refreshCount;
    }
    // Refused while offline: the entry is gone all the same.
    if (SharingManager* sharing = m_owner.getSharing())
        sharing->downloadMetadata(next.onlineId, next.runningId);
}

void UGCDataLoader::queueOnlineRefresh(uint64_t onlineId, uint16_t runningId)
{
    // For the active track the owner's online id replaces the one passed in. An id of 0 after that
    // means there is nothing to ask for online.
    if (runningId == m_owner.runningId)
        onlineId = m_owner.onlineId;
    if (onlineId == 0)
        return;
    kz::thread::LockGuard guard(m_lock.get());
    if (m_refreshCount >= kRefreshQueueSize) {
        KZ_LOG_WARNING("Online refresh queue full, ignoring %d", static_cast<int>(runningId));
        return;
    }
    m_refreshes[(m_refreshRead + m_refreshCount) % kRefreshQueueSize] = OnlineRefresh{runningId, onlineId};
    ++m_refreshCount;
}

uint16_t UGCDataLoader::requestDetailsThenLeaderboard(int32_t boardKind, bool full)
{
    const uint16_t runningId = m_owner.runningId;
    queryDetails(runningId, kFlagData);
    // There is room for one waiting board request, so a second call before the first is sent
    // replaces it. A running id of 0 counts as no request.
    m_pendingBoardTrack = runningId;
    m_pendingBoardFull = full ? 1 : 0;
    m_pendingBoardKind = boardKind;
    return runningId;
}

// ---- Writes ------------------------------------------------------------------------------------

bool UGCDataLoader::startWrite(uint16_t runningId, int32_t kind, std::unique_ptr<Write> write, int32_t firstMode)
{
    // Registers the write and starts its job. Score and metadata are a single save of bytes
    // already serialised; a rating is a load followed by a save. False means no job was started
    // and the write has been discarded.
    UserTrackManager* tracks = m_owner.getUserTracks();
    if (tracks == nullptr)
        return false;
    UserTrackFileRequest request;
    request.context1 = kind;
    request.listener = this;
    // Stays valid when the unique_ptr moves into m_writes below, since the Write itself does not
    // move. The vector must not be resized from here on, as the job works on this address.
    uint8_t* buffer = write->buffer.data();
    if (kind == KindRating) {
        // Read, set the rating, write: the second step is sized once the first has parsed.
        request.operations.push_back(loaderFileStep(kLoaderMemberMetadata, firstMode, true, buffer, kBufferSize));
        // The length of 0 is a placeholder that onOperationStarted fills in. Both steps stop on
        // failure, so a failed load does not go on to overwrite the file.
        request.operations.push_back(
            loaderFileStep(kLoaderMemberMetadata, UserTrackFileOperation::ModeSave, true, buffer, 0));
    } else {
        request.operations.push_back(loaderFileStep(kind == KindScore ? kLoaderMemberScore : kLoaderMemberMetadata,
                                                    firstMode, false, buffer, static_cast<uint32_t>(write->length)));
    }
    write->runningId = runningId;
    int32_t serial = 0;
    {
        kz::thread::LockGuard guard(m_lock.get());
        serial = m_nextWrite++;
        // Registered before the job starts, because its callbacks run on another thread and find
        // the write by this serial.
        m_writes[serial] = std::move(write);
    }
    request.context2 = serial;
    if (tracks->startGeneralAsynchFileOperation(runningId, request))
        return true;
    kz::thread::LockGuard guard(m_lock.get());
    m_writes.erase(serial);
    return false;
}

void UGCDataLoader::flushScore(uint16_t runningId, const TrackScore& score, const uint8_t* /*replay*/,
                               uint32_t /*replayLength*/)
{
    // Serialised at once, so the caller's score is not needed after the return. Metadata is
    // handled the same way in flushMetadata.
    auto write = std::make_unique<Write>();
    write->buffer.resize(kBufferSize);
    if (!TrackLoader::scoreToBytes(score.userId, score.score0, score.score1, score.medal, score.sortKey, score.blob,
                                   TrackScore::kBlobSize, write->buffer.data(), write->length)) {
        KZ_LOG_WARNING("Score of %d not serialised", static_cast<int>(runningId));
        return;
    }
    KZ_LOG_INFO("Add score to write queue");
    startWrite(runningId, KindScore, std::move(write), UserTrackFileOperation::ModeSave);
}

void UGCDataLoader::flushMetadata(uint16_t runningId, const TrackMetadata& metadata)
{
    auto write = std::make_unique<Write>();
    write->buffer.resize(kBufferSize);
    if (!TrackLoader::metadataToBytes(metadata, write->buffer.data(), write->length)) {
        KZ_LOG_WARNING("Metadata of %d not serialised", static_cast<int>(runningId));
        return;
    }
    startWrite(runningId, KindMetadata, std::move(write), UserTrackFileOperation::ModeSave);
}

void UGCDataLoader::flushRating(uint16_t runningId, int32_t rating)
{
    auto write = std::make_unique<Write>();
    write->buffer.resize(kBufferSize);
    // Only the rating is kept; the other metadata is taken from the file itself when the job has
    // loaded it, so it is not overwritten with an older copy.
    write->rating = rating;
    startWrite(runningId, KindRating, std::move(write), UserTrackFileOperation::ModeLoad);
}

// ---- Listener operations (on the file job's thread; a read's end is taken by the update) --------

void UGCDataLoader::onJobStarted(int32_t kind, int32_t /*write*/)
{
    // Write jobs must leave these members alone, as they may hold the result of a read the menu
    // thread has yet to take.
    if (kind != KindRead)
        return;
    m_metadata = resetMetadata();
    m_score = resetScore();
}

void UGCDataLoader::onOperationStarted(int32_t operationIndex, int32_t /*word1*/, int32_t /*word2*/,
                                       uint32_t* bufferLength, int32_t kind, int32_t write)
{
    // Concerns just the save step of a rating, whose size is unknown when the request is built. If
    // the first step left 180 bytes in the buffer, 180 is handed to the job here.
    if (kind != KindRating || operationIndex != 1 || bufferLength == nullptr)
        return;
    kz::thread::LockGuard guard(m_lock.get());
    const auto found = m_writes.find(write);
    *bufferLength = found != m_writes.end() ? static_cast<uint32_t>(found->second->length) : 0;
}

void UGCDataLoader::onOperationDone(int32_t result, int32_t operationIndex, uint32_t bytesLoaded, int32_t member,
                                    int32_t /*mode*/, int32_t /*word1*/, int32_t /*word2*/, int32_t kind, int32_t write)
{
    const bool ok = result == UserTrackGeneralFileJob::kOk;
    if (kind == KindMetadata || kind == KindScore)
        return;
    if (kind == KindRating) {
        // Step 1 is the save itself and needs no work. After a failed load nothing is changed
        // either, since the job stops there.
        if (operationIndex != 0 || !ok || member != kLoaderMemberMetadata)
            return;
        kz::thread::LockGuard guard(m_lock.get());
        const auto found = m_writes.find(write);
        if (found == m_writes.end())
            return;
        Write& rating = *found->second;
        TrackMetadata record = resetMetadata();
        // The count reported by the job is capped at the buffer size before the parser relies on
        // it.
        const int length = static_cast<int>(std::min(bytesLoaded, kBufferSize));
        if (TrackLoader::metadataFromBytes(rating.buffer.data(), length, record) != TrackLoader::kOk) {
            // A file the reader does not know is written back as it was.
            rating.length = length;
            return;
        }
        record.myRating = rating.rating;
        // Writes the record back into the same buffer and sets the length that onOperationStarted
        // passes to the save step; it may differ from the length loaded.
        if (!TrackLoader::metadataToBytes(record, rating.buffer.data(), rating.length))
            rating.length = length;
        return;
    }
    KZ_LOG_INFO("Operation step finished %d (result %d)", static_cast<int>(operationIndex), static_cast<int>(result));
    const int length = static_cast<int>(std::min(bytesLoaded, kBufferSize));
    if (member == kLoaderMemberMetadata) {
        if (!ok || TrackLoader::metadataFromBytes(m_readBuffer.get(), length, m_metadata) != TrackLoader::kOk)
            m_metadata = resetMetadata();
        // Set after parsing because both the reset and the parser work on the whole record, while
        // the id belongs to this query. m_running does not change during a read.
        m_metadata.runningId = m_running.runningId;
    } else if (member == kLoaderMemberScore) {
        if (!ok || TrackLoader::scoreFromBytes(m_readBuffer.get(), length, m_score) != TrackLoader::kOk)
            m_score = resetScore();
    } else if (member == kLoaderMemberThumbnail) {
        const unsigned char* image = nullptr;
        uint32_t size = 0;
        if (!ok || TrackLoader::thumbnailFromBytes(m_readBuffer.get(), length, image, size) != TrackLoader::kOk)
            size = 0;
        // Sent from the job's thread as soon as the step ends, ahead of the details, which wait
        // for finishRead. A failed step arrives as size 0 and is reported as a failed screenshot.
        sendScreenCapture(m_running.runningId, image, size);
    }
}

void UGCDataLoader::onJobFinished(int32_t result, int32_t kind, int32_t write)
{
    if (kind == KindRead) {
        m_readResult = result;
        // Must stay after the result is stored. The release pairs with the acquire in
        // updateQueries, so once the menu thread sees the flag it also sees m_readResult,
        // m_metadata and m_score.
        m_readFinished.store(true, std::memory_order_release);
        return;
    }
    if (kind == KindScore)
        KZ_LOG_INFO("Score saved, result %d", static_cast<int>(result));
    else if (kind == KindMetadata)
        KZ_LOG_INFO("Metadata saved, result %d", static_cast<int>(result));
    else
        KZ_LOG_INFO("Rating flush completed, result %d", static_cast<int>(result));
    kz::thread::LockGuard guard(m_lock.get());
    // Frees the write and its buffer, which the job no longer needs.
    m_writes.erase(write);
}

// Completes a read on the menu thread. The result is just logged: steps that failed have already
// left reset values, and those are passed on like any others.
void UGCDataLoader::finishRead(int32_t result)
{
    KZ_LOG_INFO("Operation finished for %d (result %d) (took %d ticks)", static_cast<int>(m_running.runningId),
                static_cast<int>(result), static_cast<int>(m_tick - m_running.queuedAt));
    if ((m_running.flags & kFlagsActiveTrack) != 0) {
        m_metadata.runningId = m_running.runningId;
        m_owner.onLocalDataLoaded(m_metadata, m_score);
        // Signed on purpose: with now at 1000 and a saved time of 1010 the age is -10, which
        // counts as recent, where an unsigned difference would be huge.
        const int64_t age = static_cast<int64_t>(m_owner.nowSeconds()) - static_cast<int64_t>(m_metadata.savedTime);
        const bool recent = m_metadata.creatorId != 0 && age < static_cast<int64_t>(kRecentSeconds);
        SharingManager* sharing = m_owner.getSharing();
        const bool administrator = sharing != nullptr && sharing->getAdminStatus() == SharingManager::kAdminYes;
        FlashCallBacks::sendUserTrackDetails(m_running.runningId, m_metadata, (m_running.flags & kFlagScoreLabels) != 0,
                                             m_score.userId, m_score.medal, administrator);
        // Metadata saved a short while ago is not fetched again. Without a creator id it never
        // counts as recent, so it is refreshed whatever its age.
        if ((m_running.flags & kFlagOnlineRefresh) != 0 && !recent)
            queueOnlineRefresh(m_metadata.onlineId, m_running.runningId);
    }
    // Last, because the next read overwrites m_running, m_metadata and m_score.
    m_busy = 0;
}

// ---- Answers -----------------------------------------------------------------------------------

void UGCDataLoader::onNameResult(uint64_t pid, const char* name, uint32_t context)
{
    // An empty answer sends nothing, so the menus keep what they show.
    if (name != nullptr && name[0] != '\0')
        FlashCallBacks::sentUserTrackGamertag(static_cast<uint16_t>(context), name, pid, true, 0);
}

void UGCDataLoader::onOnlineDetails(uint16_t runningId, const OnlineMetadata& online, bool administrator)
{
    // Adopted for whichever track it belongs to, but shown only when that track is the active one.
    // The menus are sent the owner's metadata, so the adoption has to come first.
    m_owner.adoptOnlineDetails(runningId, online);
    if (runningId == 0 || runningId != m_owner.runningId)
        return;
    const TrackScore& score = m_owner.getStoredScore();
    FlashCallBacks::sendUserTrackDetails(runningId, m_owner.getLocalMetadata(), true, score.userId, score.medal,
                                         administrator);
}

void UGCDataLoader::sendScreenCapture(uint16_t runningId, const uint8_t* pixels, uint32_t size)
{
    // Counts the starting tick as well: queued at tick 100 and sent at 102 gives 3 ticks, logged
    // as about 50 ms.
    const uint32_t ticks = m_tick - m_running.queuedAt + 1;
    KZ_LOG_INFO("Send screenshot for %d (size %d) (took %d ticks (%f ms) to load)!", static_cast<int>(runningId),
                static_cast<int>(size), static_cast<int>(ticks), ticks * kLoaderMillisecondsPerTick);
    kz::graphics::Texture* texture =
        size != 0 && pixels != nullptr ? SharingManager::createScreenshotTexture(pixels, size) : nullptr;
    // The menus get an answer either way: no data and a texture that could not be created both end
    // in the failure call.
    if (texture != nullptr)
        FlashCallBacks::sendScreenCapture(runningId, texture, true);
    else
        FlashCallBacks::userTrackScreenshotLoadFailedLocal(runningId, true);
}
