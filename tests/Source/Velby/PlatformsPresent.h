#pragma once

// Steam and the publisher platform over their local stand-ins, both present and running, each
// installed as the program's: the steam.json player "Rider" with two friends, the account.json
// player "rider7" with one platform friend ("acc-pal", "PalOnVelby") already in the friend copy.

#include "Source/Velby/tVelbyWrapper.h"
#include "Source/steam/tSteamWrapper.h"
#include "platform/steam/steamApi.h"
#include "platform/velby/velbyTestSeam.h"
#include "tests/support/DocumentsOverride.h"

#include <gtest/gtest.h>

#include <string>

namespace zvtest {

inline const std::string kPlatformFolder = "Halvorn/Zorvan Quellion Brimmel Edition/Platform/";

// Steam and the platform over their local stand-ins, both present: the steam.json player with
// two friends, the account.json player with one platform friend.
class PlatformsPresent {
public:
    PlatformsPresent() : m_documents("platformspresent")
    {
        m_documents.write(kPlatformFolder + "steam.json",
                          R"({"persona": "Rider", "steamId": "76561197960287930", "appId": 480,
                              "friends": [{"id": "76561197960287931", "name": "Pal"},
                                          {"id": "76561197960287932", "name": "Chum"}]})");
        m_documents.write(kPlatformFolder + "account.json", R"({"userName": "rider7", "accountId": "acc-7"})");
        m_documents.write(kPlatformFolder + "friends.json",
                          R"([{"accountId": "acc-pal", "name": "PalOnVelby", "status": 1, "state": 0}])");
        platform::steam::SteamTestSeam::startRecording();
        platform::velby::TestSeam::startRecording();
        EXPECT_TRUE(m_steam.init());
        SteamWrapper::setInstance(&m_steam);
        m_platform.start(false);
        m_platform.setPlatformUserName(kz::String("rider7"));
        EXPECT_TRUE(m_platform.refreshFriends());
        VelbyWrapper::setInstance(&m_platform);
    }
    ~PlatformsPresent()
    {
        VelbyWrapper::setInstance(nullptr);
        SteamWrapper::setInstance(nullptr);
        m_platform.shutdown();
        m_steam.shutdown();
        platform::velby::TestSeam::reset();
        platform::steam::SteamTestSeam::reset();
    }

    zvtest::DocumentsOverride m_documents;
    SteamWrapper m_steam;
    VelbyWrapper m_platform;
};

} // namespace zvtest
