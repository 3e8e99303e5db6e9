#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// Fetches a whole track: its metadata and metadata blob, its screenshot and track file (each into
// the caller's buffer when it fits the size the caller passed), then counts the download.
class GMVDownloadContentTask : public GMVPallastreStepTask {
public:
    GMVDownloadContentTask();
    // The blob set's sizes of the track file and the screenshot are the capacities of its buffers.
    void setData(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata, Pallastre::UGCBlobSet* blobs);

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override;
    int32_t onUGCSuccess(int32_t callParam) override;
    int32_t onUserStorageSuccess(int32_t callParam) override;

private:
    void downloadBlob(uint32_t contentType);
    int32_t takeBlob(uint32_t blob, const char* line);

    uint64_t m_contentId = 0;
    Pallastre::PalUGCDownloadedMetaData* m_metadata = nullptr;
    Pallastre::UGCBlobSet* m_blobs = nullptr;
    uint32_t m_capacities[Pallastre::UGCBlobSet::kBlobCount] = {};
};

} // namespace kz::online
