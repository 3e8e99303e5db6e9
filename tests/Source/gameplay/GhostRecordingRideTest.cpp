// The ghost recorder in a race on the packed sample track: started by the track's reset, sampled
// by the race tick, told of the checkpoint passes by the bike, stopped by the finish; the run
// then goes through the 240-byte ghost and rides again as a ghost.

#include "Source/gameplay/tBikeMovementRecorder.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/tBike.h"
#include "Source/gameplay/tBikeControls.h"
#include "Source/gameplay/tCheckpoint.h"
#include "Source/gameplay/tGameProcessor.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackLoader.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"

namespace ghost_ride_test {

using Packer = BikeMovementDataPacker;
using Record = BikeMovementRecord;

// Holds one track and its loader on the packed sample data, with a clock that the test moves by
// hand. The service registry and the physics services are declared first, so they are built before
// the track and destroyed after it.
class GhostRide : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        m_track->setTrackLoader(m_loader.get());
        m_track->setRandomSource([] { return 7; });
        ASSERT_TRUE(m_track->initWorld(nullptr));
    }
    void TearDown() override
    {
        // The loader was built on the track, so it goes first, and the pack is closed only after
        // both are gone.
        m_loader.reset();
        m_track.reset();
        m_data.close();
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::FakeClock m_clock{1000000};
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
};

TEST_F(GhostRide, ARaceIsRecordedFromTheResetToTheFinishAndRidesAgainAsAGhost)
{
    zvtest::StartedGame game(*m_track);
    BikeInfoManager catalogue;
    ASSERT_TRUE(catalogue.readBikes(0, "pack0/bikes.xml"));
    game.game->m_pBikeInfoManager = &catalogue;
    BikeMovementRecorder recorder;
    game.game->m_pBikeMovementRecorder = &recorder;
    ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
    // The clock moves 17, 17 and 16 ms in turn, 50 ms for three ticks, which makes 60 ticks a
    // second. The limit of 400 turns a load that never ends into a failure at the assertion below.
    for (int i = 0; i < 400 && m_track->getState() == Track::StateLoadingGraphics; ++i) {
        m_clock.advance(i % 3 == 2 ? 16 : 17);
        m_track->runTickLogic();
    }
    ASSERT_EQ(m_track->getState(), Track::StateLoaded);
    Bike* bike = m_track->addLocalBike(0);
    ASSERT_NE(bike, nullptr);
    bike->setBikeSettings(4, BikeGear());
    GameProcessor processor(*m_track);
    zvtest::LogCapture quiet;

    m_track->resetToStart(0);
    EXPECT_FALSE(recorder.isRecording()) << "a reset without the recording flag";
    m_track->resetToStart(Track::ResetStartRecording);
    ASSERT_TRUE(recorder.isRecording());
    ASSERT_EQ(recorder.getChannelCount(), 1u);
    const BikeMovementRecorder::BikeRecordChannel& channel = recorder.getChannel(0);
    EXPECT_EQ(channel.m_passedCount, 1);
    for (int i = 0; i < Track::kCountdownPolls; ++i)
        processor.runTickLogic();
    ASSERT_EQ(m_track->getState(), Track::StateStarted);
    EXPECT_EQ(channel.m_sampleCount, 0) << "nothing sampled during the countdown";

    BikeControls full;
    full.throttle = 224;
    // The bike's line distance that each sample was taken of: the race tick samples before the
    // track's own tick moves the bike.
    std::vector<float> bySample(200, 0.0f);
    const auto ride = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            const float before = bike->getLineDistance();
            m_track->feedControllerInput(0, full);
            processor.runTickLogic();
            game.queue().processAll();
            // Sample n is kept at index n - 1. After a return to a checkpoint the count falls, so
            // later samples overwrite the dropped ones; the bound keeps the index inside the 200
            // slots.
            if (channel.m_sampleCount > 0 && channel.m_sampleCount <= 200)
                bySample[static_cast<size_t>(channel.m_sampleCount) - 1] = before;
        }
    };
    ride(120);
    // One sample a tick: at 60 ticks a second, 120 samples make the 2000 ms expected of the first
    // interval further down.
    EXPECT_EQ(channel.m_sampleCount, 120);
    EXPECT_GT(bySample[119], bySample[0] + 2.0f) << "the bike rode";
    EXPECT_NEAR(channel.m_lastDistance, bySample[119], 0.02f);

    using Node = kz::List<Checkpoint*>::Node;
    auto* middle = const_cast<Node*>(m_track->getCheckpoints().getHead()->m_next);
    // The pass is reported by hand, so it falls on sample 120 exactly, wherever the bike is. The
    // const_cast is needed because the track gives its checkpoint list as const while the bike
    // takes a mutable node.
    bike->checkpointFinished(middle, 0.0f);
    EXPECT_EQ(channel.m_lastCheckpoint, 1);
    EXPECT_EQ(channel.m_checkpointSample[1], 120);
    EXPECT_EQ(channel.m_passedCount, 2);
    const float atMiddle = channel.m_lastDistance;
    ride(30);
    EXPECT_EQ(channel.m_sampleCount, 150);

    // Back to the middle checkpoint: the samples since it are dropped.
    m_track->reset(Track::ResetFast, middle->m_value);
    game.queue().processAll();
    // The count falls from 150 to the 120 stored for checkpoint 1, and the last distance returns
    // with it.
    EXPECT_EQ(channel.m_sampleCount, 120);
    EXPECT_EQ(channel.m_lastDistance, atMiddle);
    for (int i = 0; i < 400 && m_track->getState() != Track::StateStarted; ++i)
        processor.runTickLogic();
    ASSERT_EQ(m_track->getState(), Track::StateStarted);
    ride(40);
    // Taken before the finish is reported: the ticks ridden after it may still add samples, but
    // the last interval must end at this count.
    const int32_t ridden = channel.m_sampleCount;
    EXPECT_GT(ridden, 120);

    bike->checkpointFinished(const_cast<Node*>(m_track->getCheckpoints().getTail()), 0.0f);
    EXPECT_EQ(channel.m_lastCheckpoint, 2);
    for (int i = 0; i < 10 && recorder.isRecording(); ++i)
        ride(1);
    quiet.finish();
    EXPECT_FALSE(recorder.isRecording()) << "the finish stops the recording";
    EXPECT_EQ(channel.m_passedCount, 3) << "start, checkpoint 1 and the finish";

    Record record;
    Packer::createRecord(record, recorder, 0, m_track->getCheckpoints());
    ASSERT_EQ(record.m_intervals.size(), 2u);
    EXPECT_EQ(record.m_intervals[0].m_endTime, 2000);
    // The division is in whole milliseconds: a count of 160, for example, gives 160 * 1000 / 60 =
    // 2666.
    EXPECT_EQ(record.m_intervals[1].m_endTime, ridden * 1000 / 60);
    uint8_t buffer[Packer::kBufferSize] = {};
    // The middle checkpoint's split goes into the blob before packing, low byte first: 2000 is
    // 0x07D0, so 0xD0 and then 0x07. The finish time is handed to the unpacking as an argument
    // instead.
    buffer[Packer::kBlobOffset] = 2000 & 0xFF;
    buffer[Packer::kBlobOffset + 1] = 2000 >> 8;
    Packer::packRecordToLB(buffer, m_track->getCheckpoints().getCount(), record);
    Record ghost;
    ASSERT_TRUE(Packer::unpackRecordFromLB(ghost, record.m_intervals[1].m_endTime, buffer + Packer::kBlobOffset,
                                           Packer::kBlobSize, m_track->getCheckpoints(),
                                           *m_track->getDrivingLines().getLine(0), 0));
    // Before the middle checkpoint the ghost rides where the bike rode, in the share of the way
    // between the two checkpoints (the ghost measures the way on the line, the bike rode less).
    const float recorded = record.m_intervals[0].m_endDistance - record.m_intervals[0].m_startDistance;
    const float onLine = ghost.m_intervals[0].m_endDistance - ghost.m_intervals[0].m_startDistance;
    ASSERT_GT(recorded, 1.0f);
    for (int32_t sample = 10; sample < 120; sample += 10) {
        // Sample 10 is looked up at 10 * 1000 / 60 = 166 ms and compared with slot 9. The loop
        // ends at sample 110, so it reads only slots filled before the return to the checkpoint.
        const kz::Vector2<float> at = Packer::getGhostLinePoint(ghost, sample * 1000 / 60);
        EXPECT_NEAR(at.x / onLine, bySample[static_cast<size_t>(sample) - 1] / recorded, 0.02f) << sample;
    }
    // The recorder and the catalogue are declared after the game and so are destroyed before it;
    // its pointers to them are cleared first.
    game.game->m_pBikeMovementRecorder = nullptr;
    game.game->m_pBikeInfoManager = nullptr;
}

} // namespace ghost_ride_test
