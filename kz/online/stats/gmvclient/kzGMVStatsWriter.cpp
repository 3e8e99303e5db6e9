/*
 * Carries a write operation through its blobs one at a time and then its statistics, as a state
 * machine stepped from outside. continueOperation starts the next step, isOperationRunning tells
 * whether it is still pending, and handleOperationCompletion judges it through operationCompleted
 * or errorHandler, which set the next state. With one blob the states run WriteBlobQueued,
 * WriteBlobRunning, WriteNone, WriteStatsRunning, WriteSucceeded. A blob that fails is reported
 * and passed over, so the statistics step still follows.
 */
#include "kz/online/stats/gmvclient/kzGMVStatsWriter.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/kzStatsDBMapping.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"
#include "kz/online/stats/gmvclient/kzGMVStatsWriteProperties.h"

#include "ViroriDeze/Core/CallContext.h"

namespace kz::online {

namespace {

constexpr GMVPlayerStatsService::Caller kWriteCaller = GMVPlayerStatsService::CallerWrite;

} // namespace

GMVStatsWriter::~GMVStatsWriter()
{
    // The storage may outlive the writer: its requests must not call back into it.
    if (m_storage != nullptr)
        m_storage->dropListener(&m_blobListener);
}

void GMVStatsWriter::fillProperties(const Operation& operation)
{
    GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
    GMVStatsWriteProperties* properties = service != nullptr ? service->getWriteProperties() : nullptr;
    if (properties == nullptr)
        return;
    // The service reuses one properties object, so it is emptied even without a mapping; otherwise
    // the updates of the previous write would be sent again.
    properties->reset();
    if (getMapping() == nullptr)
        return;
    for (uint32_t i = 0; i < operation.entryCount; ++i)
        getMapping()->fillWriteProperties(operation.entries[i], *properties);
}

bool GMVStatsWriter::isOperationRunning()
{
    if (m_current.state == WriteBlobRunning)
        return m_blobOutcome == BlobPending;
    if (m_current.state == WriteStatsRunning) {
        GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
        // Once the service is gone or not ready this answers false, and handleOperationCompletion
        // then takes the write as failed.
        return service != nullptr && service->isReady() && service->isCallInProgress(kWriteCaller);
    }
    return false;
}

bool GMVStatsWriter::isOperationFinished()
{
    return m_current.state == WriteSucceeded || m_current.state == WriteFailed;
}

void GMVStatsWriter::cancelRunningOperation()
{
    if (m_current.state == WriteBlobRunning && m_storage != nullptr && m_blobRequest != 0) {
        m_storage->cancelRequest(m_blobRequest);
        // A later blob must not hear this one's outcome.
        m_storage->dropListener(&m_blobListener);
    }
    m_blobRequest = 0;
    m_blobOutcome = BlobIdle;
    if (GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance())
        service->cancelCurrentCall(kWriteCaller);
}

void GMVStatsWriter::startOperation(Operation& operation) { continueOperation(operation); }

void GMVStatsWriter::continueOperation(Operation& operation)
{
    // A blob takes two passes: the first only marks it queued, handleOperationCompletion moves it
    // to WriteBlobRunning, and the second pass uploads it.
    if (operation.nextBlob < operation.blobCount) {
        if (operation.state == WriteBlobRunning)
            uploadBlob(operation);
        else
            operation.state = WriteBlobQueued;
        return;
    }
    initStatsWrite(operation);
}

void GMVStatsWriter::uploadBlob(Operation& operation)
{
    const StatsBlob& blob = operation.blobs[operation.nextBlob];
    OnlineStorage::Request request;
    request.ownerId = operation.playerId;
    request.userIndex = blob.userIndex;
    request.contentSlot = static_cast<uint16_t>(blob.contentSlot & 0xFFFFu);
    request.data = const_cast<void*>(blob.data);
    request.size = blob.size;
    request.listener = &m_blobListener;
    request.storageKind = OnlineStorage::StorageUser;
    request.name = kBlobName;
    // Set before queueWrite, so an outcome that reaches the listener during that call is not
    // overwritten with BlobPending.
    m_blobOutcome = BlobPending;
    m_blobRequest = 0;
    if (m_storage == nullptr) {
        KZ_LOG_WARNING("Blob %u of write %u not stored: no storage\n", operation.nextBlob, operation.id);
        // With the outcome no longer pending, isOperationRunning answers false and the next
        // completion reports this blob as failed.
        m_blobOutcome = BlobNotStored;
        return;
    }
    m_blobRequest = m_storage->queueWrite(request);
}

void GMVStatsWriter::initStatsWrite(Operation& operation)
{
    // errorHandler acts on m_current and only in a running state, so the state is set first and
    // the operation passed in has to be m_current.
    operation.state = WriteStatsRunning;
    fillProperties(operation);
    KZ_LOG_INFO("Writing %u stats for player %lld\n", operation.entryCount, static_cast<long long>(operation.playerId));
    if (operation.entryCount == 0) {
        // Nothing to write is no success: the caller hears that the statistics were not stored.
        KZ_LOG_WARNING("Stats write %u carries no statistics entry\n", operation.id);
        errorHandler();
        return;
    }
    // A refusal is not handled here; handleOperationCompletion later fails the operation on any
    // state but CallSuccess.
    if (GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance())
        service->writeGameStats();
}

void GMVStatsWriter::handleOperationCompletion()
{
    switch (m_current.state) {
    case WriteStatsRunning: {
        GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
        const uint32_t state = service != nullptr && service->isReady() && service->getCallContext(kWriteCaller) != nullptr
                                   ? static_cast<uint32_t>(service->getCallContext(kWriteCaller)->GetState())
                                   : static_cast<uint32_t>(Vexmar::CallContext::CallFailure);
        if (state == Vexmar::CallContext::CallSuccess) {
            KZ_LOG_INFO("Stats Writer Operation %d Successful\n", static_cast<int>(m_current.state));
            operationCompleted();
        } else {
            // Failed, cancelled from elsewhere, or never started: the statistics were not stored.
            if (service != nullptr)
                service->handleError(kWriteCaller);
            errorHandler();
        }
        break;
    }
    case WriteBlobRunning:
        m_blobRequest = 0;
        if (m_blobOutcome == BlobStored) {
            KZ_LOG_INFO("GameClipWrite Operation %d Successful\n", static_cast<int>(m_current.state));
            operationCompleted();
        } else {
            errorHandler();
        }
        m_blobOutcome = BlobIdle;
        break;
    // No request has been sent in this state; completing it only moves the operation to
    // WriteBlobRunning.
    case WriteBlobQueued:
        operationCompleted();
        break;
    default:
        break;
    }
}

void GMVStatsWriter::operationCompleted()
{
    switch (m_current.state) {
    case WriteBlobQueued:
        m_current.state = WriteBlobRunning;
        break;
    case WriteBlobRunning:
        ++m_current.nextBlob;
        // From WriteNone the next continueOperation queues the following blob or, with none left,
        // writes the statistics. With two blobs nextBlob goes 0, 1, 2 before that.
        m_current.state = WriteNone;
        if (m_current.listener != nullptr)
            m_current.listener->blobWriteCompleted(m_current.id);
        break;
    case WriteStatsRunning:
        // The state changes before the listener is called, so isOperationFinished is already true
        // inside the callback.
        m_current.state = WriteSucceeded;
        if (m_current.listener != nullptr)
            m_current.listener->statsWriteCompleted(m_current.id);
        break;
    default:
        break;
    }
}

void GMVStatsWriter::errorHandler()
{
    // Advances just as a stored blob does, but with the failure callback: one lost blob does not
    // end the operation, while a lost statistics write does.
    if (m_current.state == WriteBlobRunning) {
        ++m_current.nextBlob;
        m_current.state = WriteNone;
        if (m_current.listener != nullptr)
            m_current.listener->blobWriteFailed(m_current.id);
    } else if (m_current.state == WriteStatsRunning) {
        m_current.state = WriteFailed;
        if (m_current.listener != nullptr)
            m_current.listener->statsWriteFailed(m_current.id);
    }
}

} // namespace kz::online
