#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzOnlineClient.h"

#include <cstdint>

namespace kz::online {

// The friends component: the local player's friends as back-end principal ids. This class answers
// as a component with nothing behind it: the list is always ready and holds no friend. The
// back-end variant derives from it.
class FriendsClient : public OnlineClient, public Singleton<FriendsClient> {
public:
    // Told when a friend list is complete.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onFriendsChanged() {}
        virtual void onFriendStatusChanged(uint32_t /*index*/) {}
        virtual void onFriendsFailed(int32_t /*error*/) {}
        virtual void onFriendsLoaded(uint32_t /*count*/) {}
    };

    FriendsClient();
    ~FriendsClient() override;

    virtual int32_t onFriendEvent(uint32_t /*argument*/) { return 0; }
    virtual void invalidateFriends() {}
    virtual void refreshFriends(uint32_t /*userIndex*/) {}
    virtual int32_t getFriendCount() { return 0; }
    virtual uint64_t getFriendId(uint32_t /*index*/) { return 0; }
    virtual bool isFriendListReady(uint32_t /*userIndex*/) { return true; }
    // A 32-bit digest of the user's friend list: any change of the list changes it.
    virtual uint32_t getFriendListHash(uint32_t /*userIndex*/) { return 0; }
    virtual bool isFriendOnline(uint32_t /*index*/) { return false; }
    virtual int32_t getFriendStatus(uint32_t /*index*/) { return 0; }
    virtual const char* getFriendName(uint32_t /*index*/) { return nullptr; }
    virtual bool isFriend(uint64_t /*pid*/) { return false; }
    virtual void update() {}

    Listener* getFriendsListener() const { return m_friendsListener; }
    void setFriendsListener(Listener* listener) { m_friendsListener = listener; }

private:
    Listener* m_friendsListener = nullptr;
};

} // namespace kz::online
