// The usage tracking's queue over a recording client: tags reach the client in order only once it
// is set up and the internet is there, tags before the set-up or after the end are dropped, the
// exit waits at most 10 s of its clock for the deliveries and runs once however many exits ask,
// and the queue and the counters stand callers on several threads.

#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"

#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "tests/Source/GMVOnlineService/TrackingTestJoins.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class RecordingTrackingClient : public zvtest::FixedGameTrackingJoins {
public:
    bool isConnectedToInternet() override { return internet.load(); }
    bool createClient(const char* accessKey) override
    {
        keys.push_back(accessKey);
        return createSucceeds;
    }
    bool sendToClient(const char* tag, const char* attributes) override
    {
        sent.emplace_back(tag, attributes);
        return true;
    }
    uint32_t clientPendingCount() override
    {
        // Delivered after the given number of questions.
        if (pending > 0 && deliverAfter > 0 && --deliverAfter == 0)
            pending = 0;
        return pending;
    }
    void endClient() override { ++ends; }

    std::vector<std::string> sentTags() const
    {
        std::vector<std::string> tags;
        for (const auto& [tag, attributes] : sent)
            tags.push_back(tag);
        return tags;
    }

    std::atomic<bool> internet{true};
    bool createSucceeds = true;
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> sent;
    uint32_t pending = 0;
    int deliverAfter = 0;
    int ends = 0;
};

class TrackingManagerTest : public testing::Test {
protected:
    TrackingManagerTest() { m_tracking.setJoins(&m_client); }
    ~TrackingManagerTest() override
    {
        m_tracking.shutdown();
        m_tracking.setJoins(nullptr);
    }

    RecordingTrackingClient m_client;
    TrackingManager m_tracking;
};

TEST_F(TrackingManagerTest, TagsReachTheClientInOrderOnlyWhenSetUpAndConnected)
{
    // Before the set-up: dropped at the first connected flush.
    m_tracking.sendAwardUnlock(1);
    m_tracking.SendTag();
    EXPECT_TRUE(m_client.sent.empty());
    EXPECT_EQ(m_tracking.queuedCount(), 0u);
    EXPECT_EQ(m_tracking.pendingCount(), 0u);

    // Disabled: nothing set up.
    m_tracking.Setup(false, kz::String("key-off"));
    EXPECT_TRUE(m_client.keys.empty());
    EXPECT_FALSE(m_tracking.isSetUp());

    zvtest::LogCapture log;
    m_tracking.Setup(true, kz::String("secret-access-key"));
    EXPECT_TRUE(m_tracking.isSetUp());
    EXPECT_EQ(m_client.keys, std::vector<std::string>{"secret-access-key"});

    // Without a connection the tags wait, in order.
    m_client.internet = false;
    m_tracking.sendAwardUnlock(2);
    m_tracking.sendEarn(5, 0, 0);
    m_tracking.SendTag();
    EXPECT_TRUE(m_client.sent.empty());
    EXPECT_EQ(m_tracking.queuedCount(), 2u);
    m_tracking.sendSpend(7, kz::String("Helmet"), kz::String("Visor"));
    m_client.internet = true;
    m_tracking.SendTag();
    EXPECT_EQ(m_client.sentTags(), (std::vector<std::string>{"AWARD_UNLOCK", "TX_EARN", "TX_SPEND"}));
    EXPECT_EQ(m_tracking.queuedCount(), 0u);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Create Tracking... [17 characters]"), std::string::npos) << text;
    EXPECT_NE(text.find("send tracking tag:AWARD_UNLOCK   attributes:PLAYERID=rider7&AWDNAME=2 \n"), std::string::npos);
    EXPECT_EQ(text.find("secret-access-key"), std::string::npos);

    // The end flushes what is left, ends the client once, and drops what comes after.
    m_tracking.sendAwardUnlock(3);
    m_tracking.shutdown();
    EXPECT_EQ(m_client.sent.size(), 4u);
    EXPECT_EQ(m_client.ends, 1);
    EXPECT_FALSE(m_tracking.isSetUp());
    m_tracking.sendAwardUnlock(4);
    m_tracking.SendTag();
    m_tracking.shutdown();
    EXPECT_EQ(m_client.sent.size(), 4u);
    EXPECT_EQ(m_client.ends, 1);
}

TEST_F(TrackingManagerTest, AClientThatCannotStartIsNotSetUp)
{
    m_client.createSucceeds = false;
    m_tracking.Setup(true, kz::String("k"));
    EXPECT_FALSE(m_tracking.isSetUp());
    m_tracking.sendAwardUnlock(1);
    m_tracking.SendTag();
    EXPECT_TRUE(m_client.sent.empty());
}

TEST_F(TrackingManagerTest, TheExitWaitEndsAfterTenSecondsOfItsClockAndRunsOnce)
{
    m_client.manualClock = true;
    m_tracking.Setup(true, kz::String("k"));
    // A client that never delivers.
    m_client.pending = 3;
    EXPECT_FALSE(m_tracking.waitForDelivery());
    EXPECT_EQ(m_client.now, 10000u);
    EXPECT_EQ(m_client.sleeps, 50);

    // One that delivers after its third answer: the wait ends there.
    m_client.now = 0;
    m_client.sleeps = 0;
    m_client.deliverAfter = 3;
    EXPECT_TRUE(m_tracking.waitForDelivery());
    EXPECT_EQ(m_client.now, 400u);

    // The exit tags once, however many exits ask (the menus, the window, the program's end).
    m_client.sent.clear();
    m_tracking.sendExitTags();
    m_tracking.sendExitTags();
    EXPECT_EQ(m_client.sentTags(), std::vector<std::string>{"GAME_STOP"});
}

TEST_F(TrackingManagerTest, CountersAndTagsFromFourThreadsWhileTheQueueIsFlushed)
{
    m_tracking.Setup(true, kz::String("k"));
    // Each send logs a line: kept out of the test's output.
    zvtest::LogCapture quiet;
    // All four callers' tags fit the queue, however far the flusher falls behind on a busy
    // machine: none gives way, so every one is sent.
    constexpr int kRounds = 240;
    static_assert(4 * kRounds <= TrackingManager::kMaxQueuedTags);
    std::atomic<bool> done{false};
    std::thread flusher([&] {
        while (!done.load())
            m_tracking.SendTag();
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                m_tracking.countUsage(t == 0 ? -1 : 33);
                m_tracking.sendEarn(1, t, 0);
                if (t == 3)
                    m_tracking.startTrack(false);
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    done = true;
    flusher.join();
    m_tracking.SendTag();
    EXPECT_EQ(m_client.sent.size(), 4u * kRounds);
    EXPECT_EQ(m_tracking.getUsageCount(-1), static_cast<uint32_t>(kRounds));
    EXPECT_EQ(m_tracking.getUsageCount(33), 3u * kRounds);
}

// GAME_STOP's values as the game reads them from the player's profile: play times in whole
// seconds, money, medals, the multiplayer level limited to 1 to 60; nothing without the sections.
TEST(TrackingValues, GameStopReadsThePlayersProfile)
{
    zvtest::ScratchFolder folder("tracking-profile");
    profiletest::ProfileWorld world(folder);
    world.signIn();
    GameBase game;
    GameBase::setInstance(&game);
    TrackingManager::Joins gameJoins;
    TrackingProfileValues values;
    EXPECT_FALSE(gameJoins.profileValues(values));

    game.m_pProfile = &world.profile;
    world.profile.m_stats->m_playtime = 60u * 3725u + 59u;
    world.profile.m_stats->m_multiplayerPlaytime = 60u * 61u;
    world.profile.m_stats->m_multiplayerRaces = 9;
    world.profile.m_stats->m_multiplayerWins = 4;
    world.profile.m_money->m_moneyEarned = 5000000000ll;
    world.profile.m_money->m_moneySpent = 1200;
    world.profile.m_medals->m_medalPoints = 42;
    const struct {
        double experience;
        int32_t level;
    } levels[] = {{6.7, 7}, {0.0, 1}, {-5.0, 1}, {59.5, 60}, {1000.0, 60}};
    const uint32_t key = kz::hashString("MultiplayerXP");
    for (const auto& level : levels) {
        world.settings().write(&key, &level.experience, world.current());
        ASSERT_TRUE(gameJoins.profileValues(values));
        EXPECT_EQ(values.level, level.level) << level.experience;
    }
    EXPECT_EQ(values.playtimeSeconds, 3725);
    EXPECT_EQ(values.multiplayerPlaytimeSeconds, 61);
    EXPECT_EQ(values.moneyEarned, 5000000000ll);
    EXPECT_EQ(values.moneySpent, 1200);
    EXPECT_EQ(values.medalScore, 42u);
    EXPECT_EQ(values.onlineMatches, 9);
    EXPECT_EQ(values.onlineWins, 4);
    EXPECT_STREQ(gameJoins.playerId().getData(), world.current()->getName().getData());

    game.m_pProfile = nullptr;
    GameBase::setInstance(nullptr);
}

TEST(TrackingValues, PercentEncodingKeepsTheKeysWhole)
{
    const struct {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"rider7", "rider7"},
        {"Local MP", "Local MP"},
        {"a&b=c+d%e", "a%26b%3Dc%2Bd%25e"},
        {"line\nbreak\x7F", "line%0Abreak%7F"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrackingManager::encodeValue(c.value), c.encoded) << c.value;
    EXPECT_EQ(TrackingManager::encodeValue(nullptr), "");
}

} // namespace
