/*
 * Fetches one track's metadata in step 0 and its metadata blob in step 1, both into the caller's
 * record, which must outlive the task. The creator's name is looked up as soon as the metadata has
 * arrived, beside the blob request. A null record is allowed: the answers are then ignored.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVDownloadMetadataTask.h"

#include "kz/base/kzLogSink.h"

namespace kz::online {

GMVDownloadMetadataTask::GMVDownloadMetadataTask(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata,
                                                 uint16_t runningId)
    : GMVPallastreStepTask(7, 3, 4), m_metadata(metadata), m_contentId(contentId), m_runningId(runningId)
{
}

void GMVDownloadMetadataTask::runStep(int32_t step)
{
    switch (step) {
    case 0:
        requestMetadata(m_contentId);
        return;
    case 1:
        requestMetadataBlob(m_contentId);
        return;
    default:
        KZ_LOG_INFO("DownloadMetadata done: trackContentID=%lld; runningID=%d\n", static_cast<long long>(m_contentId),
                    static_cast<int>(m_runningId));
        // The result is the caller's running id, not the content id.
        m_value = m_runningId;
        return;
    }
}

int32_t GMVDownloadMetadataTask::onUGCSuccess(int32_t)
{
    if (m_metadata == nullptr)
        return 0;
    if (m_state == 1) {
        readMetadataResult(*m_metadata);
        KZ_LOG_INFO("MetadataResult: ContentID=%lld; type=%d; name=%s; metaBlobSize=%d\n",
                    static_cast<long long>(m_metadata->contentId), static_cast<int>(m_metadata->flags),
                    m_metadata->name.getData(), static_cast<int>(m_metadata->metadataBlobSize));
        // Index 0 is only a placeholder, since itemForName returns the single record whatever the
        // index.
        lookUpCreatorName(*m_metadata, 0, false);
    } else if (m_state == 2) {
        readMetadataBlobResult(*m_metadata);
    }
    return 0;
}

} // namespace kz::online
