/*
 * Runs a headless track with placed triggers, events, filters and a data source, and checks how
 * the track and its trigger system drive each other. Objects go in through the track, links carry
 * an impulse from a trigger to its events, and event actions ask the manager for changes to a
 * target. Those changes wait as pending records beside a queued operation until the next frame, or
 * take effect at once in the reset tick. Other tests read the fixture's journal of calls to see
 * what resets, world steps and clearing did, so they empty it just before the step they measure.
 */
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "kz/base/kzQuaternion.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/support/LogCapture.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace trigger_system_track_test {

using namespace triggertest;
using V3 = kz::Vector3<float>;

// The queue row whose count shows how many object modifications wait; the frame in prepareTick
// works it off.
constexpr int32_t kModifyRow = 0;

// A track whose events move and turn a placed object through the pending modifications.
class TriggerTrack : public TriggerSystemTest {
protected:
    // The table has to exist before placed() adds the first object to the track.
    TriggerTrack() { TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f); }

    // An object of the definition, added to the track (the track tells the trigger system).
    kz::BaseObject* placed(uint32_t flags, uint32_t id)
    {
        kz::BaseObject* made = object(flags, id);
        made->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(made, nullptr, nullptr, true, false));
        return made;
    }
    // A trigger feeding two events: the first moves the target, the second turns it.
    void wireMoveAndTurn(kz::BaseObject* target)
    {
        m_start = placed(kTriggerFlags, librarytypes::kTriggerInterval);
        kz::BaseObject* move = placed(kEventFlags, librarytypes::kEventVisibility);
        kz::BaseObject* turn = placed(kEventFlags, librarytypes::kEventVisibility);
        // The links form a chain, not a fan: the trigger reaches move, and move passes the impulse
        // on to turn. One fire() therefore runs both actions in the same tick.
        link(m_start, 0, move);
        link(move, 0, turn);
        // Each action sets one field of the record and leaves the other alone, so a record with
        // both flags proves that both events ran and shared it.
        eventOf(move).action = [this, target](TestEvent&) {
            manager().modifyObject(target, [](ObjectModification& record) { record.setPosition(V3(1, 2, 3)); });
        };
        eventOf(turn).action = [this, target](TestEvent&) {
            manager().modifyObject(target, [](ObjectModification& record) { record.setRotation(kTurned); });
        };
    }
    // Needs wireMoveAndTurn first, since m_start is null until then.
    void fire() { triggerOf(m_start).startImpulse(0); }
    uint32_t queued() const { return m_game->queue().getCount(kModifyRow); }

    // Of unit length (0.7071068² + 0.7071068² is about 1) and different from the identity, so
    // finding it on the target shows that the turn was applied.
    static inline const kz::Quaternion<float> kTurned{0.0f, 0.7071068f, 0.0f, 0.7071068f};
    kz::BaseObject* m_start = nullptr;
};

TEST_F(TriggerTrack, TheTrackTellsTheTriggerSystemOfAddedAndRemovedObjects)
{
    kz::BaseObject* e = placed(kEventFlags, librarytypes::kEventVisibility);
    ASSERT_TRUE(manager().hasEvent(e));
    // Capturing starts after the object was added, so the text found below can come from the
    // removal alone.
    zvtest::LogCapture log;
    m_track->removeObject(e, false, true);
    EXPECT_FALSE(manager().hasEvent(e));
    EXPECT_NE(log.finish().find("from trigger system\n"), std::string::npos);
}

TEST_F(TriggerTrack, TwoEventsOnOneObjectInATickQueueOneOperation)
{
    kz::BaseObject* target = placed(0, 0);
    wireMoveAndTurn(target);
    // Placing and linking may have queued work already, so the test compares with this count
    // instead of zero.
    const uint32_t before = queued();
    fire();
    EXPECT_EQ(queued(), before + 1);
    const ObjectModification* record = manager().getPendingModifications().find(target);
    ASSERT_NE(record, nullptr);
    // The mask drops flags that have nothing to do with the transform; both remaining bits must be
    // set, and no third one.
    EXPECT_EQ(record->getFlags() & ObjectModification::TransformBits,
              ObjectModification::Position | ObjectModification::Rotation);
    EXPECT_EQ(target->getPosition(), V3(0, 0, 0)) << "nothing changes before the frame";

    // The frame runs row 0, then empties the table.
    m_game->game->prepareTick(false);
    EXPECT_EQ(target->getPosition(), V3(1, 2, 3));
    EXPECT_EQ(target->getRotation(), kTurned);
    EXPECT_EQ(manager().getPendingModifications().getCount(), 0);
    EXPECT_EQ(queued(), 0u);

    // The next tick starts a new record.
    fire();
    // The frame left the row at 0, so the count is now absolute: again one operation for two
    // events, as in the first tick.
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(manager().getPendingModifications().getCount(), 1);
}

TEST_F(TriggerTrack, TheResetTickAppliesAtOnce)
{
    kz::BaseObject* target = placed(0, 0);
    wireMoveAndTurn(target);
    const uint32_t before = queued();
    // Ticking with true puts the manager in the mode that applies changes directly. It has to come
    // before fire(), or the two changes would wait in a record as in the test above.
    manager().tick(true);
    fire();
    EXPECT_EQ(target->getPosition(), V3(1, 2, 3));
    EXPECT_EQ(target->getRotation(), kTurned);
    // Neither an operation nor a record may be left over, otherwise the next frame would apply the
    // same change a second time.
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(manager().getPendingModifications().getCount(), 0);
}

TEST_F(TriggerTrack, AResetForgetsPendingRecordsAndSwitchesTheTriggerSystemOn)
{
    kz::BaseObject* target = placed(0, 0);
    wireMoveAndTurn(target);
    fire();
    ASSERT_EQ(manager().getPendingModifications().getCount(), 1);
    // Switched off by hand so that the flag checked after the reset can be on only because the
    // reset set it.
    manager().setActive(false);
    m_track->reset(Track::ResetSkipCountdown, nullptr);
    EXPECT_EQ(manager().getPendingModifications().getCount(), 0);
    EXPECT_TRUE(manager().isActiveFlagSet());
}

TEST_F(TriggerTrack, TheResetFlagsTellTheRestartPoint)
{
    struct Case {
        uint32_t flags;
        const char* restart; // null: the trigger system is not restarted
    };
    // The flags combine: skipping the countdown alone restarts at the start, adding
    // ResetNeverAtStart turns that into the checkpoint, and ResetKeepTriggerStart suppresses the
    // restart even when the countdown is skipped.
    const Case cases[] = {
        {Track::ResetSkipCountdown, "trigger.restart(start)"},
        {Track::ResetPaused, "trigger.restart(start)"},
        {Track::ResetSkipCountdown | Track::ResetNeverAtStart, "trigger.restart(checkpoint)"},
        {Track::ResetCheckpoint, "trigger.restart(checkpoint)"},
        {Track::ResetKeepTriggerStart, nullptr},
        {Track::ResetSkipCountdown | Track::ResetKeepTriggerStart, nullptr},
    };
    kz::BaseObject* t = placed(kTriggerFlags, librarytypes::kTriggerInterval);
    kz::BaseObject* e = placed(kEventFlags, librarytypes::kEventVisibility);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        journal().calls.clear();
        zvtest::LogCapture quiet;
        m_track->reset(c.flags, nullptr);
        // Where no restart is expected this list goes unused; the sum below covers that case.
        std::vector<kz::BaseObject*> restarted = journal().objectsOf(c.restart != nullptr ? c.restart : "");
        if (c.restart != nullptr) {
            EXPECT_EQ(restarted, (std::vector<kz::BaseObject*>{t}));
        }
        // Adding up both kinds also catches a restart from the wrong point or a second one: the
        // sum must be 1 or 0.
        EXPECT_EQ(journal().objectsOf("trigger.restart(start)").size() + journal().objectsOf("trigger.restart(checkpoint)").size(),
                  c.restart != nullptr ? 1u : 0u);
        EXPECT_FALSE(eventOf(e).isRestoredThisReset()) << "every reset clears the restore flags";
    }
}

TEST_F(TriggerTrack, TheWorldStepEvaluatesDataSourcesInTheRaceStates)
{
    node(kDataSourceFlags, librarytypes::kDataSourceVariable);
    struct Case {
        Track::State state;
        bool evaluates;
    };
    const Case cases[] = {
        {Track::StateInited, true},   {Track::StateLoaded, false},          {Track::StateStarting, false},
        {Track::StateStarted, true},  {Track::StateLocallyFinished, false}, {Track::StateRaceFinished, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Track::getStateName(c.state));
        zvtest::LogCapture quiet;
        m_track->setState(c.state);
        // Emptied after setState, so that calls made by the state change itself do not count as
        // ticks of the world step.
        journal().calls.clear();
        m_track->updateWorld();
        EXPECT_EQ(journal().objectsOf("datasource.tick").size(), c.evaluates ? 1u : 0u);
        EXPECT_FALSE(manager().isApplyImmediately()) << "the start pass leaves the mode off";
    }
}

TEST_F(TriggerTrack, AGluedMemberLeavesTheTargetsOfEventsThatActOnBodies)
{
    struct Case {
        uint32_t id;
        bool keeps;
    };
    // The order matters: events[i] below is made from cases[i], and the final loop compares them
    // by index.
    const Case cases[] = {
        {librarytypes::kEventPhysics, false},         // physics
        {librarytypes::kEventBreak, false},           // break
        {librarytypes::kEventHitpoint, false},        // hit points
        {librarytypes::kEventObjectTransform, false}, // object transform
        {librarytypes::kEventVisibility, true},
    };
    kz::BulletObject::ShapeDesc desc;
    desc.reset();
    auto* glueBox = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
    // The library id in the entry marks the box as a glue object; findGroup below relies on the
    // track having made a group for it when it was added.
    auto* data = new TrackObjectData();
    data->entry = entry(0, librarytypes::kGlueObject);
    data->flags = TrackObjectData::FlagPhysicsOff;
    glueBox->setGameData(data);
    m_kept.push_back(glueBox);
    glueBox->addRef();
    ASSERT_TRUE(m_track->addObject(glueBox, nullptr, nullptr, true, false, true));
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glueBox);
    ASSERT_NE(group, nullptr);

    kz::BaseObject* member = placed(0, 0x1001);
    kz::BulletObject* body = physicstest::makeBox(V3(), false);
    member->addChild(body);
    // The member holds the body as its child, so the reference from makeBox is given up here.
    body->release();
    std::vector<kz::BaseObject*> events;
    for (const Case& c : cases) {
        events.push_back(placed(kEventFlags, c.id));
        // The member becomes a target while it is still free, so that joining the group is what
        // takes it out of the four body events.
        eventOf(events.back()).addTarget(member);
    }
    kz::BaseObject* joining[] = {member};
    // The result is the number of objects the group took; with 0 the target checks below would say
    // nothing.
    ASSERT_EQ(group->addMembers(joining, 1, true), 1);
    for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(eventOf(events[i]).hasTarget(member), cases[i].keeps) << std::hex << cases[i].id;
}

TEST_F(TriggerTrack, ClearingTheTrackDeletesEveryNode)
{
    kz::BaseObject* t = placed(0x402, librarytypes::kTriggerHit);
    kz::BaseObject* e = placed(kEventFlags, librarytypes::kEventVisibility);
    placed(kFilterFlags, librarytypes::kFilterGeneric);
    link(t, 0, e);
    // Leaves just the calls made by clearTrack in the journal, so a count of 1 means that each
    // node was deleted exactly once.
    journal().calls.clear();
    zvtest::LogCapture quiet;
    m_track->clearTrack();
    EXPECT_TRUE(manager().getTriggers().isEmpty());
    EXPECT_TRUE(manager().getEvents().isEmpty());
    EXPECT_TRUE(manager().getFilters().isEmpty());
    EXPECT_TRUE(manager().getListeners().isEmpty());
    EXPECT_EQ(journal().objectsOf("~trigger").size(), 1u);
    EXPECT_EQ(journal().objectsOf("~event").size(), 1u);
    EXPECT_EQ(journal().objectsOf("~filter").size(), 1u);
}

TEST_F(TriggerTrack, TheManagerListensToCrashesUntilItGoes)
{
    // Taken while the manager exists, because the last check needs the same listener address after
    // the deletion.
    IGamePlayListener* listener = &manager();
    // False means that the listener was already in the list, so this call adds no second entry.
    EXPECT_FALSE(m_track->addCrashListener(listener)) << "registered when it was made";
    delete m_game->game->m_pTriggerSystemManager;
    // Keeps the game from pointing at the deleted manager during the rest of the test and the
    // teardown.
    m_game->game->m_pTriggerSystemManager = nullptr;
    EXPECT_FALSE(m_track->removeCrashListener(listener)) << "it unregistered itself";
}

} // namespace trigger_system_track_test
