/*
 * Drives a content task from state to state and keeps count of the calls it waits for. A begin
 * function raises a counter and registers the call with the callback handler; the completion comes
 * back through an on...Result method, which lowers the counter, lets the subclass read the results
 * and runs the machine again. The machine moves on when the two call counters and the pending name
 * look-ups are all at zero. Results must be read in the success hook, before the state changes.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreMetadata.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"

#include "ViroriDeze/Core/Buffer.h"

namespace kz::online {

// With a done state of 3, step 0 runs in state 1 and step 1 in state 2; step 2 is the last and
// runs while the state is still 2, then the state becomes 3.
void GMVPallastreStepTask::RunStateMachine(int32_t taskResult, int32_t /*parameter*/)
{
    // Completions that arrive after a failure end here, so they cannot revive the task or replace
    // its first error code.
    if (isComplete())
        return;
    if (taskResult != 0) {
        handleError(errorCodeFor(m_state), taskResult);
        return;
    }
    // A step may issue several calls: each completion gets this far, and the one that empties the
    // counters moves the task on.
    if (callsInFlight())
        return;
    const int32_t step = m_state;
    if (step + 1 != m_doneState) {
        // Raised before the step runs, so that errors and a nested goOn inside the step see the
        // new state.
        m_state = step + 1;
        runStep(step);
        return;
    }
    // The last step writes the results; only then does the task read as done.
    runStep(step);
    // A last step that called handleError keeps its error state.
    if (!isComplete())
        m_state = m_doneState;
}

void GMVPallastreStepTask::onUGCResult(int32_t error, int32_t callParam)
{
    // Lowered even when the task has already failed, because canCleanUp waits for this counter to
    // reach 0.
    if (m_activeUGCCalls > 0)
        --m_activeUGCCalls;
    // The hook runs while the state is still that of the call. It may begin further calls, which
    // raise the counter again and make the machine wait.
    if (error == 0 && !isComplete())
        error = onUGCSuccess(callParam);
    RunStateMachine(error, callParam);
}

void GMVPallastreStepTask::onUserStorageResult(int32_t error, int32_t callParam)
{
    if (m_activeUserStorageCalls > 0)
        --m_activeUserStorageCalls;
    if (error == 0 && !isComplete())
        error = onUserStorageSuccess(callParam);
    RunStateMachine(error, callParam);
}

// The call parameter is the item index given to lookUpCreatorName. A failed look-up does not fail
// the task: the item gets an empty name and the machine goes on.
void GMVPallastreStepTask::onGamertagFetchCompleted(uint64_t uid, const char* name, int32_t callParam)
{
    const char* text = name != nullptr ? name : "";
    KZ_LOG_INFO("Gamertag fetch result %s for %lld\n", text, static_cast<long long>(uid));
    if (Pallastre::PalUGCDownloadedMetaData* item = itemForName(callParam))
        item->creatorName = String(text);
    if (m_pendingLookups > 0)
        --m_pendingLookups;
    goOn();
}

// Runs as an argument of the service request, so the call is counted and registered before the
// service can answer it.
int32_t GMVPallastreStepTask::beginUGCCall(int32_t callParam)
{
    ++m_activeUGCCalls;
    GMVPallastreTaskCallBackHandler* handler = GMVPallastreTaskCallBackHandler::get();
    return handler != nullptr ? static_cast<int32_t>(handler->registerCall(this, callParam)) : 0;
}

int32_t GMVPallastreStepTask::beginUserStorageCall(int32_t callParam)
{
    ++m_activeUserStorageCalls;
    GMVPallastreTaskCallBackHandler* handler = GMVPallastreTaskCallBackHandler::get();
    return handler != nullptr ? static_cast<int32_t>(handler->registerCall(this, callParam)) : 0;
}

GMVUserGeneratedContentService* GMVPallastreStepTask::ugcService()
{
    GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance();
    if (service == nullptr) {
        KZ_LOG_ERROR("Content task of type %d: the content service is gone\n", static_cast<int>(m_taskType));
        handleError(errorCodeFor(m_state), static_cast<int32_t>(GMVUserGeneratedContentService::ResultFailure));
    }
    return service;
}

GMVUserStorageService* GMVPallastreStepTask::storageService()
{
    GMVUserStorageService* service = GMVUserStorageService::getInstance();
    if (service == nullptr) {
        KZ_LOG_ERROR("Content task of type %d: user storage is gone\n", static_cast<int>(m_taskType));
        handleError(errorCodeFor(m_state), static_cast<int32_t>(GMVUserStorageService::StatusFailed));
    }
    return service;
}

// Takes back the count of beginUserStorageCall, since no completion will arrive to lower it.
void GMVPallastreStepTask::userStorageRefused()
{
    if (m_activeUserStorageCalls > 0)
        --m_activeUserStorageCalls;
    handleError(errorCodeFor(m_state), static_cast<int32_t>(GMVUserStorageService::StatusFailed));
}

void GMVPallastreStepTask::requestMetadata(uint64_t contentId)
{
    if (GMVUserGeneratedContentService* service = ugcService())
        service->downloadTrackMetadata(contentId, &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
}

void GMVPallastreStepTask::requestMetadataBlob(uint64_t contentId)
{
    if (GMVUserGeneratedContentService* service = ugcService())
        service->downloadTrackMetadataBlob(contentId, &GMVPallastreTaskCallBackHandler::ugcCompletion,
                                           beginUGCCall(0));
}

// The service's result carries no request id, so read it while handling the success of the
// metadata call and before asking for another track.
void GMVPallastreStepTask::readMetadataResult(Pallastre::PalUGCDownloadedMetaData& record)
{
    if (GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance()) {
        const Vexmar::UGCContent& content = service->getMetadataResult();
        readContentProperties(content.m_idContent, content.m_pidCreator, content.m_lstProperties, record);
    }
}

void GMVPallastreStepTask::readMetadataBlobResult(Pallastre::PalUGCDownloadedMetaData& record)
{
    if (GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance()) {
        const Vexmar::Buffer& blob = service->getMetadataBlob();
        readMetadataBlob(blob.GetData(), blob.GetContentSize(), record);
    }
}

// A cached name is stored at once and adds nothing to wait for. Otherwise the machine is held
// until onGamertagFetchCompleted has run for this index.
void GMVPallastreStepTask::lookUpCreatorName(Pallastre::PalUGCDownloadedMetaData& item, int32_t index, bool logIndex)
{
    GamertagCacheClient* cache = GamertagCacheClient::getInstance();
    const String name = cache != nullptr ? cache->getName(item.creator) : String();
    if (!name.isEmpty()) {
        item.creatorName = name;
        return;
    }
    if (logIndex)
        KZ_LOG_INFO("Wait for gamertag: creator=%lld; metaDataIndex=%d\n", static_cast<long long>(item.creator),
                    static_cast<int>(index));
    else
        KZ_LOG_INFO("Wait for gamertag: creator=%lld\n", static_cast<long long>(item.creator));
    // Counted before the fetch, because the handler delivers the name from inside fetchGamertag
    // when its result queue is full.
    ++m_pendingLookups;
    if (GMVPallastreTaskCallBackHandler* handler = GMVPallastreTaskCallBackHandler::get())
        handler->fetchGamertag(item.creator, this, index);
}

} // namespace kz::online
