/*
 * Tests the record that describes a change to an object, the operation that applies such records,
 * and the operations that add and delete objects. A record holds a reference to its target, the
 * values to set, and flag bits saying which of them count. An operation carries either a single
 * record, which it also applies to extra targets, or a list of records. Most tests queue it and
 * run one frame, then compare positions, game data and above all reference counts, which show
 * whether records, operations and the track gave back what they took.
 */
#include "Source/DelayedOperation/tDOObjectModify.h"

#include "Source/DelayedOperation/tDOObjectAdd.h"
#include "Source/DelayedOperation/tDOObjectDelete.h"
#include "Source/DelayedOperation/tDOObjectDeleteDebris.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace deferred_object_modify_test {

using kz::BaseObject;
using Modification = ObjectModification;
using V3 = kz::Vector3<float>;
using Q = kz::Quaternion<float>;

const Q kIdentity(0, 0, 0, 1);
// A quarter turn about the y axis, with w as the last component.
const Q kTurned(0, 0.7071068f, 0, 0.7071068f);

// Objects with game data in a track, changed through operations that run on row 0 of a started
// game's queue. The test keeps the creator's reference of every object it makes.
class DeferredObjectModify : public testing::Test {
protected:
    ~DeferredObjectModify() override
    {
        // The game goes before the track it was built on, and both go before the objects. Some
        // objects have lost their game data to the track by then; their creator's reference is
        // still released here.
        m_game.reset();
        m_track.reset();
        for (BaseObject* object : m_kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    BaseObject* object(uint16_t flags = 0, bool withData = true)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        if (withData) {
            // The record belongs to the object once it is set and is freed through
            // freeGameDataRecursive, not deleted by the tests.
            auto* data = new TrackObjectData();
            data->flags = flags;
            made->setGameData(data);
        }
        m_kept.push_back(made);
        return made;
    }
    // An object of the track, in a scene group of its own.
    BaseObject* placed(const V3& scale = V3(1, 1, 1))
    {
        BaseObject* made = object();
        made->setScale(scale);
        // This second reference is for the track; the creator's own stays in m_kept, so both sides
        // can release independently.
        made->addRef();
        EXPECT_TRUE(m_track->addAndActivateObject(made, nullptr, nullptr, true, false));
        return made;
    }
    // One frame of the game: row 0 runs.
    void frame() { m_game->game->prepareTick(false); }
    void queue(DelayedOperation* operation) { m_game->queue().queueOperation(operation, 0, 0); }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<BaseObject*> m_kept;
    // Must stay declared above m_game, whose initialiser uses *m_track. Members are initialised in
    // order of declaration.
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<zvtest::StartedGame> m_game = std::make_unique<zvtest::StartedGame>(*m_track);
};

// ---- ObjectModification ----

TEST_F(DeferredObjectModify, EveryConstructorLeavesWhatItDoesNotTakeAtZero)
{
    // The flag value is there to be recognised: each record is expected to pick up 0x0123 from the
    // target without being told.
    BaseObject* target = object(0x0123);
    ObjectColorSet colours;
    colours.count = 1;
    colours.slots[0].r = 0.5f;
    const V3 a(1, 2, 3);
    const V3 b(4, 5, 6);
    const kz::Color red(1, 0, 0, 1);
    struct Case {
        const char* name;
        // A callable, because each row uses a different constructor and the record must be made
        // inside the loop, where the references are counted.
        std::function<Modification()> make;
        uint32_t flags;
        V3 position, scale, linear, angular;
        Q rotation;
        kz::Color colour;
        float factor;
        uint32_t colourCount;
    };
    const kz::Color none(0, 0, 0, 0);
    const V3 zero(0, 0, 0);
    // The expected flags add up from the bits of the single fields: position 0x1, rotation 0x2 and
    // scale 0x4 make 0x7 for "place", while the two velocities 0x8 and 0x10 make 0x18 for "push".
    // A rotation that is not given is the identity, not four zeros. For a single colour the bool
    // chooses between the effect bit 0x100 and the mesh bit 0x800.
    const Case cases[] = {
        {"empty", [&] { return Modification(target); }, 0, zero, zero, zero, zero, kIdentity, none, 0, 0},
        {"move", [&] { return Modification(target, a, kTurned); }, 0x3, a, zero, zero, zero, kTurned, none, 0, 0},
        {"place", [&] { return Modification(target, a, kTurned, b); }, 0x7, a, b, zero, zero, kTurned, none, 0, 0},
        {"push", [&] { return Modification(target, a, b); }, 0x18, zero, zero, a, b, kIdentity, none, 0, 0},
        {"colour set", [&] { return Modification(target, colours, 0.25f); }, 0x80, zero, zero, zero, zero, kIdentity,
         none, 0.25f, 1},
        {"effect colour", [&] { return Modification(target, red, true, 0.5f); }, 0x100, zero, zero, zero, zero,
         kIdentity, red, 0.5f, 0},
        {"mesh colour by kind", [&] { return Modification(target, red, false, 0.5f); }, 0x800, zero, zero, zero,
         zero, kIdentity, red, 0.5f, 0},
        {"mesh colour", [&] { return Modification(target, red, 0.75f); }, 0x800, zero, zero, zero, zero, kIdentity,
         red, 0.75f, 0},
    };
    const int32_t references = target->getReferenceCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Modification made = c.make();
        // A copy is the same record with a reference of its own.
        const Modification record(made);
        // Two records are alive here, the one made and its copy, and each holds one reference to
        // the target.
        EXPECT_EQ(target->getReferenceCount(), references + 2);
        EXPECT_EQ(record.getTarget(), target);
        EXPECT_EQ(record.getFlags(), c.flags);
        EXPECT_EQ(record.getPosition(), c.position);
        EXPECT_EQ(record.getRotation(), c.rotation);
        EXPECT_EQ(record.getScale(), c.scale);
        EXPECT_EQ(record.getLinearVelocity(), c.linear);
        EXPECT_EQ(record.getAngularVelocity(), c.angular);
        EXPECT_EQ(record.getColour(), c.colour);
        EXPECT_EQ(record.getFactor(), c.factor);
        EXPECT_EQ(record.getColourSet().count, c.colourCount);
        EXPECT_EQ(record.getObjectFlags(), 0x0123) << "copied from the target's game record";
        EXPECT_TRUE(record.getDeleteAfterApply());
        EXPECT_EQ(record.getIntegerValue(), 0);
        EXPECT_EQ(record.getHitpointChange(), 0.0f);
    }
    // Both records of each row went out of scope, so any reference still counted here would be a
    // leak.
    EXPECT_EQ(target->getReferenceCount(), references);
    EXPECT_EQ(Modification(object(0x0123, false)).getObjectFlags(), 0) << "no game record, nothing to copy";
    EXPECT_EQ(Modification(nullptr).getTarget(), nullptr);
}

TEST_F(DeferredObjectModify, EachSetterStoresItsFieldAndSetsItsBit)
{
    BaseObject* target = object();
    // The bit is what the setter must add; the second callable reads back the field it must have
    // stored.
    struct Case {
        uint32_t bit;
        std::function<void(Modification&)> set;
        std::function<bool(const Modification&)> stored;
    };
    const V3 v(1, 2, 3);
    const Case cases[] = {
        {0x1, [&](Modification& m) { m.setPosition(v); }, [&](const Modification& m) { return m.getPosition() == v; }},
        {0x2, [&](Modification& m) { m.setRotation(kTurned); },
         [&](const Modification& m) { return m.getRotation() == kTurned; }},
        {0x4, [&](Modification& m) { m.setScale(v); }, [&](const Modification& m) { return m.getScale() == v; }},
        {0x8, [&](Modification& m) { m.setLinearVelocity(v); },
         [&](const Modification& m) { return m.getLinearVelocity() == v; }},
        {0x10, [&](Modification& m) { m.setAngularVelocity(v); },
         [&](const Modification& m) { return m.getAngularVelocity() == v; }},
        {0x20, [&](Modification& m) { m.setObjectFlags(0x8001); },
         [&](const Modification& m) { return m.getObjectFlags() == 0x8001; }},
        {0x40, [&](Modification& m) { m.setIntegerValue(-7); },
         [&](const Modification& m) { return m.getIntegerValue() == -7; }},
        {0x80, [&](Modification& m) { m.setColourSetFactor(0.5f); },
         [&](const Modification& m) { return m.getFactor() == 0.5f; }},
        {0x400, [&](Modification& m) { m.setHitpointChange(2.5f); },
         [&](const Modification& m) { return m.getHitpointChange() == 2.5f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        // Starts from a move, which already has 0x1 and 0x2 set, so a setter that replaced the
        // flags instead of adding to them would fail. The hitpoint change, for example, must give
        // 0x403. The position of 9s also differs from the new one, so storing it shows even though
        // its bit was set before.
        Modification record(target, V3(9, 9, 9), kIdentity);
        c.set(record);
        EXPECT_EQ(record.getFlags(), 0x3u | c.bit);
        EXPECT_TRUE(c.stored(record));
    }
}

// ---- DOObjectModify ----

TEST_F(DeferredObjectModify, ASingleRecordMovesAndTurnsItsTargetAndEveryExtraTargetKeepingTheirScale)
{
    BaseObject* target = placed(V3(2, 2, 2));
    std::vector<BaseObject*> extras;
    // Eight extra targets fit inside the operation; the ninth and tenth go to its array.
    for (int i = 0; i < 10; ++i)
        extras.push_back(placed(V3(1.0f + static_cast<float>(i), 1, 1)));
    // Counted on the last extra target, which is held in the array and not in the places inside
    // the operation, so the final check covers the release of the array's references.
    const int32_t references = extras.back()->getReferenceCount();

    auto* operation = new DOObjectModify(Modification(target, V3(1, 2, 3), kTurned));
    for (BaseObject* extra : extras)
        operation->addObject(extra);
    // A null target is ignored, and the count stays at 10.
    operation->addObject(nullptr);
    EXPECT_EQ(operation->getExtraTargetCount(), 10);
    EXPECT_EQ(extras.back()->getReferenceCount(), references + 1);
    queue(operation);
    EXPECT_EQ(target->getPosition(), V3(0, 0, 0)) << "nothing changes before the frame";
    frame();

    // The extra targets get the same absolute position as the main one, not an offset from it. The
    // record has no scale bit, so each keeps its own: the third extra target was made with 3 and
    // still has 3.
    EXPECT_EQ(target->getPosition(), V3(1, 2, 3));
    EXPECT_EQ(target->getRotation(), kTurned);
    EXPECT_EQ(target->getScale(), V3(2, 2, 2));
    for (size_t i = 0; i < extras.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(extras[i]->getPosition(), V3(1, 2, 3));
        EXPECT_EQ(extras[i]->getRotation(), kTurned);
        EXPECT_EQ(extras[i]->getScale(), V3(1.0f + static_cast<float>(i), 1, 1));
    }
    EXPECT_EQ(extras.back()->getReferenceCount(), references) << "the queue deleted the operation";
}

TEST_F(DeferredObjectModify, ListRecordsAreDeletedAfterApplyingOnlyWhenTheySaySo)
{
    BaseObject* kept = placed();
    BaseObject* dropped = placed();
    const int32_t keptReferences = kept->getReferenceCount();
    const int32_t droppedReferences = dropped->getReferenceCount();
    kz::DynamicArray<Modification*> records;
    records.pushBack(new Modification(kept, V3(1, 0, 0), kIdentity));
    // Deleting after the run is the default. The list thus has one record to keep, an empty place
    // that must be skipped, and one record to delete.
    records[0]->setDeleteAfterApply(false);
    records.pushBack(nullptr);
    records.pushBack(new Modification(dropped, V3(2, 0, 0), kIdentity));
    // Saved now because the array is emptied when the operation takes the records over.
    Modification* keptRecord = records[0];

    auto operation = std::make_unique<DOObjectModify>(std::move(records));
    EXPECT_TRUE(records.isEmpty()) << "the operation took the records over";
    EXPECT_FALSE(operation->hasSingle());
    // Called directly, since the queue would delete the operation after its run and the test still
    // has to look at its records.
    operation->run();

    EXPECT_EQ(kept->getPosition(), V3(1, 0, 0));
    EXPECT_EQ(dropped->getPosition(), V3(2, 0, 0));
    // The places in the list stay as they were. The kept record is still at index 0, and the
    // deleted one leaves a null at index 2 instead of closing the gap.
    EXPECT_EQ(operation->getRecord(0), keptRecord);
    EXPECT_EQ(operation->getRecord(2), nullptr);
    EXPECT_EQ(dropped->getReferenceCount(), droppedReferences) << "deleted right after it was applied";
    EXPECT_EQ(kept->getReferenceCount(), keptReferences + 1);

    // A second run applies only what is left.
    kept->setPosition(V3(0, 0, 0));
    dropped->setPosition(V3(0, 0, 0));
    operation->run();
    EXPECT_EQ(kept->getPosition(), V3(1, 0, 0));
    EXPECT_EQ(dropped->getPosition(), V3(0, 0, 0));

    // Deleting the operation deletes the record that was kept, and with it goes the last extra
    // reference to the target.
    operation.reset();
    EXPECT_EQ(kept->getReferenceCount(), keptReferences) << "kept until the operation was deleted";
}

TEST_F(DeferredObjectModify, AReusedOperationRunsOncePerQueueingAndIsNeverDeleted)
{
    BaseObject* target = placed(V3(3, 3, 3));
    BaseObject* extra = placed();
    const int32_t references = extra->getReferenceCount();
    // Kept by the test, as the camera code keeps its own: the queue must never delete it.
    DOObjectModify camera;
    camera.m_deleteAfterRun = false;
    for (const float x : {5.0f, 7.0f}) {
        SCOPED_TRACE(x);
        // Without this, the second round would begin with the extra target of the first still in
        // the list, and the reference check that follows would fail.
        camera.clear();
        EXPECT_EQ(extra->getReferenceCount(), references) << "clearing released the extra target";
        Modification move(target, V3(x, 0, 0), kTurned);
        move.addFlags(Modification::QuietTransform);
        // The operation stores the record it is given, so the local one may go out of scope at the
        // end of the round.
        camera.setSingle(move);
        camera.addObject(extra);
        queue(&camera);
        frame();
        EXPECT_EQ(target->getPosition(), V3(x, 0, 0));
        EXPECT_EQ(target->getScale(), V3(3, 3, 3));
        EXPECT_EQ(extra->getPosition(), V3(x, 0, 0));
        // The operation left the row after its run although it was not deleted. It has to be
        // queued again to run again.
        EXPECT_EQ(m_game->queue().getCount(0), 0u);
    }
    camera.clear();
    EXPECT_FALSE(camera.hasSingle());
    EXPECT_EQ(camera.getSingle().getTarget(), nullptr);
}

TEST_F(DeferredObjectModify, ATargetWithoutGameRecordSkipsTheRequestsThatNeedOne)
{
    BaseObject* recorded = placed();
    // This object has no game record and is not in the track; it is reached only as an extra
    // target.
    BaseObject* bare = object(0, false);
    // Starts as an empty record, and the three setters below mark what is asked for. The position
    // applies to both targets, while the object flags and the integer value need a game record.
    Modification record(recorded);
    record.setPosition(V3(4, 0, 0));
    record.setObjectFlags(TrackObjectData::FlagFollowLine);
    record.setIntegerValue(0x55);
    auto* operation = new DOObjectModify(record);
    operation->addObject(bare);
    queue(operation);
    frame();

    EXPECT_EQ(recorded->getPosition(), V3(4, 0, 0));
    EXPECT_EQ(TrackObjectData::of(recorded)->flags, TrackObjectData::FlagFollowLine);
    // The integer value ends up as the flags of the target's scene group, so the 0x55 put into the
    // record is read back from there.
    EXPECT_EQ(TrackObjectData::of(recorded)->sceneGroup->getFlags(), 0x55u);
    EXPECT_EQ(bare->getPosition(), V3(4, 0, 0)) << "the move needs no game record";
    EXPECT_EQ(TrackObjectData::of(bare), nullptr);
}

// ---- Adding and deleting ----

TEST_F(DeferredObjectModify, AddedAndDeletedObjectsKeepTheirReferencesInBalance)
{
    BaseObject* added = object();
    BaseObject* activated = object();
    // Both objects were made the same way, so this one count serves as the starting point for
    // both, and later for the debris as well.
    const int32_t references = added->getReferenceCount();
    queue(new DOObjectAdd(added, false));
    // With true the object is only activated: it gets a scene group but does not enter the track's
    // object list.
    queue(new DOObjectAdd(DOObjectAdd::Entry{activated, nullptr, nullptr}, true));
    frame();
    EXPECT_TRUE(m_track->getObjects().contains(added));
    ASSERT_NE(TrackObjectData::of(added)->sceneGroup, nullptr);
    EXPECT_FALSE(m_track->getObjects().contains(activated)) << "only activated";
    ASSERT_NE(TrackObjectData::of(activated)->sceneGroup, nullptr);
    EXPECT_EQ(added->getReferenceCount(), references + 1) << "the track's own";
    EXPECT_EQ(activated->getReferenceCount(), references + 1) << "the scene group's";

    kz::DynamicArray<BaseObject*> leaving;
    leaving.pushBack(activated);
    queue(new DOObjectDelete(leaving, true));
    // The array is changed while the first deletion is still waiting. That works because the
    // operation has its own copy of the list, so it still deactivates the first object.
    leaving[0] = added;
    queue(new DOObjectDelete(leaving, false));
    frame();
    EXPECT_FALSE(m_track->getObjects().contains(added));
    // Undoing an activation takes away the scene group and its reference but leaves the game data,
    // which is why the record can still be read here.
    EXPECT_EQ(TrackObjectData::of(activated)->sceneGroup, nullptr);
    EXPECT_EQ(activated->getReferenceCount(), references);
    // The removal freed the game data with the track's reference; the test keeps its own.
    EXPECT_EQ(TrackObjectData::of(added), nullptr);
    EXPECT_EQ(added->getReferenceCount(), references);

    // Debris goes with its scene group and its game data.
    BaseObject* debris = object();
    // A reference for the track to give back, so that the count ends at the creator's one when the
    // debris is deleted.
    debris->addRef();
    m_track->activateObject(debris, Track::KindDebris, false, true);
    // Activating and listing as a broken piece are separate steps, and the deletion below has to
    // undo both.
    m_track->addBrokenPieces(debris);
    ASSERT_EQ(m_track->getGroups(Track::KindDebris)->getCount(), 1);
    queue(new DOObjectDeleteDebris(debris));
    frame();
    EXPECT_EQ(m_track->getGroups(Track::KindDebris)->getCount(), 0);
    EXPECT_FALSE(m_track->isBrokenPiece(debris));
    EXPECT_EQ(TrackObjectData::of(debris), nullptr);
    EXPECT_EQ(debris->getReferenceCount(), references);
}

} // namespace deferred_object_modify_test
