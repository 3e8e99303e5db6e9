#pragma once

#include "client-sdk/private/hovservices/services/friends/ConsoleFriendInfo.h"
#include "client-sdk/private/hovservices/services/friends/VelbyInfo.h"

#include <memory>
#include <vector>

namespace hs {

// One entry of a friends list: the friend's record on the publisher's platform, on a console, or
// both; either may be null.
struct FriendInfo {
    std::shared_ptr<VelbyInfo> velby;
    std::shared_ptr<ConsoleFriendInfo> console;
};

using FriendsList = std::vector<FriendInfo>;

// Platform ids of a friends request.
enum FriendPlatform : Vexmar::qInt32 {
    PlatformVelby = 1,
    PlatformX360 = 2,
    PlatformPs3 = 3,
};

} // namespace hs
