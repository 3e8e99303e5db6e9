/*
 * Fetches one track through chained requests: metadata, metadata blob, screenshot, track file and
 * finally the download count. A step sends one request, and its answer arrives while m_state is
 * the step's number plus one, which is how the success handlers know what they hold. Results go
 * straight into the caller's record and blob set, so both must stay alive until the task ends.
 * setData has to run before the start, because the steps work on what it stores.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadContentTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"

namespace kz::online {

GMVDownloadContentTask::GMVDownloadContentTask() : GMVPallastreStepTask(6, 6, 7) {}

void GMVDownloadContentTask::setData(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                                     Pallastre::UGCBlobSet* blobs)
{
    KZ_LOG_INFO("DownloadContent, UGCID=%lld\n", static_cast<long long>(contentId));
    m_contentId = contentId;
    m_metadata = metadata;
    m_blobs = blobs;
    // The capacities are copied now because takeBlob later overwrites sizes with the downloaded
    // lengths. A missing buffer or a size of 0 or less gives capacity 0; a size of -1 cast
    // unchecked would become 4294967295.
    for (uint32_t i = 0; blobs != nullptr && i < Pallastre::UGCBlobSet::kBlobCount; ++i)
        m_capacities[i] = blobs->blobs[i] != nullptr && blobs->sizes[i] > 0 ? static_cast<uint32_t>(blobs->sizes[i]) : 0;
}

// Metadata failures (states 1 and 2) give 8 and file failures (3 and 4) give 9. Once in the error
// state, the code already recorded is kept; other states, such as 5 for the download count, give
// 1.
int32_t GMVDownloadContentTask::errorCodeFor(int32_t state) const
{
    if (state == 1 || state == 2)
        return 8;
    if (state == 3 || state == 4)
        return 9;
    return state == m_errorState ? m_errorCode : 1;
}

void GMVDownloadContentTask::runStep(int32_t step)
{
    switch (step) {
    case 0:
        if (!pallastre::isSignedIn(m_userIndex)) {
            handleError(errorCodeFor(m_state), 0);
            return;
        }
        requestMetadata(m_contentId);
        return;
    case 1:
        requestMetadataBlob(m_contentId);
        return;
    case 2:
        downloadBlob(Pallastre::ContentTypeScreenshot);
        return;
    case 3:
        downloadBlob(Pallastre::ContentTypeTrackFile);
        return;
    case 4:
        if (GMVUserGeneratedContentService* service = ugcService())
            service->incrementDownloadCount(m_contentId, &GMVPallastreTaskCallBackHandler::ugcCompletion,
                                            beginUGCCall(0));
        return;
    default:
        // No step fetches the second blob, so its size is cleared; otherwise the value the caller
        // passed in would read as downloaded data.
        if (m_blobs != nullptr) {
            m_blobs->count = 3;
            m_blobs->sizes[Pallastre::UGCBlobSet::kSecondBlob] = 0;
        }
        return;
    }
}

int32_t GMVDownloadContentTask::onUGCSuccess(int32_t)
{
    // Without a record the answer is dropped but still counts as a success, so the files can
    // follow.
    if (m_metadata == nullptr)
        return 0;
    if (m_state == 1) {
        readMetadataResult(*m_metadata);
        m_metadata->feedId = 0;
        KZ_LOG_INFO("Track metadata: ContentID=%lld; type=%d; name=%s; metaBlobSize=%d\n",
                    static_cast<long long>(m_metadata->contentId), static_cast<int>(m_metadata->flags),
                    m_metadata->name.getData(), static_cast<int>(m_metadata->metadataBlobSize));
    } else if (m_state == 2) {
        readMetadataBlobResult(*m_metadata);
    }
    return 0;
}

void GMVDownloadContentTask::downloadBlob(uint32_t contentType)
{
    GMVUserStorageService* storage = storageService();
    if (storage == nullptr)
        return;
    // The call is registered first because its id travels with the request, so a request turned
    // down has to be reported through userStorageRefused.
    const int32_t callId = beginUserStorageCall(0);
    if (!storage->downloadContent(contentType, Pallastre::UserStorageQueryId,
                                  pallastre::storageProperties({{Pallastre::SearchPropertyContentId, m_contentId}}), 0,
                                  &GMVPallastreTaskCallBackHandler::userStorageCompletion, static_cast<uint32_t>(callId)))
        userStorageRefused();
}

int32_t GMVDownloadContentTask::onUserStorageSuccess(int32_t)
{
    if (m_state == 3)
        return takeBlob(Pallastre::UGCBlobSet::kScreenshot, "Screenshot downloaded %lld, size=%d\n");
    if (m_state == 4)
        return takeBlob(Pallastre::UGCBlobSet::kTrackFile, "Track downloaded %lld, size=%d\n");
    return 0;
}

int32_t GMVDownloadContentTask::takeBlob(uint32_t blob, const char* line)
{
    GMVUserStorageService* storage = GMVUserStorageService::getInstance();
    uint32_t size = 0;
    if (storage == nullptr || m_blobs == nullptr ||
        !storage->downloadCompleted(m_blobs->blobs[blob], m_capacities[blob], &size))
        return static_cast<int32_t>(GMVUserStorageService::StatusFailed);
    m_blobs->sizes[blob] = static_cast<int32_t>(size);
    KZ_LOG_INFO(line, static_cast<long long>(m_contentId), static_cast<int>(size));
    return 0;
}

} // namespace kz::online
