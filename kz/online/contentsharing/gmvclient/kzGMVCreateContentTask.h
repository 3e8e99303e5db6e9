#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// Uploads a track: its metadata (which gives the content id), the track file and the screenshot
// into user storage under that id, then publishes it.
class GMVCreateContentTask : public GMVPallastreStepTask {
public:
    GMVCreateContentTask();
    void setData(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata, Pallastre::UGCBlobSet* blobs);

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state >= 1 && state <= 5 ? 4 : 1; }
    int32_t onUGCSuccess(int32_t callParam) override;

private:
    void uploadMetadata();
    void uploadBlob(uint32_t blob, uint32_t contentType);

    uint64_t m_contentId = 0;
    Pallastre::PalUGCDownloadedMetaData* m_metadata = nullptr;
    Pallastre::UGCBlobSet* m_blobs = nullptr;
    uint64_t m_assignedId = 0;
};

} // namespace kz::online
