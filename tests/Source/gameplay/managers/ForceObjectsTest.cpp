/*
 * Checks the records that three track managers keep for force objects, area forces and effect
 * objects: their defaults, how settings reach the scene objects, and their chunk formats. A test
 * builds a small model, lets the fixture make a track object of it, then asks the manager for that
 * object's record. Chunk tests write a body field by field and read it through the manager with a
 * table of objects and a version. References in a body are positions in that table, so its order
 * is part of the test data. The physics tests at the end create Bullet bodies and measure the
 * force collected on them.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzForceObject.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "tests/Source/gameplay/ListedRecordObjects.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TypedObjectsTrack.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace force_objects_test {

using kz::BaseObject;
using Bytes = std::vector<unsigned char>;
using ListedObjects = zvtest::ListedRecordObjects;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::ParticleEffectorObject;

// Type for the targets, crates and effects. An effect is made one by the definition passed beside
// this type, not by the type itself.
constexpr uint32_t kOtherType = 0x12345678u;

// The caller owns the one reference of the new object; adopt() passes it on to a parent.
BaseObject* dummy()
{
    return new DummyObject();
}

// Adds the child to the parent and hands the parent the reference; answers the child.
BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    // The order matters: the parent must hold the child before the creator's reference goes, or
    // the release would destroy it. Answering the child lets calls nest, so adopt(adopt(top, x),
    // y) puts y two levels below top.
    parent->addChild(child);
    child->release();
    return child;
}

// Runs the callback against an in-memory stream and answers a copy of what it wrote. The byte
// order has to match the Swapped readers in the tests, or multi-byte fields would come back
// reversed.
Bytes bytesOf(const std::function<void(kz::ByteWriter&)>& write)
{
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    {
        kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
        write(out);
        // The writer is synced and gone before the stream's data is taken, so nothing it may still
        // hold is missed.
        out.sync();
    }
    // A copy, because the stream and its buffer end with this function.
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

class ForceObjects : public zvtest::TypedObjectsTrack {
protected:
    // The object keys must be set before a test makes an object, since values of a definition are
    // looked up under them.
    ForceObjects() { GameUtils::initObjectKeys(); }

    // A force object's model: holder [marker parent [marker], force].
    BaseObject* forceObject(BaseObject* source = nullptr)
    {
        BaseObject* holder = dummy();
        adopt(adopt(holder, dummy()), dummy());
        adopt(holder, new kz::physics::ForceObject());
        return object(librarytypes::kForceObject, kz::Vector3<float>(), source, holder);
    }
    ForceObjectRecord& force(BaseObject* made)
    {
        // Looks the record up afresh on each call, so a test can change an object and then ask
        // again without keeping a reference.
        ForceObjectRecord* record = m_track->getForceObjectManager()->findForce(made);
        EXPECT_NE(record, nullptr);
        return *record;
    }
    static BaseObject* marker(const ForceObjectRecord& record)
    {
        // Goes up from the force to its holder, then down the first child twice. This holds only
        // while the marker branch is the holder's first child.
        return record.getForce()->getParent()->getChild(0)->getChild(0);
    }

    AreaForceObject& area(BaseObject* made)
    {
        AreaForceObject* found = m_track->getAreaForceManager()->findAreaForce(made);
        EXPECT_NE(found, nullptr);
        return *found;
    }

    // The position of an object in the list is the index by which a chunk body refers to it.
    ListedObjects listed(std::initializer_list<BaseObject*> objects)
    {
        ListedObjects table;
        table.objects = objects;
        return table;
    }
};

// The area-force model built properly: object → a → b → holder [size, arrow, visualisation],
// the effector beside the holder.
BaseObject* areaForceModel()
{
    BaseObject* top = dummy();
    BaseObject* b = adopt(adopt(top, dummy()), dummy());
    BaseObject* holder = adopt(b, dummy());
    for (int i = 0; i < 3; ++i)
        adopt(holder, dummy());
    adopt(b, new ParticleEffectorObject());
    return top;
}

// A null object gives an empty list, which lets a table of cases switch the listing on and off
// with one expression.
AreaForceObject::Filter::ObjectList listOf(BaseObject* object)
{
    AreaForceObject::Filter::ObjectList list;
    if (object != nullptr)
        list.pushBack(object);
    return list;
}

// ---- Force objects ----

TEST_F(ForceObjects, ANewForceHasTheDefaultsAndTheMarkerFollowsTheAmount)
{
    ForceObjectRecord& record = force(forceObject());
    EXPECT_EQ(record.getType(), ForceObjectTypeLocal);
    EXPECT_TRUE(record.isEnabled());
    EXPECT_FALSE(record.isInverted());
    EXPECT_EQ(record.getAmount(), 10.0f);
    EXPECT_EQ(record.getTarget(), nullptr);
    ASSERT_NE(record.getForce(), nullptr);
    // The factor between the stored amount and the real force; the physics test below relies on
    // it, with 10 * 10000 / 60 per tick.
    EXPECT_EQ(record.getForce()->getMul(), 10000.0f);
    // The default amount of 10 would give 0.1 by the rule below, but the scale does not go under
    // 1.
    EXPECT_EQ(marker(record)->getScale().x, 1.0f);

    // The marker's scale is the amount / 100, keeping its sign, with the size held between 1 and
    // 10. So 250 gives 2.5, -50 gives -0.5 and is raised to -1, and 5000 gives 50 and is cut to
    // 10.
    const struct {
        float amount;
        float scale;
    } cases[] = {{250.0f, 2.5f}, {-50.0f, -1.0f}, {5000.0f, 10.0f}, {-2000.0f, -10.0f}, {-150.0f, -1.5f}};
    for (const auto& c : cases) {
        record.setAmount(c.amount, true);
        EXPECT_FLOAT_EQ(marker(record)->getScale().x, c.scale) << c.amount;
        EXPECT_FLOAT_EQ(marker(record)->getScale().z, c.scale) << c.amount;
    }
    // Without the marker update only the vector changes.
    record.setAmount(0.0f, false);
    // Still the -1.5 of the last case above, while the amount itself has become 0.
    EXPECT_FLOAT_EQ(marker(record)->getScale().x, -1.5f);
    EXPECT_EQ(record.getAmount(), 0.0f);
}

TEST_F(ForceObjects, AnInvertedForceKeepsItsStoredAmountAndADisabledOneIsNotUpdated)
{
    ForceObjectRecord& record = force(forceObject());
    record.setInverted(true);
    record.apply();
    // Inversion belongs to the push and not to the stored vector: after apply() the amount and the
    // linear force read +10 again. If the sign stayed in the vector, each further tick would flip
    // it once more.
    EXPECT_EQ(record.getAmount(), 10.0f);
    EXPECT_EQ(record.getForce()->getLinearForce().y, 10.0f);
    record.setEnabled(false);
    record.apply();
    EXPECT_EQ(record.getAmount(), 10.0f);
}

TEST_F(ForceObjects, CopiesKeepTheTargetAndARemovedTargetIsClearedEverywhere)
{
    BaseObject* target = object(kOtherType, kz::Vector3<float>(0, 0, 10));
    BaseObject* original = forceObject();
    force(original).setAmount(40.0f, true);
    force(original).setTarget(target);
    // Target and type are both set on the original before it is copied, so the copy has something
    // other than the defaults to show.
    force(original).setType(ForceObjectTypeTarget);
    BaseObject* copy = forceObject(original);
    EXPECT_EQ(force(copy).getTarget(), target);
    EXPECT_EQ(force(copy).getType(), ForceObjectTypeTarget);
    EXPECT_EQ(force(copy).getAmount(), 40.0f);
    // One removal has to clear the target in two records, the original's and the copy's. The
    // manager must therefore go through its records and not stop at the first match.
    remove(target);
    EXPECT_EQ(force(original).getTarget(), nullptr);
    EXPECT_EQ(force(copy).getTarget(), nullptr);
}

TEST_F(ForceObjects, GlobalKeepsTheResetOrientationAndTargetAimsWithTheQuarterTurn)
{
    BaseObject* made = forceObject();
    ForceObjectRecord& record = force(made);
    BaseObject* holder = record.getForce()->getParent();
    const kz::Quaternion<float> turned(kz::Vector3<float>(0, 0, 1), 0.5f);
    made->setRotation(turned);
    made->updateTransformMatrix();
    // The rotation is stored while the object is still turned. Were the object turned back first,
    // the stored orientation would be the identity and the check below would prove nothing.
    m_track->getForceObjectManager()->storeRotations();
    record.setType(ForceObjectTypeGlobal);
    made->setRotation(kz::Quaternion<float>());
    made->updateTransformMatrix();
    // The object now has no rotation of its own, so the holder's local rotation must make up the
    // whole stored one. That is why it can be compared with the turn directly.
    m_track->getForceObjectManager()->updateDirections();
    const kz::Quaternion<float> local = holder->getRotation();
    EXPECT_NEAR(local.z, turned.z, 1e-5f);
    EXPECT_NEAR(local.w, turned.w, 1e-5f);

    // Target: the holder's world rotation is the -90 degree turn about X times the look rotation.
    BaseObject* target = object(kOtherType, kz::Vector3<float>(0, 0, 10));
    record.setTarget(target);
    // No updateDirections() follows: the holder must already be aimed once the target and the type
    // are set.
    record.setType(ForceObjectTypeTarget);
    // Quaternions take half the angle, so -90 degrees becomes -45 degrees: x is about -0.7071 and
    // w about 0.7071. The object is unrotated, so the holder's local rotation read below equals
    // its world rotation.
    const float half = -0.25f * static_cast<float>(M_PI);
    const kz::Quaternion<float> expected =
        kz::Quaternion<float>(std::sin(half), 0.0f, 0.0f, std::cos(half)) * GameUtils::lookRotationBetween(made, target, 0.0f);
    const kz::Quaternion<float> aimed = holder->getRotation();
    EXPECT_NEAR(aimed.x, expected.x, 1e-5f);
    EXPECT_NEAR(aimed.y, expected.y, 1e-5f);
    EXPECT_NEAR(aimed.z, expected.z, 1e-5f);
    EXPECT_NEAR(aimed.w, expected.w, 1e-5f);
}

TEST_F(ForceObjects, TheChunkWritesSavedRecordsAndReadsEachVersionsFields)
{
    ForceObjectManager& manager = *m_track->getForceObjectManager();
    BaseObject* target = object(kOtherType, kz::Vector3<float>());
    BaseObject* first = forceObject();
    BaseObject* second = forceObject();
    force(first).setTarget(target);
    force(first).setAmount(25.0f, true);
    // Nothing saved: no record. The target not saved: written as none.
    EXPECT_TRUE(bytesOf([&](kz::ByteWriter& out) { manager.writeChunk(out, listed({})); }).empty());
    // Only the first object is in the table. The second force gets no record, and the first one's
    // target has no index.
    const Bytes one = bytesOf([&](kz::ByteWriter& out) { manager.writeChunk(out, listed({first})); });
    // The layout is enabled, inverted, amount, type and target index. Type 0 is Local, and -1
    // stands for no target.
    EXPECT_EQ(one, bytesOf([](kz::ByteWriter& out) { out.boolean(true).boolean(false).f32(25.0f).u8(0).i16(-1); }));

    // True only if no read failed and no byte is left over. A version that takes one field too
    // many or too few is caught here even when the values happen to look right.
    auto read = [&](const Bytes& body, const ListedObjects& table, int32_t version) {
        kz::ByteReader in(body.data(), static_cast<int>(body.size()), kz::ByteOrder::Swapped);
        manager.readChunk(in, table, version);
        return in.ok() && in.remaining() == 0;
    };
    // Indices used by the bodies below: 0 is the first force, 1 the second, 2 the target. Records
    // without a name of their own go to the force objects in turn.
    const ListedObjects table = listed({first, second, target});
    // Version 1 keeps the amounts; a target index of the table.
    EXPECT_TRUE(read(bytesOf([](kz::ByteWriter& out) {
                         // Type 2 is followed by a target index, type 0 by none. There is no
                         // amount field in this version.
                         out.boolean(false).boolean(true).u8(2).i16(2);
                         out.boolean(true).boolean(false).u8(0);
                     }),
                     table, 1));
    // The 25 set before the write at the top, which a version 1 body cannot change.
    EXPECT_EQ(force(first).getAmount(), 25.0f);
    EXPECT_FALSE(force(first).isEnabled());
    EXPECT_TRUE(force(first).isInverted());
    EXPECT_EQ(force(first).getTarget(), target);
    // Version 3: Local reads no reference; version 4 always reads one.
    EXPECT_TRUE(read(bytesOf([](kz::ByteWriter& out) {
                         out.boolean(true).boolean(false).f32(7.0f).u8(0);
                         // The target may itself be a force object: index 0 is the first force.
                         out.boolean(true).boolean(false).f32(8.0f).u8(2).i16(0);
                     }),
                     table, 3));
    EXPECT_EQ(force(first).getAmount(), 7.0f);
    EXPECT_EQ(force(second).getTarget(), first);
    EXPECT_TRUE(read(bytesOf([](kz::ByteWriter& out) {
                         // The -1 must be read although a Local force has no use for it; skipping
                         // it would shift the next record by two bytes.
                         out.boolean(true).boolean(false).f32(3.0f).u8(0).i16(-1);
                         out.boolean(true).boolean(false).f32(4.0f).u8(1).i16(2);
                     }),
                     table, 4));
    EXPECT_EQ(force(second).getTarget(), target);
    EXPECT_EQ(force(second).getType(), ForceObjectTypeGlobal);
    // Version 0 names its object; an index outside the table leaves the record on its own.
    EXPECT_TRUE(read(bytesOf([](kz::ByteWriter& out) {
                         // Each record starts with an object index. Index 40 is beyond the three
                         // entries, so the first record falls to the first force and switches it
                         // off. The second record names index 0, so it goes to the first force too
                         // and sets both flags. The second force is never written and keeps the
                         // Global type of the version 4 read.
                         out.u16(40).boolean(false).boolean(false).u8(0);
                         out.u16(0).boolean(true).boolean(true).u8(0);
                     }),
                     table, 0));
    EXPECT_TRUE(force(first).isInverted()) << "the second record names the first object";
    EXPECT_TRUE(force(first).isEnabled());
    EXPECT_EQ(force(second).getType(), ForceObjectTypeGlobal) << "untouched";
}

// ---- Area forces ----

TEST_F(ForceObjects, ANewAreaForceHasTheDefaultsAndTheArrowFollowsTheAmount)
{
    BaseObject* made = object(librarytypes::kAreaForce, kz::Vector3<float>(), nullptr, areaForceModel());
    AreaForceObject& force = area(made);
    ASSERT_NE(force.getEffector(), nullptr);
    // The manager must find the same force by its effector as by its object.
    EXPECT_EQ(m_track->getAreaForceManager()->findByEffector(force.getEffector()), &force);
    EXPECT_EQ(force.getShape(), 0.0f);
    EXPECT_EQ(force.getSize(), 10.0f);
    EXPECT_EQ(force.getAmount(), 10.0f);
    EXPECT_TRUE(force.isEnabled());
    EXPECT_FALSE(force.isInverted());
    EXPECT_EQ(force.getEffectFade(), 1.0f);
    EXPECT_EQ(force.getDamping(), 0.0f);
    EXPECT_EQ(force.getReject(), 0.0f);
    EXPECT_FALSE(force.getApplyDamage());
    EXPECT_EQ(force.getListType(), 0u);
    // The bits 0x40, 0x20, 0x08 and 0x01; 0x10 is not among them, which the exclusion test below
    // depends on.
    EXPECT_EQ(force.getCategoryMask(), 0x69);
    BaseObject* arrow = made->getChild(0)->getChild(0)->getChild(0)->getChild(1);
    EXPECT_EQ(arrow->getScale().x, 1.0f);
    // The arrow's scale is the amount / 50, with its sign kept and its size held between 1 and 10.
    // So 250 gives 5, -30 gives -0.6 and is raised to -1, and 1000 gives 20 and is cut to 10. The
    // force object's marker divides by 100 instead.
    const struct {
        float amount;
        float scale;
    } cases[] = {{250.0f, 5.0f}, {-30.0f, -1.0f}, {1000.0f, 10.0f}, {-900.0f, -10.0f}};
    for (const auto& c : cases) {
        force.setAmount(c.amount);
        EXPECT_FLOAT_EQ(arrow->getScale().y, c.scale) << c.amount;
        EXPECT_EQ(force.getAmount(), c.amount);
    }
}

TEST_F(ForceObjects, TheListTypeAndMaskDecideWhichBodiesAreLeftAlone)
{
    BaseObject* made = object(librarytypes::kAreaForce, kz::Vector3<float>(), nullptr, areaForceModel());
    BaseObject* crate = object(kOtherType, kz::Vector3<float>());
    AreaForceObject& force = area(made);
    // The crate is a static track object (class 0x10), outside the default mask.
    const struct {
        int32_t listType;
        uint8_t mask;
        bool listed;
        bool excluded;
    } cases[] = {
        {0, 0x00, false, true}, {1, 0x00, false, false}, {0, 0x10, false, false},
        {1, 0x10, false, true}, {0, 0x00, true, false},  {1, 0x69, true, true},
    };
    // A body matches if its class is in the mask or it is listed. List type 0 acts only on
    // matching bodies, list type 1 on those that do not match. With mask 0x10 the crate matches,
    // so type 0 leaves it in and type 1 leaves it out. In the last row 0x69 misses class 0x10, so
    // the listing alone excludes it.
    for (const auto& c : cases) {
        force.setListType(c.listType);
        force.setCategoryMask(c.mask);
        // Replaces the whole list, so a crate listed in one row does not carry over into the next.
        force.setInstances(listOf(c.listed ? crate : nullptr));
        EXPECT_EQ(force.excludes(crate), c.excluded) << c.listType << " " << int{c.mask} << " " << c.listed;
        // Holds under both list types and whatever the mask, so a force does not act on its own
        // model.
        EXPECT_TRUE(force.excludes(made->getChild(0))) << "its own bodies";
    }
    force.setTypes(listOf(crate));
    EXPECT_TRUE(force.hasTypeObject(crate));
    // Removing an object from the track must also take it out of the force's lists, or they would
    // keep pointing at it.
    remove(crate);
    EXPECT_FALSE(force.hasTypeObject(crate));
}

TEST_F(ForceObjects, TheAreaForceChunkReadsTheOldVersionsAsTheyWereMeant)
{
    BaseObject* made = object(librarytypes::kAreaForce, kz::Vector3<float>(), nullptr, areaForceModel());
    AreaForceObject& force = area(made);
    AreaForceManager& manager = *m_track->getAreaForceManager();
    ListedObjects table;
    table.objects = {made};
    // The expectation sits inside the helper, so a body that is not used up exactly is reported
    // with its version.
    auto read = [&](int32_t version, const std::function<void(kz::ByteWriter&)>& write) {
        const Bytes body = bytesOf(write);
        kz::ByteReader in(body.data(), static_cast<int>(body.size()), kz::ByteOrder::Swapped);
        manager.readChunk(in, table, version);
        EXPECT_TRUE(in.ok() && in.remaining() == 0) << version;
    };
    // Version 3: amount × size, the bike bit brings the rider bit, damage on.
    read(3, [](kz::ByteWriter& out) {
        // The stored 4 is multiplied by the size 3 to give 12. Mask 0x01 becomes 0x41 through the
        // added 0x40. The two closing zeros are the counts of empty lists.
        out.boolean(true).boolean(false).u8(0).f32(0.5f).f32(1.0f).f32(4.0f).f32(3.0f).u8(1).u8(0x01).u16(0).u16(0);
    });
    EXPECT_EQ(force.getAmount(), 12.0f);
    EXPECT_EQ(force.getSize(), 3.0f);
    EXPECT_EQ(force.getCategoryMask(), 0x41);
    EXPECT_EQ(force.getListType(), 1u);
    EXPECT_TRUE(force.getApplyDamage());
    read(4, [](kz::ByteWriter& out) {
        // The same numbers one version later: the amount is still multiplied, but the mask is now
        // taken as it stands.
        out.boolean(true).boolean(false).u8(0).f32(0.5f).f32(1.0f).f32(4.0f).f32(3.0f).u8(0).u8(0x01).u16(0).u16(0);
    });
    EXPECT_EQ(force.getCategoryMask(), 0x01);
    EXPECT_EQ(force.getAmount(), 12.0f);
    read(5, [](kz::ByteWriter& out) {
        // The reject value 2 now comes between the amount 4 and the size 3. The amount is no
        // longer multiplied, so it stays 4 and not 12.
        out.boolean(true).boolean(true).u8(1).f32(0.5f).f32(1.0f).f32(4.0f).f32(2.0f).f32(3.0f).u8(0).u8(0x08);
        // One instance, index 0 of the table, which is the area force itself, then an empty second
        // list.
        out.u16(1).i16(0).u16(0);
    });
    EXPECT_EQ(force.getAmount(), 4.0f);
    EXPECT_EQ(force.getReject(), 2.0f);
    EXPECT_EQ(force.getShape(), 1.0f);
    EXPECT_TRUE(force.isInverted());
    EXPECT_TRUE(force.isInstance(made));

    // The writer's version comes back as written.
    force.setApplyDamage(false);
    const Bytes written = bytesOf([&](kz::ByteWriter& out) { manager.writeChunk(out, table); });
    kz::ByteReader in(written.data(), static_cast<int>(written.size()), kz::ByteOrder::Swapped);
    manager.readChunk(in, table, AreaForceManager::kChunkVersion);
    // Writing again after the read and comparing bytes covers the fields that have no check of
    // their own here.
    EXPECT_EQ(bytesOf([&](kz::ByteWriter& out) { manager.writeChunk(out, table); }), written);
    EXPECT_FALSE(force.getApplyDamage());
}

// ---- Effect objects ----

TEST_F(ForceObjects, EffectObjectsTintTheirEmittersAndSwitchTheirSounds)
{
    // Colour channels are multiplied one by one, 0.8 * 0.5 = 0.4, and the base alpha is multiplied
    // by the separate alpha, 0.6 * 0.5 = 0.3. The alpha does not darken the colour: red stays 0.5
    // and not 0.25.
    const kz::Color tinted =
        ParticleEffectRecord::tint(kz::Color(1.0f, 0.8f, 0.2f, 0.6f), kz::Color(0.5f, 0.5f, 0.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(tinted.r, 0.5f);
    EXPECT_FLOAT_EQ(tinted.g, 0.4f);
    EXPECT_FLOAT_EQ(tinted.b, 0.1f);
    EXPECT_FLOAT_EQ(tinted.a, 0.3f);

    BaseObject* silent = object(kOtherType, kz::Vector3<float>(), nullptr, nullptr, ParticleEffectManager::kEffectDefinition);
    BaseObject* loud = object(kOtherType, kz::Vector3<float>(), nullptr, new kz::graphics::engine::SoundObject(),
                              ParticleEffectManager::kEffectDefinition);
    ParticleEffectManager& manager = *m_track->getParticleEffectManager();
    // Without the effect definition an object gets no record, even with the same type.
    EXPECT_EQ(manager.findParticleEffect(object(kOtherType, kz::Vector3<float>())), nullptr);
    ParticleEffectRecord& quiet = *manager.findParticleEffect(silent);
    ParticleEffectRecord& noisy = *manager.findParticleEffect(loud);
    EXPECT_TRUE(quiet.isSoundEnabled()) << "no sound objects";
    EXPECT_TRUE(noisy.isSoundEnabled());
    noisy.setSoundEnabled(false);
    EXPECT_FALSE(noisy.isSoundEnabled());
    // Switching the sound off shows in the scene as the hide flag on the sound object under the
    // effect.
    EXPECT_NE(loud->getChild(0)->getFlags() & kz::OBJECT_FLAG_HIDE, 0);

    ListedObjects table;
    table.objects = {silent, loud};
    auto read = [&](int32_t version, const std::function<void(kz::ByteWriter&)>& write) {
        const Bytes body = bytesOf(write);
        kz::ByteReader in(body.data(), static_cast<int>(body.size()), kz::ByteOrder::Swapped);
        manager.readChunk(in, table, version);
        EXPECT_TRUE(in.ok() && in.remaining() == 0) << version;
    };
    // A value other than 1, so that the reset by version 0 can be seen.
    quiet.setAlpha(0.25f);
    // Three bytes per record, with 255 read as 1.0: the first effect turns red, the second green.
    read(0, [](kz::ByteWriter& out) { out.u8(255).u8(0).u8(0).u8(0).u8(255).u8(0); });
    EXPECT_EQ(quiet.getAlpha(), 1.0f) << "version 0 resets alpha";
    EXPECT_EQ(quiet.getColor().r, 1.0f);
    EXPECT_EQ(noisy.getColor().g, 1.0f);
    // Three colour bytes and a float alpha per record. Without a sound field the second effect
    // must stay switched off, as it was set above.
    read(1, [](kz::ByteWriter& out) { out.u8(0).u8(0).u8(0).f32(0.5f).u8(0).u8(0).u8(0).f32(0.5f); });
    EXPECT_FALSE(noisy.isSoundEnabled()) << "version 1 keeps the sounds";
    // The sound flag is added at the end of the record. The false meant for the effect without
    // sound objects has no lasting result, while the true switches the other one on again.
    read(2, [](kz::ByteWriter& out) { out.u8(0).u8(0).u8(0).f32(0.5f).boolean(false).u8(0).u8(0).u8(0).f32(0.5f).boolean(true); });
    EXPECT_TRUE(noisy.isSoundEnabled());
    EXPECT_TRUE(quiet.isSoundEnabled()) << "written and read as on without sounds";

    BaseObject* copy = object(kOtherType, kz::Vector3<float>(), loud, nullptr, ParticleEffectManager::kEffectDefinition);
    // The 0.5 comes from the source's last read; a fresh record would have an alpha of 1.
    EXPECT_EQ(manager.findParticleEffect(copy)->getAlpha(), 0.5f);
}

TEST_F(ForceObjects, ShapeAndTypeChangesKeepTheSettings)
{
    BaseObject* made = object(librarytypes::kAreaForce, kz::Vector3<float>(), nullptr, areaForceModel());
    AreaForceObject& force = area(made);
    // These settings differ from the defaults, so a shape change that rebuilt the force and forgot
    // one of them would show it.
    force.setAmount(30.0f);
    force.setSize(4.0f);
    force.setInverted(true);
    force.setDamping(0.25f);
    force.setEffectFade(0.5f);
    force.setReject(2.0f);
    force.setApplyDamage(true);
    force.setShape(1.0f);
    EXPECT_EQ(force.getShape(), 1.0f);
    EXPECT_EQ(force.getAmount(), 30.0f);
    EXPECT_EQ(force.getSize(), 4.0f);
    EXPECT_TRUE(force.isInverted());
    EXPECT_TRUE(force.isEnabled());
    EXPECT_EQ(force.getDamping(), 0.25f);
    EXPECT_EQ(force.getEffectFade(), 0.5f);
    EXPECT_EQ(force.getReject(), 2.0f);
    EXPECT_TRUE(force.getApplyDamage());
    EXPECT_EQ(m_track->getAreaForceManager()->findAreaForce(made), &force);
    // Asks with the effector the force has after the change, so the look-up must still lead to the
    // same force if the shape brought a new one.
    EXPECT_EQ(m_track->getAreaForceManager()->findByEffector(force.getEffector()), &force);

    BaseObject* effect = object(kOtherType, kz::Vector3<float>(), nullptr, new kz::graphics::engine::SoundObject(),
                                ParticleEffectManager::kEffectDefinition);
    ParticleEffectRecord& record = *m_track->getParticleEffectManager()->findParticleEffect(effect);
    record.setColor(0.5f, 0.25f, 1.0f);
    record.setAlpha(0.75f);
    record.setSoundEnabled(false);
    m_track->changeObjectType(effect, kOtherType, 2, false);
    // Read through the reference taken before the type change: the record has to survive it in
    // place, not only have its values copied to another.
    EXPECT_EQ(record.getColor().g, 0.25f);
    EXPECT_EQ(record.getAlpha(), 0.75f);
    EXPECT_FALSE(record.isSoundEnabled());
}

// ---- The format's fixtures ----

// Reads one fixture record for the object's record at the version; true when it used the whole
// body.
template <typename Manager>
bool readFixture(Manager& manager, BaseObject* made, const std::string& name, int32_t version)
{
    const Bytes& body = triggertest::fixture(name);
    // The table holds only this object, so index 0 in a fixture means the object itself.
    ListedObjects table;
    table.objects = {made};
    kz::ByteReader in(body.data(), static_cast<int>(body.size()), kz::ByteOrder::Swapped);
    manager.readChunk(in, table, version);
    // An empty body would also count as read to its end, so it is refused separately.
    return !body.empty() && in.ok() && in.remaining() == 0;
}

TEST_F(ForceObjects, EveryFixtureVersionReadsWholeWithItsFields)
{
    ForceObjectManager& forces = *m_track->getForceObjectManager();
    for (int32_t v = 0; v <= 4; ++v) {
        // A new object for each version, so that a field the version lacks shows its default and
        // not the value of the read before.
        BaseObject* made = forceObject();
        ASSERT_TRUE(readFixture(forces, made, "force_v" + std::to_string(v), v)) << v;
        EXPECT_EQ(force(made).getType(), ForceObjectTypeTarget) << v;
        EXPECT_EQ(force(made).getTarget(), made) << v;
        // The amount is stored from version 2 on; versions 0 and 1 leave the default of 10.
        EXPECT_EQ(force(made).getAmount(), v >= 2 ? 25.0f : 10.0f) << v;
    }
    BaseObject* local = forceObject();
    ASSERT_TRUE(readFixture(forces, local, "force_v3_local", 3));
    EXPECT_EQ(force(local).getTarget(), nullptr);
    BaseObject* outside = forceObject();
    ASSERT_TRUE(readFixture(forces, outside, "force_v0_outside", 0));
    EXPECT_EQ(force(outside).getTarget(), outside) << "read onto its own record";

    AreaForceManager& areas = *m_track->getAreaForceManager();
    for (int32_t v = 0; v <= 7; ++v) {
        BaseObject* made = object(librarytypes::kAreaForce, kz::Vector3<float>(), nullptr, areaForceModel());
        ASSERT_TRUE(readFixture(areas, made, "area_force_v" + std::to_string(v), v)) << v;
        const AreaForceObject& read = area(made);
        // Versions 1 to 4 multiply the stored 4 by the size 3. Version 0 has no size to multiply
        // by and keeps 4, beside the default size of 10.
        EXPECT_EQ(read.getAmount(), v == 0 || v >= 5 ? 4.0f : 12.0f) << v;
        EXPECT_EQ(read.getSize(), v == 0 ? 10.0f : 3.0f) << v;
        // Version 0 has no mask and leaves the default. Version 3 turns 0x01 into 0x41, the other
        // versions take 0x01 unchanged.
        EXPECT_EQ(read.getCategoryMask(), v == 0 ? 0x69 : v == 3 ? 0x41 : 0x01) << v;
        EXPECT_EQ(read.getListType(), v >= 3 ? 1u : 0u) << v;
        EXPECT_EQ(read.isInstance(made), v >= 1) << v;
        // A new area force starts without damage, so the versions before 7 must switch it on when
        // they are read.
        EXPECT_EQ(read.getApplyDamage(), v < 7) << v;
        EXPECT_EQ(read.getShowVisualization(), v >= 6) << v;
        EXPECT_EQ(read.getReject(), v >= 5 ? 2.0f : 0.0f) << v;
        EXPECT_EQ(read.getDamping(), 0.5f) << v;
    }

    ParticleEffectManager& effects = *m_track->getParticleEffectManager();
    for (int32_t v = 0; v <= 2; ++v) {
        BaseObject* made = object(kOtherType, kz::Vector3<float>(), nullptr, new kz::graphics::engine::SoundObject(),
                                  ParticleEffectManager::kEffectDefinition);
        ASSERT_TRUE(readFixture(effects, made, "effect_v" + std::to_string(v), v)) << v;
        const ParticleEffectRecord& read = *effects.findParticleEffect(made);
        EXPECT_EQ(read.getColor().r, 1.0f) << v;
        EXPECT_EQ(read.getColor().b, 0.0f) << v;
        EXPECT_EQ(read.getAlpha(), v == 0 ? 1.0f : 0.5f) << v;
        // Before version 2 there is no sound flag, so the sounds stay on as in a new effect.
        EXPECT_EQ(read.isSoundEnabled(), v < 2) << v;
    }
}


// ---- In a physics world ----

TEST_F(ForceObjects, AForceObjectPushesItsDynamicBoxEachTick)
{
    // The dynamic box takes the place of the holder, so the force pushes the body of its own
    // parent. The marker branch again comes first, as in forceObject().
    kz::BulletObject* box = physicstest::makeBox(kz::Vector3<float>(), true);
    adopt(adopt(box, dummy()), dummy());
    adopt(box, new kz::physics::ForceObject());
    BaseObject* made = object(librarytypes::kForceObject, kz::Vector3<float>(), nullptr, box);
    made->updateTransformMatrix();
    ASSERT_TRUE(box->createBody());
    btRigidBody* body = box->getRigidBody();
    ForceObjectRecord& record = force(made);
    ASSERT_EQ(record.getForce()->getParent(), box);

    // The default amount times the multiplier, divided by 60 ticks per second: about 1666.67.
    const float perTick = 10.0f * 10000.0f / 60.0f;
    m_track->getForceObjectManager()->applyForces();
    EXPECT_NEAR(body->getTotalForce().y(), perTick, 1e-2f);
    // Bullet adds forces up until they are cleared. Without this the inverted push would cancel
    // the first one and the sum would be 0.
    body->clearForces();
    record.setInverted(true);
    m_track->getForceObjectManager()->applyForces();
    EXPECT_NEAR(body->getTotalForce().y(), -perTick, 1e-2f);
    EXPECT_EQ(record.getAmount(), 10.0f);
    body->clearForces();
    record.setEnabled(false);
    m_track->getForceObjectManager()->applyForces();
    EXPECT_EQ(body->getTotalForce().y(), 0.0f);
}

TEST_F(ForceObjects, AnAreaForcePushesTheBoxesInsideItButNotTheExcludedOnes)
{
    // The table has to exist before the effector and the boxes are registered below.
    TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
    BaseObject* made = object(librarytypes::kAreaForce, kz::Vector3<float>(), nullptr, areaForceModel());
    AreaForceObject& force = area(made);
    // The boxes stand one unit from the centre, well inside this radius.
    force.getEffector()->setRadius(5.0f);
    made->updateTransformMatrix();
    m_track->registerObject(force.getEffector(), false, true);
    // The boxes' objects have no definition and so no class: an exclude list acts on both unless
    // one is listed.
    force.setListType(1);
    force.setCategoryMask(0);
    std::vector<kz::BulletObject*> boxes;
    std::vector<BaseObject*> roots;
    for (int i = 0; i < 2; ++i) {
        auto* root = new DummyObject();
        // These roots are not made by the fixture's object(), so they are given their track data
        // by hand.
        root->setGameData(new TrackObjectData());
        m_kept.push_back(root);
        // Both boxes get the same position, so being listed is the only thing that can make their
        // forces differ.
        kz::BulletObject* box = physicstest::makeBox(kz::Vector3<float>(1.0f, 0.0f, 0.0f), true);
        adopt(root, box);
        root->updateTransformMatrix();
        ASSERT_TRUE(box->createBody());
        ASSERT_TRUE(m_track->registerObject(root, false, true)) << "a dynamic body";
        boxes.push_back(box);
        roots.push_back(root);
    }
    // The list names the root and not the box, so the force must get from the body it meets to the
    // track object above it.
    force.setInstances(listOf(roots[1]));
    m_track->applyEffectorForces(1.0f / 60.0f);
    EXPECT_GT(boxes[0]->getRigidBody()->getTotalForce().y(), 0.0f);
    EXPECT_EQ(boxes[1]->getRigidBody()->getTotalForce().y(), 0.0f) << "excluded";

    // A disabled force pushes nothing.
    boxes[0]->getRigidBody()->clearForces();
    force.setEnabled(false);
    m_track->applyEffectorForces(1.0f / 60.0f);
    EXPECT_EQ(boxes[0]->getRigidBody()->getTotalForce().y(), 0.0f);
}

} // namespace force_objects_test
