/*
 * Uploads and downloads a player's content, each as a pair of queued operations: a search for the
 * content with the given properties, then the transfer, which uses what the search left in
 * m_searchResults. updateOperations advances the front operation by one phase per call, and
 * finishOperation retries, reports and removes it. Both operations use the same call context, so
 * they run strictly one after the other. m_carry takes a cancel from a search to the transfer
 * behind it. onLoginComplete has to run before requests are accepted.
 */
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzBufferHTTPReader.h"
#include "kz/online/stats/gmvclient/kzBufferHTTPWriter.h"
#include "kz/online/stats/gmvclient/kzGMVServiceCalls.h"
#include "kz/thread/kzMutex.h"

#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/UserStorage/src/Client/UserStorageClient.h"


namespace kz::online {

GMVUserStorageService::GMVUserStorageService() : m_lock(thread::Mutex::create(thread::Mutex::TypeSpinlock)) {}

GMVUserStorageService::~GMVUserStorageService()
{
    // Comes first because a running call holds pointers to the context, the result list, the
    // download buffer or the upload source, all of which are released below.
    gmvCancelInProgress(m_context.get());
    m_downloadBuffer.reset();
    m_uploadSource.reset();
    m_searchResults.clear();
    m_client.reset();
    m_context.reset();
    if (getInstance() == this)
        setInstance(nullptr);
}

void GMVUserStorageService::onLoginComplete(Vexmar::Credentials* session)
{
    gmvMakeOnce(m_context);
    gmvMakeOnce(m_client, false);
    gmvMakeOnce(m_uploadSource);
    gmvMakeOnce(m_downloadBuffer);
    gmvBindSession(*m_client, session, m_ready, m_status);
}

std::shared_ptr<Vexmar::UserStorageQuery> GMVUserStorageService::makeSearch(uint32_t typeId, uint32_t queryId,
                                                                            const Properties& properties)
{
    auto search = std::make_shared<Vexmar::UserStorageQuery>();
    search->m_typeID = typeId;
    search->m_queryID = queryId;
    // Asks for the first match only; the transfers look at nothing but the front of the result
    // list.
    search->m_resultRange.m_uiOffset = 0;
    search->m_resultRange.m_uiSize = 1;
    search->m_parameters = properties;
    return search;
}

// Queues both operations or neither, under one lock, so a transfer always directly follows its own
// search. With a single slot left below kRingSize the pair is refused.
bool GMVUserStorageService::queuePair(Operation search, Operation transfer)
{
    thread::LockGuard guard(m_lock.get());
    if (m_operations.getCount() + 2 > static_cast<int>(kRingSize)) {
        KZ_LOG_WARNING("User storage request refused: %d operations are queued\n", m_operations.getCount());
        return false;
    }
    m_operations.push(std::move(search));
    m_operations.push(std::move(transfer));
    return true;
}

// True means queued, not uploaded; after false the callback is never called. The retry limit and
// the callback go on the upload alone. The data is kept as a pointer, not copied, so it must
// outlive the operation, retries included.
bool GMVUserStorageService::uploadContent(uint32_t typeId, uint32_t queryId, const Properties& properties,
                                          const void* data, uint32_t size, uint32_t retryLimit, Callback callback,
                                          uint32_t argument)
{
    if (!m_ready)
        return false;
    Operation search;
    search.type = SearchForUpload;
    search.search = makeSearch(typeId, queryId, properties);
    Operation upload;
    upload.type = Upload;
    upload.content = std::make_shared<Vexmar::UserContent>();
    upload.content->m_key.m_typeID = typeId;
    // Stays 0 unless the search finds a content, whose id uploadContentInternal then puts here.
    upload.content->m_key.m_contentID = 0;
    upload.content->m_properties = properties;
    upload.data = data;
    upload.size = size;
    upload.retryLimit = retryLimit;
    upload.callback = callback;
    upload.argument = argument;
    return queuePair(std::move(search), std::move(upload));
}

bool GMVUserStorageService::downloadContent(uint32_t typeId, uint32_t queryId, const Properties& properties,
                                            uint32_t retryLimit, Callback callback, uint32_t argument)
{
    if (!m_ready)
        return false;
    Operation search;
    search.type = SearchForDownload;
    search.search = makeSearch(typeId, queryId, properties);
    // No content is named here: the download takes the one its search finds.
    Operation download;
    download.type = Download;
    download.retryLimit = retryLimit;
    download.callback = callback;
    download.argument = argument;
    return queuePair(std::move(search), std::move(download));
}

bool GMVUserStorageService::hasPendingOperations()
{
    thread::LockGuard guard(m_lock.get());
    return !m_operations.isEmpty();
}

void GMVUserStorageService::updateOperations()
{
    switch (m_phase.load()) {
    case PhaseIdle: {
        // Held until runOperation returns, because operation is a reference into the ring and must
        // stay at the front meanwhile.
        thread::LockGuard guard(m_lock.get());
        if (m_operations.isEmpty() || m_context == nullptr)
            return;
        m_context->Reset();
        m_status = StatusSuccess;
        m_errorCode.store(0);
        Operation& operation = m_operations.front();
        KZ_LOG_INFO("runOperation:  type=%d\n", static_cast<int>(operation.type));
        // Has to precede runOperation: finishAt may set PhaseFinished in there, and storing
        // PhaseRunning afterwards would lose it.
        m_phase.store(PhaseRunning);
        runOperation(operation);
        return;
    }
    case PhaseRunning:
        switch (gmvCallState(m_context.get())) {
        case Vexmar::CallContext::CallSuccess:
            m_errorCode.store(0);
            m_phase.store(PhaseFinished);
            break;
        case Vexmar::CallContext::CallFailure:
            m_errorCode.store(gmvFailedCode(m_context.get()));
            m_phase.store(PhaseFinished);
            break;
        // No error code is stored, as cancelCurrentRequest has already set the status to
        // StatusCancelled.
        case Vexmar::CallContext::CallCancelled:
            m_phase.store(PhaseFinished);
            break;
        default:
            break;
        }
        return;
    // PhaseFinished: the outcome is handled one update after the call was seen to end.
    default:
        finishOperation();
        return;
    }
}

void GMVUserStorageService::finishOperation()
{
    // Settles m_status first; the retry test, the callback and m_carry below all depend on it.
    handleError();
    Operation finished;
    {
        thread::LockGuard guard(m_lock.get());
        if (m_operations.isEmpty()) {
            m_phase.store(PhaseIdle);
            return;
        }
        Operation& operation = m_operations.front();
        const uint32_t code = m_errorCode.load();
        // Only a failed transfer with one of these two codes is tried again. The operation stays
        // at the front and the phase returns to idle, so the next update runs it again without a
        // new search. With a limit of 1, the first failure makes the count 1 and retries, the
        // second makes it 2 and gives up; with a limit of 0 the first failure is final.
        if (m_status == StatusFailed && (code == kUploadFailed || code == kDownloadFailed)) {
            ++operation.retryCount;
            if (operation.retryCount <= operation.retryLimit) {
                KZ_LOG_INFO("Retry operation: type=%d; retryTime=%d/%d\n", static_cast<int>(operation.type),
                            static_cast<int>(operation.retryCount), static_cast<int>(operation.retryLimit));
                m_phase.store(PhaseIdle);
                return;
            }
        }
        m_operations.pop(finished);
    }
    // Called without the lock, so the callback may queue a new request.
    if (finished.callback != nullptr)
        finished.callback(m_status, finished.argument);
    // The transfer's start resets m_status to success, so without this flag a cancel during the
    // search would be lost and the transfer would go ahead. The transfer ends as cancelled, and
    // finishing it clears the flag, since its type is not a search.
    m_carry = m_status == StatusCancelled && (finished.type == SearchForUpload || finished.type == SearchForDownload);
    releaseOperation(finished);
    m_phase.store(PhaseIdle);
}

// A true result from the three helpers means there is nothing more to report here: either a call
// was started or the helper has already ended the operation through finishAt.
void GMVUserStorageService::runOperation(Operation& operation)
{
    bool started = true;
    switch (operation.type) {
    case SearchForUpload:
    case SearchForDownload:
        started = queryContentInternal(operation);
        break;
    case Upload:
        started = uploadContentInternal(operation);
        break;
    case Download:
        started = downloadContentInternal(operation);
        break;
    default:
        break;
    }
    if (!started) {
        KZ_LOG_ERROR("Operation failed with error %s\n", gmvResultText(m_context.get()).getData());
        finishAt(StatusFailed);
        return;
    }
    KZ_LOG_INFO("runOperation succeed:  type=%d\n", static_cast<int>(operation.type));
}

// Ends the running operation without a service call; the next updateOperations goes on to
// finishOperation.
void GMVUserStorageService::finishAt(uint32_t status)
{
    m_status = status;
    m_phase.store(PhaseFinished);
}

bool GMVUserStorageService::queryContentInternal(Operation& operation)
{
    if (operation.search == nullptr)
        return false;
    KZ_LOG_INFO("Querying user content:  TypeID=0x%08X; QueryID=%d; PropertiesNum=%d\n", operation.search->m_typeID,
                static_cast<int>(operation.search->m_queryID), static_cast<int>(operation.search->m_parameters.size()));
    // Cleared before the call so that the following transfer cannot act on the previous request's
    // match.
    m_searchResults.clear();
    m_searchTotal = 0;
    return m_client->SearchContentsWithTotal(m_context.get(), *operation.search, &m_searchResults, &m_searchTotal);
}

bool GMVUserStorageService::uploadContentInternal(Operation& operation)
{
    if (m_carry) {
        finishAt(StatusCancelled);
        return true;
    }
    if (operation.content == nullptr)
        return false;
    // Reuses the id of the content already in the slot: if the search found content 42, the upload
    // is sent with id 42, otherwise with 0.
    if (!m_searchResults.empty()) {
        KZ_LOG_INFO("Uploading user content exists\n");
        operation.content->m_key.m_contentID = m_searchResults.front().m_key.m_contentID;
    }
    KZ_LOG_INFO("Uploading user content: TypeID=0x%08X; ContentID=%lld; PropertiesNum=%d; BufferSize=%d\n",
                operation.content->m_key.m_typeID, static_cast<long long>(operation.content->m_key.m_contentID),
                static_cast<int>(operation.content->m_properties.size()), static_cast<int>(operation.size));
    m_uploadSource->setData(operation.data, operation.size);
    return m_client->UploadContent(m_context.get(), operation.content.get(), m_uploadSource.get());
}

bool GMVUserStorageService::downloadContentInternal(Operation&)
{
    // Done before the early returns, so a cancelled or missing download leaves no bytes of an
    // earlier one behind.
    m_downloadBuffer->reset();
    if (m_carry) {
        finishAt(StatusCancelled);
        return true;
    }
    if (m_searchResults.empty()) {
        finishAt(StatusNotFound);
        KZ_LOG_ERROR("Downloading user content is not found\n");
        return true;
    }
    // The call gets a pointer into m_searchResults, so the list must not change while the download
    // runs; the next search is what clears it.
    Vexmar::UserContent& found = m_searchResults.front();
    KZ_LOG_INFO("Downloading user content:  ContentID=%lld\n", static_cast<long long>(found.m_key.m_contentID));
    return m_client->DownloadContent(m_context.get(), &found, m_downloadBuffer.get());
}

// Drops the references to the search and the content. The data pointer is only forgotten, not
// freed, because the memory belongs to the caller.
void GMVUserStorageService::releaseOperation(Operation& operation)
{
    KZ_LOG_INFO("releaseOperation:  type=%d\n", static_cast<int>(operation.type));
    operation.search.reset();
    operation.content.reset();
    operation.data = nullptr;
    operation.size = 0;
}

// Acts only while a call is running. The operation stays in the queue, and updateOperations must
// still be called until the context reports an end. The status set here holds even if the call
// ends in success or failure after all.
void GMVUserStorageService::cancelCurrentRequest()
{
    if (m_phase.load() != PhaseRunning || m_context == nullptr)
        return;
    m_context->Cancel();
    KZ_LOG_INFO("Current context is canceled\n");
    m_status = StatusCancelled;
}

// The search counts as the first tenth and the transfer as the rest: 500 of 1000 bytes give 0.1 +
// 0.9 * 0.5 = 0.55. The result is 0 for an upload, for an empty queue and while the client gives
// no total, which also keeps the division away from zero.
float GMVUserStorageService::downloadProgress()
{
    uint32_t type = 0;
    {
        thread::LockGuard guard(m_lock.get());
        if (m_operations.isEmpty())
            return 0.0f;
        type = m_operations.front().type;
        if (type == Download) {
            Vexmar::qUnsignedInt64 received = 0;
            Vexmar::qUnsignedInt64 total = 0;
            if (m_client != nullptr && m_client->GeDownloadProgress(m_context.get(), &received, &total) && total != 0)
                return static_cast<float>(0.1f + 0.9f * static_cast<double>(received) / static_cast<double>(total));
            return 0.0f;
        }
    }
    if (type == SearchForDownload)
        return 0.1f;
    return 0.0f;
}

// Valid from the end of a download until the next one starts and resets the buffer.
bool GMVUserStorageService::downloadCompleted(void* destination, uint32_t capacity, uint32_t* size)
{
    return gmvCopyDownload(m_downloadBuffer.get(), destination, capacity, size, "User", m_status);
}

void GMVUserStorageService::handleError()
{
    // A cancel takes precedence over an error code, so a cancelled call that also reports an error
    // does not become StatusFailed. It is therefore not retried, and a cancelled search still sets
    // m_carry.
    if (m_status != StatusCancelled) {
        const uint32_t code = m_errorCode.load();
        if (code != 0)
            m_status = StatusFailed;
    }
    if (m_status != StatusSuccess)
        KZ_LOG_WARNING("GMVUserStorageService failed with error 0x%02X - 0x%08X\n", m_status, m_errorCode.load());
}

} // namespace kz::online
