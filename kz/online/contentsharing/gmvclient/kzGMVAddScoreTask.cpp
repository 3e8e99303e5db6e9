/*
 * Sends a score to the leaderboard in step 0 and its replay to user storage in step 1, then
 * answers with the track's id. The constructor copies the blob and can only note an oversized one;
 * step 0 reports that as an error before anything is sent. Both service calls answer through a
 * completion function, which is matched to the task by a call id.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVAddScoreTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"

namespace kz::online {

GMVAddScoreTask::GMVAddScoreTask(uint64_t contentId, uint64_t score, uint64_t descriptor,
                                 const Pallastre::UGCBlobSet* scoreBlobs)
    : GMVPallastreStepTask(1, 3, 4), m_contentId(contentId), m_score(score), m_descriptor(descriptor)
{
    const uint32_t blob = Pallastre::UGCBlobSet::kTrackFile;
    // A missing blob is no error: the replay stays empty and the score is still submitted. Testing
    // the size here keeps zero and negative values from the unsigned cast.
    if (scoreBlobs == nullptr || scoreBlobs->blobs[blob] == nullptr || scoreBlobs->sizes[blob] <= 0)
        return;
    const uint32_t size = static_cast<uint32_t>(scoreBlobs->sizes[blob]);
    // The limit itself passes: 80000 bytes are copied, 80001 are refused.
    if (size > kMaxScoreBlob) {
        KZ_LOG_ERROR("Score blob of %u bytes refused: at most %u are sent\n", size, kMaxScoreBlob);
        m_tooLarge = true;
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(scoreBlobs->blobs[blob]);
    m_replay.assign(bytes, bytes + size);
    m_replayLength = static_cast<int32_t>(size);
}

void GMVAddScoreTask::runStep(int32_t step)
{
    switch (step) {
    case 0:
        KZ_LOG_INFO("submitScore, userTrackID: %lld, score: %lld, descriptor: %lld, blobSize: %d\n",
                    static_cast<long long>(m_contentId), static_cast<long long>(m_score),
                    static_cast<long long>(m_descriptor), static_cast<int>(m_replayLength));
        // Failing before the leaderboard call keeps a score from being listed without its blob.
        if (m_tooLarge) {
            handleError(errorCodeFor(m_state), kBlobTooLarge);
            return;
        }
        if (GMVUserGeneratedContentService* service = ugcService())
            service->writeLeaderboardStats(m_contentId, m_score, m_descriptor,
                                           &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
        return;
    case 1:
        uploadReplay();
        return;
    default:
        m_value = m_contentId;
        return;
    }
}

void GMVAddScoreTask::uploadReplay()
{
    GMVUserStorageService* storage = storageService();
    if (storage == nullptr)
        return;
    KZ_LOG_INFO("uploadReplay: trackContentID=%lld replaySize=%d\n", static_cast<long long>(m_contentId),
                static_cast<int>(m_replayLength));
    // The call is begun first because its id travels with the request. When uploadContent returns
    // false, userStorageRefused deals with the call already begun.
    const int32_t callId = beginUserStorageCall(0);
    if (!storage->uploadContent(Pallastre::ContentTypeReplay, Pallastre::UserStorageQueryId,
                                pallastre::storageProperties({{Pallastre::SearchPropertyContentId, m_contentId},
                                                              {Pallastre::SearchPropertyPlayer,
                                                               pallastre::activePrincipalId()}}),
                                m_replay.data(), static_cast<uint32_t>(m_replayLength), 1,
                                &GMVPallastreTaskCallBackHandler::userStorageCompletion, static_cast<uint32_t>(callId)))
        userStorageRefused();
}

} // namespace kz::online
