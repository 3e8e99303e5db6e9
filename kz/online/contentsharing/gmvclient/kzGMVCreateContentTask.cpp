/*
 * Publishes a track in order: sign-in check, metadata, track file, screenshot, then the publish
 * call, after which the task's value is the track's id. setData must come before the first step.
 * The id it gets is used for the metadata upload; the service's answer may replace it, and the
 * later steps use the result, m_assignedId. Each upload or publish call passes a completion
 * function and a call id.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVCreateContentTask.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"

namespace kz::online {

namespace {

// Step 2's metadata upload: properties 8-14.
constexpr uint32_t kPropertyCount = 7;
// The extended error of an upload without its track file or screenshot.
constexpr int32_t kMissingBlob = 2;

} // namespace

GMVCreateContentTask::GMVCreateContentTask() : GMVPallastreStepTask(4, 6, 7) {}

// Keeps the metadata and blob pointers without copying what they point to, so the caller must
// leave both in place until the uploads are over.
void GMVCreateContentTask::setData(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                                   Pallastre::UGCBlobSet* blobs)
{
    m_contentId = contentId;
    m_assignedId = contentId;
    m_metadata = metadata;
    m_blobs = blobs;
    // The log shows just the low 32 bits of the id: 4294967301 appears as 5.
    KZ_LOG_INFO("GMVCreateContentTask::setData, ugcid: %d\n", static_cast<int>(static_cast<uint32_t>(contentId)));
    if (blobs == nullptr)
        return;
    for (uint32_t blob : {Pallastre::UGCBlobSet::kTrackFile, Pallastre::UGCBlobSet::kScreenshot})
        KZ_LOG_INFO("\t\tBlob[%d]=0x%08X  size=%d\n", static_cast<int>(blob),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(blobs->blobs[blob])),
                    static_cast<int>(blobs->sizes[blob]));
}

void GMVCreateContentTask::runStep(int32_t step)
{
    switch (step) {
    case 0:
        // Checked before anything is sent, so a signed-out player leaves no partial upload behind.
        if (!pallastre::isSignedIn(0)) {
            handleError(3, 0);
            return;
        }
        goOn();
        return;
    case 1:
        uploadMetadata();
        return;
    case 2:
        uploadBlob(Pallastre::UGCBlobSet::kTrackFile, Pallastre::ContentTypeTrackFile);
        return;
    case 3:
        uploadBlob(Pallastre::UGCBlobSet::kScreenshot, Pallastre::ContentTypeScreenshot);
        return;
    case 4:
        // Publishing comes last, once the metadata and both files have had their steps.
        if (GMVUserGeneratedContentService* service = ugcService())
            service->publishTrack(m_assignedId, &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
        return;
    default:
        KZ_LOG_INFO("Create track done, userTrackID= %lld\n", static_cast<long long>(m_assignedId));
        m_value = m_assignedId;
        return;
    }
}

// Checks all the input of the whole upload, not just the metadata: a missing track file or
// screenshot fails here, before the first request. uploadBlob relies on this and uses m_blobs
// without a test of its own.
void GMVCreateContentTask::uploadMetadata()
{
    const auto hasBlob = [this](uint32_t blob) {
        return m_blobs->blobs[blob] != nullptr && m_blobs->sizes[blob] > 0;
    };
    // The null test of m_blobs must stay ahead of hasBlob, which dereferences it.
    if (m_metadata == nullptr || m_blobs == nullptr || !hasBlob(Pallastre::UGCBlobSet::kTrackFile) ||
        !hasBlob(Pallastre::UGCBlobSet::kScreenshot)) {
        handleError(errorCodeFor(m_state), kMissingBlob);
        return;
    }
    // Entry i here names entry i of the values below, so both arrays must change together. The
    // first three tags have consecutive ids; the fourth has an id of its own.
    const uint32_t ids[kPropertyCount] = {Pallastre::PropertyName, Pallastre::PropertySecondName,
                                          Pallastre::PropertyFlags, Pallastre::PropertyTag1,
                                          Pallastre::PropertyTag1 + 1, Pallastre::PropertyTag1 + 2,
                                          Pallastre::PropertyTag4};
    const Vexmar::Variant values[kPropertyCount] = {
        Vexmar::Variant(m_metadata->name.getData()),
        Vexmar::Variant(m_metadata->secondName.getData()),
        Vexmar::Variant(static_cast<Vexmar::qUnsignedInt64>(m_metadata->flags)),
        Vexmar::Variant(static_cast<Vexmar::qInt64>(m_metadata->tags[0])),
        Vexmar::Variant(static_cast<Vexmar::qInt64>(m_metadata->tags[1])),
        Vexmar::Variant(static_cast<Vexmar::qInt64>(m_metadata->tags[2])),
        Vexmar::Variant(static_cast<Vexmar::qInt64>(m_metadata->tags[3]))};
    // The metadata blob is optional, unlike the two files. A size without a buffer counts as none:
    // 512 bytes with a null buffer are sent as size 0.
    const uint32_t blobSize = m_metadata->metadataBlobSize > 0 && m_metadata->metadataBlobBuffer != nullptr
                                  ? static_cast<uint32_t>(m_metadata->metadataBlobSize)
                                  : 0;
    // The call id is made inside the argument list, so no call is begun when there is no service.
    if (GMVUserGeneratedContentService* service = ugcService())
        service->uploadTrackMetadata(m_contentId, ids, values, kPropertyCount, m_metadata->metadataBlobBuffer, blobSize,
                                     &GMVPallastreTaskCallBackHandler::ugcCompletion, beginUGCCall(0));
}

int32_t GMVCreateContentTask::onUGCSuccess(int32_t)
{
    // The metadata upload's answer: the back end's id for the track, when it gave one.
    if (m_state == 2) {
        // State 2 belongs to runStep's step 1. Answers in other states, such as the one to
        // publishing, leave the id alone. With 7 from setData, a service id of 42 makes it 42,
        // while 0 keeps 7.
        GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance();
        if (service != nullptr && service->getContentId() != 0)
            m_assignedId = service->getContentId();
    }
    return 0;
}

// Stores one file under the track's assigned id, so it must follow the metadata step, which
// settles that id.
void GMVCreateContentTask::uploadBlob(uint32_t blob, uint32_t contentType)
{
    GMVUserStorageService* storage = storageService();
    if (storage == nullptr)
        return;
    // Begun before the upload, which needs the call's id; a refused upload is then reported
    // through userStorageRefused.
    const int32_t callId = beginUserStorageCall(0);
    if (!storage->uploadContent(contentType, Pallastre::UserStorageQueryId,
                                pallastre::storageProperties({{Pallastre::SearchPropertyContentId, m_assignedId}}),
                                m_blobs->blobs[blob], static_cast<uint32_t>(m_blobs->sizes[blob]), 0,
                                &GMVPallastreTaskCallBackHandler::userStorageCompletion, static_cast<uint32_t>(callId)))
        userStorageRefused();
}

} // namespace kz::online
