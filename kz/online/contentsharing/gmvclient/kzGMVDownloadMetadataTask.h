#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"

namespace kz::online {

// The details of one track: its metadata, its creator's name and its metadata blob.
class GMVDownloadMetadataTask : public GMVPallastreStepTask {
public:
    GMVDownloadMetadataTask(uint64_t contentId, Pallastre::PalUGCDownloadedMetaData* metadata, uint16_t runningId);

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 8 : 1; }
    int32_t onUGCSuccess(int32_t callParam) override;
    Pallastre::PalUGCDownloadedMetaData* itemForName(int32_t) override { return m_metadata; }

private:
    Pallastre::PalUGCDownloadedMetaData* m_metadata;
    uint64_t m_contentId;
    uint16_t m_runningId;
};

} // namespace kz::online
