/*
 * Sends one storage request per wanted replay, all in step 0, and passes each answer on to the
 * sharing client as it arrives. The index of the request travels as the call parameter and leads
 * the answer back to its entry, so the request array must stay unchanged until the last answer.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadReplayTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"

namespace kz::online {

GMVDownloadReplayTask::GMVDownloadReplayTask(uint64_t contentId, UGCReplayRequests* requests)
    : GMVPallastreStepTask(8, 2, 3), m_contentId(contentId), m_requests(requests)
{
}

void GMVDownloadReplayTask::runStep(int32_t step)
{
    if (step == 0) {
        // A content id of 0 names no track, so the task fails before any request is sent.
        if (m_contentId == 0) {
            handleError(21, 0);
            return;
        }
        requestReplays();
        return;
    }
    m_value = m_contentId;
    m_value2 = m_contentId;
    m_value3 = requestCount();
}

void GMVDownloadReplayTask::requestReplays()
{
    GMVUserStorageService* storage = requestCount() > 0 ? storageService() : nullptr;
    // isComplete is checked on each round so that no further request goes out once the task has
    // ended.
    for (int32_t i = 0; storage != nullptr && i < requestCount() && !isComplete(); ++i) {
        UGCReplayRequest& request = m_requests->entries[i];
        if (request.row != nullptr)
            request.row->replayRequested = 1;
        const int32_t callId = beginUserStorageCall(i);
        if (!storage->downloadContent(Pallastre::ContentTypeReplay, Pallastre::UserStorageQueryId,
                                      pallastre::storageProperties({{Pallastre::SearchPropertyContentId, m_contentId},
                                                                    {Pallastre::SearchPropertyPlayer, request.playerId}}),
                                      0, &GMVPallastreTaskCallBackHandler::userStorageCompletion,
                                      static_cast<uint32_t>(callId)))
            userStorageRefused();
    }
    // Nothing asked: done at once rather than waiting for nothing.
    goOn();
}

int32_t GMVDownloadReplayTask::onUserStorageSuccess(int32_t callParam)
{
    GMVUserStorageService* storage = GMVUserStorageService::getInstance();
    if (storage == nullptr || callParam < 0 || callParam >= requestCount())
        return 0;
    // One buffer serves all answers, so the bytes given to sendReplay last only until the next
    // replay arrives. It is resized to the full 80000 bytes because downloadCompleted is told it
    // may write that many.
    m_replay.resize(kMaxReplay);
    uint32_t size = 0;
    if (!storage->downloadCompleted(m_replay.data(), kMaxReplay, &size))
        return static_cast<int32_t>(GMVUserStorageService::StatusFailed);
    UGCReplayRequest& request = m_requests->entries[callParam];
    KZ_LOG_INFO("Replay downloaded userTrackID=%lld, PID=%lld, size=%d\n", static_cast<long long>(m_contentId),
                static_cast<long long>(request.playerId), static_cast<int>(size));
    if (ContentSharingClient* client = ContentSharingClient::getInstance())
        client->sendReplay(m_replay.data(), size, request.row);
    return 0;
}

} // namespace kz::online
