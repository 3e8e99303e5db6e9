// The events that move, show, hide, switch, rebuild, break and damage track objects, on a headless
// track whose trigger system makes the game's own events.
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tEventBreak.h"
#include "Source/gameplay/logic/Events/tEventHitpoint.h"
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"
#include "Source/gameplay/logic/Events/tEventPhysics.h"
#include "Source/gameplay/logic/Events/tEventVariation.h"
#include "Source/gameplay/logic/Events/tEventVisibility.h"
#include "Source/gameplay/logic/tDataSourceGameVariable.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzQuaternion.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include <cmath>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace trigger_object_events_test {

using namespace triggertest;
using TriggerSystem::ChunkReferences;
using TriggerSystem::EventBreak;
using TriggerSystem::EventHitpoint;
using TriggerSystem::EventObjectTransform;
using TriggerSystem::EventPhysics;
using TriggerSystem::EventVariation;
using TriggerSystem::EventVisibility;
using V3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// Events are placed on a test track as objects, given targets and fired through onImpulse(). Most
// changes wait as records in row 0 of the operation queue, and frame() carries them out, so the
// tests compare the state before and after it. Changes to one object within a tick are merged in a
// pending table, which later events read instead of the object. Restarts put back captured start
// states under rules that depend on the checkpoint and on each event's respawn flag. The last
// tests use a bike, whose damage is written directly without the queue.
constexpr int32_t kModifyRow = 0;
// Sine and cosine of 45 degrees. A quaternion holds half the angle, so these are the parts of a 90
// degree turn.
constexpr float kSin45 = 0.70710678f;

// The game's events, test nodes of the other families.
class EventsManager : public TestManager {
public:
    using TestManager::TestManager;

protected:
    // The game's own factory is asked first. A null from it means it does not make this kind, and
    // the test manager's factory takes over.
    TriggerSystem::Event* createEvent(int32_t kind, kz::BaseObject* object) override
    {
        if (TriggerSystem::Event* made = TriggerSystemManager::createEvent(kind, object))
            return made;
        return TestManager::createEvent(kind, object);
    }
};

// The small tolerance absorbs the rounding of positions that went through a rotation.
void expectNear(const V3& actual, const V3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// The same turn (q and -q alike).
void expectSameTurn(const Quat& actual, const Quat& expected)
{
    // For unit quaternions the dot product is 1 for the same turn and -1 for the negated form,
    // which stands for the same rotation, hence the absolute value.
    EXPECT_NEAR(std::fabs(actual.dotProduct(expected)), 1.0f, 1e-5f)
        << actual.x << " " << actual.y << " " << actual.z << " " << actual.w;
}

// Adds the game's event types to the trigger system fixture, together with helpers for targets,
// events, frames and restarts.
class ObjectEvents : public TriggerSystemTest {
protected:
    ObjectEvents()
    {
        // The manager is exchanged before any object is placed, because events are created by the
        // manager in charge when their object is added to the track.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = new EventsManager(*m_track);
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    }

    // Position and rotation are set and the matrix is updated before the track receives the
    // object, so that activation sees it where it belongs.
    kz::BaseObject* placed(uint32_t flags, uint32_t id, const V3& position = V3(), const Quat& rotation = Quat())
    {
        kz::BaseObject* made = object(flags, id);
        made->setPosition(position);
        made->setRotation(rotation);
        made->updateTransformMatrix();
        made->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(made, nullptr, nullptr, true, false));
        return made;
    }
    // A placed library object with one box body at `offset` from its root; with inWorld its
    // body is in the physics world, as the track's activation puts it there.
    kz::BaseObject* crate(const V3& position, const V3& offset = V3(), uint16_t flags = 0, bool inWorld = false)
    {
        auto* made = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED);
        auto* data = new TrackObjectData();
        data->entry = entry(0, 0x1001);
        data->flags = flags;
        made->setGameData(data);
        m_kept.push_back(made);
        made->setPosition(position);
        // The box is a child of the root. With an offset, body and root lie at different places,
        // which the test for single bodies depends on.
        kz::BulletObject* box = physicstest::makeBox(offset, true);
        made->addChild(box);
        // The root holds the box from here on, so the reference from the creation is dropped.
        box->release();
        // The flag is set before createBody(), so that the body is created with it.
        if (inWorld)
            box->addPhysicsFlags(kz::BulletObject::InWorld);
        EXPECT_TRUE(box->createBody());
        // The body starts out not simulated. The physics test turns it on itself through a
        // modification.
        box->setDynamic(false);
        made->updateTransformMatrix();
        made->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(made, nullptr, nullptr, true, false));
        return made;
    }
    // The box is the first child that crate() adds, so this holds for objects made there.
    static kz::BulletObject* bodyOf(kz::BaseObject* crate) { return static_cast<kz::BulletObject*>(crate->getChild(0)); }

    // The id must name the kind of event that E is. The object is placed first, which creates the
    // event, and the cast then checks its type.
    template <typename E>
    E& newEvent(uint32_t id)
    {
        kz::BaseObject* made = placed(kEventFlags, id);
        auto* event = dynamic_cast<E*>(manager().findEvent(made));
        EXPECT_NE(event, nullptr);
        return *event;
    }
    // The event keeps its defaults, which are a local move and a local rotation. Tests change just
    // the fields they are about.
    EventObjectTransform& transform(std::initializer_list<kz::BaseObject*> targets)
    {
        auto& event = newEvent<EventObjectTransform>(librarytypes::kEventObjectTransform);
        for (kz::BaseObject* target : targets)
            event.addTarget(target);
        return event;
    }
    // Counts the records that wait in the row. It falls back when a frame runs them, so tests
    // compare it with a count taken before the impulse.
    uint32_t queued() const { return m_game->queue().getCount(kModifyRow); }
    // Between frames: row 0 runs and the pending table empties.
    void frame() { m_game->game->prepareTick(false); }
    // The manager after a track reset, before the events restart.
    void restartAll(bool fromCheckpoint)
    {
        // The marks for what was already restored are cleared first, so that this restart begins
        // with none of them set.
        manager().clearRestoreFlags();
        manager().restart(fromCheckpoint);
    }
    // The qualified call reads the position stored in the base class, even if the object's class
    // overrides the getter.
    static V3 positionOf(kz::BaseObject* object) { return object->kz::BaseObject::getPosition(); }
    static bool hidden(kz::BaseObject* object) { return (TrackObjectData::of(object)->flags & TrackObjectData::FlagGhosted) != 0; }
};

// ---- Object transform ----

TEST_F(ObjectEvents, ALocalMoveGoesAlongTheTargetsOwnAxesOnceUntilTheValuesChange)
{
    struct Case {
        const char* name;
        Quat rotation;
        V3 position;
        V3 moved;
    };
    // With the turn about y, the object's x axis points along world z, so a move of (1, 0, 0) ends
    // as (0, 0, 1). With the turn about z, its y axis points along world x, so (0, 2, 0) becomes
    // (2, 0, 0).
    const Case cases[] = {
        {"unturned", Quat(), V3(1, 2, 3), V3(1, 2, 3)},
        {"turned about y", Quat(0, kSin45, 0, kSin45), V3(1, 0, 0), V3(0, 0, 1)},
        {"turned about z", Quat(0, 0, kSin45, kSin45), V3(0, 2, 0), V3(2, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kz::BaseObject* target = placed(0, 0, V3(10, 0, 0), c.rotation);
        EventObjectTransform& event = transform({target});
        // Leaves the rotation alone, so the axes stay the same for both impulses.
        event.transformRotation = false;
        // The comparisons count as 0 or 1, so the sum is the component that belongs to the axis.
        for (int axis = 0; axis < 3; ++axis)
            event.setPositionComponent(axis, c.position.x * (axis == 0) + c.position.y * (axis == 1) + c.position.z * (axis == 2));
        event.onImpulse();
        frame();
        expectNear(positionOf(target), V3(10, 0, 0) + c.moved);
        // The values have not changed since the first impulse, so the second must not add the move
        // again.
        event.onImpulse();
        frame();
        expectNear(positionOf(target), V3(10, 0, 0) + c.moved);
    }
}

TEST_F(ObjectEvents, AnAbsolutePlacementIsClampedIntoTheWorldLimits)
{
    // The first six numbers are the lower and upper corners that apply here. The narrower box of 5
    // is not used: x = 50 ends at 10, not at 5.
    const float limits[12] = {-10, -10, -10, 10, 10, 10, -5, -5, -5, 5, 5, 5};
    m_track->setWorldLimits(limits);
    struct Case {
        V3 position;
        V3 placed;
    };
    for (const Case& c : {Case{V3(3, 1, 2), V3(3, 1, 2)}, Case{V3(50, 1, -70), V3(10, 1, -10)}}) {
        kz::BaseObject* target = placed(0, 0, V3(1, 1, 1));
        EventObjectTransform& event = transform({target});
        event.positionLocal = false;
        event.transformRotation = false;
        event.setPositionComponent(0, c.position.x);
        event.setPositionComponent(1, c.position.y);
        event.setPositionComponent(2, c.position.z);
        // Fired twice, since an absolute placement must give the same place again and not wander
        // like a repeated move.
        for (int repeat = 0; repeat < 2; ++repeat) {
            event.onImpulse();
            frame();
            expectNear(positionOf(target), c.placed);
        }
    }
}

TEST_F(ObjectEvents, RotationSetWithEveryAngleAHalfTurnGivesTheIdentity)
{
    // Setting a rotation works even with transformRotation off, so both values must give the same
    // result.
    for (const bool transformRotation : {true, false}) {
        SCOPED_TRACE(transformRotation);
        // The start is a turn other than the identity; otherwise an event that did nothing would
        // pass as well.
        kz::BaseObject* target = placed(0, 0, V3(), Quat(0.3f, 0.4f, 0.1f, 0.86f).getNormalized());
        EventObjectTransform& event = transform({target});
        event.rotationSet = true;
        event.transformRotation = transformRotation;
        // Half turns about three perpendicular axes cancel out. The product may come out negated,
        // which the comparison accepts.
        for (int axis = 0; axis < 3; ++axis)
            event.setEulerDegrees(axis, 180.0f);
        event.onImpulse();
        frame();
        expectSameTurn(target->kz::BaseObject::getRotation(), Quat());
    }
}

TEST_F(ObjectEvents, TheXAndYAngleChangesTurnTheOtherWayRound)
{
    struct Case {
        int axis;
        Quat turned; // after 90 degrees in world axes
    };
    // Angle 0 turns about y and angle 1 about z, both by minus 90 degrees. Angle 2 turns about x
    // by plus 90.
    const Case cases[] = {
        {0, Quat(0, -kSin45, 0, kSin45)},
        {1, Quat(0, 0, -kSin45, kSin45)},
        {2, Quat(kSin45, 0, 0, kSin45)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        kz::BaseObject* target = placed(0, 0);
        EventObjectTransform& event = transform({target});
        // With the rotation in world axes and an unturned target, the result is the event's turn
        // alone.
        event.rotationLocal = false;
        event.setEulerDegrees(c.axis, 90.0f);
        event.onImpulse();
        frame();
        expectSameTurn(target->kz::BaseObject::getRotation(), c.turned);
    }
}

TEST_F(ObjectEvents, ATransformWithoutTargetsStillTakesItsValuesAsTheLastOnes)
{
    EventObjectTransform& event = transform({});
    event.setPositionComponent(0, 4.0f);
    event.setEulerDegrees(2, 90.0f);
    event.onImpulse();
    expectNear(event.getLastPosition(), V3(4, 0, 0));
    // Angles are set in degrees but remembered in radians, so 90 becomes 1.5707963.
    EXPECT_NEAR(event.getLastEuler().z, 1.5707963f, 1e-6f);
}

TEST_F(ObjectEvents, ImpulsesCostOneUnitPerTargetAndOneDisabled)
{
    kz::BaseObject* a = placed(0, 0);
    kz::BaseObject* b = placed(0, 0);
    EventObjectTransform& event = transform({a, b});
    uint32_t before = manager().getComplexity();
    event.onImpulse();
    // One unit for the impulse itself and one for each of the two targets.
    EXPECT_EQ(manager().getComplexity() - before, 3u);
    frame();

    event.setEnabled(false);
    before = manager().getComplexity();
    const uint32_t queuedBefore = queued();
    event.onImpulse();
    EXPECT_EQ(manager().getComplexity() - before, 1u);
    EXPECT_EQ(queued(), queuedBefore);
    // A disabled event does no work on its targets, yet it still records the tick in which it was
    // hit.
    EXPECT_EQ(event.getLastImpulseTick(), manager().getCurrentTick());
}

TEST_F(ObjectEvents, TwoTransformsOfOneObjectInATickComposeIntoOneRecord)
{
    kz::BaseObject* target = placed(0, 0, V3(1, 1, 1));
    EventObjectTransform& first = transform({target});
    EventObjectTransform& second = transform({target});
    first.setPositionComponent(0, 2.0f);
    second.setPositionComponent(1, 3.0f);
    // Angle 2 is the one that turns about x, which gives the quaternion expected below.
    second.setEulerDegrees(2, 90.0f);
    second.rotationLocal = false;
    const uint32_t before = queued();
    first.onImpulse();
    second.onImpulse();
    // The second event extends the pending record of the first instead of queuing one of its own.
    EXPECT_EQ(queued(), before + 1);
    const ObjectModification* record = manager().getPendingModifications().find(target);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->getFlags() & ObjectModification::QuietTransform, 0u);
    frame();
    // From (1, 1, 1) the first event adds 2 to x and the second adds 3 to y, giving (3, 4, 1). Had
    // the second started from the object's old place, the x move would be lost.
    expectNear(positionOf(target), V3(3, 4, 1));
    expectSameTurn(target->kz::BaseObject::getRotation(), Quat(kSin45, 0, 0, kSin45));
}

TEST_F(ObjectEvents, ASingleBodyUnderItsRootLandsWhereThePlacementSays)
{
    // The box lies one unit above its root, so body and root never share a position in this test.
    kz::BaseObject* target = crate(V3(), V3(0, 1, 0));
    EventObjectTransform& event = transform({target});
    event.positionLocal = false;
    event.transformRotation = false;
    event.setPositionComponent(0, 5.0f);
    event.setPositionComponent(1, 5.0f);
    event.setPositionComponent(2, 5.0f);
    event.onImpulse();
    // A second event continues from the body's pending place, not from the root's.
    EventObjectTransform& nudge = transform({target});
    nudge.setPositionComponent(0, 1.0f);
    nudge.transformRotation = false;
    nudge.onImpulse();
    frame();
    // Placing the body at (5, 5, 5) puts the root at (5, 4, 5), and the nudge moves both by 1
    // along x. Had it started from the root's place, the body would have landed at (6, 4, 5) and
    // the root at (6, 3, 5).
    expectNear(positionOf(target), V3(6, 4, 5));
    // The root's matrix is brought up to date first, as the body's world position is derived from
    // it.
    target->updateTransformMatrix();
    expectNear(bodyOf(target)->getTransformedPosition(), V3(6, 5, 5));
}

TEST_F(ObjectEvents, ARestartPutsTheTargetsBackByTheRestartRules)
{
    struct Case {
        const char* name;
        bool fromCheckpoint;
        bool resetOnRespawn;
        bool flaggedReturns;
        bool lastValuesKept;
    };
    // A plain target returns in all three cases, while the flagged one returns just from the
    // start. The event forgets its last values unless it is a checkpoint restart without reset on
    // respawn.
    const Case cases[] = {
        {"from the start", false, false, true, false},
        {"at a checkpoint", true, false, false, true},
        {"at a checkpoint, reset on respawn", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kz::BaseObject* plain = placed(0, 0, V3(1, 0, 0));
        kz::BaseObject* flagged = placed(0, 0, V3(2, 0, 0));
        // This flag is what makes the restart treat the second target differently from the plain
        // one.
        TrackObjectData::of(flagged)->flags |= TrackObjectData::FlagKeepVelocities;
        EventObjectTransform& event = transform({plain, flagged});
        event.setResetOnRespawn(c.resetOnRespawn);
        // Captured before the move, so the start transform is the original place.
        event.captureInitialState();
        event.setPositionComponent(1, 3.0f);
        event.onImpulse();
        frame();
        restartAll(c.fromCheckpoint);
        expectNear(positionOf(plain), V3(1, 0, 0));
        expectNear(positionOf(flagged), c.flaggedReturns ? V3(2, 0, 0) : V3(2, 3, 0));
        // Cleared last values let the same move work again after the restart, while kept ones
        // still count as already applied.
        expectNear(event.getLastPosition(), c.lastValuesKept ? V3(0, 3, 0) : V3());
    }
}

TEST_F(ObjectEvents, ATargetRemovedAfterTheCaptureTakesItsStartStateWithIt)
{
    kz::BaseObject* gone = placed(0, 0, V3(1, 0, 0));
    kz::BaseObject* kept = placed(0, 0, V3(7, 0, 0));
    EventObjectTransform& moves = transform({gone, kept});
    auto& shows = newEvent<EventVisibility>(librarytypes::kEventVisibility);
    auto& switches = newEvent<EventPhysics>(librarytypes::kEventPhysics);
    // Set before the capture and on the first target alone. If its state were handed to the other
    // target, that one would be hidden after the restart.
    TrackObjectData::of(gone)->flags |= TrackObjectData::FlagGhosted;
    for (TriggerSystem::Event* event : std::initializer_list<TriggerSystem::Event*>{&moves, &shows, &switches}) {
        event->addTarget(gone);
        event->addTarget(kept);
        event->captureInitialState();
    }
    moves.setPositionComponent(1, 3.0f);
    moves.onImpulse();
    frame();

    // The removal must reach all three events, even those that were never fired.
    m_track->removeObject(gone, false, true);
    EXPECT_FALSE(moves.hasStartTransform(gone));
    EXPECT_FALSE(shows.hasStartState(gone));
    EXPECT_FALSE(switches.hasStartState(gone));
    restartAll(false);
    // The remaining target returns to its own x of 7 and not to the removed target's 1.
    expectNear(positionOf(kept), V3(7, 0, 0));
    EXPECT_FALSE(hidden(kept)) << "the removed target's hidden bit stays with it";
}

// ---- Visibility, physics, variation ----

TEST_F(ObjectEvents, AToggleAfterAnotherEventHidTheObjectInTheSameTickShowsIt)
{
    kz::BaseObject* target = placed(0, 0);
    auto& hide = newEvent<EventVisibility>(librarytypes::kEventVisibility);
    auto& toggle = newEvent<EventVisibility>(librarytypes::kEventVisibility);
    // For visibility the type "on" hides the target.
    hide.setType(EventVisibility::kTypeOn);
    toggle.setType(EventVisibility::kTypeToggle);
    hide.addTarget(target);
    toggle.addTarget(target);
    const uint32_t before = queued();
    hide.onImpulse();
    toggle.onImpulse();
    EXPECT_EQ(queued(), before + 1);
    frame();
    // The toggle has to start from the pending hidden state. The object's own flag still says
    // shown at that moment, and toggling that would leave it hidden.
    EXPECT_FALSE(hidden(target));
}

// Adds a glue object whose group holds two crates, so that an event can aim at the group and reach
// its members.
class GluedObjectEvents : public ObjectEvents {
protected:
    GluedObjectEvents()
    {
        // The definition keys the property table reads, as the track's start sets them.
        GameUtils::initObjectKeys();
        kz::BulletObject::ShapeDesc desc;
        desc.reset();
        m_glue = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
        auto* data = new TrackObjectData();
        data->entry = entry(0, librarytypes::kGlueObject);
        // The glue object itself is placed with its physics off; the members have bodies of their
        // own.
        data->flags = TrackObjectData::FlagPhysicsOff;
        m_glue->setGameData(data);
        m_kept.push_back(m_glue);
        m_glue->addRef();
        // The group comes into being with the glue object on the track, so it can be looked up
        // only after this step.
        EXPECT_TRUE(m_track->addObject(m_glue, nullptr, nullptr, true, false, true));
        m_group = m_track->getGlueGroupManager()->findGroup(m_glue);
        // Both members offer the visibility property, which the group tests count on.
        for (int i = 0; i < 2; ++i)
            m_members.push_back(switchedCrate(V3(static_cast<float>(i), 0, 0), "1"));
        EXPECT_EQ(m_group->addMembers(m_members.data(), 2, true), 2);
    }
    // A visibility event hides its targets once; the records it queued, run by the next frame.
    uint32_t hideOnce(std::initializer_list<kz::BaseObject*> targets)
    {
        auto& hide = newEvent<EventVisibility>(librarytypes::kEventVisibility);
        hide.setType(EventVisibility::kTypeOn);
        for (kz::BaseObject* target : targets)
            hide.addTarget(target);
        // The capture lets a later restart show the targets again.
        hide.captureInitialState();
        const uint32_t before = queued();
        hide.onImpulse();
        // Counted before the frame, because running the records empties the row.
        const uint32_t records = queued() - before;
        frame();
        return records;
    }
    // A crate whose definition's object node carries the visibility switch (none: no switch), as
    // the library's files write it.
    kz::BaseObject* switchedCrate(const V3& position, const char* visibility)
    {
        kz::BaseObject* made = crate(position);
        // The object node is added even without a switch, so a definition with no value differs
        // from one set to 0.
        auto* objectNode = new kz::DBNode("object");
        if (visibility != nullptr)
            objectNode->addValue("visibility", visibility);
        // The entry is reached as const through the object's data, but the switch belongs into its
        // definition. The definition is per entry, so crates with different switches need
        // different entries.
        const_cast<TrackObjectData::Entry*>(TrackObjectData::of(made)->entry)->m_definition.addChild(objectNode);
        return made;
    }
    kz::BaseObject* m_glue = nullptr;
    // Found through the glue object in the constructor and null if the track made no group, so the
    // tests check it first.
    GlueGroup* m_group = nullptr;
    std::vector<kz::BaseObject*> m_members;
};

TEST_F(GluedObjectEvents, AGlueGroupTargetHidesEveryMemberAndRecomputesTheGroupOnce)
{
    ASSERT_NE(m_group, nullptr);
    // One record per member, then one recompute of the group.
    EXPECT_EQ(hideOnce({m_glue, m_members[0]}), 3u);
    for (kz::BaseObject* member : m_members)
        EXPECT_TRUE(hidden(member));

    // The members return to visible although one of them was reached only through the group.
    restartAll(false);
    for (kz::BaseObject* member : m_members)
        EXPECT_FALSE(hidden(member));
}

// Only the members whose definition offers the visibility property follow the group's target:
// a switch set to 0 or a definition without one keeps the member as it is. The table is read
// against the event's own track and trigger system, whatever the game holds as current.
TEST_F(GluedObjectEvents, AGlueGroupTargetLeavesTheMembersWithoutVisibilityAlone)
{
    ASSERT_NE(m_group, nullptr);
    kz::BaseObject* switchedOff = switchedCrate(V3(2, 0, 0), "0");
    kz::BaseObject* undefined = switchedCrate(V3(3, 0, 0), nullptr);
    // Both crates join the group, so being left out can only come from their definitions.
    ASSERT_TRUE(m_group->addMember(switchedOff));
    ASSERT_TRUE(m_group->addMember(undefined));
    // The game's current track is another one, as a test before this one may leave it.
    Track elsewhere;
    // The other track stays current for the whole impulse and frame, so a lookup through the
    // game's current track would go to the wrong one.
    m_game->game->m_pTrack = &elsewhere;
    const uint32_t records = hideOnce({m_glue});
    // Put back before the local track goes out of scope, which would leave the game with a
    // dangling pointer.
    m_game->game->m_pTrack = m_track.get();
    // The two offering members, then one recompute of the group.
    EXPECT_EQ(records, 3u);
    for (kz::BaseObject* member : m_members)
        EXPECT_TRUE(hidden(member));
    EXPECT_FALSE(hidden(switchedOff));
    EXPECT_FALSE(hidden(undefined));
}

TEST_F(ObjectEvents, FlagEventsRestoreOnlyFromTheStartOrWithResetOnRespawn)
{
    struct Case {
        bool fromCheckpoint;
        bool resetOnRespawn;
        bool restored;
    };
    // The same three combinations for both events: a restart from the start restores regardless, a
    // checkpoint restart only with the flag.
    for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.fromCheckpoint << c.resetOnRespawn);
        // The crate starts shown and dynamic. The two events turn both around, so each has
        // something to restore.
        kz::BaseObject* target = crate(V3(), V3(), TrackObjectData::FlagDynamic);
        auto& hide = newEvent<EventVisibility>(librarytypes::kEventVisibility);
        auto& stop = newEvent<EventPhysics>(librarytypes::kEventPhysics);
        hide.setType(EventVisibility::kTypeOn);
        stop.setType(EventPhysics::kTypeOff);
        for (TriggerSystem::Event* event : std::initializer_list<TriggerSystem::Event*>{&hide, &stop}) {
            event->addTarget(target);
            event->setResetOnRespawn(c.resetOnRespawn);
            event->captureInitialState();
            event->onImpulse();
        }
        frame();
        // Confirms that the impulses took effect; otherwise a restored state would prove nothing.
        ASSERT_TRUE(hidden(target));
        restartAll(c.fromCheckpoint);
        EXPECT_EQ(hidden(target), !c.restored);
        EXPECT_EQ((TrackObjectData::of(target)->flags & TrackObjectData::FlagDynamic) != 0, c.restored);
    }
}

TEST_F(ObjectEvents, VariationEventsQueueOneChangePerTargetAndCostOneWithout)
{
    auto& empty = newEvent<EventVariation>(librarytypes::kEventVariation);
    uint32_t before = manager().getComplexity();
    uint32_t queuedBefore = queued();
    empty.onImpulse();
    // The impulse costs its one unit even with nothing to change, and nothing is queued.
    EXPECT_EQ(manager().getComplexity() - before, 1u);
    EXPECT_EQ(queued(), queuedBefore);

    auto& change = newEvent<EventVariation>(librarytypes::kEventVariation);
    change.setVariation(2);
    change.addTarget(placed(0, 0));
    change.addTarget(placed(0, 0));
    before = manager().getComplexity();
    change.onImpulse();
    // One unit for the impulse and one for each of two targets. Unlike the glue groups, there is
    // one record per target and nothing on top.
    EXPECT_EQ(manager().getComplexity() - before, 3u);
    EXPECT_EQ(queued(), queuedBefore + 2);

    // Left without targets, the event goes back to the first variation.
    for (kz::BaseObject* target : std::vector<kz::BaseObject*>(change.getTargets().begin(), change.getTargets().end()))
        m_track->removeObject(target, false, true);
    EXPECT_EQ(change.getVariation(), EventVariation::kDefaultVariation);
}

TEST_F(ObjectEvents, ThePhysicsEventSwitchesACratesBodyOffAndOnAgain)
{
    kz::BaseObject* target = crate(V3(0, 50, 0), V3(), 0, true);
    kz::BulletObject* body = bodyOf(target);
    // The crate is made dynamic through a modification applied directly, without the queue, so the
    // test starts with a simulated body.
    ObjectModification start(target);
    start.setObjectFlags(TrackObjectData::FlagDynamic);
    m_track->modifyObject(target, &start, false, true);
    // Both sides must agree: the body's own flag and the track's list of dynamic objects. A switch
    // that updated just one of them would fail.
    const auto simulated = [&] {
        return (body->getPhysicsFlags() & kz::BulletObject::Dynamic) != 0 && m_track->getDynamicObjects().contains(body);
    };
    ASSERT_TRUE(simulated());

    auto& physics = newEvent<EventPhysics>(librarytypes::kEventPhysics);
    physics.addTarget(target);
    physics.setType(EventPhysics::kTypeOff);
    physics.onImpulse();
    EXPECT_TRUE(simulated()) << "nothing changes before the frame";
    frame();
    EXPECT_FALSE(simulated());
    // After the off event the state is off, so a toggle must bring the body back.
    physics.setType(EventPhysics::kTypeToggle);
    physics.onImpulse();
    frame();
    EXPECT_TRUE(simulated());
}

TEST_F(ObjectEvents, OldVisibilityRecordsMapTheirStoredTypes)
{
    struct Case {
        int32_t version;
        uint8_t stored;
        int32_t type;
    };
    // The pairs sit on both sides of the version limits. A stored 2 means type 1 in version 21 but
    // type 2 in version 22, and a stored 3 in version 22 gives 0. In the cases from version 23 on
    // the stored value is the type.
    const Case cases[] = {
        {0, 1, 0},  {0, 0, 1},  {21, 1, 0}, {21, 2, 1}, {22, 2, 2},
        {22, 3, 0}, {23, 2, 2}, {23, 0, 0}, {37, 1, 1},
    };
    kz::BaseObject* target = placed(0, 0);
    TableReferences refs;
    // The table for reading is enough here, as nothing is saved.
    refs.table = {target};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v" << c.version << " stored " << int(c.stored));
        auto& event = newEvent<EventVisibility>(librarytypes::kEventVisibility);
        const Bytes body = written([&](kz::ByteWriter& out) {
            // The leading byte of the sender record exists from version 7 on.
            if (c.version >= 7)
                out.u8(1);
            out.u16(0);
            out.u8(c.stored);
            // The respawn flag follows the type from version 37 on.
            if (c.version >= 37)
                out.boolean(false);
            out.u16(1);
            // In version 0 a boolean stands between the target count and the index. The effect
            // event's version 0 record has none.
            if (c.version == 0)
                out.boolean(true);
            out.i16(0);
        });
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        ASSERT_EQ(event.load(in, refs, c.version), ChunkReferences::kOk);
        // The whole record must be consumed, which shows that the optional bytes were read in the
        // right versions.
        EXPECT_EQ(in.position(), static_cast<int>(body.size()));
        EXPECT_EQ(event.getType(), c.type);
        EXPECT_TRUE(event.hasTarget(target));
    }
}

// ---- Damage ----

class DamageEvents : public ObjectEvents {
protected:
    // A breakable crate with full hit points.
    kz::BaseObject* breakable(float hitpoints)
    {
        kz::BaseObject* made = crate(V3());
        // The default stays at 100 whatever the current value is, so a test can also start with a
        // damaged or an already broken crate.
        TrackObjectData::of(made)->defaultHitpoints = 100.0f;
        TrackObjectData::of(made)->hitpoints = hitpoints;
        return made;
    }
    // Builds the event without firing it, so a test can set up several and fire them in one tick.
    EventHitpoint& hitpoints(kz::BaseObject* target, int32_t mode, float amount)
    {
        auto& event = newEvent<EventHitpoint>(librarytypes::kEventHitpoint);
        event.setMode(mode);
        event.setAmount(amount);
        event.addTarget(target);
        return event;
    }
};

TEST_F(DamageEvents, HitPointEventsOfATickAddUpInOneOperation)
{
    struct Case {
        const char* name;
        int32_t firstMode;
        float first;
        int32_t secondMode;
        float second;
        float left;
    };
    // From 100 points, two decreases leave 100 - 10 - 5 = 85 and a decrease with an increase
    // leaves 100 - 50 + 20 = 70. A set replaces what came before it, so 30 stays 30.
    const Case cases[] = {
        {"two decreases", EventHitpoint::kModeDecrease, 10.0f, EventHitpoint::kModeDecrease, 5.0f, 85.0f},
        {"a set after a decrease", EventHitpoint::kModeDecrease, 10.0f, EventHitpoint::kModeSet, 30.0f, 30.0f},
        {"an increase after a decrease", EventHitpoint::kModeDecrease, 50.0f, EventHitpoint::kModeIncrease, 20.0f, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kz::BaseObject* target = breakable(100.0f);
        EventHitpoint& first = hitpoints(target, c.firstMode, c.first);
        EventHitpoint& second = hitpoints(target, c.secondMode, c.second);
        const uint32_t before = queued();
        first.onImpulse();
        second.onImpulse();
        // The second event changes the pending operation, so the frame applies the total once.
        EXPECT_EQ(queued(), before + 1);
        frame();
        EXPECT_FLOAT_EQ(TrackObjectData::of(target)->hitpoints, c.left);
    }
}

TEST_F(DamageEvents, ABreakQueuesOneBreakOnlyForAnObjectWithHitPointsLeft)
{
    for (const float hitpoints : {0.0f, 40.0f}) {
        SCOPED_TRACE(hitpoints);
        kz::BaseObject* target = breakable(hitpoints);
        auto& event = newEvent<EventBreak>(librarytypes::kEventBreak);
        event.addTarget(target);
        const uint32_t before = queued();
        event.onImpulse();
        // An object that is already at 0 counts as broken and gets no second break.
        EXPECT_EQ(queued(), before + (hitpoints > 0.0f ? 1u : 0u));
        // Checked without a frame: the event takes the hit points away itself, while the break
        // waits in the queue.
        EXPECT_EQ(TrackObjectData::of(target)->hitpoints, 0.0f);
    }
}

TEST_F(DamageEvents, EveryRestartGivesTheInitialHitPointsBack)
{
    for (const bool fromCheckpoint : {false, true}) {
        kz::BaseObject* target = breakable(100.0f);
        EventHitpoint& event = hitpoints(target, EventHitpoint::kModeSet, 20.0f);
        // Reset on respawn is off and nothing is captured, yet even a checkpoint restart must give
        // the points back, unlike the restart of flags or colours.
        event.setResetOnRespawn(false);
        event.onImpulse();
        frame();
        ASSERT_FLOAT_EQ(TrackObjectData::of(target)->hitpoints, 20.0f);
        restartAll(fromCheckpoint);
        EXPECT_FLOAT_EQ(TrackObjectData::of(target)->hitpoints, 100.0f) << fromCheckpoint;
    }
}

TEST_F(DamageEvents, HitPointRecordsOfEveryVersionBand)
{
    struct Case {
        int32_t version;
        std::function<void(kz::ByteWriter&)> fields;
        float amount;
    };
    // In version 9 a second byte tells whether a 16-bit or a 32-bit field follows; both are
    // skipped and the amount stays 0. Version 10 stores the amount as an integer and version 12 as
    // a float.
    const Case cases[] = {
        {9, [](kz::ByteWriter& out) { out.u8(2).u8(1).u16(1234); }, 0.0f},
        {9, [](kz::ByteWriter& out) { out.u8(2).u8(0).i32(1234); }, 0.0f},
        {10, [](kz::ByteWriter& out) { out.u8(2).i32(-7); }, -7.0f},
        {12, [](kz::ByteWriter& out) { out.u8(2).f32(2.5f); }, 2.5f},
    };
    kz::BaseObject* target = placed(0, 0);
    TableReferences refs;
    refs.table = {target};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto& event = newEvent<EventHitpoint>(librarytypes::kEventHitpoint);
        const Bytes body = written([&](kz::ByteWriter& out) {
            // All versions tried here are above 6, so the sender record has its leading byte.
            out.u8(1).u16(0);
            c.fields(out);
            out.u16(1).i16(0);
        });
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        ASSERT_EQ(event.load(in, refs, c.version), ChunkReferences::kOk);
        EXPECT_EQ(in.position(), static_cast<int>(body.size()));
        EXPECT_EQ(event.getMode(), EventHitpoint::kModeDecrease);
        EXPECT_EQ(event.getAmount(), c.amount);
        EXPECT_TRUE(event.hasTarget(target));

        // Cut short anywhere, the record fails.
        for (size_t cut = 0; cut < body.size(); ++cut) {
            kz::ByteReader shortIn(body.data(), static_cast<int>(cut));
            // A new event takes each shortened record, so a failed load cannot influence the next
            // one.
            EXPECT_EQ(newEvent<EventHitpoint>(librarytypes::kEventHitpoint).load(shortIn, refs, c.version),
                      ChunkReferences::kFormatError)
                << cut;
        }
    }
}

// The first local bike's dummies stand for its body and the rider's head.
class BikeDamageEvents : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the manager and the bike both need its track. The
        // manager is in place before the bike is added.
        BikeTrackFixture::SetUp();
        m_game->game->m_pTriggerSystemManager = new EventsManager(*m_track);
        m_bike = m_track->addLocalBike(0);
        ASSERT_NE(m_bike, nullptr);
        m_bike->setBikeSettings(4, BikeGear());
    }
    void TearDown() override
    {
        // The manager goes while the track it was built on still exists. The pointer is cleared so
        // that the base fixture does not meet a deleted manager.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = nullptr;
        m_eventObject->release();
        BikeTrackFixture::TearDown();
    }
    // Looks a part up by its hash; the damage test checks that the body and the head were found
    // before using them.
    kz::BaseObject* part(uint32_t hash) { return m_bike->findPart(hash); }

    // The events in these tests are built directly on this object and not through the manager, so
    // it needs no place on the track.
    kz::BaseObject* m_eventObject = new kz::graphics::engine::DummyObject();
    Bike* m_bike = nullptr;
};

TEST_F(BikeDamageEvents, DamageEventsWriteTheDamageOfTheBikeBodyAndTheHead)
{
    kz::BaseObject* body = part(Bike::kPartBikeBody);
    kz::BaseObject* head = part(Bike::kPartHead);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(head, nullptr);
    // The damage at which each part gives way, computed from the bike's own settings so that the
    // expectations follow them.
    const float bodyLimit = m_bike->getBikeDurability() * 25.0f;
    const float headLimit = m_bike->getRiderParameters().unconsciousDamageThreshold * m_bike->getRiderToughness();

    EventHitpoint set(m_eventObject);
    // The targets are the dummies, but the damage appears on the bike's body and the rider's head.
    set.addTarget(part(Bike::kPartBikeDummy));
    set.addTarget(part(Bike::kPartRiderDummy));
    set.onImpulse();
    EXPECT_FLOAT_EQ(body->getUserValue(), bodyLimit + 0.001f) << "just past the limit: the body breaks";
    EXPECT_FLOAT_EQ(head->getUserValue(), headLimit + 0.001f);

    EventHitpoint raise(m_eventObject);
    raise.setMode(EventHitpoint::kModeIncrease);
    raise.setAmount(5.0f);
    raise.addTarget(part(Bike::kPartBikeDummy));
    raise.onImpulse();
    // Bike parts count damage upwards, so adding 5 hit points lowers the stored value by 5 and
    // brings the body back below its limit.
    EXPECT_FLOAT_EQ(body->getUserValue(), bodyLimit + 0.001f - 5.0f) << "more hit points, less damage";

    EventBreak breaks(m_eventObject);
    breaks.addTarget(part(Bike::kPartRiderDummy));
    const uint32_t queuedBefore = m_game->queue().getCount(kModifyRow);
    breaks.onImpulse();
    EXPECT_EQ(head->getUserValue(), EventBreak::kBreakingDamage);
    // Breaking a bike part writes the damage at once and leaves the queue alone, unlike breaking a
    // track object.
    EXPECT_EQ(m_game->queue().getCount(kModifyRow), queuedBefore);
}

// The speed game variable reads the first local bike: positive along its heading, negative when
// it rides backwards.
TEST_F(BikeDamageEvents, TheSpeedGameVariableIsNegativeWhenTheBikeRidesBackwards)
{
    auto* body = static_cast<kz::BulletObject*>(part(Bike::kPartBikeBody));
    ASSERT_TRUE(kz::BulletObject::isBulletObject(body));
    // The test depends on the bike facing along positive x, because only then does a positive x
    // velocity mean riding forwards.
    ASSERT_GT(m_bike->getLineHeading().x, 0.0f);
    TriggerSystem::DataSourceGameVariable speed(m_eventObject);
    speed.setVariable(TriggerSystem::DataSourceGameVariable::VariableSpeed, false);
    struct Case {
        float x;
        float expected;
    };
    // The variable is the speed times 1000 with its sign kept: 4 gives 4000 and -3 gives -3000.
    for (const Case& c : {Case{4.0f, 4000.0f}, Case{-3.0f, -3000.0f}}) {
        body->setLinearVelocity(kz::Vector3<float>(c.x, 0.0f, 0.0f));
        EXPECT_NEAR(speed.evaluateFresh(), c.expected, 1.0f) << c.x;
    }
}

} // namespace trigger_object_events_test
