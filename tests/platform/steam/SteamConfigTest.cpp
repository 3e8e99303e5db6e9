// steam.json is outside input: ids are decimal 64-bit texts, and what does not follow the form is
// refused or skipped, never half-read.

#include "platform/steam/steamApi.h"

#include <gtest/gtest.h>

namespace {

using platform::steam::parseSteamConfig;
using platform::steam::SteamConfig;

TEST(SteamConfigTest, ReadsTheFormAndRefusesWhatDoesNotFollowIt)
{
    SteamConfig config;
    ASSERT_TRUE(parseSteamConfig(R"({"persona": "R", "steamId": "18446744073709551615", "appId": 480,
        "language": "german", "secure": false,
        "friends": [{"id": "5", "name": "A", "state": 3}, {"id": "x"}, {"id": 7}, {"id": "18446744073709551616"},
        {"id": "6", "state": 9}]})",
                                 config));
    EXPECT_EQ(config.steamId, UINT64_MAX);
    EXPECT_EQ(config.appId, 480u);
    EXPECT_EQ(config.language, "german");
    EXPECT_FALSE(config.secure);
    ASSERT_EQ(config.friends.size(), 2u);
    EXPECT_EQ(config.friends[0].name, "A");
    EXPECT_EQ(config.friends[1].id, 6u);
    // A persona state outside 0 to 6 reads as offline.
    EXPECT_EQ(config.friends[0].state, 3);
    EXPECT_EQ(config.friends[1].state, 0);

    for (const char* bad : {"", "[]", R"({"persona": "R"})", R"({"persona": "R", "steamId": "-1"})",
                            R"({"persona": 1, "steamId": "1"})", R"({"persona": "R", "steamId": ""})"})
        EXPECT_FALSE(parseSteamConfig(bad, config)) << bad;
    ASSERT_TRUE(parseSteamConfig(R"({"persona": "R", "steamId": "1", "appId": 1e300, "secure": "no"})", config));
    EXPECT_EQ(config.appId, 0u);
    EXPECT_TRUE(config.secure);
    EXPECT_EQ(config.language, "english");
}

} // namespace
