// A ride over the test track's checkpoints with a checkpoint trigger on every gate: the bike's
// passes reach the triggers through the track.
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace trigger_ride_test {

using triggertest::journal;

// Puts a trigger system manager on the fixture's track and pairs each gate with an event object of
// its own, so a firing can be traced back to its gate through the journal.
class TriggerRide : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the lines below dereference m_game and m_track.
        BikeTrackFixture::SetUp();
        // The journal is shared state outside the fixture, so it is emptied both before and after
        // a test to keep one test's calls out of another's counts.
        journal().calls.clear();
        m_game->game->m_pTriggerSystemManager = new triggertest::GameTriggersManager(*m_track);
        m_checkpointEntry.m_id = 0x0C4EC4E0u;
        m_checkpointEntry.gameGroupFlags = 0x400;
        m_eventEntry.m_id = librarytypes::kEventVisibility;
        m_eventEntry.gameGroupFlags = triggertest::kEventFlags;
    }
    void TearDown() override
    {
        // The manager goes while the track and the event objects still exist, and the pointer is
        // nulled so that the base teardown does not meet a dangling one.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = nullptr;
        for (kz::BaseObject* object : m_events) {
            // The data is reached through the object, so it has to be deleted before the release.
            delete TrackObjectData::of(object);
            object->release();
        }
        BikeTrackFixture::TearDown();
        journal().calls.clear();
    }
    TriggerSystemManager& triggers() { return *m_game->game->m_pTriggerSystemManager; }
    // A checkpoint whose gate has a checkpoint trigger leading to an event of its own.
    Checkpoint* gate(float x, float c)
    {
        Checkpoint* checkpoint = addCheckpoint(x, c, 0.0f, 10.0f);
        // The entry is in place before addObject receives the object, since it carries the id and
        // flags that describe it.
        TrackObjectData::of(checkpoint->m_object)->entry = &m_checkpointEntry;
        triggers().addObject(checkpoint->m_object, nullptr);
        auto* event = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->entry = &m_eventEntry;
        event->setGameData(data);
        m_events.push_back(event);
        triggers().addObject(event, nullptr);
        // Both lookups need their object to be registered already; the trigger found is
        // dereferenced at once.
        triggers().findTrigger(checkpoint->m_object)->setOutput(0, triggers().findListener(event));
        return checkpoint;
    }
    // How often each gate's trigger fired, in gate order.
    std::vector<size_t> fired() const
    {
        // Events are compared by address in the order of the gate() calls, and a gate that never
        // fired still gets its 0, so the result has one count per gate.
        std::vector<size_t> counts;
        for (kz::BaseObject* event : m_events) {
            size_t n = 0;
            for (kz::BaseObject* hit : journal().objectsOf("event.impulse"))
                n += hit == event ? 1 : 0;
            counts.push_back(n);
        }
        return counts;
    }

    // Objects keep pointers to these two entries, which are shared by the gates, so changing one
    // changes it for each gate.
    TrackObjectData::Entry m_checkpointEntry;
    TrackObjectData::Entry m_eventEntry;
    std::vector<kz::BaseObject*> m_events;
};

TEST_F(TriggerRide, EachPassFiresItsCheckpointsTriggerOnce)
{
    gate(-10.0f, 10.0f);
    Checkpoint* first = gate(0.5f, 60.0f);
    gate(1.0f, 110.0f);
    gate(2.0f, 160.0f);
    // Fatal on purpose: without a checkpoint trigger on the gate the counts below would prove
    // nothing.
    ASSERT_NE(dynamic_cast<TriggerSystem::TriggerCheckpoint*>(triggers().findTrigger(first->m_object)), nullptr);
    zvtest::LogCapture log;
    Bike& bike = localBike(0, 0);
    m_track->setState(Track::StateStarted);
    m_track->resetToStart(Track::ResetSkipCountdown);
    // Drops whatever the reset journalled, so that only the ride is counted.
    journal().calls.clear();

    switchBodiesOn(bike);
    m_track->setState(Track::StateStarted);
    TrackTestAccess::setRaceTicks(*m_track, 120);
    BikeTestAccess::setHeadLine(bike, 10, 120);
    m_track->checkFinishConditions();
    // Only the two middle gates fire, those made with 60 and 110; the ones made with 10 and 160
    // stay at 0.
    EXPECT_EQ(fired(), (std::vector<size_t>{0, 1, 1, 0}));
    // Staying past them passes nothing again.
    TrackTestAccess::setRaceTicks(*m_track, 121);
    // The line starts at 120, where the last one ended. The journal is not cleared in between, so
    // equal totals mean that no gate fired a second time.
    BikeTestAccess::setHeadLine(bike, 120, 121);
    m_track->checkFinishConditions();
    EXPECT_EQ(fired(), (std::vector<size_t>{0, 1, 1, 0}));
}

} // namespace trigger_ride_test
