/*
 * Registers the first friends component constructed as the shared instance and withdraws it when
 * that object is destroyed.
 */
#include "kz/online/friends/kzFriendsClient.h"

namespace kz::online {

FriendsClient::FriendsClient() : OnlineClient(DescFriends, 0)
{
    if (getInstance() == nullptr)
        setInstance(this);
}

FriendsClient::~FriendsClient()
{
    if (getInstance() == this)
        setInstance(nullptr);
}

} // namespace kz::online
