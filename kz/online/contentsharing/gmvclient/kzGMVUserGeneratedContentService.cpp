/*
 * Turns requests for user-generated content into remote calls, one after another. A request packs
 * its arguments into an Operation and appends it to a ring guarded by m_lock; updateOperations
 * then moves the front one through idle, in flight and finished, one state at a time. The
 * operation keeps its slot until finishOperation takes it out, so its arguments stay alive during
 * the remote call. Results land in member holders that later operations reuse, which is why a
 * completion has to read them before it returns. Until login has made the client, operations
 * finish as failures.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzGMVServiceCalls.h"
#include "kz/thread/kzMutex.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/ZorvanPC/UGC/Client/UserGeneratedContentClient.h"

namespace kz::online {

namespace {

// Size the metadata blob holder is made with, and the least an upload's buffer gets.
constexpr uint32_t kUgcBlobCapacity = 1024;

// Matches the %lld of the log lines; an id of 2^63 or more therefore prints as a negative number.
long long ugcId(uint64_t value) { return static_cast<long long>(value); }

} // namespace

// Both metadata holders exist from construction on, since their getters dereference them without a
// test, even before a log-in or a finished download.
GMVUserGeneratedContentService::GMVUserGeneratedContentService()
    : m_lock(thread::Mutex::create(thread::Mutex::TypeSpinlock)),
      m_metadataResult(std::make_unique<Vexmar::UGCContent>()),
      m_metadataBlob(std::make_unique<Vexmar::Buffer>(kUgcBlobCapacity))
{
}

GMVUserGeneratedContentService::~GMVUserGeneratedContentService()
{
    // The cancel comes first, while the context it works on still exists, and the client goes
    // before the context. Operations still in the queue are dropped without their completions
    // being called.
    gmvCancelInProgress(m_context.get());
    m_client.reset();
    m_context.reset();
    // Only the registered instance clears the singleton pointer, so destroying another one leaves
    // it alone.
    if (getInstance() == this)
        setInstance(nullptr);
}

void GMVUserGeneratedContentService::login(Vexmar::Credentials* credentials)
{
    gmvMakeOnce(m_context);
    gmvMakeOnce(m_client, kProtocolId);
    // Starts as not ready, so a bind that leaves the flag untouched counts as unbound.
    bool ready = false;
    uint32_t status = 0;
    gmvBindSession(*m_client, credentials, ready, status);
    m_bound = ready ? 1 : 0;
}

// Fills in what the kinds share; the other fields keep their defaults until the request sets the
// ones its kind reads in runOperation.
GMVUserGeneratedContentService::Operation GMVUserGeneratedContentService::make(int32_t kind, uint64_t contentId,
                                                                              Completion completion,
                                                                              int32_t callParam)
{
    Operation operation;
    operation.kind = kind;
    operation.contentId = contentId;
    operation.completion = completion;
    operation.callParam = callParam;
    return operation;
}

// Builds the query on the heap so that the operation can own it while it waits. ids and values are
// parallel arrays: ids[i] is paired with values[i], and if either is null the query carries no
// properties, just its id and range.
std::unique_ptr<Vexmar::UGCQuery> GMVUserGeneratedContentService::makeQuery(uint32_t queryId, uint32_t start,
                                                                          uint32_t size, const uint32_t* ids,
                                                                          const Vexmar::Variant* values,
                                                                          uint32_t count)
{
    auto query = std::make_unique<Vexmar::UGCQuery>();
    query->SetQueryID(queryId);
    Vexmar::ResultRange range;
    range.m_uiOffset = start;
    range.m_uiSize = size;
    query->SetResultRange(range);
    for (uint32_t i = 0; ids != nullptr && values != nullptr && i < count; ++i)
        query->m_lstProperties.push_back(Vexmar::UGCContentProperty(ids[i], values[i]));
    return query;
}

void GMVUserGeneratedContentService::queue(Operation operation)
{
    thread::LockGuard guard(m_lock.get());
    // A full ring has m_read equal to m_write just as an empty one does; only m_count tells them
    // apart.
    if (m_count >= kQueueSize) {
        KZ_LOG_ERROR("UGC operation %d refused: %u operations are waiting\n", static_cast<int>(operation.kind),
                     m_count);
        // The completion is only noted here: called at once, it would run on the requester's
        // thread with m_lock held.
        m_refused.push_back(Refused{operation.completion, operation.callParam});
        return;
    }
    m_queue[m_write] = std::move(operation);
    // Slot 299 is followed by slot 0.
    m_write = (m_write + 1) % kQueueSize;
    ++m_count;
}

// Counts the operation in flight too, as it leaves the queue only in finishOperation: one running
// and two behind it give 3.
int32_t GMVUserGeneratedContentService::getQueuedCount()
{
    thread::LockGuard guard(m_lock.get());
    return static_cast<int32_t>(m_count);
}

void GMVUserGeneratedContentService::searchTracks(uint32_t queryId, uint32_t start, uint32_t size, const uint32_t* ids,
                                                  const Vexmar::Variant* values, uint32_t count, Completion completion,
                                                  int32_t callParam)
{
    // Content id 0 is a filler, since the query alone describes the search.
    Operation operation = make(KindSearchTracks, 0, completion, callParam);
    operation.query = makeQuery(queryId, start, size, ids, values, count);
    queue(std::move(operation));
}

void GMVUserGeneratedContentService::downloadTrackMetadata(uint64_t contentId, Completion completion, int32_t callParam)
{
    queue(make(KindDownloadMetadata, contentId, completion, callParam));
}

void GMVUserGeneratedContentService::downloadTrackMetadataBlob(uint64_t contentId, Completion completion,
                                                               int32_t callParam)
{
    queue(make(KindDownloadMetadataBlob, contentId, completion, callParam));
}

void GMVUserGeneratedContentService::incrementDownloadCount(uint64_t contentId, Completion completion,
                                                            int32_t callParam)
{
    queue(make(KindIncrementDownloadCount, contentId, completion, callParam));
}

void GMVUserGeneratedContentService::publishTrack(uint64_t contentId, Completion completion, int32_t callParam)
{
    queue(make(KindPublish, contentId, completion, callParam));
}

void GMVUserGeneratedContentService::reportOffensiveTrack(uint64_t contentId, int32_t flag, Completion completion,
                                                          int32_t callParam)
{
    Operation operation = make(KindReport, contentId, completion, callParam);
    operation.flag = flag;
    queue(std::move(operation));
}

void GMVUserGeneratedContentService::rateUserTrack(uint64_t contentId, int32_t rating, Completion completion,
                                                   int32_t callParam)
{
    Operation operation = make(KindRate, contentId, completion, callParam);
    operation.rating = rating;
    queue(std::move(operation));
}

void GMVUserGeneratedContentService::writeLeaderboardStats(uint64_t contentId, uint64_t score, uint64_t descriptor,
                                                           Completion completion, int32_t callParam)
{
    Operation operation = make(KindWriteLeaderboardStats, contentId, completion, callParam);
    operation.score = score;
    operation.descriptor = descriptor;
    queue(std::move(operation));
}

void GMVUserGeneratedContentService::readStatboardByPlayers(uint64_t contentId, Completion completion,
                                                            int32_t callParam)
{
    queue(make(KindReadStatboardByPlayers, contentId, completion, callParam));
}

void GMVUserGeneratedContentService::readLeaderboardByRanks(uint64_t contentId, int32_t firstRank, int32_t count,
                                                            Completion completion, int32_t callParam)
{
    Operation operation = make(KindReadLeaderboardByRanks, contentId, completion, callParam);
    operation.firstRank = firstRank;
    operation.rankCount = count;
    queue(std::move(operation));
}

void GMVUserGeneratedContentService::uploadTrackMetadata(uint64_t contentId, const uint32_t* ids,
                                                         const Vexmar::Variant* values, uint32_t count,
                                                         const void* blob, uint32_t blobSize, Completion completion,
                                                         int32_t callParam)
{
    Operation operation = make(KindUploadMetadata, contentId, completion, callParam);
    // A null ids or values array means an upload with no properties.
    for (uint32_t i = 0; ids != nullptr && values != nullptr && i < count; ++i)
        operation.properties.push_back(Vexmar::UGCContentProperty(ids[i], values[i]));
    // The buffer is made even for a missing blob, because runOperation refuses an upload without
    // one. It never gets less than 1024: a blob of 200 bytes gets 1024, one of 1500 gets 1500.
    operation.blob = std::make_unique<Vexmar::Buffer>(blobSize > kUgcBlobCapacity ? blobSize : kUgcBlobCapacity);
    if (blob != nullptr && blobSize != 0)
        operation.blob->Write(blob, blobSize);
    queue(std::move(operation));
}

void GMVUserGeneratedContentService::downloadTracksMetadataAndBlob(const uint64_t* contentIds, uint32_t count,
                                                                   Completion completion, int32_t callParam)
{
    Operation operation = make(KindDownloadMetadataAndBlob, 0, completion, callParam);
    // The ids are copied into the operation, so the caller's array may go away as soon as this
    // returns; a null array gives an empty list.
    for (uint32_t i = 0; contentIds != nullptr && i < count; ++i)
        operation.contentIds.push_back(contentIds[i]);
    queue(std::move(operation));
}

void GMVUserGeneratedContentService::queryTracksMetadataAndBlob(uint32_t queryId, uint32_t start, uint32_t size,
                                                                const uint32_t* ids, const Vexmar::Variant* values,
                                                                uint32_t count, Completion completion,
                                                                int32_t callParam)
{
    KZ_LOG_INFO("queryTracksMetadataAndBlob:  QueryID=%d; PropertiesNum=%d\n", static_cast<int>(queryId),
                static_cast<int>(count));
    Operation operation = make(KindQueryMetadataAndBlob, 0, completion, callParam);
    operation.query = makeQuery(queryId, start, size, ids, values, count);
    queue(std::move(operation));
}

// Refusals are delivered whatever state the current operation is in. An operation whose call goes
// out needs at least three updates, for start, end and delivery; one that fails to start needs
// two, since startOperation marks it finished itself.
void GMVUserGeneratedContentService::updateOperations()
{
    deliverRefused();
    switch (m_state.load()) {
    case StateIdle:
        startOperation();
        return;
    case StateInFlight:
        watchCall();
        return;
    default:
        finishOperation();
        return;
    }
}

void GMVUserGeneratedContentService::deliverRefused()
{
    // Swapped out under the lock and called without it, because a completion may queue a follow-up
    // and queue takes the same lock. A follow-up refused during the loop lands in the emptied
    // m_refused and waits for the next update.
    std::vector<Refused> refused;
    {
        thread::LockGuard guard(m_lock.get());
        refused.swap(m_refused);
    }
    for (const Refused& entry : refused)
        if (entry.completion != nullptr)
            entry.completion(ResultFailure, entry.callParam);
}

// Runs the oldest operation in place, without removing it from the ring. The lock is held through
// runOperation, so requests from other threads wait until the call has been issued.
void GMVUserGeneratedContentService::startOperation()
{
    thread::LockGuard guard(m_lock.get());
    if (m_count == 0)
        return;
    // One context serves call after call, so it is reset before each. It is null before the first
    // log-in; runOperation then finds no client either and fails.
    if (m_context != nullptr)
        m_context->Reset();
    m_resultKind = ResultSuccess;
    m_state.store(StateInFlight);
    if (!runOperation(m_queue[m_read])) {
        KZ_LOG_ERROR("Operation failed with error %s\n",
                     m_client != nullptr ? gmvResultText(m_context.get()).getData() : "not logged in");
        // With no call under way, watchCall would have nothing to see end, so the operation goes
        // straight to finished and its completion hears 5 at the next update.
        m_resultKind = ResultFailure;
        m_state.store(StateFinished);
    }
}

void GMVUserGeneratedContentService::watchCall()
{
    // Polls once and returns while the call is still under way; the next update looks again.
    const uint32_t state = gmvCallState(m_context.get());
    if (state != Vexmar::CallContext::CallSuccess && state != Vexmar::CallContext::CallFailure &&
        state != Vexmar::CallContext::CallCancelled)
        return;
    KZ_LOG_INFO("GMV CompletionCallback:  ContextState=%d\n", static_cast<int>(state));
    if (state == Vexmar::CallContext::CallFailure) {
        const int32_t code = static_cast<int32_t>(gmvFailedCode(m_context.get()));
        KZ_LOG_INFO("GMV CompletionCallback:  ContextReturnCode=%d\n", static_cast<int>(code));
        m_returnCode.store(code);
    } else if (state == Vexmar::CallContext::CallSuccess) {
        // m_returnCode outlives the operation, and finishOperation takes a nonzero one for
        // failure, so a success has to clear what an earlier failure left.
        m_returnCode.store(0);
    }
    m_state.store(StateFinished);
}

void GMVUserGeneratedContentService::finishOperation()
{
    // startOperation set the kind to success when the call went out, so a remote failure shows
    // only in the return code: a code of 7 turns kind 0 into 5 here.
    if (m_returnCode.load() != 0)
        m_resultKind = ResultFailure;
    if (m_resultKind != ResultSuccess)
        KZ_LOG_WARNING("GMVUserGeneratedContentService failed with error 0x%02X - 0x%08X\n",
                       static_cast<unsigned>(m_resultKind), static_cast<unsigned>(m_returnCode.load()));
    Operation finished;
    {
        thread::LockGuard guard(m_lock.get());
        // With no operation to deliver, the state still goes back to idle, or later updates could
        // not start one.
        if (m_count == 0) {
            m_state.store(StateIdle);
            return;
        }
        // Moved into a local so that the slot is free and the lock released before the completion
        // runs, which may then queue a follow-up even if the ring was full. The fresh Operation
        // resets the slot's plain fields, which a move leaves as they were.
        finished = std::move(m_queue[m_read]);
        m_queue[m_read] = Operation();
        m_read = (m_read + 1) % kQueueSize;
        --m_count;
    }
    // The next operation starts only after this completion has read its results.
    if (finished.completion != nullptr)
        finished.completion(m_resultKind, finished.callParam);
    m_state.store(StateIdle);
}

// Issues the remote call for one operation and returns whether it went out; false makes
// startOperation finish it as a failure. The m_client test comes first in each kind, as there is
// no client before log-in. Results are written to members, not to the operation, so they outlast
// its removal from the queue.
bool GMVUserGeneratedContentService::runOperation(Operation& operation)
{
    Vexmar::ProtocolCallContext* context = m_context.get();
    const long long id = ugcId(operation.contentId);
    switch (operation.kind) {
    case KindSearchTracks:
        KZ_LOG_INFO("Searching track : QueryID=%d\n", operation.query != nullptr ? static_cast<int>(operation.query->m_uiQueryID) : 0);
        // Emptied before the call so that entries of an earlier search are not delivered with the
        // new ones.
        m_searchResults.clear();
        return m_client != nullptr && operation.query != nullptr &&
               m_client->SearchContent(context, *operation.query, &m_searchResults);
    case KindDownloadMetadata:
        KZ_LOG_INFO("Downloading track metadata: UserTrackID=%lld\n", id);
        return m_client != nullptr && m_client->GetMetadata(context, operation.contentId, m_metadataResult.get());
    case KindDownloadMetadataBlob:
        KZ_LOG_INFO("Downloading track metadata blob: UserTrackID=%lld\n", id);
        m_metadataBlob->Clear();
        return m_client != nullptr && m_client->GetMetadataBlob(context, operation.contentId, m_metadataBlob.get());
    case KindIncrementDownloadCount:
        KZ_LOG_INFO("Increment download count: userTrackID=%lld\n", id);
        return m_client != nullptr && m_client->IncrementDownloadCount(context, operation.contentId);
    case KindUploadMetadata:
        KZ_LOG_INFO("Uploading user track metadata: TrackID=%lld; PropertiesNum=%d; BufferSize=%d\n", id,
                    static_cast<int>(operation.properties.size()),
                    operation.blob != nullptr ? static_cast<int>(operation.blob->GetContentSize()) : 0);
        // Passed by address to the upload, so the client can write an id back; until it does,
        // getContentId gives the requested one.
        m_contentId = operation.contentId;
        return m_client != nullptr && operation.blob != nullptr &&
               m_client->UploadMetadata(context, operation.properties, *operation.blob, &m_contentId);
    case KindPublish:
        KZ_LOG_INFO("Publishing user track: TrackID=%lld\n", id);
        return m_client != nullptr && m_client->PublishContent(context, operation.contentId);
    case KindReport:
        KZ_LOG_INFO("Report offensive track: userTrackID=%lld\n", id);
        // Negative flags go out as large unsigned values: -1 as 4294967295, -2 as 4294967294.
        return m_client != nullptr &&
               m_client->ReportContent(context, operation.contentId, static_cast<uint32_t>(operation.flag));
    case KindRate:
        KZ_LOG_INFO("Rate content: UserTrackID=%lld  Score=%d\n", id, static_cast<int>(operation.rating));
        return m_client != nullptr &&
               m_client->RateContent(context, operation.contentId, static_cast<uint32_t>(operation.rating));
    case KindWriteLeaderboardStats:
        KZ_LOG_INFO("Write leaderboard stats: userTrackID=%lld; score=%lld; descriptor=%lld\n", id,
                    ugcId(operation.score), ugcId(operation.descriptor));
        return m_client != nullptr &&
               m_client->WriteLeaderboardStats(context, operation.contentId, operation.score, operation.descriptor);
    case KindReadStatboardByPlayers:
        KZ_LOG_INFO("Read statboard by players: TrackID=%lld; PlayersNum=%d\n", id, static_cast<int>(m_players.size()));
        // m_players belongs to the service, not to the operation: refilling it while a read still
        // waits changes what that read asks for.
        m_statboardResults.clear();
        return m_client != nullptr &&
               m_client->ReadStatboardByPlayers(context, operation.contentId, m_players, &m_statboardResults);
    case KindReadLeaderboardByRanks:
        KZ_LOG_INFO("Read leaderboard by ranks: TrackID=%lld; PlayersNum=%d\n", id, static_cast<int>(operation.rankCount));
        m_rankResults.clear();
        return m_client != nullptr &&
               m_client->ReadLeaderboardByRanks(context, operation.contentId, static_cast<uint32_t>(operation.firstRank),
                                                static_cast<uint32_t>(operation.rankCount), &m_rankResults);
    case KindDownloadMetadataAndBlob:
        KZ_LOG_INFO("Download tracks metadata and blob: tracskNum=%u\n", static_cast<unsigned>(operation.contentIds.size()));
        // KindQueryMetadataAndBlob fills the same list, so either kind wipes the results of the
        // other.
        m_blobResults.clear();
        return m_client != nullptr && m_client->GetMetadataAndBlobs(context, operation.contentIds, &m_blobResults);
    case KindQueryMetadataAndBlob:
        KZ_LOG_INFO("Searching track and return metadatas and blobs directly: QueryID=%d\n",
                    operation.query != nullptr ? static_cast<int>(operation.query->m_uiQueryID) : 0);
        m_blobResults.clear();
        return m_client != nullptr && operation.query != nullptr &&
               m_client->SearchContentWithBlobs(context, *operation.query, &m_blobResults);
    // KindNone, the kind of an emptied slot, and unknown values end as a failed operation.
    default:
        return false;
    }
}

} // namespace kz::online
