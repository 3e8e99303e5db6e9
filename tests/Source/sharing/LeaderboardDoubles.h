#pragma once

#include "Source/sharing/tUserTrackLeaderboards.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/thread/kzMutex.h"
#include "tests/support/PythonOracle.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace leaderboardtest {

// The cache file layout's own writer and reader (leaderboard_cache_file.py) with its command line:
// what it printed, or its failure.
inline std::string runCacheFileScript(const std::vector<std::string>& arguments)
{
    const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "leaderboard_cache_file.py";
    std::string program = "import runpy, sys\nsys.argv = ['leaderboard_cache_file.py'";
    for (const std::string& argument : arguments)
        program += ", r'''" + argument + "'''";
    program += "]\nrunpy.run_path(r'''" + script.string() + "''', run_name='__main__')\n";
    try {
        return zvtest::runPython(program);
    } catch (const std::exception& error) {
        return error.what();
    }
}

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

// A friends client whose list is ready (or not) with a hash the test sets.
class Friends : public kz::online::FriendsClient {
public:
    bool isFriendListReady(uint32_t) override { return ready; }
    uint32_t getFriendListHash(uint32_t) override { return hash; }
    void refreshFriends(uint32_t) override { ++refreshes; }
    bool ready = true;
    uint32_t hash = 0x55;
    int refreshes = 0;
};

// The leaderboards' owner: no lock, the requests it is asked to start again.
class Host : public UserTrackLeaderboards::Host {
public:
    kz::thread::Mutex* leaderboardLock() override { return nullptr; }
    void downloadLeaderboardForActiveTrack(int32_t boardKind, bool full, int32_t first, int32_t last) override
    {
        requests.push_back(std::to_string(boardKind) + (full ? " full " : " small ") + std::to_string(first) + ".." +
                           std::to_string(last));
    }
    kz::online::ContentSharingClient::UGCListener* leaderboardListener() override { return nullptr; }
    std::vector<std::string> requests;
};

// What reached the menus.
struct Sent {
    int32_t type = 0;
    int32_t count = 0;
    int32_t total = 0;
    int32_t nemesisIndex = 0;
    std::vector<uint64_t> ids;
    std::vector<int32_t> ranks;
    bool withPlayer = false;
};

class Boards : public UserTrackLeaderboards {
public:
    using UserTrackLeaderboards::UserTrackLeaderboards;

    std::vector<Sent> sent;
    std::vector<int32_t> failed;
    int downloads = 0;
    user_track_menu::CurrentPlayer me;
    uint64_t rival = 0;

protected:
    void sendBoard(const kz::online::UGCLeaderboardRow* rows, int32_t count, int32_t total, uint64_t, int32_t type,
                   uint64_t, int32_t nemesisIndex, const kz::online::UGCLeaderboardRow* player,
                   const kz::online::UGCLeaderboardRow*) override
    {
        Sent s{type, count, total, nemesisIndex, {}, {}, player != nullptr};
        for (int32_t i = 0; i < count; ++i) {
            s.ids.push_back(rows[i].playerId);
            s.ranks.push_back(rows[i].position);
        }
        sent.push_back(s);
    }
    void sendFailed(uint64_t, uint64_t, int32_t boards) override { failed.push_back(boards); }
    void queueDownload() override { ++downloads; }
    user_track_menu::CurrentPlayer player() override { return me; }
    uint64_t nemesis() override { return rival; }
    int32_t playerCountry() override { return 12; }
    void prepareFriendIdList() override {}
};

// The leaderboard task's answer: the rows (id, score) of each board, ranked in order.
inline void answerBoards(UserTrackLeaderboards& boards, const std::vector<uint64_t>& friends,
                         const std::vector<uint64_t>& global, bool success = true)
{
    LeaderboardRequest& request = boards.getRequest();
    const auto fill = [](kz::online::UGCLeaderboardRows rows, const std::vector<uint64_t>& ids) {
        for (size_t i = 0; i < ids.size(); ++i) {
            rows.rows[i].playerId = ids[i];
            rows.rows[i].score = static_cast<uint64_t>(1000 - i) << 6;
            rows.rows[i].position = static_cast<int32_t>(i + 1);
        }
    };
    fill(boards.downloadRows(0), friends);
    fill(boards.downloadRows(1), global);
    request.task.friendCount = request.task.friendCount2 = static_cast<int32_t>(friends.size());
    request.task.globalCount = request.task.globalCount2 = static_cast<int32_t>(global.size());
    boards.processLeaderboardResults(success);
}

// A row of a board as the tests fill it.
inline UserTrackLeaderboardEntry makeRow(uint64_t userId, uint64_t score, int32_t rank, const char* name = "")
{
    UserTrackLeaderboardEntry entry;
    entry.playerId = userId;
    entry.score = score;
    entry.position = rank;
    entry.name = kz::String(name);
    return entry;
}

} // namespace leaderboardtest
