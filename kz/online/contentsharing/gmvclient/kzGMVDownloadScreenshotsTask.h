#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"

namespace kz::online {

// Downloads the screenshots of the cache entries that are free to take (unlocked, idle, no
// owner): each is claimed with the task's stamp, given a 30000-byte buffer and filled; every end of
// a download is told to the screenshot receivers. With nothing to take it ends at once.
class GMVDownloadScreenshotsTask : public GMVPallastreStepTask {
public:
    GMVDownloadScreenshotsTask(UGCScreenshotEntry* entries, int32_t count);

    void start() override;
    void RunStateMachine(int32_t taskResult, int32_t parameter) override;
    void onUserStorageResult(int32_t error, int32_t callParam) override;

    uint32_t getStamp() const { return m_stamp; }

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 23 : 1; }

private:
    bool claim(UGCScreenshotEntry& entry) const;
    void requestScreenshots();
    bool takeScreenshot(int32_t index);
    void releaseOwned();

    UGCScreenshotEntry* m_entries;
    int32_t m_count;
    uint32_t m_stamp = 0;
};

} // namespace kz::online
