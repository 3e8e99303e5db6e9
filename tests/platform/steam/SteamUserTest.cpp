// The Steam user layer: a cancel reaches the observer with its handle, handle 0 never does, and
// without an observer a cancel does nothing.

#include "platform/steam/steamUser.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::steam::SteamUser;

void record(uint32_t handle, void* context)
{
    static_cast<std::vector<uint32_t>*>(context)->push_back(handle);
}

TEST(SteamUserTest, CancelsReachTheObserverExceptHandleZero)
{
    std::vector<uint32_t> seen;
    SteamUser::setCancelObserver(&record, &seen);
    SteamUser::cancelAuthTicket(7);
    SteamUser::cancelAuthTicket(0);
    SteamUser::cancelAuthTicket(0xFFFFFFFFu);
    EXPECT_EQ(seen, (std::vector<uint32_t>{7, 0xFFFFFFFFu}));

    SteamUser::setCancelObserver(nullptr, nullptr);
    SteamUser::cancelAuthTicket(9);
    EXPECT_EQ(seen.size(), 2u);
}

} // namespace
