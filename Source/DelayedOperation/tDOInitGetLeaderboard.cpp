/*
 * Holds the arguments of one leaderboard download until run() passes them to the content-sharing
 * client, which is looked up only then.
 */
#include "Source/DelayedOperation/tDOInitGetLeaderboard.h"

#include "kz/base/kzLogSink.h"

// The row buffers are held as members, but the request and listener are plain pointers, so both
// must stay valid until the operation has run.
DOInitGetLeaderboard::DOInitGetLeaderboard(uint64_t id, uint64_t contentId, kz::online::UGCLeaderboardRequest* request,
                                           const kz::online::UGCLeaderboardRows& friendRows,
                                           const kz::online::UGCLeaderboardRows& globalRows,
                                           kz::online::ContentSharingClient::UGCListener* listener)
    : m_id(id), m_contentId(contentId), m_request(request), m_friendRows(friendRows), m_globalRows(globalRows),
      m_listener(listener)
{
}

void DOInitGetLeaderboard::run()
{
    kz::online::ContentSharingClient* client = kz::online::ContentSharingClient::getInstance();
    // Without a client the download is dropped with a warning, and nothing is reported to the
    // listener from here.
    if (client == nullptr) {
        KZ_LOG_WARNING("No content-sharing client for the leaderboard of %llu\n", static_cast<unsigned long long>(m_id));
        return;
    }
    client->getLeaderboard(m_id, m_contentId, m_request, m_friendRows, m_globalRows, m_listener);
}
