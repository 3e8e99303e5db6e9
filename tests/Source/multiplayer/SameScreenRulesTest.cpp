// The same-screen race rules on the sample track with four bikes on the scripted pads: the kill
// line, the crashed bike waiting for the shared checkpoint, the group's respawn there, the finish
// instead of waiting, and what the frame shows of removed and remote bikes.
#include "Source/multiplayer/tLocalMPGameProcessor.h"

#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/ReplayRunHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // The sample of line 0 from which the bikes count their line distance: the start checkpoint's.
    int32_t startSample() { return std::max(track().getCheckpoints().getHead()->m_value->m_linePoint[0], 0); }
    // The sample of line 0 whose line distance (from the start checkpoint, as the bike counts it)
    // first reaches `metres`.
    int32_t sampleAtDistance(float metres)
    {
        const kz::DynamicArray<DrivingLine::Sample>& samples = line().getSamples();
        const int32_t start = startSample();
        int32_t s = start;
        while (s + 1 < samples.getCount() && samples[s].distance - samples[start].distance < metres)
            ++s;
        return s;
    }
    // The line distance of a checkpoint on line 0.
    float distanceOf(const CheckpointNode* checkpoint)
    {
        const kz::DynamicArray<DrivingLine::Sample>& samples = line().getSamples();
        const int32_t start = startSample();
        return samples[checkpoint->m_value->m_linePoint[0]].distance - samples[start].distance;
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

// The sample track's checkpoints: the start, one 45 metres on, the finish 90 metres on.
TEST_F(SameScreenRules, TheKillLineTakesTheBikeFarBehindWhichRespawnsAtTheGroupsCheckpoint)
{
    // Bail-out off: a crashed bike comes back rather than staying out.
    ASSERT_NO_FATAL_FAILURE(startRace(false));
    Bike& behind = bike(3);
    const CheckpointNode* middle = track().getCheckpoints().getHead()->m_next;
    ASSERT_NE(middle, track().getCheckpoints().getTail());
    // Three bikes move on past the middle checkpoint, a few metres apart; the fourth stays at the
    // start, more than 55 metres behind the leader.
    zvtest::LogCapture log;
    for (uint32_t slot = 0; slot < 3; ++slot)
        bike(slot).placeAtLinePoint(sampleAtDistance(distanceOf(middle) + 15.0f + 4.0f * static_cast<float>(slot)));
    ASSERT_TRUE(stepUntil(10, [&] { return behind.hasFlag(Bike::FlagRiderDetached); }));
    const std::string text = log.finish();
    EXPECT_GT(bike(2).getLineDistance() - behind.getLineDistance(), 55.0f);
    const std::string killed = "Applying kill line to bike " + std::to_string(behind.getBikeNumber()) + ", killed by " +
                               std::to_string(bike(2).getBikeNumber());
    EXPECT_NE(text.find(killed), std::string::npos) << text;
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_FALSE(bike(slot).hasFlag(Bike::FlagRiderDetached)) << "slot " << slot;

    // The crash plays for a second. The last racing bike's next checkpoint is the finish, so the
    // bike goes to the leader's checkpoint, which the whole group has passed: it respawns there
    // on row 0 at once.
    ASSERT_TRUE(stepUntil(90, [&] { return m_processor.getRespawnCheckpoint() != nullptr; }));
    EXPECT_EQ(m_processor.getRespawnCheckpoint(), middle);
    EXPECT_EQ(behind.getCheckpoint(), middle);
    ASSERT_TRUE(stepUntil(5, [&] { return !behind.hasFlag(Bike::FlagOutOfRace); }));
    EXPECT_FALSE(m_processor.isRespawnPending());
    EXPECT_EQ(track().getRespawnCount(), 0u);
    // Respawned at the checkpoint the bike counts its line distance from there: the kill line
    // leaves it alone.
    steps(6);
    EXPECT_FALSE(behind.hasFlag(Bike::FlagRiderDetached));
    EXPECT_LT(std::fabs(behind.getLineDistance() - distanceOf(middle)), 10.0f) << "the bike stands at the middle checkpoint";
}

TEST_F(SameScreenRules, ACrashedBikeWaitsUntilTheLastBikePassesTheSharedCheckpoint)
{
    // Bail-out off: a crashed bike comes back rather than staying out.
    ASSERT_NO_FATAL_FAILURE(startRace(false));
    Bike& crashed = bike(3);
    const CheckpointNode* middle = track().getCheckpoints().getHead()->m_next;
    ASSERT_NE(middle, track().getCheckpoints().getTail());
    for (uint32_t slot = 0; slot < 4; ++slot)
        bike(slot).placeAtLinePoint(sampleAtDistance(8.0f + 6.0f * static_cast<float>(slot)));
    steps(2);
    crashed.doRiderDetach();
    // After its crash the bike leaves the course and waits for the last bike's next checkpoint.
    ASSERT_TRUE(stepUntil(90, [&] { return crashed.hasFlag(Bike::FlagOutOfRace); }));
    EXPECT_TRUE(m_processor.isRespawnPending());
    ASSERT_EQ(track().getRespawnCount(), 1u);
    EXPECT_EQ(track().getRespawnQueueBike(0), &crashed);
    EXPECT_EQ(m_processor.getRespawnCheckpoint(), middle);
    EXPECT_EQ(crashed.getCheckpoint(), middle);

    // It waits, pulsing, while the group is short of the checkpoint.
    steps(20);
    EXPECT_TRUE(m_processor.isRespawnPending());
    EXPECT_TRUE(crashed.hasFlag(Bike::FlagOutOfRace));

    // The leaders pass it; the last bike still has not: nothing changes.
    for (uint32_t slot = 1; slot < 3; ++slot)
        bike(slot).placeAtLinePoint(sampleAtDistance(distanceOf(middle) + 4.0f * static_cast<float>(slot)));
    steps(3);
    EXPECT_TRUE(m_processor.isRespawnPending());
    // The last bike passes it: the group's respawn runs on row 0 between frames.
    bike(0).placeAtLinePoint(sampleAtDistance(distanceOf(middle) + 14.0f));
    ASSERT_TRUE(stepUntil(10, [&] { return !m_processor.isRespawnPending(); }));
    ASSERT_TRUE(stepUntil(10, [&] { return !crashed.hasFlag(Bike::FlagOutOfRace); }));
    EXPECT_EQ(track().getRespawnCount(), 0u);
    steps(3);
    EXPECT_LT(std::fabs(crashed.getLineDistance() - distanceOf(middle)), 10.0f) << "the bike stands at the shared checkpoint";
}

TEST_F(SameScreenRules, ACrashedBikeIsFinishedWhenTheLeaderIsFarBeyondItsCheckpoint)
{
    // Bail-out off: a crashed bike is not simply out of the race.
    ASSERT_NO_FATAL_FAILURE(startRace(false));
    auto* start = const_cast<CheckpointNode*>(track().getCheckpoints().getHead());
    const CheckpointNode* middle = start->m_next;
    // The others past the middle checkpoint, whose next is the finish; the leader 60 metres from
    // a checkpoint it last passed (the sample track's gates are 45 metres apart: the leader is
    // held at the start's).
    for (uint32_t slot = 1; slot < 4; ++slot)
        bike(slot).placeAtLinePoint(sampleAtDistance(distanceOf(middle) + 1.0f + 3.0f * static_cast<float>(slot)));
    bike(0).placeAtLinePoint(sampleAtDistance(60.0f));
    steps(3);
    bike(0).setCheckpoint(start);
    ASSERT_EQ(bike(1).getCheckpoint(), middle);
    bike(2).doRiderDetach();
    ASSERT_TRUE(stepUntil(90, [&] { return bike(2).hasFlag(Bike::FlagFinishQueued); }));
    ASSERT_EQ(bike(0).getCheckpoint(), start);
    EXPECT_FALSE(m_processor.isRespawnPending());
    EXPECT_EQ(track().getRespawnCount(), 0u) << "no bike waits";
    EXPECT_FALSE(bike(2).hasFlag(Bike::FlagOutOfRace));
}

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

TEST_F(SameScreenRules, AFaultOfTheLastRemoteBikeRestartsTheTrackAtItsLastCheckpoint)
{
    ASSERT_NO_FATAL_FAILURE(startRace(false));
    CheckpointNode* start = track().getStartCheckpointNode();
    CheckpointNode* middle = start->m_next;
    // A remote member (slot 1) whose bike the network moves: 20 metres on, last of the group.
    kz::network::MessagingGroup::Member record;
    record.m_index = 1;
    record.m_state = kz::online::GameSession::kMemberJoined;
    record.m_flags = kz::network::MessagingGroup::Member::FlagRemote;
    ASSERT_EQ(m_session->addMember(record), 1);
    auto* remote = new Bike(track(), 0);
    remote->setBikeNumber(1);
    remote->setSimulated(false);
    remote->setCheckpoint(start);
    auto placeRemote = [&](float metres) {
        BikeTestAccess::setLinePosition(*remote, static_cast<float>(sampleAtDistance(metres)));
        BikeTestAccess::setLineDistance(*remote, metres);
    };
    placeRemote(20.0f);
    TrackTestAccess::addRemoteBike(track(), remote);
    auto queuedResets = [&] { return m_world->queue().getCount(3); };
    auto fault = [&] { m_session->raise(kz::online::GameSession::MessageTypeUserFaulted, 1); };

    // No respawn waits: a fault changes nothing.
    fault();
    EXPECT_EQ(queuedResets(), 0u);

    // The local bikes past the middle checkpoint; one crashes and waits for the remote bike, the
    // last one, to pass the middle checkpoint.
    for (uint32_t slot = 0; slot < 4; ++slot)
        bike(slot).placeAtLinePoint(sampleAtDistance(distanceOf(middle) + 5.0f + 3.0f * static_cast<float>(slot)));
    steps(2);
    bike(3).doRiderDetach();
    ASSERT_TRUE(stepUntil(90, [&] { return bike(3).hasFlag(Bike::FlagOutOfRace); }));
    ASSERT_TRUE(m_processor.isRespawnPending());
    ASSERT_EQ(m_processor.getRespawnCheckpoint(), middle);

    // The last bike faults short of the middle checkpoint: the track restarts at the start
    // ("back", a restart with recording), between frames on row 3.
    zvtest::LogCapture log;
    fault();
    ASSERT_EQ(queuedResets(), 1u);
    EXPECT_NE(log.finish().find("Queueing track reset 0x2 (back)"), std::string::npos);

    // A local bike behind the remote one: the remote bike is not the last, nothing is queued.
    placeRemote(distanceOf(middle) + 2.0f);
    BikeTestAccess::setLineDistance(bike(0), distanceOf(middle) + 1.0f);
    fault();
    EXPECT_EQ(queuedResets(), 1u);
    BikeTestAccess::setLineDistance(bike(0), distanceOf(middle) + 5.0f);

    // The network has moved the last bike just past the middle checkpoint when it faults: the
    // restart is at the middle checkpoint.
    fault();
    ASSERT_EQ(queuedResets(), 2u);
    const CheckpointNode* expected[] = {start, middle};
    for (uint32_t i = 0; i < 2; ++i) {
        const auto* reset = dynamic_cast<const DOTrackReset*>(m_world->queue().getOperation(3, i));
        ASSERT_NE(reset, nullptr) << i;
        EXPECT_EQ(reset->m_resetFlags, static_cast<uint32_t>(Track::ResetStartRecording)) << i;
        EXPECT_EQ(reset->m_pCheckpoint, expected[i]) << i;
    }
    // The track runs them in order: the local bikes stand at the middle checkpoint.
    m_world->queue().processRow(3);
    for (uint32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(bike(slot).getCheckpoint(), middle) << "slot " << slot;
}

} // namespace
} // namespace samescreen_rules_test
