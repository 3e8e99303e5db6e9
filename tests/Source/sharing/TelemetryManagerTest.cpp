// The telemetry records: each operation's record on the Particles row with the user, the progress
// level (or its kind's constant) and the values; what a record does when it runs.

#include "Source/sharing/tTelemetryManager.h"

#include "Source/DelayedOperation/tDOTelemetry.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/Events/tGameEventSteps.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "Source/tSystemEventHandler.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace telemetry_manager_test {
namespace {

// Fixture that gives the game instance little more than a delayed operation queue, so a report can
// be followed from the call to its record. A setter on the telemetry manager queues a DOTelemetry
// on one row, the test reads its fields there, and processRow then runs and removes it. A test has
// to empty the row before it calls only() again, because that helper expects exactly one record.
class TelemetryManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Remembered before a test installs its own local tracking manager, so that TearDown can
        // put the earlier one back.
        m_previousTracking = TrackingManager::getInstance();
        GameBase::setInstance(&m_game);
        m_game.m_pDelayedOperationQueue = new DelayedOperationQueue();
        // The lambda reads m_user at each call, not once here, so a test switches the active
        // player just by assigning the field.
        GameUtils::setActivePlayerSource([this] { return m_user; });
    }
    void TearDown() override
    {
        // The source captured this fixture, so it has to go before the fixture does.
        GameUtils::setActivePlayerSource(nullptr);
        // A tracking manager an earlier test left stays.
        TrackingManager::setInstance(m_previousTracking);
        delete m_game.m_pDelayedOperationQueue;
        m_game.m_pDelayedOperationQueue = nullptr;
        GameBase::setInstance(nullptr);
    }
    // Returns the single queued record. The queue still owns it, so the pointer is good only until
    // processRow runs the row. The count is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value; a wrong count is reported and the lookup still goes ahead.
    const DOTelemetry* only()
    {
        DelayedOperationQueue& queue = *m_game.m_pDelayedOperationQueue;
        EXPECT_EQ(queue.getCount(DOTelemetry::kRow), 1u);
        return static_cast<const DOTelemetry*>(queue.getOperation(DOTelemetry::kRow, 0));
    }

    GameBase m_game;
    TrackingManager* m_previousTracking = nullptr;
    uint32_t m_user = 2;
    TelemetryManager m_telemetry;
};

TEST_F(TelemetryManagerTest, EachOperationQueuesItsKindWithItsValues)
{
    // One report and the record it should leave. The level is compared with m_profileByte, and
    // values lists only the leading values: the slots after them must be zero.
    struct Case {
        uint32_t kind;
        std::function<bool(TelemetryManager&)> report;
        uint32_t user;
        uint8_t level;
        std::vector<int32_t> values;
    };
    // No profile: the player's progress level is 0, so the constant of kind 4 shows.
    const std::vector<Case> cases = {
        {1, [](TelemetryManager& t) { return t.setStatStartSinglePlayerTrack(12, 3); }, 2, 0, {12, 3}},
        {2, [](TelemetryManager& t) { return t.setStatRestart(1, 12, 4, 3); }, 2, 0, {1, 12, 4, 3}},
        {3, [](TelemetryManager& t) { return t.setStatFinishTrack(1, 40, 2, 3, 5); }, 2, 0, {1, 40, 2, 3, 5}},
        {4, [](TelemetryManager& t) { return t.setStatPlaytime(3600); }, 2, 5, {3600}},
        {5, [](TelemetryManager& t) { return t.setStatExitRace(1, 2, 3, 4, 5); }, 2, 0, {1, 2, 3, 4, 5}},
        {6, [](TelemetryManager& t) { return t.setStatMoneyTransaction(7, 8, -500); }, 2, 0, {7, 8, -500}},
        {7, [](TelemetryManager& t) { return t.setStatPurchase(66, 1, 900); }, 2, 0, {66, 1, 900}},
        {8, [](TelemetryManager& t) { return t.setStatEquip(66); }, 2, 0, {66, 0}},
        {9, [](TelemetryManager& t) { return t.setStatColor(9); }, 2, 0, {9, 0}},
        {10, [](TelemetryManager& t) { return t.setUsageState(33); }, 2, 0, {33}},
        {11, [](TelemetryManager& t) { return t.setStatRemoteTrackDetailsEntered(4); }, 2, 0, {4}},
        {12, [](TelemetryManager& t) { return t.setStatMultiplayerSearch(1, 2, 3, 4); }, 2, 0, {1, 2, 3, 4}},
        {13, [](TelemetryManager& t) { return t.setStatMultiplayerRound(1, 2, 3, 4); }, 2, 0, {1, 2, 3, 4}},
        {14, [](TelemetryManager& t) { return t.setStatMultiplayerState(1, 2, 3, 4, 5); }, 2, 0, {1, 2, 3, 4, 5}},
        {15, [](TelemetryManager& t) { return t.setStatUserAction(1, 2, 3, 4); }, 2, 0, {1, 2, 3, 4}},
        {16, [](TelemetryManager& t) { return t.setStatAchievement(1, 17, 600); }, 1, 0, {17, 600}},
        {17, [](TelemetryManager& t) { return t.setStatSecretFound(3 * 64 + 5, 600); }, 2, 0, {3 * 64 + 5, 600}},
        {18, [](TelemetryManager& t) { return t.setStatCrossPromo(4000, 2); }, 2, 0, {4000, 2}},
    };
    // Installed so that the records have a tracking manager to reach when they run, which lets the
    // end of the test show that none of them counted a usage.
    TrackingManager tracking;
    TrackingManager::setInstance(&tracking);
    for (const Case& c : cases) {
        ASSERT_TRUE(c.report(m_telemetry)) << c.kind;
        const DOTelemetry* record = only();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->m_kind, c.kind);
        // Kind 16 is the one case that names its user: the first argument, 1, becomes the user
        // index and the values start at 17. The other kinds take the active player, 2.
        EXPECT_EQ(record->m_userIndex, c.user) << c.kind;
        EXPECT_EQ(record->m_profileByte, c.level) << c.kind;
        // Goes through all the slots, not just the listed ones, so a stray value behind a short
        // record is caught. The cast to signed lets the -500 of kind 6 compare equal to what was
        // stored.
        for (int i = 0; i < DOTelemetry::kValueCount; ++i)
            EXPECT_EQ(static_cast<int32_t>(record->m_values[i]),
                      i < static_cast<int>(c.values.size()) ? c.values[i] : 0)
                << c.kind << " value " << i;
        // Runs, counts nothing and is deleted (the sanitizer build would see a leak).
        m_game.m_pDelayedOperationQueue->processRow(DOTelemetry::kRow);
        // The next case depends on this, since only() would otherwise find two records.
        EXPECT_EQ(m_game.m_pDelayedOperationQueue->getCount(DOTelemetry::kRow), 0u);
    }
    // The kind 10 case reported usage id 33 and its record has run, yet the count is zero:
    // reporting an id only remembers it, and counting is left to the usage tick.
    EXPECT_EQ(tracking.getUsageCount(33), 0u);
    EXPECT_EQ(m_telemetry.getUsageState(), 33);
    tracking.shutdown();
}

// The usage tick counts the usage id last reported (-1 before any report); a record made with no
// active user does nothing.
TEST_F(TelemetryManagerTest, TheUsageTickCountsTheLastUsageIdForAnActiveUser)
{
    TrackingManager tracking;
    TrackingManager::setInstance(&tracking);
    DelayedOperationQueue& queue = *m_game.m_pDelayedOperationQueue;
    // Sent before any setUsageState, so this tick carries the initial id -1 and is counted under
    // it.
    ASSERT_TRUE(m_telemetry.sendUsageStateTick());
    EXPECT_EQ(only()->m_kind, 0u);
    queue.processRow(DOTelemetry::kRow);
    EXPECT_EQ(tracking.getUsageCount(-1), 1u);

    // This queues a record of its own, kind 10, so the row holds three records with the two ticks.
    // One processRow runs them all, and the count of 2 shows that only the ticks add to it.
    m_telemetry.setUsageState(2);
    m_telemetry.sendUsageStateTick();
    m_telemetry.sendUsageStateTick();
    queue.processRow(DOTelemetry::kRow);
    EXPECT_EQ(tracking.getUsageCount(2), 2u);

    // Index 4 stands for no active user here. The record is still queued with that index; it is
    // when it runs that it has no effect.
    m_user = 4;
    m_telemetry.sendUsageStateTick();
    EXPECT_EQ(only()->m_userIndex, 4u);
    queue.processRow(DOTelemetry::kRow);
    // The remembered id is still 2, so a tick that counted would have made this 3.
    EXPECT_EQ(tracking.getUsageCount(2), 2u);
    tracking.shutdown();
}

// The game's reporting places reach the sharing manager's telemetry; without a sharing manager
// they record nothing.
TEST_F(TelemetryManagerTest, TheGameCallSitesReachTheSharingManagersRecords)
{
    // The using-declaration makes recordLicenceFiveStat callable from the test, and the inherited
    // constructor takes the profile.
    struct Medals : MedalManager {
        using MedalManager::MedalManager;
        using MedalManager::recordLicenceFiveStat;
    };
    PlayerProfileData profile;
    Medals medals(profile);
    DelayedOperationQueue& queue = *m_game.m_pDelayedOperationQueue;
    // No sharing manager is set yet, so both reports must return without queuing anything. The
    // same two calls are repeated below once there is one.
    TriggerSystem::recordSecretTelemetry(3 * 64 + 5);
    medals.recordLicenceFiveStat(7200);
    EXPECT_EQ(queue.getCount(DOTelemetry::kRow), 0u);

    SharingManager sharing(nullptr, nullptr);
    m_game.m_pSharingManager = &sharing;
    TriggerSystem::recordSecretTelemetry(3 * 64 + 5);
    medals.recordLicenceFiveStat(7200);
    ASSERT_EQ(queue.getCount(DOTelemetry::kRow), 2u);
    // Records keep the order of the calls, so the secret comes first and the playtime second.
    const auto* secret = static_cast<const DOTelemetry*>(queue.getOperation(DOTelemetry::kRow, 0));
    const auto* playtime = static_cast<const DOTelemetry*>(queue.getOperation(DOTelemetry::kRow, 1));
    EXPECT_EQ(secret->m_kind, 17u);
    // The secret's number passes through unchanged: 3 * 64 + 5 = 197.
    EXPECT_EQ(secret->m_values[0], 3u * 64 + 5);
    // No profile statistics: no playtime.
    EXPECT_EQ(secret->m_values[1], 0u);
    EXPECT_EQ(playtime->m_kind, 4u);
    EXPECT_EQ(playtime->m_profileByte, 5);
    EXPECT_EQ(playtime->m_values[0], 7200u);
    queue.processRow(DOTelemetry::kRow);
    // The sharing manager is a local that ends with this test, while m_game lives on in the
    // fixture.
    m_game.m_pSharingManager = nullptr;
}

// The track's, the game's and the system events' reporting places, each as a table row: the kind
// and values that reach the queue, or nothing (a user track's run, no sharing manager).
TEST_F(TelemetryManagerTest, TheTrackGameAndSystemCallSitesRecordTheirKinds)
{
    GameModeSupport modes;
    m_game.m_pGameModeSupport = &modes;
    Track track;
    m_game.m_pTrack = &track;
    // The track owns its bike; at checkpoint 0 of none: the restart names checkpoint 0.
    TrackTestAccess::addLocalBike(track, new Bike(track, 0));
    // Read from the bike instead of written as constants, so the expected restart and quit values
    // follow whatever the bike was given.
    const int32_t bike = track.getLocalBike(0)->getBikeId();
    const int32_t controller = track.getLocalBike(0)->getControllerIndex();
    // Shows up again as the fourth value of the quit record.
    track.setGameMode(IGameMode::SuperCross);
    SystemEventHandler events;
    // Empty values mean that the report must queue nothing; kind and user are then not looked at.
    struct Case {
        const char* what;
        bool userTrack;
        std::function<void()> report;
        uint32_t kind;
        uint32_t user;
        std::vector<int32_t> values;
    };
    const std::vector<Case> cases = {
        {"single-player start", false, [&] { TrackTestAccess::reportSinglePlayerStart(track, 6); }, 1, 2, {40, 6}},
        {"restart at a checkpoint",
         false,
         [&] { TrackTestAccess::reportRestartTelemetry(track, 1); },
         2,
         2,
         {1, 40, 0, bike}},
        {"restart of a user track", true, [&] { TrackTestAccess::reportRestartTelemetry(track, 0); }, 0, 0, {}},
        {"quit", false, [&] { m_game.recordQuitTelemetry(); }, 5, 2, {1, 40, bike, IGameMode::SuperCross, controller}},
        {"quit of a user track", true, [&] { m_game.recordQuitTelemetry(); }, 0, 0, {}},
        {"achievement awarded", false, [&] { events.achievementOpCompleted(3, 1, 55); }, 16, 3, {55, 0}},
        {"another achievement operation", false, [&] { events.achievementOpCompleted(3, 2, 55); }, 0, 0, {}},
    };
    SharingManager sharing(nullptr, nullptr);
    m_game.m_pSharingManager = &sharing;
    DelayedOperationQueue& queue = *m_game.m_pDelayedOperationQueue;
    for (const Case& c : cases) {
        // Set before each report, because the user-track flag decides whether a restart or quit is
        // recorded at all. The id 40 is the one expected in the start, restart and quit values.
        TrackTestAccess::setTrackIdentity(track, 40, c.userTrack);
        c.report();
        if (c.values.empty()) {
            EXPECT_EQ(queue.getCount(DOTelemetry::kRow), 0u) << c.what;
            continue;
        }
        const DOTelemetry* record = only();
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_EQ(record->m_kind, c.kind) << c.what;
        EXPECT_EQ(record->m_userIndex, c.user) << c.what;
        for (int i = 0; i < DOTelemetry::kValueCount; ++i)
            EXPECT_EQ(static_cast<int32_t>(record->m_values[i]),
                      i < static_cast<int>(c.values.size()) ? c.values[i] : 0)
                << c.what << " value " << i;
        // Empties the row, so that the next case can expect either one record or none.
        queue.processRow(DOTelemetry::kRow);
    }
    // No sharing manager: nothing.
    m_game.m_pSharingManager = nullptr;
    // Not a user track, so the empty queue below can only come from the absent sharing manager.
    TrackTestAccess::setTrackIdentity(track, 40, false);
    TrackTestAccess::reportSinglePlayerStart(track, 6);
    m_game.recordQuitTelemetry();
    events.achievementOpCompleted(3, 1, 55);
    EXPECT_EQ(queue.getCount(DOTelemetry::kRow), 0u);
    // The track and the game mode support are locals too, so the game must let go of them before
    // they are destroyed.
    m_game.m_pTrack = nullptr;
    m_game.m_pGameModeSupport = nullptr;
}

} // namespace
} // namespace telemetry_manager_test
