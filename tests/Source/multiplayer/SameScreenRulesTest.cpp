// The same-screen race rules on the sample track with four bikes on the scripted pads: what the
// frame shows of removed and remote bikes.
#include "Source/multiplayer/tLocalMPGameProcessor.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/gameplay/ReplayRunHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace samescreen_rules_test {
namespace {

using namespace replay_runs;
using CheckpointNode = kz::List<Checkpoint*>::Node;

// A started same-screen race on the sample track: the sample bike on controller 0 and three more
// on controllers 1 to 3, all on line 0, a local session (bail-out as the test says) followed by
// the same-screen processor, which is the current one.
class SameScreenRules : public ReplayRuns {
protected:
    void startRace(bool bailout)
    {
        m_world = freshWorld();
        for (int32_t controller = 1; controller < 4; ++controller)
            ASSERT_NE(m_world->addLocalBike(controller, 0, racefixture::RaceFixture::kSampleBikeId), nullptr);
        kz::online::GameSessionSettings settings;
        settings.m_type.set(static_cast<uint8_t>(kz::online::GameSession::TypeLocal));
        settings.m_game.m_options.at(0).set(bailout ? 1 : 0);
        m_session = std::make_unique<kz::online::GameSession>(settings, &m_timers);
        // The countdown runs as a single player's; the race itself is a same-screen one, whose
        // processor is made the current one once it runs.
        m_world->resetToStart(0);
        ASSERT_TRUE(m_world->stepUntilStarted(400));
        m_processor.setSession(m_session.get());
        m_processor.init();
        track().setState(Track::StateStarted);
        TrackTestAccess::setGameType(track(), Track::GameTypeLocalMultiplayer);
        ASSERT_EQ(track().getLocalBikeCount(), 4u);
    }
    void TearDown() override
    {
        m_processor.uninit();
        m_processor.setSession(nullptr);
        m_world.reset();
    }
    Track& track() { return m_world->track(); }
    Bike& bike(uint32_t slot) { return *track().getLocalBike(slot); }
    const DrivingLine& line() { return *track().getDrivingLines().getLine(0); }
    // The sample of line 0 that lies `metres` beyond the sample `from`.
    int32_t sampleBeyond(float from, float metres)
    {
        int32_t s = static_cast<int32_t>(from);
        while (s + 1 < line().getSampleCount() && line().getDistanceBetweenFractional(from, static_cast<float>(s)) < metres)
            ++s;
        return s;
    }
    void steps(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            m_world->step();
    }
    // Steps until the condition holds; false after `limit` steps.
    template <typename Condition>
    bool stepUntil(int32_t limit, Condition condition)
    {
        for (int32_t i = 0; i < limit && !condition(); ++i)
            m_world->step();
        return condition();
    }

    std::unique_ptr<racefixture::RaceFixture> m_world;
    kz::system::TimerManager m_timers;
    std::unique_ptr<kz::online::GameSession> m_session;
    LocalMPGameProcessor m_processor{&m_timers};
};

TEST_F(SameScreenRules, RemovedBikesPulseAndRemoteBikesFadeByFrame)
{
    ASSERT_NO_FATAL_FAILURE(startRace(true));
    bike(3).removeFromRace();
    for (int32_t frame = 1; frame <= 3; ++frame) {
        m_world->processor().prepareTick(0);
        EXPECT_NEAR(bike(3).getModelOpacity(), (std::sin(0.1f * static_cast<float>(frame)) + 1.5f) / 2.0f, 1e-4f)
            << "frame " << frame;
        EXPECT_FLOAT_EQ(bike(2).getModelOpacity(), 1.0f);
    }

    // A network race: two remote bikes beside the local bike at the start are see-through.
    const float apart = bike(0).getLineDistance();
    ASSERT_LT(apart, 1.0f);
    TrackTestAccess::setGameType(track(), Track::GameTypeGlobalMultiplayer);
    auto* near = new Bike(track(), 0);
    auto* nearToo = new Bike(track(), 0);
    TrackTestAccess::addRemoteBike(track(), near);
    TrackTestAccess::addRemoteBike(track(), nearToo);
    EXPECT_FALSE(m_processor.hasRemovedBike());
    // The first frame fades every remote bike; each later one the next in turn.
    m_processor.fadeRemoteBikes();
    EXPECT_NEAR(near->getModelOpacity(), apart / 30.0f, 1e-4f);
    EXPECT_NEAR(nearToo->getModelOpacity(), apart / 30.0f, 1e-4f);
    near->setModelOpacity(5.0f);
    nearToo->setModelOpacity(5.0f);
    m_processor.fadeRemoteBikes();
    EXPECT_FLOAT_EQ(near->getModelOpacity(), 5.0f);
    EXPECT_NEAR(nearToo->getModelOpacity(), apart / 30.0f, 1e-4f);
    m_processor.fadeRemoteBikes();
    EXPECT_NEAR(near->getModelOpacity(), apart / 30.0f, 1e-4f);
    nearToo->addFlags(Bike::FlagOutOfRace);
    EXPECT_TRUE(m_processor.hasRemovedBike());
    TrackTestAccess::setGameType(track(), Track::GameTypeLocalMultiplayer);
}

} // namespace
} // namespace samescreen_rules_test
