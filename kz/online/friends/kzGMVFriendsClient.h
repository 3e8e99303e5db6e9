#pragma once

#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/friends/kzGamertagCacheClient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::online {

// The friends component over the platform's friend list: each platform friend's name is turned
// into a back-end principal id through the player-name cache, and the ids found are published
// under a lock when every look-up has answered.
class GMVFriendsClient : public FriendsClient, public GamertagCacheClient::SingleResultListener {
public:
    GMVFriendsClient();
    ~GMVFriendsClient() override;

    // The storage's creator: the one friends component, made on the first call.
    static OnlineClient* getOrCreate();

    void invalidateFriends() override;
    void refreshFriends(uint32_t userIndex) override;
    int32_t getFriendCount() override;
    // The PID of the platform's friend at that index as last completed (the name of getFriendName
    // at the same index); 0 for a name the back end did not know and past the list's end.
    uint64_t getFriendId(uint32_t index) override;
    bool isFriendListReady(uint32_t userIndex) override;
    // FNV-1a over the published ids in order, each least significant byte first.
    uint32_t getFriendListHash(uint32_t userIndex) override;
    bool isFriendOnline(uint32_t index) override;
    int32_t getFriendStatus(uint32_t index) override;
    const char* getFriendName(uint32_t index) override;
    bool isFriend(uint64_t pid) override;
    void update() override;
    void onTimeout(uint32_t) override { update(); }

    // The known PIDs of the published list, in the platform's order.
    void getFriends(std::vector<uint64_t>& out);

    void onPidResult(const char* name, uint64_t pid, uint32_t context) override;

    bool isLoading() const { return m_loading; }
    uint32_t getLoadedCount() const { return m_friendCount; }

private:
    void startLoad();
    void completeLoad(uint32_t count);

    bool m_stale = false;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_refreshRequested = false;
    uint32_t m_friendCount = 0;
    std::unique_ptr<thread::Mutex> m_lock;
    std::vector<uint64_t> m_published;
    std::vector<uint64_t> m_building;
    int32_t m_pending = 0;
};

} // namespace kz::online
