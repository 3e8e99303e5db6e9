#include "Source/multiplayer/tMPGameProcessor.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_session_bikes_test {

using kz::online::GameSession;

// A networked race of three local bikes, with a race flow that follows a session whose bail-out
// rule the test sets.
class TrackSessionBikes : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        TrackTestAccess::setGameType(*m_track, Track::GameTypeGlobalMultiplayer);
        zvtest::LogCapture quiet;
        for (int32_t c = 0; c < 3; ++c)
            m_bikes[c] = &localBike(c, static_cast<uint32_t>(c));
        GameSession::Settings settings;
        settings.m_type.set(static_cast<uint8_t>(GameSession::TypeGlobal));
        m_session = std::make_unique<GameSession>(settings, &m_timers);
        m_processor = std::make_unique<MPGameProcessor>(&m_timers);
        m_processor->init();
        m_processor->setSession(m_session.get());
    }
    void TearDown() override
    {
        m_processor.reset();
        m_session.reset();
        BikeTrackFixture::TearDown();
    }
    void setBailoutRule(int32_t rule) { m_session->getSessionSettings().m_game.m_options.at(0).set(rule); }
    // A bike of a network player, owned by the track.
    Bike& remoteBike(uint32_t number)
    {
        auto* bike = new Bike(*m_track, 0);
        bike->setBikeNumber(number);
        bike->setBikeSettings(4, BikeGear());
        switchBodiesOn(*bike);
        TrackTestAccess::addRemoteBike(*m_track, bike);
        return *bike;
    }

    kz::system::TimerManager m_timers;
    std::unique_ptr<GameSession> m_session;
    std::unique_ptr<MPGameProcessor> m_processor;
    Bike* m_bikes[3] = {};
};

TEST_F(TrackSessionBikes, FinishedAndRemovedBikesNoLongerRaceAndAFinishMarkCanBeTakenBack)
{
    EXPECT_EQ(m_track->countRacingBikes(), 3u);
    m_bikes[0]->setRaceOver(true);
    m_bikes[1]->addFlags(Bike::FlagOutOfRace);
    EXPECT_EQ(m_track->countRacingBikes(), 1u);
    // A crash outside the bail-out rule ends the race of the last one.
    setBailoutRule(0);
    m_bikes[2]->addFlags(Bike::FlagCrashProcessed);
    EXPECT_EQ(m_track->countRacingBikes(), 0u);
    m_bikes[0]->setRaceOver(false);
    EXPECT_EQ(m_track->countRacingBikes(), 1u);
}

TEST_F(TrackSessionBikes, AllBikesAreOutUnderTheBailoutRuleOnlyWhenEveryOneCrashedWithTheRuleOn)
{
    struct Case {
        const char* name;
        bool ruleSet;
        int32_t rule;
        int crashed; // how many of the three bikes crashed
        bool out;
    };
    const Case cases[] = {
        {"rule on, all crashed", true, 1, 3, true},
        {"rule on, one still riding", true, 1, 2, false},
        {"rule off, all crashed", true, 0, 3, false},
        {"no rule in the settings", false, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_session->getSessionSettings().m_game.m_options = kz::SettingArray<kz::SettingNumber>();
        if (c.ruleSet)
            setBailoutRule(c.rule);
        for (int i = 0; i < 3; ++i) {
            if (i < c.crashed)
                m_bikes[i]->addFlags(Bike::FlagCrashProcessed);
            else
                m_bikes[i]->clearFlags(Bike::FlagCrashProcessed);
        }
        EXPECT_EQ(m_track->allBikesOutUnderBailout(), c.out);
        EXPECT_EQ(m_bikes[0]->isOutUnderBailout(), c.out || (c.ruleSet && c.rule == 1));
    }
    // Without a race flow there is no rule to be out under.
    setBailoutRule(1);
    m_processor.reset();
    EXPECT_FALSE(m_track->allBikesOutUnderBailout());
}

TEST_F(TrackSessionBikes, TheNextRoundsCountdownHidesTheHeatPlateAgainOnceTheRaceFlagsAreCleared)
{
    zvtest::LogCapture log;
    // One round's countdown hides the plate once, however often it is polled under the limit.
    for (int32_t left : {3000, 2000, 1000})
        m_track->showNetworkCountdown(left);
    // The round ends: the session's processor clears the race flags for the next round.
    m_track->clearRaceFlags();
    for (int32_t left : {3000, 2000})
        m_track->showNetworkCountdown(left);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Hiding heat info plate"), 2);
}

// When every bike's race is over the race flow's session is asked to end the round (state 15);
// while one bike still races it is not.
TEST_F(TrackSessionBikes, TheRaceOverForEveryBikeAsksTheSessionToEndTheRound)
{
    const char* const kRequest = "' (15) from '";
    {
        zvtest::LogCapture quiet;
        ASSERT_TRUE(m_session->init());
    }
    m_bikes[0]->setRaceOver(true);
    m_bikes[1]->setRaceOver(true);
    {
        zvtest::LogCapture log;
        m_track->checkFinishConditions();
        EXPECT_EQ(log.finish().find(kRequest), std::string::npos) << "one bike still races";
    }
    m_bikes[2]->setRaceOver(true);
    zvtest::LogCapture log;
    m_track->checkFinishConditions();
    const std::string text = log.finish();
    EXPECT_NE(text.find(std::string("Requesting transition to state '")), std::string::npos) << text;
    EXPECT_NE(text.find(kRequest), std::string::npos) << text;
    // Without a race flow nobody is asked.
    m_processor.reset();
    zvtest::LogCapture alone;
    m_track->checkFinishConditions();
    EXPECT_EQ(alone.finish().find(kRequest), std::string::npos);
}

// Riders who crash at the same moment (two games' autopilots on one line, or two players at one
// ramp) lie crashed together until they respawn: the round goes on and no bike's race ends, however
// long they lie at rest. Only the race-over bit ends a bike's race.
TEST_F(TrackSessionBikes, RidersLyingCrashedTogetherNeitherEndTheRoundNorTheirRaces)
{
    const char* const kRequest = "' (15) from '";
    {
        zvtest::LogCapture quiet;
        ASSERT_TRUE(m_session->init());
    }
    setBailoutRule(0);
    Bike& remote = remoteBike(7);
    for (Bike* bike : {m_bikes[0], m_bikes[1], m_bikes[2], &remote}) {
        bike->addFlags(Bike::FlagCrashProcessed);
        bike->m_crashTick = 0;
        bike->m_tickCount = 600;
    }
    EXPECT_FALSE(m_track->isRaceOverForAllBikes());
    {
        zvtest::LogCapture log;
        m_track->checkFinishConditions();
        const std::string text = log.finish();
        EXPECT_EQ(text.find(kRequest), std::string::npos) << text;
    }
    for (Bike* bike : m_bikes) {
        EXPECT_FALSE(bike->isRaceOver());
        EXPECT_FALSE(bike->hasFlag(Bike::FlagFinishQueued));
    }
    // Once every race is over the round ends.
    for (Bike* bike : {m_bikes[0], m_bikes[1], m_bikes[2], &remote})
        bike->setRaceOver(true);
    EXPECT_TRUE(m_track->isRaceOverForAllBikes());
}

// Each remote bike gets a marker 2 above its body (no track camera here: the positions are the
// lens's output); a marker of a bike that has left is dropped from the count.
TEST_F(TrackSessionBikes, EveryRemoteBikeHasAMarkerAboveItsBody)
{
    Bike& first = remoteBike(7);
    Bike& second = remoteBike(8);
    kz::Matrix<float> identity;
    identity.setIdentity();
    m_track->updateBikeMarker(3, kz::Vector3<float>(), identity);
    ASSERT_EQ(m_track->getBikeMarkerCount(), 4);
    TrackTestAccess::updateBikeMarkers(*m_track);
    ASSERT_EQ(m_track->getBikeMarkerCount(), 2);
    Bike* bikes[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const kz::Vector3<float> body = bikes[i]->getBikeBodyPosition();
        const Track::BikeMarker& marker = m_track->getBikeMarkers()[i];
        EXPECT_EQ(marker.index, i);
        EXPECT_NEAR(marker.x, (body.x + 1.0f) * 640.0f, 1e-2f);
        EXPECT_NEAR(marker.y, 360.0f - (body.y + 2.0f) * 360.0f, 1e-2f);
        EXPECT_NEAR(marker.depth, body.z, 1e-4f);
    }
}

// A race flow that counts the race's own steps the track gives it.
class StepCountingProcessor : public MPGameProcessor {
public:
    using MPGameProcessor::MPGameProcessor;
    void sendGameState() override { ++m_sends; }
    void stepNetwork() override { ++m_networkSteps; }
    void stepLocal() override { ++m_localSteps; }
    void onRaceStartNotice(bool late) override { ++(late ? m_lateNotices : m_earlyNotices); }
    void runPeriodicCheck() override { ++m_checks; }
    std::string counts() const
    {
        return std::to_string(m_sends) + " " + std::to_string(m_networkSteps) + " " + std::to_string(m_localSteps) +
               " " + std::to_string(m_earlyNotices) + " " + std::to_string(m_lateNotices) + " " +
               std::to_string(m_checks);
    }
    int m_sends = 0;
    int m_networkSteps = 0;
    int m_localSteps = 0;
    int m_earlyNotices = 0;
    int m_lateNotices = 0;
    int m_checks = 0;
};

// 128 ticks from the start, by game type, game mode and race state: the game state goes out every
// fourth tick while the race runs, the network step only in a network game, the local step in
// both, the start notice in the first 100 ticks of a supercross race (late at the 100th) and the
// periodic check every 32 ticks. "sends network local early late checks".
TEST_F(TrackSessionBikes, TheRacesOwnStepsReachTheCurrentProcessorOnTheirTicks)
{
    struct Case {
        Track::GameType type;
        int32_t mode;
        Track::State state;
        const char* counts;
    };
    const Case cases[] = {
        {Track::GameTypeGlobalMultiplayer, 2, Track::StateStarted, "32 128 128 100 1 4"},
        {Track::GameTypeGlobalMultiplayer, 2, Track::StateLocallyFinished, "32 128 128 0 0 4"},
        {Track::GameTypeGlobalMultiplayer, 0, Track::StateStarting, "32 128 128 0 0 4"},
        {Track::GameTypeGlobalMultiplayer, 2, Track::StateInited, "0 128 128 0 0 0"},
        {Track::GameTypeLocalMultiplayer, 2, Track::StateStarted, "0 0 128 100 1 4"},
        {Track::GameTypeSinglePlayer, 2, Track::StateStarted, "0 0 0 0 0 0"},
    };
    for (const Case& c : cases) {
        StepCountingProcessor counting(&m_timers);
        counting.init();
        TrackTestAccess::setGameType(*m_track, c.type);
        m_track->setGameMode(c.mode);
        m_track->setState(c.state);
        for (uint32_t tick = 0; tick < 128; ++tick) {
            TrackTestAccess::setRaceTicks(*m_track, tick);
            TrackTestAccess::stepMultiplayer(*m_track);
        }
        EXPECT_EQ(counting.counts(), c.counts) << c.type << " mode " << c.mode << " state " << c.state;
        zvtest::LogCapture quiet;
        counting.uninit();
    }
    // Without a current processor the steps go nowhere.
    TrackTestAccess::setGameType(*m_track, Track::GameTypeGlobalMultiplayer);
    m_track->setState(Track::StateStarted);
    TrackTestAccess::stepMultiplayer(*m_track);
}

} // namespace track_session_bikes_test
