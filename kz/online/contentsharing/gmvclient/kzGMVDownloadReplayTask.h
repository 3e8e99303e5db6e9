#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"

#include <vector>

namespace kz::online {

// Downloads the replays of leaderboard rows from user storage and hands each to the replay
// receivers; with no request it ends at once.
class GMVDownloadReplayTask : public GMVPallastreStepTask {
public:
    // The largest replay taken: the sharing manager's transfer buffer.
    static constexpr uint32_t kMaxReplay = 80000;

    GMVDownloadReplayTask(uint64_t contentId, UGCReplayRequests* requests);

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 ? 21 : 1; }
    int32_t onUserStorageSuccess(int32_t callParam) override;

private:
    int32_t requestCount() const { return m_requests != nullptr && m_requests->entries != nullptr ? m_requests->count : 0; }
    void requestReplays();

    uint64_t m_contentId;
    UGCReplayRequests* m_requests;
    std::vector<uint8_t> m_replay;
};

} // namespace kz::online
