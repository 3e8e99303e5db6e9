/*
 * Tests glue groups through a real track. A glue object is a physics body that becomes the parent
 * of its members, and its group keeps the body's origin, mass, compound shape and physics flag in
 * step with them. The first fixture makes glue objects and crates and files them in a track, whose
 * manager gives each glue object its group; tests then act through the group, the track or
 * GameUtils and check parents, world positions and flags. The derived fixture adds a numbered
 * object list, so that groups can be written to bytes and read back by index. Track and test hold
 * separate references, and the track is torn down first.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace glue_groups_test {

using kz::BaseObject;
using kz::BulletObject;
using Entry = TrackObjectData::Entry;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

constexpr uint32_t kCrateType = 0x1001;
constexpr uint32_t kPlankType = 0x1002;

// Glue objects and crates with game data as the track makes them, filed in a track with its
// glue-group manager (no object library: groups get no handles). The test keeps the creator's
// reference of every object and hands the track one of its own.
class GlueGroups : public testing::Test {
protected:
    // The track goes first, while the objects it refers to are still alive through the test's
    // references. The entries outlive this body because members are destroyed after it, so game
    // data never outlasts the entry it points to.
    ~GlueGroups() override
    {
        m_track.reset();
        for (BaseObject* object : m_kept) {
            // Game data is freed before the release, since that may be the object's last reference
            // and the data could not be reached afterwards.
            freeGameDataRecursive(object);
            object->release();
        }
    }

    const Entry* entry(uint32_t id)
    {
        // Game data keeps a raw pointer to the entry, so each entry has its own allocation:
        // growing the vector moves the unique_ptrs but not what they point to.
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = id;
        return m_entries.back().get();
    }
    BaseObject* withData(BaseObject* made, uint32_t type, uint16_t flags = 0)
    {
        auto* data = new TrackObjectData();
        data->entry = entry(type);
        data->flags = flags;
        made->setGameData(data);
        // Takes over the creator's reference, which the destructor releases. Tests can therefore
        // go on using an object's pointer after the track has dropped it.
        m_kept.push_back(made);
        return made;
    }
    // A glue object added to the track; the manager gives it a group.
    BaseObject* glue(const Vec3& at = Vec3())
    {
        BulletObject::ShapeDesc desc;
        desc.reset();
        auto* box = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
        box->setPosition(at);
        box->updateTransformMatrix();
        // The body starts with physics off, the state of a group without members; the first member
        // to join has to clear the flag.
        withData(box, librarytypes::kGlueObject, TrackObjectData::FlagPhysicsOff);
        add(box);
        return box;
    }
    // A dummy with a box body of the given mass, added and activated.
    BaseObject* crate(const Vec3& at, float mass, uint32_t type = kCrateType, uint32_t variation = 1)
    {
        auto* made = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        made->setVariation(variation);
        made->setPosition(at);
        BulletObject* body = physicstest::makeBox(Vec3(), false);
        // The value set as density is what getObjectMass later adds up: crates given 1 and 3 make
        // a body of 4.
        body->setDensity(mass);
        made->addChild(body);
        // Drops the creator's reference once the crate holds the box as its child, so the box
        // lives and dies with the crate.
        body->release();
        made->updateTransformMatrix();
        withData(made, type);
        add(made);
        // Activation puts the crate in a scene group. Without it, the later check that a joining
        // member has no scene group would prove nothing.
        m_track->activateObject(made, Track::KindTrack, false, true);
        return made;
    }
    void add(BaseObject* object, BaseObject* source = nullptr)
    {
        // This extra reference is the one the track owns; the creator's stays in m_kept. A source
        // is passed only when the object is a copy of another.
        object->addRef();
        // ASSERT_TRUE leaves only this helper on failure, so the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(m_track->addObject(object, nullptr, source, true, false, true));
    }
    GlueGroupManager& manager() { return *m_track->getGlueGroupManager(); }
    GlueGroup& groupOf(BaseObject* glueObject)
    {
        GlueGroup* group = manager().findGroup(glueObject);
        // EXPECT rather than ASSERT, because the fatal form needs a function that returns void.
        EXPECT_NE(group, nullptr);
        return *group;
    }
    static bool physicsOff(BaseObject* object)
    {
        return (TrackObjectData::of(object)->flags & TrackObjectData::FlagPhysicsOff) != 0;
    }
    static void expectNear(const Vec3& actual, const Vec3& expected)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    }
    bool filed(BaseObject* object) const { return m_track->getObjects().contains(object); }

    // Declaration order matters: the services are built before the track and, as members are
    // destroyed in reverse, outlive everything declared below them.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<BaseObject*> m_kept;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
};

TEST_F(GlueGroups, TheOriginFollowsTheModeAndTheMembersStayWhereTheyWere)
{
    struct Case {
        uint32_t mode;
        float masses[2];
        // The crates stand at x = 0 and x = 4. Masses 1 and 3 give (1 * 0 + 3 * 4) / 4 = 3, the
        // midpoint gives 2, and fixed mode leaves the body at its starting -5. With both masses
        // zero the weighted mean would divide by 0.
        float originX;
    } cases[] = {
        {GlueGroup::ModeCentreOfMass, {1.0f, 3.0f}, 3.0f},
        {GlueGroup::ModeGeometricCentre, {1.0f, 3.0f}, 2.0f},
        {GlueGroup::ModeFixed, {1.0f, 3.0f}, -5.0f},
        // No centre of mass: the geometric centre stands in.
        {GlueGroup::ModeCentreOfMass, {0.0f, 0.0f}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BaseObject* body = glue(Vec3(-5, 0, 0));
        BaseObject* a = crate(Vec3(0, 1, 0), c.masses[0]);
        BaseObject* b = crate(Vec3(4, 1, 0), c.masses[1]);
        GlueGroup& group = groupOf(body);
        // The mode is set before anything joins, so the origin checked below results from the join
        // itself.
        group.setMode(c.mode);
        BaseObject* both[] = {a, b};
        ASSERT_EQ(group.addMembers(both, 2, true), 2);

        EXPECT_NEAR(body->getPosition().x, c.originX, 1e-4f);
        EXPECT_FLOAT_EQ(ObjectProperty::getObjectMass(body), c.masses[0] + c.masses[1]);
        // These are world positions. When the origin moves to x = 3, the first crate must sit at
        // -3 relative to the body to stay at 0.
        expectNear(a->getTransformedPosition(), Vec3(0, 1, 0));
        expectNear(b->getTransformedPosition(), Vec3(4, 1, 0));
        EXPECT_EQ(a->getParent(), body);
        EXPECT_EQ(TrackObjectData::of(a)->sceneGroup, nullptr) << "a member leaves its scene group";
    }
}

TEST_F(GlueGroups, AnEmptyGroupWeighsATenthAndHasNoPhysics)
{
    BaseObject* body = glue();
    GlueGroup& group = groupOf(body);
    // With no members there is no mass to sum, so the recompute falls back to kEmptyMass.
    group.recomputeCentreOfMass(nullptr, true);
    EXPECT_FLOAT_EQ(ObjectProperty::getObjectMass(body), GlueGroup::kEmptyMass);
    EXPECT_TRUE(physicsOff(body));

    BaseObject* a = crate(Vec3(1, 0, 0), 2.0f);
    ASSERT_TRUE(group.addMember(a));
    EXPECT_FALSE(physicsOff(body)) << "the first member switches the body's physics on";
    EXPECT_TRUE(GameUtils::isPhysicsEnabledObject(body));

    // Removing the last member this way leaves the group and its glue object in place, so the
    // crate can join again below. A member taken by another group ends differently: the emptied
    // group goes.
    group.removeMember(a);
    EXPECT_TRUE(physicsOff(body)) << "the last member leaving switches it off";
    EXPECT_EQ(a->getParent(), nullptr);
    ASSERT_NE(TrackObjectData::of(a)->sceneGroup, nullptr) << "the leaver is activated again";
    // The crate no longer has a parent, so its own transform must now carry the world position it
    // had as a member.
    expectNear(a->getTransformedPosition(), Vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(ObjectProperty::getObjectMass(body), GlueGroup::kEmptyMass);

    ASSERT_TRUE(group.addMember(a));
    EXPECT_FALSE(physicsOff(body));
}

TEST_F(GlueGroups, ADirectVisibilityWriteRecomputesTheGroupWhenAsked)
{
    GameBase* game = GameBase::createInstance();
    // Points the game instance at the fixture's track, so that GameUtils can reach the glue group
    // from an object alone.
    game->m_pTrack = m_track.get();
    BaseObject* body = glue();
    BaseObject* a = crate(Vec3(1, 0, 0), 2.0f);
    ASSERT_TRUE(groupOf(body).addMember(a));
    // A recompute clears the mark over the group's tree; nothing else here touches it.
    const auto recomputed = [&] { return (body->getFlags() & 0x0001) == 0 && (a->getFlags() & 0x0001) == 0; };
    const struct {
        const char* what;
        BaseObject* object;
        bool updateGlueGroup;
        bool expected;
    } cases[] = {
        {"a member, through its parent", a, true, true},
        {"the glue object itself, without a parent", body, true, true},
        {"a member, not asked", a, false, false},
        {"the glue object, not asked", body, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Marks the whole tree again in each pass, so a cleared mark can only come from this
        // pass's call.
        GameUtils::setMarkedRecursive(body, true);
        GameUtils::setObjectVisibilityMode(c.object, 1, c.updateGlueGroup, false);
        // The visibility mode is written in all four rows, asked or not; mode 1 shows up as 0x0100
        // within the mask. Only the recompute depends on the argument.
        EXPECT_EQ(TrackObjectData::of(c.object)->flags & GameUtils::kVisibilityModeMask, 0x0100);
        // A recompute counts only if the marks on both body and member are gone; a row that
        // expects none passes as soon as one is left.
        EXPECT_EQ(recomputed(), c.expected);
        expectNear(a->getTransformedPosition(), Vec3(1, 0, 0));
    }
    // The fixture owns the track, so the game lets go of it before the instance is destroyed.
    game->m_pTrack = nullptr;
    GameBase::destroyInstance();
}

TEST_F(GlueGroups, TheBodysShapeIsTheCompoundOfItsMembersAtTheirPlaces)
{
    BaseObject* body = glue();
    BaseObject* a = crate(Vec3(0, 1, 0), 1.0f);
    BaseObject* b = crate(Vec3(4, 1, 0), 1.0f);
    GlueGroup& group = groupOf(body);
    BaseObject* both[] = {a, b};
    ASSERT_EQ(group.addMembers(both, 2, true), 2);

    // Fetches the shape anew on each call, since a change of members may replace it. Gives null if
    // the body has no shape or the shape is not a compound.
    const auto compound = [body]() -> const btCompoundShape* {
        const kz::BulletCollisionShape* shape = static_cast<BulletObject*>(body)->getShape();
        const btCollisionShape* made = shape != nullptr ? shape->getShape() : nullptr;
        return made != nullptr && made->isCompound() ? static_cast<const btCompoundShape*>(made) : nullptr;
    };
    ASSERT_NE(compound(), nullptr) << "a glue object made without a shape gets its members' compound";
    ASSERT_EQ(compound()->getNumChildShapes(), 2);
    std::vector<float> xs;
    for (int i = 0; i < 2; ++i)
        xs.push_back(compound()->getChildTransform(i).getOrigin().x());
    // Sorted so that the test does not depend on the order of children in the compound.
    std::sort(xs.begin(), xs.end());
    // Equal masses at x = 0 and x = 4 put the origin at 2, so the child shapes lie at 0 - 2 = -2
    // and 4 - 2 = 2.
    EXPECT_NEAR(xs[0], -2.0f, 1e-4f);
    EXPECT_NEAR(xs[1], 2.0f, 1e-4f);

    group.removeMember(a);
    ASSERT_NE(compound(), nullptr);
    EXPECT_EQ(compound()->getNumChildShapes(), 1) << "a leaver's shape leaves the compound";
}

TEST_F(GlueGroups, TheFirstMemberHandsItsRotationToTheBody)
{
    // Half angles: 0.7071068 is the sine and cosine of 45 degrees, giving a 90 degree turn about
    // y. 0.3826834 and 0.9238795 are the sine and cosine of 22.5 degrees, giving a 45 degree tilt
    // about x.
    const Quat quarterTurn(0, 0.7071068f, 0, 0.7071068f);
    const Quat tilt(0.3826834f, 0, 0, 0.9238795f);
    BaseObject* body = glue();
    BaseObject* first = crate(Vec3(), 1.0f);
    first->setRotation(quarterTurn);
    first->updateTransformMatrix();
    BaseObject* second = crate(Vec3(2, 0, 0), 1.0f);
    second->setRotation(tilt);
    second->updateTransformMatrix();
    GlueGroup& group = groupOf(body);

    ASSERT_TRUE(group.addMember(first));
    // The dot product of two unit quaternions is 1 when they are equal. The body now carries the
    // whole turn, so the member's own rotation must drop to identity or it would be turned twice.
    EXPECT_NEAR(body->getRotation().dotProduct(quarterTurn), 1.0f, 1e-5f);
    EXPECT_EQ(first->getRotation(), Quat());

    ASSERT_TRUE(group.addMember(second));
    // The second member must keep its world rotation under a body that is already turned, so its
    // local rotation is the tilt with the body's turn undone. For a unit quaternion the conjugate
    // is the inverse.
    Quat expected = quarterTurn;
    expected.conjugate();
    expected = tilt * expected;
    // The absolute value is taken because a quaternion and its negative describe the same
    // rotation.
    EXPECT_NEAR(std::fabs(second->getRotation().dotProduct(expected)), 1.0f, 1e-5f);
}

TEST_F(GlueGroups, FiveHundredMembersAtMost)
{
    BaseObject* body = glue();
    GlueGroup& group = groupOf(body);
    std::vector<BaseObject*> objects;
    for (int i = 0; i < GlueGroup::kMaxMembers + 2; ++i)
        objects.push_back(crate(Vec3(static_cast<float>(i), 0, 0), 1.0f));
    // Stops one short of the limit, so the next call starts with a single free place.
    ASSERT_EQ(group.addMembers(objects.data(), GlueGroup::kMaxMembers - 1, false), GlueGroup::kMaxMembers - 1);

    // Offers three objects for one place: the one at index kMaxMembers - 1 joins, the two after it
    // do not. The return value counts those that joined, not those offered.
    EXPECT_EQ(group.addMembers(objects.data() + GlueGroup::kMaxMembers - 1, 3, false), 1);
    EXPECT_EQ(group.getMemberCount(), GlueGroup::kMaxMembers);
    EXPECT_EQ(objects[GlueGroup::kMaxMembers]->getParent(), nullptr) << "the rest of the list is left alone";
    EXPECT_EQ(objects[GlueGroup::kMaxMembers + 1]->getParent(), nullptr);
    EXPECT_FALSE(group.addMember(objects[GlueGroup::kMaxMembers]));
    EXPECT_EQ(objects[GlueGroup::kMaxMembers]->getParent(), nullptr);
}

TEST_F(GlueGroups, AnObjectTakenByAnotherGroupEmptiesAndRemovesTheFirst)
{
    BaseObject* left = glue();
    BaseObject* right = glue();
    BaseObject* a = crate(Vec3(1, 0, 0), 1.0f);
    ASSERT_TRUE(groupOf(left).addMember(a));

    BaseObject* list[] = {a};
    // The crate is still a member of the left group here. Joining the right one takes it out of
    // the left, which is then empty and is removed together with its glue object.
    ASSERT_EQ(groupOf(right).addMembers(list, 1, true), 1);
    EXPECT_EQ(a->getParent(), right);
    // The pointer to the removed glue object can still be used for these lookups because the test
    // holds its own reference.
    EXPECT_EQ(manager().findGroup(left), nullptr);
    EXPECT_FALSE(filed(left)) << "the emptied glue object left the track";
    // Membership changes the parent but not the track's list: a glued crate stays filed.
    EXPECT_TRUE(filed(a));
    expectNear(a->getTransformedPosition(), Vec3(1, 0, 0));
}

TEST_F(GlueGroups, TheTypeKeyFollowsTheMembersInOrder)
{
    // Builds a new glue object and new crates for each call, all at the same place, so only type,
    // variation, order and number can make two keys differ.
    const auto keyOf = [&](std::vector<std::pair<uint32_t, uint32_t>> members) {
        BaseObject* body = glue();
        std::vector<BaseObject*> objects;
        for (auto [type, variation] : members)
            objects.push_back(crate(Vec3(), 1.0f, type, variation));
        groupOf(body).addMembers(objects.data(), static_cast<int32_t>(objects.size()), false);
        // For these groups only slot 0 holds a key; slot 1 stays zero.
        EXPECT_EQ(groupOf(body).getTypeKey(1), 0u);
        return groupOf(body).getTypeKey(0);
    };
    const uint32_t forward = keyOf({{kCrateType, 1}, {kPlankType, 1}});
    EXPECT_EQ(keyOf({{kCrateType, 1}, {kPlankType, 1}}), forward);
    EXPECT_NE(keyOf({{kPlankType, 1}, {kCrateType, 1}}), forward);
    EXPECT_NE(keyOf({{kCrateType, 1}, {kPlankType, 2}}), forward);
    // Repeating the same type and variation changes the key too, so it reflects how many members
    // there are and not just which kinds.
    EXPECT_NE(keyOf({{kCrateType, 1}}), keyOf({{kCrateType, 1}, {kCrateType, 1}}));
}

TEST_F(GlueGroups, ACopyOfAMemberJoinsItsSourcesGroupAndACopiedGlueObjectItsMode)
{
    BaseObject* body = glue();
    BaseObject* a = crate(Vec3(), 1.0f);
    groupOf(body).setMode(GlueGroup::ModeGeometricCentre);
    ASSERT_TRUE(groupOf(body).addMember(a));

    BaseObject* copy = withData(new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY), kCrateType);
    // Passing the source is what brings the copy in: the source is a member, so the copy gets the
    // same glue object as parent and the count rises from 1 to 2.
    add(copy, a);
    EXPECT_EQ(copy->getParent(), body);
    EXPECT_EQ(groupOf(body).getMemberCount(), 2);

    // Without an editor there is nothing to clone the members with.
    BulletObject::ShapeDesc desc;
    desc.reset();
    auto* second = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
    withData(second, librarytypes::kGlueObject);
    // The copied glue object gets a group of its own that takes over the mode but none of the
    // members; the source group keeps both of its own.
    add(second, body);
    EXPECT_EQ(groupOf(second).getMemberCount(), 0);
    EXPECT_EQ(groupOf(second).getMode(), GlueGroup::ModeGeometricCentre);
    EXPECT_EQ(groupOf(body).getMemberCount(), 2);
}

TEST_F(GlueGroups, RemovingAGlueObjectReturnsItsMembersToTheTrack)
{
    BaseObject* body = glue();
    BaseObject* a = crate(Vec3(3, 0, 0), 1.0f);
    ASSERT_TRUE(groupOf(body).addMember(a));
    // Removing the glue object dissolves its group first: the crate loses its parent, stays filed
    // in the track and keeps its world position.
    m_track->removeObject(body, true, true);
    EXPECT_EQ(manager().findGroup(body), nullptr);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_TRUE(filed(a));
    expectNear(a->getTransformedPosition(), Vec3(3, 0, 0));

    // A member removed from the track leaves its group first.
    BaseObject* other = glue();
    BaseObject* b = crate(Vec3(), 1.0f);
    ASSERT_TRUE(groupOf(other).addMember(b));
    m_track->removeObject(b, true, true);
    // The group outlives its last member here, so clearing the track below also has an empty group
    // to remove.
    EXPECT_EQ(groupOf(other).getMemberCount(), 0);
    m_track->clearTrack();
    EXPECT_TRUE(manager().getGroups().isEmpty());
}

// Clearing a track removes its glue groups with their members: every object goes once.
TEST_F(GlueGroups, ClearingATrackWithGluedMembersRemovesEachObjectOnce)
{
    BaseObject* body = glue();
    ASSERT_TRUE(groupOf(body).addMember(crate(Vec3(3, 0, 0), 1.0f)));
    ASSERT_TRUE(groupOf(body).addMember(crate(Vec3(0, 3, 0), 1.0f)));
    // A glued crate can be reached both from the track's list and as a child of its glue object.
    // Releasing it by both routes would use up the reference the fixture keeps for its teardown.
    m_track->clearTrack();
    EXPECT_TRUE(manager().getGroups().isEmpty());
    EXPECT_EQ(m_track->getObjects().getCount(), 0);
}

// ---- The chunk body ----

class GlueGroupChunk : public GlueGroups {
protected:
    // Objects in file order: the two glue objects first, then five crates.
    void SetUp() override
    {
        // Braced initialisers run left to right, so the glue objects get indices 0 and 1. The
        // crates follow as 2 to 6, with the crate at index n standing at x = n - 2.
        m_objects = {glue(), glue()};
        for (int i = 0; i < 5; ++i)
            m_objects.push_back(crate(Vec3(static_cast<float>(i), 0, 0), 1.0f));
        for (int32_t i = 0; i < static_cast<int32_t>(m_objects.size()); ++i)
            m_indices.insert(m_objects[static_cast<size_t>(i)], i);
    }
    GlueGroup& first() { return groupOf(m_objects[0]); }
    GlueGroup& second() { return groupOf(m_objects[1]); }
    std::vector<uint8_t> write()
    {
        std::vector<uint8_t> bytes(256);
        kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_TRUE(manager().write(out, m_indices));
        // Trims the buffer to what was written, so that comparing vectors compares only the
        // chunk's bytes.
        bytes.resize(static_cast<size_t>(out.position()));
        return bytes;
    }
    int32_t read(const std::vector<uint8_t>& bytes, int32_t version = 3)
    {
        kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()));
        // Indices become objects through m_objects, and objects become indices through m_indices,
        // so both must describe the same order. The result is 0 on success and kReadError when the
        // bytes run out.
        return manager().read(in, m_objects.data(), static_cast<int32_t>(m_objects.size()), m_indices, version);
    }
    std::vector<BaseObject*> membersOf(GlueGroup& group)
    {
        std::vector<BaseObject*> members;
        for (int32_t i = 0; i < group.getMemberCount(); ++i)
            members.push_back(group.getMember(i));
        return members;
    }
    void join(GlueGroup& group, std::vector<int> which)
    {
        std::vector<BaseObject*> list;
        for (int index : which)
            list.push_back(m_objects[static_cast<size_t>(index)]);
        group.addMembers(list.data(), static_cast<int32_t>(list.size()), true);
    }

    std::vector<BaseObject*> m_objects;
    GlueGroupManager::IndexTable m_indices;
};

TEST_F(GlueGroupChunk, WrittenGroupsReadBackWithTheirModesAndMembers)
{
    first().setMode(GlueGroup::ModeFixed);
    join(first(), {4, 2});
    second().setMode(GlueGroup::ModeGeometricCentre);
    join(second(), {3, 5, 6});
    // The object stays a member of the second group but has no index any more, so the writer has
    // nothing to store for it.
    m_indices.erase(m_objects[5]);
    const std::vector<uint8_t> bytes = write();
    // Each group is a mode byte, a 16-bit count with the low byte first, then one 16-bit index per
    // member in joining order. The second group has three members but counts 2, as only 3 and 6
    // have an index. The glue objects are not named: groups are matched by their order.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 2, 0, 4, 0, 2, 0, 1, 2, 0, 3, 0, 6, 0}))
        << "the member that is not written is not counted";

    kz::DynamicArray<BaseObject*> out;
    // Dissolving empties the groups but keeps them, so the read has somewhere to put the members.
    first().dissolve(out);
    second().dissolve(out);
    // Neither group was written with this mode, so the checks below pass only if the read restores
    // the modes.
    first().setMode(GlueGroup::ModeCentreOfMass);
    second().setMode(GlueGroup::ModeCentreOfMass);
    ASSERT_EQ(read(bytes), 0);
    EXPECT_EQ(first().getMode(), GlueGroup::ModeFixed);
    EXPECT_EQ(membersOf(first()), (std::vector<BaseObject*>{m_objects[4], m_objects[2]}));
    EXPECT_EQ(second().getMode(), GlueGroup::ModeGeometricCentre);
    EXPECT_EQ(membersOf(second()), (std::vector<BaseObject*>{m_objects[3], m_objects[6]}));
}

TEST_F(GlueGroupChunk, OldChunksCarryAFlagForTheMode)
{
    struct Case {
        uint8_t flag;
        uint32_t mode;
    } cases[] = {{0, GlueGroup::ModeFixed}, {1, GlueGroup::ModeCentreOfMass}, {7, GlueGroup::ModeCentreOfMass}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        // No flag leads to this mode, so the first group shows that the read really set it.
        first().setMode(GlueGroup::ModeGeometricCentre);
        // Two records of three bytes, one per glue object: the flag and a count of zero. Version 2
        // reads 0 as fixed mode, while 1 and 7 both give centre of mass.
        ASSERT_EQ(read({c.flag, 0, 0, c.flag, 0, 0}, 2), 0);
        EXPECT_EQ(first().getMode(), c.mode);
        EXPECT_EQ(second().getMode(), c.mode);
    }
}

TEST_F(GlueGroupChunk, HostileRecordsAreSkippedOrFailWithoutACycle)
{
    zvtest::LogCapture quiet;
    // Wild index, either glue object, one member twice, then a good one.
    const std::vector<uint8_t> hostile = {0, 6, 0, 0xE7, 0x03, 0, 0, 1, 0, 3, 0, 3, 0, 4, 0,
                                          0, 1, 0, 1, 0};
    // The first record lists 999 (0xE7, 0x03), 0, 1, 3, 3 and 4. There are only seven objects, so
    // 999 is skipped, as are both glue objects and the second 3, which leaves 3 and 4. The second
    // record names only its own glue object and stays empty. Skipped entries do not fail the read.
    ASSERT_EQ(read(hostile), 0);
    EXPECT_EQ(membersOf(first()), (std::vector<BaseObject*>{m_objects[3], m_objects[4]}));
    EXPECT_EQ(second().getMemberCount(), 0);
    // A glue object placed under itself or under the other one could close a loop of parents,
    // which a walk over the tree would never leave.
    EXPECT_EQ(m_objects[0]->getParent(), nullptr);
    EXPECT_EQ(m_objects[1]->getParent(), nullptr);

    // A count past the chunk's end fails it without reading further.
    EXPECT_EQ(read({1, 0xFF, 0xFF, 2, 0}), GlueGroupManager::kReadError);
    EXPECT_EQ(read({1}), GlueGroupManager::kReadError);
    // The failed reads leave the members from the earlier successful read as they were.
    EXPECT_EQ(membersOf(first()), (std::vector<BaseObject*>{m_objects[3], m_objects[4]}));
    quiet.finish();
}

} // namespace glue_groups_test
