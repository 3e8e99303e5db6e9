#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"

#include <cstdint>

// Starts a leaderboard download of the content-sharing client on the thread that ticks it
// (row 8), so the client is never entered from two threads. The values reach the client whole
// and in order: the two 64-bit ids, the request, the two row buffers and the listener.
class DOInitGetLeaderboard : public DelayedOperation {
public:
    static constexpr int32_t kRow = 8;

    DOInitGetLeaderboard(uint64_t id, uint64_t contentId, kz::online::UGCLeaderboardRequest* request,
                         const kz::online::UGCLeaderboardRows& friendRows,
                         const kz::online::UGCLeaderboardRows& globalRows,
                         kz::online::ContentSharingClient::UGCListener* listener);

    void run() override;

    uint64_t m_id;
    uint64_t m_contentId;
    kz::online::UGCLeaderboardRequest* m_request;
    kz::online::UGCLeaderboardRows m_friendRows;
    kz::online::UGCLeaderboardRows m_globalRows;
    kz::online::ContentSharingClient::UGCListener* m_listener;
};
