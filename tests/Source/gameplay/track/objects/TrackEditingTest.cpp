/*
 * Drives a real Track through adding, activating, modifying, hiding, removing and clearing
 * objects, and checks the tables, groups, flags and reference counts it leaves behind. Each test
 * makes objects through the fixture, hands the track a reference where it takes the object over,
 * and reads the result through getters. Reference counts serve as proof of release: a count of 1
 * means that the track has let go and only the fixture still holds the object. The track has to go
 * before the objects and their game data, and the fixture's destructor keeps that order.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_editing_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::OctreeItem;
using Entry = TrackObjectData::Entry;
using Modification = ObjectModification;

constexpr uint32_t kHidden = kz::OCTREE_ITEM_FLAG_HIDDEN;

// Objects with game data, as the library makes them. The test keeps the creator's reference of
// every object, so that it can look at them after the track let them go, and hands the track a
// reference of its own (give) where the loader and the editor hand theirs over.
class TrackEditing : public testing::Test {
protected:
    // The track goes first, while every object it may still refer to is alive. Then each object
    // loses its game data and the creator's reference. The entries are members and die after this
    // body, so the pointers in the game data stay valid until the end.
    ~TrackEditing() override
    {
        m_track.reset();
        for (BaseObject* object : m_kept) {
            freeGameDataRecursive(object);
            object->release();
        }
    }

    // The entry sits behind a unique_ptr because game data keeps its raw address; growing the
    // vector moves the smart pointers, not the entries themselves.
    Entry* entry(uint32_t id, uint32_t gameGroupFlags = 0)
    {
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = id;
        m_entries.back()->gameGroupFlags = gameGroupFlags;
        return m_entries.back().get();
    }
    // The returned pointer is borrowed: the creator's reference belongs to m_kept and is released
    // in the destructor, so a test must not release it. Hitpoints start equal to the default, so
    // an object begins undamaged.
    BaseObject* object(const Entry* from = nullptr, uint16_t flags = 0)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->entry = from;
        data->flags = flags;
        data->defaultHitpoints = 10.0f;
        data->hitpoints = 10.0f;
        made->setGameData(data);
        m_kept.push_back(made);
        return made;
    }
    // A dummy with a body that may move, its rigid body made and static.
    BaseObject* crate(uint16_t flags = 0)
    {
        BaseObject* made = object(nullptr, flags);
        BulletObject* box = physicstest::makeBox(kz::Vector3<float>(0, 1, 0), true);
        made->addChild(box);
        // The parent holds its own reference once the box is its child, so the creator's one can
        // go here and the pointer stays usable below.
        box->release();
        EXPECT_TRUE(box->createBody());
        // Starting static means that a later dynamic body can only be the result of a call on the
        // track.
        box->setDynamic(false);
        return made;
    }
    // Works only for objects made by crate(): the cast is unchecked and relies on the body being
    // the first child.
    static BulletObject* bodyOf(BaseObject* crate) { return static_cast<BulletObject*>(crate->getChild(0)); }
    static bool isDynamic(BaseObject* crate) { return (bodyOf(crate)->getPhysicsFlags() & BulletObject::Dynamic) != 0; }
    // Adds the reference that the track will own. An object the track already holds is passed
    // again without it, or the count would stay one too high.
    static BaseObject* give(BaseObject* object)
    {
        object->addRef();
        return object;
    }
    // Null until the object has a group; the object must still have its game data.
    static OctreeItem* groupOf(const BaseObject* object) { return TrackObjectData::of(object)->sceneGroup; }
    std::vector<BaseObject*> order(const Track::ObjectMap& table) const
    {
        std::vector<BaseObject*> list;
        for (BaseObject* each : table)
            list.push_back(each);
        return list;
    }

    // Members are built in this order, so the services and the physics exist before the track is
    // made at the end of the list.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<BaseObject*> m_kept;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

// Records the notices it gets; one of them may take itself out of the list meanwhile.
class Listener : public ITrackLoadListener {
public:
    // Keeps a reference to the caller's log, not a copy, so the log has to outlive the listener.
    // Several listeners can share one log, which then shows the order in which they were told.
    Listener(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) {}
    void notifyPreTrackLoad() override { m_log.push_back(m_name + " clear"); }
    void notifyPostTrackLoad() override {}
    void notifyTrackLoadResult(int32_t, bool) override {}
    void notifyTrackSaveResult(int32_t result) override
    {
        m_log.push_back(m_name + " " + std::to_string(result));
        // Leaving from inside the notice changes the track's list while the track is still going
        // through it.
        if (m_leaveFrom != nullptr)
            m_leaveFrom->removeLoadListener(this);
    }
    // Null keeps the listener registered; otherwise it leaves this track at its first save result.
    Track* m_leaveFrom = nullptr;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// The second argument of addObject is the anchor: the new object is filed right behind it in the
// table. The fifth picks the secondary table instead of the main one.
TEST_F(TrackEditing, AddingAfterAnObjectInsertsRightBehindIt)
{
    BaseObject* a = object();
    BaseObject* b = object();
    BaseObject* c = object();
    BaseObject* stranger = object();
    ASSERT_TRUE(m_track->addObject(give(a), nullptr, nullptr, true, false, true));
    ASSERT_TRUE(m_track->addObject(give(b), nullptr, nullptr, true, false, true));
    // The table holds a, b at this point; anchoring on a puts c between them, where appending
    // would give a, b, c.
    ASSERT_TRUE(m_track->addObject(give(c), a, nullptr, true, false, true));
    EXPECT_EQ(order(m_track->getObjects()), (std::vector<BaseObject*>{a, c, b}));

    BaseObject* d = object();
    ASSERT_TRUE(m_track->addObject(give(d), stranger, nullptr, true, false, true)) << "an unknown anchor appends";
    // No give here, as the track already owns a reference to b. If b were filed anew behind a, the
    // order would become a, b, c; it stays a, c, b.
    ASSERT_TRUE(m_track->addObject(b, a, nullptr, true, false, true)) << "a filed object keeps its entry";
    EXPECT_EQ(order(m_track->getObjects()), (std::vector<BaseObject*>{a, c, b, d}));

    BaseObject* secondary = object();
    // The anchor a is in the main table, so it has no place in the secondary one; the object is
    // filed there all the same.
    ASSERT_TRUE(m_track->addObject(give(secondary), a, nullptr, true, true, true));
    EXPECT_EQ(order(m_track->getSecondaryObjects()), (std::vector<BaseObject*>{secondary}));
    EXPECT_GT(m_track->getComplexity(), 0) << "every added object counts";
}

// The third argument of addObject is the source object. For a driving line point it decides where
// in the line the new control point goes.
TEST_F(TrackEditing, DrivingLinePointsGoIntoTheMasterLineOrAreRefusedWithoutChange)
{
    const Entry* point = entry(librarytypes::kDrivingLinePoint);
    BaseObject* first = object(point);
    first->setPosition(kz::Vector3<float>(10, 0, 2));
    ASSERT_TRUE(m_track->addObject(give(first), nullptr, nullptr, true, false, true));
    EXPECT_NE(m_track->getDrivingLines().findControlPoint(first), nullptr);

    BaseObject* second = object(point);
    ASSERT_TRUE(m_track->addObject(give(second), nullptr, first, true, false, true));
    const auto* node = m_track->getDrivingLines().findControlPoint(first);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->m_next, nullptr);
    EXPECT_EQ(node->m_next->m_value.object, second) << "right after the source's point";

    // A source without a point of its own: the lines refuse, the track stays as it was.
    const int32_t complexity = m_track->getComplexity();
    // Passed without give: a refused add takes nothing over, so an extra reference would never be
    // released.
    BaseObject* refused = object(point);
    BaseObject* notOnLine = object();
    // The refusal has to leave no trace: neither the object table, the complexity nor the driving
    // line may have changed.
    EXPECT_FALSE(m_track->addObject(refused, nullptr, notOnLine, true, false, true));
    EXPECT_FALSE(m_track->getObjects().contains(refused));
    EXPECT_EQ(m_track->getComplexity(), complexity);
    EXPECT_EQ(m_track->getDrivingLines().findControlPoint(refused), nullptr);
}

// Activates one object for each group kind and checks the table the group lands in and the serial
// stamped on it. Going by the cases, kinds 2 and 4 both leave the serial where it was.
TEST_F(TrackEditing, GroupKindsFileTheirTablesAndOnlyKindTwoLeavesTheSerial)
{
    struct Case {
        int32_t kind;
        int32_t serialStep;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 0}, Case{3, 1}, Case{4, 0}}) {
        SCOPED_TRACE(c.kind);
        BaseObject* made = object();
        // Read before activation, because the group is stamped with the old value and the counter
        // moves on afterwards. With a serial of 5, a kind 0 group carries 5 and the track then
        // stands at 6; a kind 2 group carries 5 and the track stays at 5.
        const int32_t serial = m_track->getGroupSerial();
        m_track->activateObject(give(made), c.kind, true, true);
        OctreeItem* group = groupOf(made);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(static_cast<int32_t>(group->getSpareWord(Track::kGroupSerialWord)), serial);
        EXPECT_EQ(m_track->getGroupSerial(), serial + c.serialStep);
        // A null table is the answer for a kind that files its groups nowhere, and the else branch
        // makes sure that only KindUnfiled gives it.
        if (const Track::GroupMap* table = m_track->getGroups(c.kind))
            EXPECT_TRUE(table->contains(group));
        else
            EXPECT_EQ(c.kind, Track::KindUnfiled);
        m_track->activateObject(made, c.kind, true, false);
        EXPECT_EQ(group->getAttachedObjects().getCount(), 1) << "activated twice, attached once";
        m_track->removeObject(made, true, true);
    }
}

// With false, updateAllObjectPhysics lets each object's FlagDynamic decide; with true, it makes
// the flagged body static as well. Game mode 2 gives the static result even with false.
TEST_F(TrackEditing, SupercrossLeavesEveryObjectStaticOutsideTheEditor)
{
    BaseObject* moving = crate(TrackObjectData::FlagDynamic);
    BaseObject* still = crate();
    for (BaseObject* each : {moving, still})
        ASSERT_TRUE(m_track->addAndActivateObject(give(each), nullptr, nullptr, true, false));

    m_track->updateAllObjectPhysics(false);
    EXPECT_TRUE(isDynamic(moving));
    EXPECT_FALSE(isDynamic(still));
    EXPECT_TRUE(m_track->getActiveRoots().isEmpty()) << "bodies carry no group of their own";

    m_track->updateAllObjectPhysics(true);
    EXPECT_FALSE(isDynamic(moving));
    m_track->setGameMode(2);
    // The crate is already static from the call with true. The check therefore shows that the same
    // call which made it dynamic in the first step no longer does so in this mode.
    m_track->updateAllObjectPhysics(false);
    EXPECT_FALSE(isDynamic(moving));
    EXPECT_TRUE(m_track->getDynamicObjects().isEmpty());
}

// The crate carries FlagDynamic while its body is static, a mismatch that only the flag reaction
// would resolve. The state of the body thus tells whether the reaction ran.
TEST_F(TrackEditing, UnchangedGameFlagsDoNothingUntilAClearRuns)
{
    BaseObject* made = crate(TrackObjectData::FlagDynamic);
    // A record made with new is passed with true as the third argument and is not deleted here;
    // records on the stack are passed with false.
    auto* same = new Modification(made);
    same->setObjectFlags(TrackObjectData::FlagDynamic);
    m_track->modifyObject(made, same, true, true);
    EXPECT_FALSE(isDynamic(made)) << "nothing changed, nothing ran";

    // A clear leaves the track resetting until the next reset ends; every reaction runs then.
    m_track->clearTrack();
    Modification again(made);
    again.setObjectFlags(TrackObjectData::FlagDynamic);
    // Same flags as before, so a comparison of old and new would find no change; the body turns
    // dynamic only because the track is resetting.
    m_track->modifyObject(made, &again, false, true);
    EXPECT_TRUE(isDynamic(made));
}

TEST_F(TrackEditing, EachChangedGameFlagRunsItsReaction)
{
    const Entry* effect = entry(0x777, Track::kEffectGroup);
    BaseObject* made = crate();
    TrackObjectData* data = TrackObjectData::of(made);
    // Sets the whole flag word, not single bits, so modify(0) clears whatever the call before it
    // had set.
    const auto modify = [&](uint16_t flags, uint32_t extra = 0) {
        Modification record(made);
        record.setObjectFlags(flags);
        record.addFlags(extra);
        m_track->modifyObject(made, &record, false, true);
    };
    const auto contactOff = [&] { return (bodyOf(made)->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0; };

    modify(TrackObjectData::FlagDynamic);
    EXPECT_TRUE(isDynamic(made));
    // The table holds the body, not the crate that carries the flag.
    EXPECT_TRUE(m_track->getDynamicObjects().contains(bodyOf(made)));
    modify(0);
    EXPECT_FALSE(isDynamic(made));

    modify(TrackObjectData::FlagPhysicsOff);
    EXPECT_TRUE(contactOff());
    modify(0);
    EXPECT_FALSE(contactOff());

    // Clearing the fixed-visibility bit: physics off follows the ghosted bit for an object
    // without bodies, and the object takes part in activation again.
    BaseObject* plain = object(nullptr, 0x0100 | TrackObjectData::FlagGhosted | TrackObjectData::FlagNoActivation);
    Modification unfix(plain);
    unfix.setObjectFlags(TrackObjectData::FlagGhosted | TrackObjectData::FlagNoActivation);
    m_track->modifyObject(plain, &unfix, false, true);
    EXPECT_EQ(TrackObjectData::of(plain)->flags, TrackObjectData::FlagGhosted | TrackObjectData::FlagPhysicsOff);

    // An effect follows its activity bit when the record asks for it.
    data->entry = effect;
    // One bit is requested, yet the complete ActiveBits mask ends up set; the call with 0 clears
    // the complete mask again.
    modify(TrackObjectData::FlagEffectOn, Modification::GameActivity);
    EXPECT_EQ(data->flags & TrackObjectData::ActiveBits, TrackObjectData::ActiveBits);
    modify(0, Modification::GameActivity);
    EXPECT_EQ(data->flags & TrackObjectData::ActiveBits, 0);
}

// The records set only a position. Scale and rotation are given values other than the defaults
// first, so that a reaction which rebuilt the whole transform would show.
TEST_F(TrackEditing, TransformRequestsKeepWhatTheyDoNotSet)
{
    BaseObject* made = object();
    ASSERT_TRUE(m_track->addAndActivateObject(give(made), nullptr, nullptr, true, false));
    made->setScale(kz::Vector3<float>(2, 2, 2));
    const kz::Quaternion<float> turned(0, 0.7071068f, 0, 0.7071068f);
    made->setRotation(turned);

    for (const uint32_t quiet : {0u, Modification::QuietTransform}) {
        SCOPED_TRACE(quiet);
        auto* move = new Modification(made);
        // The z value depends on the flag, so each pass asks for a different place: (3, 4, 5)
        // first, then 5 plus the flag's value. With equal targets the second pass would succeed
        // even if nothing moved.
        move->setPosition(kz::Vector3<float>(3, 4, 5 + static_cast<float>(quiet)));
        move->addFlags(quiet);
        m_track->modifyObject(made, move, true, true);
        EXPECT_EQ(made->getTransformedPosition(), kz::Vector3<float>(3, 4, 5 + static_cast<float>(quiet)));
        EXPECT_EQ(made->getScale(), kz::Vector3<float>(2, 2, 2));
        EXPECT_EQ(made->getRotation(), turned);
        EXPECT_EQ(groupOf(made)->getPosition(), made->getTransformedPosition()) << "the group follows";
    }
}

// A record holds a reference to its target for as long as it lives, and its constructor chooses
// the flags that say which values it carries.
TEST_F(TrackEditing, ModificationRecordsHoldTheirTargetAndItsFlags)
{
    BaseObject* made = object(nullptr, 0x0123);
    const int32_t references = made->getReferenceCount();
    {
        Modification record(made, kz::Vector3<float>(1, 2, 3), kz::Quaternion<float>(0, 0, 0, 1));
        EXPECT_EQ(record.getFlags(), Modification::Position | Modification::Rotation);
        // The record starts out with the target's own flag word, so changing one bit later does
        // not wipe the rest.
        EXPECT_EQ(record.getObjectFlags(), 0x0123) << "a later 0x20 keeps the other bits";
        Modification copy(record);
        // One reference for the record and one for its copy; both go at the end of the block,
        // which the last check confirms.
        EXPECT_EQ(made->getReferenceCount(), references + 2);
        EXPECT_EQ(copy.getPosition(), kz::Vector3<float>(1, 2, 3));
        // The two colour constructors differ only in the bool before the float: with it the record
        // is an effect colour, without it a mesh colour. Both temporaries give up their reference
        // at the end of their statement.
        EXPECT_EQ(Modification(made, kz::Color(1, 0, 0, 1), true, 0.5f).getFlags(), Modification::EffectColour);
        EXPECT_EQ(Modification(made, kz::Color(1, 0, 0, 1), 0.5f).getFlags(), Modification::MeshColour);
    }
    EXPECT_EQ(made->getReferenceCount(), references);
}

// Removing a base world object hides its group and notes the object under its identifier hash
// instead of releasing it, so that a clear can bring it back.
TEST_F(TrackEditing, BaseWorldObjectsAreHiddenAndRecordedOnce)
{
    BaseObject* world = object();
    world->setIdentifier(kz::HashKey("rock", true));
    m_track->fileWorldObject(world->getIdentifier().getHash(), world, 0);
    m_track->activateObject(give(world), Track::KindBaseWorld, false, true);
    OctreeItem* group = groupOf(world);
    // Taken after activation, so it includes the reference given to the track; an unchanged count
    // later means that the track still holds it.
    const int32_t references = world->getReferenceCount();

    m_track->removeObject(world, true, false);
    EXPECT_EQ(world->getReferenceCount(), references) << "alive";
    EXPECT_NE(group->getFlags() & kHidden, 0u);
    EXPECT_EQ(m_track->getRemovedWorldObjects().findValue(world->getIdentifier().getHash()), world);
    EXPECT_EQ(groupOf(world), group);

    // A second removal finds the object already recorded: the count of records stays at 1 and no
    // reference is dropped.
    m_track->removeObject(world, true, false);
    EXPECT_EQ(m_track->getRemovedWorldObjects().getCount(), 1);
    EXPECT_EQ(world->getReferenceCount(), references);

    // The next clear shows it again and forgets the record.
    m_track->clearTrack();
    EXPECT_EQ(group->getFlags() & kHidden, 0u);
    EXPECT_TRUE(m_track->getRemovedWorldObjects().isEmpty());
    m_track->removeObject(world, true, true);
}

// Three outcomes of the same removeObject call: a secondary object stays in its table and is
// hidden, a loose one is released, and a main one leaves its table together with its emptied
// group.
TEST_F(TrackEditing, SecondaryObjectsAreOnlyHiddenAndLooseObjectsAreReleased)
{
    BaseObject* secondary = object();
    ASSERT_TRUE(m_track->addAndActivateObject(give(secondary), nullptr, nullptr, true, true));
    m_track->removeObject(secondary, true, false);
    EXPECT_TRUE(m_track->getSecondaryObjects().contains(secondary));
    EXPECT_NE(groupOf(secondary)->getFlags() & kHidden, 0u);

    // In no table and no group: every owner is still told and the track's reference goes.
    BaseObject* loose = give(object());
    const int32_t references = loose->getReferenceCount();
    m_track->removeObject(loose, true, false);
    EXPECT_EQ(loose->getReferenceCount(), references - 1);
    EXPECT_EQ(loose->getGameData(), nullptr);

    BaseObject* main = object();
    // Read before the add, so the last comparison shows that removal takes off exactly what adding
    // put on.
    const int32_t before = m_track->getComplexity();
    ASSERT_TRUE(m_track->addAndActivateObject(give(main), nullptr, nullptr, true, false));
    // Fetched while the object is still active; after the removal the pointer serves only to look
    // the group up in the table.
    OctreeItem* group = groupOf(main);
    m_track->removeObject(main, true, false);
    EXPECT_FALSE(m_track->getObjects().contains(main));
    EXPECT_FALSE(m_track->getGroups(Track::KindTrack)->contains(group)) << "its only member went, so did it";
    EXPECT_EQ(m_track->getComplexity(), before);
    EXPECT_EQ(main->getReferenceCount(), 1) << "only the test's reference is left";
}

TEST_F(TrackEditing, HidingABrokenObjectsGroupHidesAllOfIt)
{
    BaseObject* first = crate(TrackObjectData::FlagDynamic);
    BaseObject* second = object();
    ASSERT_TRUE(m_track->addAndActivateObject(give(first), nullptr, nullptr, true, false));
    OctreeItem* group = groupOf(first);
    // Setting the group before activation makes the second object join it instead of getting a
    // group of its own, which the count of 2 confirms.
    TrackObjectData::of(second)->sceneGroup = group;
    m_track->activateObject(give(second), Track::KindTrack, false, true);
    ASSERT_EQ(group->getAttachedObjects().getCount(), 2);
    EXPECT_TRUE(m_track->getPhysicsObjects().contains(bodyOf(first)));

    // Called on the second object, which has no body, yet the first one's body leaves the physics
    // table: the call works on the shared group, not on the object.
    m_track->hideGroupOfObject(second);
    EXPECT_NE(group->getFlags() & kHidden, 0u);
    EXPECT_TRUE(m_track->getHiddenGroups().contains(group));
    EXPECT_FALSE(m_track->getPhysicsObjects().contains(bodyOf(first))) << "out of the kind tables";
    m_track->removeObject(second, true, false);
}

// Sets up one object for each way the track can hold one: main, secondary, in a hidden group, and
// debris. A single clear then has to treat each of them in its own way.
TEST_F(TrackEditing, ClearingLogsTheStateTellsListenersAndEmptiesTheTrack)
{
    std::vector<std::string> log;
    Listener listener(log, "first");
    m_track->addLoadListener(&listener);
    BaseObject* main = object();
    BaseObject* secondary = object();
    BaseObject* hiddenMember = crate();
    ASSERT_TRUE(m_track->addAndActivateObject(give(main), nullptr, nullptr, true, false));
    ASSERT_TRUE(m_track->addAndActivateObject(give(secondary), nullptr, nullptr, true, true));
    ASSERT_TRUE(m_track->addAndActivateObject(give(hiddenMember), nullptr, nullptr, true, false));
    // Hidden beforehand, so the clear has something to show again.
    m_track->removeObject(secondary, true, false);
    m_track->hideGroupOfObject(hiddenMember);
    BaseObject* debris = object();
    // Debris is activated without addObject, so it is in no object table and the clear can reach
    // it only through its group.
    m_track->activateObject(give(debris), Track::KindDebris, false, true);
    ASSERT_FALSE(m_track->getGroups(Track::KindDebris)->isEmpty());

    // Started after the setup, so that the captured text comes from the clear alone.
    zvtest::LogCapture capture;
    m_track->clearTrack();
    EXPECT_NE(capture.finish().find("Setting state StateNone --> StateLoading\n"), std::string::npos);
    EXPECT_EQ(m_track->getState(), Track::StateLoading);
    EXPECT_EQ(log, (std::vector<std::string>{"first clear"}));
    EXPECT_TRUE(m_track->getObjects().isEmpty());
    EXPECT_TRUE(m_track->getGroups(Track::KindTrack)->isEmpty());
    EXPECT_TRUE(m_track->getHiddenGroups().isEmpty());
    EXPECT_EQ(main->getReferenceCount(), 1);
    EXPECT_EQ(hiddenMember->getReferenceCount(), 1);
    EXPECT_TRUE(m_track->getGroups(Track::KindDebris)->isEmpty());
    EXPECT_EQ(debris->getReferenceCount(), 1) << "debris groups go with their objects";
    EXPECT_EQ(debris->getGameData(), nullptr);
    EXPECT_TRUE(m_track->getSecondaryObjects().contains(secondary)) << "no player's track: secondary objects stay";
    EXPECT_EQ(groupOf(secondary)->getFlags() & kHidden, 0u) << "and are shown again";
    EXPECT_EQ(m_track->getComplexity(), 0);
    // The listener lives on this test's stack while the track lasts until the fixture is
    // destroyed, so it has to be taken out before it goes out of scope.
    m_track->removeLoadListener(&listener);
}

// The member was never filed in the object table, so its count of 1 shows that removeMainObjects
// also releases what it finds only in the track's groups. Secondary objects need their own call.
TEST_F(TrackEditing, MainObjectsGoSecondaryObjectsStay)
{
    BaseObject* main = object();
    BaseObject* member = object();
    BaseObject* secondary = object();
    ASSERT_TRUE(m_track->addAndActivateObject(give(main), nullptr, nullptr, true, false));
    m_track->activateObject(give(member), Track::KindTrack, false, true); // a group member in no table
    ASSERT_TRUE(m_track->addAndActivateObject(give(secondary), nullptr, nullptr, true, true));
    m_track->removeMainObjects();
    EXPECT_TRUE(m_track->getObjects().isEmpty());
    EXPECT_TRUE(m_track->getGroups(Track::KindTrack)->isEmpty());
    EXPECT_EQ(member->getReferenceCount(), 1);
    EXPECT_TRUE(m_track->getSecondaryObjects().contains(secondary));
    EXPECT_EQ(groupOf(secondary)->getFlags() & kHidden, 0u);

    m_track->removeSecondaryObjects();
    EXPECT_TRUE(m_track->getSecondaryObjects().isEmpty());
    EXPECT_EQ(secondary->getReferenceCount(), 1);
}

// The first listener leaves during notice 7. The second still gets 7, so nobody is skipped when
// the list shrinks, and notice 8 reaches the second one only.
TEST_F(TrackEditing, ListenersMayLeaveWhileTheyAreTold)
{
    std::vector<std::string> log;
    Listener first(log, "first");
    Listener second(log, "second");
    first.m_leaveFrom = m_track.get();
    m_track->addLoadListener(&first);
    m_track->addLoadListener(&second);
    m_track->notifyLoadListeners(7);
    m_track->notifyLoadListeners(8);
    EXPECT_EQ(log, (std::vector<std::string>{"first 7", "second 7", "second 8"}));
    // False because the listener already removed itself; true below because the second was still
    // registered.
    EXPECT_FALSE(m_track->removeLoadListener(&first));
    EXPECT_TRUE(m_track->removeLoadListener(&second));
}

TEST_F(TrackEditing, StateNamesAndTheInvalidName)
{
    EXPECT_STREQ(Track::getStateName(Track::StateNone), "StateNone");
    EXPECT_STREQ(Track::getStateName(Track::StateRaceFinished), "StateRaceFinished");
    for (const int32_t outside : {-1, 9, 1000})
        EXPECT_STREQ(Track::getStateName(outside), "<invalid>");
    zvtest::LogCapture capture;
    // The value is stored unchecked: the next message names <invalid> as the old state, which it
    // could not do had the call been refused.
    m_track->setState(static_cast<Track::State>(12));
    m_track->setState(Track::StateInited);
    const std::string text = capture.finish();
    EXPECT_NE(text.find("Setting state StateNone --> <invalid>\n"), std::string::npos);
    EXPECT_NE(text.find("Setting state <invalid> --> StateInited\n"), std::string::npos);
}

// Each value is first moved away from its rest state, so that every check afterwards can only pass
// through the reset.
TEST_F(TrackEditing, ResettingPhysicsPutsBodiesBackAndHealsObjects)
{
    BaseObject* made = crate(TrackObjectData::FlagDynamic);
    BulletObject* body = bodyOf(made);
    body->setStartTransform(kz::Vector3<float>(0, 1, 0), kz::Vector3<float>(1, 1, 1), kz::Quaternion<float>(0, 0, 0, 1));
    // The qualified name calls the BaseObject version, whatever BulletObject offers under the same
    // name; the check below reads the position back the same way.
    body->BaseObject::setPosition(kz::Vector3<float>(5, 5, 5));
    body->setLastSoundTick(99);
    TrackObjectData::of(made)->hitpoints = 1.0f;

    m_track->resetObjectPhysics(made);
    EXPECT_EQ(body->BaseObject::getPosition(), kz::Vector3<float>(0, 1, 0));
    EXPECT_EQ(body->getLastSoundTick(), 0u);
    EXPECT_EQ(body->getImpactSum(0), 0.0f);
    EXPECT_EQ(TrackObjectData::of(made)->hitpoints, 10.0f);
    // crate() made the body static, so this comes from FlagDynamic in the game data and not from
    // how the body stood before the reset.
    EXPECT_TRUE(isDynamic(made)) << "its stored physics state";
}

TEST_F(TrackEditing, VisibilityModesGoThroughTheTrackWhenAsked)
{
    GameBase* game = GameBase::createInstance();
    // The utility function gets no track as an argument; with its last argument true it goes
    // through the one set here.
    game->m_pTrack = m_track.get();
    BaseObject* direct = crate();
    BaseObject* tracked = crate();
    const auto contactOff = [](BaseObject* made) {
        return (bodyOf(made)->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE) != 0;
    };
    // Mode 2 turns physics off: written alone, or with the track's reaction.
    GameUtils::setObjectVisibilityMode(direct, 2, false, false);
    GameUtils::setObjectVisibilityMode(tracked, 2, false, true);
    // Both ways write the same flag word, so the flags cannot tell them apart; only the body's
    // contact response shows whether the track reacted.
    EXPECT_EQ(TrackObjectData::of(direct)->flags, 0x0140);
    EXPECT_EQ(TrackObjectData::of(tracked)->flags, 0x0140);
    EXPECT_FALSE(contactOff(direct));
    EXPECT_TRUE(contactOff(tracked));
    // The fixture still owns the track, so the borrowed pointer is cleared before the game
    // instance is destroyed.
    game->m_pTrack = nullptr;
    GameBase::destroyInstance();
}

TEST_F(TrackEditing, WithoutTerrainNothingIsUnderIt)
{
    // The lowest float, about -3.4e38, marks that there is no terrain. It lies below even the
    // queried height of -1e30, so the answer cannot be an echo of the input.
    EXPECT_EQ(m_track->getTerrainHeight(kz::Vector3<float>(0, -1e30f, 0), false), std::numeric_limits<float>::lowest());
    EXPECT_FALSE(m_track->isMultiControllerTrack());
}

} // namespace track_editing_test
