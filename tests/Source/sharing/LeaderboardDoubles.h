#pragma once

#include "Source/sharing/tUserTrackLeaderboardEntry.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/thread/kzMutex.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace leaderboardtest {

// A player-name cache that knows some names, answers the look-ups of some ids at once and keeps
// the others for the test to answer. Installed as the process's name cache for its life.
class TestNameCache : public kz::online::GamertagCacheClient {
public:
    TestNameCache() { kz::online::GamertagCacheClient::setInstance(this); }
    ~TestNameCache() override { kz::online::GamertagCacheClient::setInstance(nullptr); }

    kz::String getName(uint64_t pid) override
    {
        const auto found = known.find(pid);
        return found != known.end() ? kz::String(found->second.c_str()) : kz::String();
    }
    int32_t waiting()
    {
        kz::thread::LockGuard hold(m_nameLock.get());
        return m_nameRequests.getCount();
    }
    // Answers every waiting look-up from the back end's names; an id it lacks gets no name.
    void answerAll(const std::map<uint64_t, std::string>& backEnd)
    {
        std::vector<NameRequest> requests;
        {
            kz::thread::LockGuard hold(m_nameLock.get());
            for (int32_t i = 0; i < m_nameRequests.getCount(); ++i)
                requests.push_back(m_nameRequests.at(i));
            m_nameRequests.clear();
        }
        for (const NameRequest& request : requests) {
            const auto found = backEnd.find(request.pid);
            request.listener->onNameResult(request.pid, found != backEnd.end() ? found->second.c_str() : nullptr,
                                           request.context);
        }
    }

    std::map<uint64_t, std::string> known;
    // Looked up, and answered during the request.
    std::map<uint64_t, std::string> atOnce;

protected:
    bool answerAtOnce(uint64_t pid, kz::String& name) override
    {
        const auto found = atOnce.find(pid);
        if (found == atOnce.end())
            return false;
        name = kz::String(found->second.c_str());
        return true;
    }
};

// A row of a board as the tests fill it.
inline UserTrackLeaderboardEntry makeRow(uint64_t userId, uint64_t score, int32_t rank, const char* name = "")
{
    UserTrackLeaderboardEntry entry;
    entry.row.playerId = userId;
    entry.row.score = score;
    entry.row.position = rank;
    entry.row.name = kz::String(name);
    return entry;
}

} // namespace leaderboardtest
