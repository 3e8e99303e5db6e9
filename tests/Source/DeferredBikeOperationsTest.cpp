/*
 * Checks what deferred operations do to bikes and to the track by running them directly, with no
 * queue and no waiting. The fixture puts two local bikes at the first of two checkpoints. Each
 * operation runs under a log capture whose text is handed back, so a test can tell an operation
 * that stopped with a warning from one that did its work.
 */
#include <string>

#include <gtest/gtest.h>

#include "Source/DelayedOperation/tDOBikeModify.h"
#include "Source/DelayedOperation/tDORemoveBike.h"
#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDOTrackReset.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace deferred_bike_operations_test {

using zvtest::LogCapture;

class DeferredBikeOperations : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        addCheckpoint(-10.0f, 0.0f);
        addCheckpoint(60.0f, 200.0f);
        LogCapture quiet;
        first = &localBike(0, 0);
        second = &localBike(1, 1);
        first->setCheckpoint(node(0));
        second->setCheckpoint(node(0));
    }
    static std::string run(DelayedOperation& operation)
    {
        LogCapture log;
        operation.run();
        return log.finish();
    }

    Bike* first = nullptr;
    Bike* second = nullptr;
};

TEST_F(DeferredBikeOperations, BikeModificationKindsResetRespawnVanishChangeAPartAndMove)
{
    first->addFlags(Bike::FlagRaceOver);
    DOBikeModify reset(DOBikeModify::KindResetToCheckpoint, first);
    run(reset);
    EXPECT_EQ(first->getFlags(), 0u);

    second->addFlags(Bike::FlagOutOfRace);
    // The respawn works from the track's queue, not from the bike it was built with: the operation
    // below gets first, yet second is the one that loses FlagOutOfRace.
    m_track->queueForRespawn(second);
    DOBikeModify respawn(DOBikeModify::KindRespawn, first);
    EXPECT_NE(run(respawn).find("Respawning 1 bikes!\n"), std::string::npos);
    EXPECT_EQ(m_track->getRespawnCount(), 0u);
    EXPECT_FALSE(second->hasFlag(Bike::FlagOutOfRace));

    DOBikeModify vanish(DOBikeModify::KindVanish, first);
    run(vanish);
    EXPECT_TRUE(first->m_bikeFreezed);
    EXPECT_TRUE(first->m_riderFreezed);

    // Passing a part instead of a kind selects the part change, and detaching is the default.
    DOBikeModify part(first, first->findPart("FrontWheel"));
    EXPECT_EQ(part.m_kind, DOBikeModify::KindPartChange);
    EXPECT_TRUE(part.m_detach);
    run(part);

    DOBikeModify move(second, 60);
    EXPECT_EQ(move.m_kind, DOBikeModify::KindMoveToCheckpoint);
    run(move);
    EXPECT_EQ(second->getLineSegment(), 60);
    EXPECT_FLOAT_EQ(second->getLinePosition(), 60.0f);
    const kz::Vector2<float>& point = *m_track->getDrivingLines().getLine(0)->getSamples()[60].point;
    EXPECT_NEAR(second->getModel()->getPosition().x, point.x, 1e-3f);
}

// An operation whose bike left the track (removed, or never one of its bikes) touches nothing.
TEST_F(DeferredBikeOperations, OperationsForABikeThatLeftTheTrackStopWithAWarning)
{
    // The flag is the evidence here. A reset clears it on a bike of the track, as the test above
    // shows, so finding it still set means the reset did not touch this bike.
    Bike& stranger = makeBike(9);
    stranger.addFlags(Bike::FlagRaceOver);
    DOBikeModify reset(DOBikeModify::KindResetToCheckpoint, &stranger);
    EXPECT_NE(run(reset).find("left the track"), std::string::npos);
    EXPECT_TRUE(stranger.hasFlag(Bike::FlagRaceOver));

    {
        LogCapture quiet;
        m_track->setState(Track::StateStarted);
        // This removal already brings the removed count to 1. The same count after the
        // DORemoveBike below shows that a second removal did not happen.
        m_track->removeLocalBike(second, false);
    }
    DOTrackFinished finished(0, 0, second, 0);
    EXPECT_NE(run(finished).find("left the track"), std::string::npos);
    EXPECT_FALSE(second->hasFlag(Bike::FlagRaceOver));
    DORemoveBike remove(second, 0);
    EXPECT_NE(run(remove).find("left the track"), std::string::npos);
    EXPECT_EQ(m_track->getRemovedBikeCount(), 1u);

    // A finish for a bike still on the track is carried out.
    DOTrackFinished own(0, 0, first, 0);
    run(own);
    EXPECT_TRUE(first->hasFlag(Bike::FlagRaceOver));
}

TEST_F(DeferredBikeOperations, ResetAtACheckpointNodeThatLeftTheListResetsNothing)
{
    // The node belongs to a separate list, so it is a real node that the track's checkpoint list
    // does not contain.
    kz::List<Checkpoint*> other;
    other.pushBack(nullptr);
    DODelayedTrackReset stale(0x8, 0, other.getHead());
    EXPECT_NE(run(stale).find("left the track"), std::string::npos);
    DOTrackReset atStart(0x40, "test", 0);
    EXPECT_EQ(atStart.m_pCheckpoint, node(0));
    EXPECT_EQ(atStart.m_framesToWait, 0);
}

TEST_F(DeferredBikeOperations, RemovalTakesTheLocalBikeOutOfTheRace)
{
    DORemoveBike remove(second, 2);
    // The wait is only stored in the operation; calling run directly removes the bike at once.
    EXPECT_EQ(remove.m_framesToWait, 2);
    run(remove);
    EXPECT_EQ(m_track->getLocalBikeCount(), 1u);
    EXPECT_EQ(m_track->getRemovedBikeCount(), 1u);
}

} // namespace deferred_bike_operations_test
