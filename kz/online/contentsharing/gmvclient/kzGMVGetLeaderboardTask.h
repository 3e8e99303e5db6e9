#pragma once

#include "kz/online/contentsharing/gmvclient/kzGMVPallastreStepTask.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"

namespace kz::online {

// A track's friends board (a statboard read over the players list the caller filled) and its
// global board (a read of a window of ranks), by the request's mode; rows are written in the
// order of the answer, at most each board's capacity.
class GMVGetLeaderboardTask : public GMVPallastreStepTask {
public:
    GMVGetLeaderboardTask(uint64_t id, uint64_t contentId, UGCLeaderboardRequest* request, UGCLeaderboardRows friendRows,
                          UGCLeaderboardRows globalRows);

    void RunStateMachine(int32_t taskResult, int32_t parameter) override;

protected:
    void runStep(int32_t step) override;
    int32_t errorCodeFor(int32_t state) const override { return state == 1 || state == 2 ? 20 : 1; }
    int32_t onUGCSuccess(int32_t callParam) override;

private:
    int32_t mode() const { return m_request != nullptr ? m_request->mode : UGCLeaderboardRequest::ModeBoth; }
    void readFriendRows();
    void readGlobalRows();

    uint64_t m_id;
    uint64_t m_contentId;
    UGCLeaderboardRequest* m_request;
    UGCLeaderboardRows m_friendRows;
    UGCLeaderboardRows m_globalRows;
    int32_t m_friendsWritten = 0;
    int32_t m_globalWritten = 0;
};

} // namespace kz::online
