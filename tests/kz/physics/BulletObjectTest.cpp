/*
 * Tests the physics object from its stored record up to its body in a running world. The first
 * tests write an object to bytes, read it back, damage the bytes and build objects through the
 * factory; the next ones cover the collision filter and the settings record that clones share
 * until one of them writes. The contact hook is then called directly with hand-made collision
 * objects. The tests at the end need the physics services, so they create the fixture first, make
 * bodies, and unregister the world and the shape cache after releasing their objects.
 */
#include "kz/physics/kzBulletObject.h"

#include <gtest/gtest.h>

#include <vector>

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/physics/kzBulletWorld.h"

namespace {

using kz::BulletObject;
using kz::Quaternion;
using kz::Vector3;

// Returns a copy of the stream's buffer, because the stream is gone once the function returns. A
// failed write is reported but does not stop the calling test.
std::vector<uint8_t> writeRecord(BulletObject& object)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(object.write(out));
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

// Takes the bytes by value, so the stream reads from a buffer that belongs to this call and
// outlives it. FLAG_NOT_OWNER goes with that: the vector frees the memory, not the stream.
bool readRecord(BulletObject& object, std::vector<uint8_t> bytes)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    return object.read(in);
}

// Measures a shape description by writing it out. The tests add this to kFixedRecordBytes to find
// where the tags begin, which keeps them independent of how many bytes a given shape takes.
size_t descBytes(const BulletObject::ShapeDesc& desc)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(desc.write(out));
    return static_cast<size_t>(out.getSize());
}

// An object with something other than the default in every recorded field.
BulletObject* makeAuthored()
{
    BulletObject::ShapeDesc desc;
    desc.setBox(Vector3<float>(1.0f, 2.0f, 3.0f), Vector3<float>(1.0f, 1.0f, 1.0f));
    // After the dynamic flag come group, mask, density, friction, restitution, linear damping and
    // angular damping. The values all differ, so two fields swapped in the record show up in the
    // round trip.
    auto* object = new BulletObject(nullptr, nullptr, desc, true, 5, 0x0F0F, 2.5f, 0.7f, 0.3f, 0.1f, 0.2f);
    object->setBulletUserValue(-42);
    object->setStartTransform(Vector3<float>(1, 2, 3), Vector3<float>(2, 2, 2), Quaternion<float>(0, 0.6f, 0, 0.8f));
    // The sleeping factors are written straight into the record, past the setters, so the object
    // must first hold a record that it shares with nobody.
    object->makeDataUnique();
    object->getBulletData()->m_linearSleepingFactor = 0.25f;
    object->getBulletData()->m_angularSleepingFactor = 0.5f;
    return object;
}

TEST(BulletObject, RecordRoundTripsAndRewritesTheSameBytes)
{
    BulletObject* source = makeAuthored();
    const std::vector<uint8_t> bytes = writeRecord(*source);

    auto* copy = new BulletObject();
    ASSERT_TRUE(readRecord(*copy, bytes));
    const BulletObject::BulletObjectData& d = *copy->getBulletData();
    EXPECT_EQ(d.m_density, 2.5f);
    EXPECT_EQ(copy->getDensity(), 2.5f);
    // Constructing with dynamic = true sets both Dynamic and DynamicAuthored, and both have to
    // come back from the single dynamic field of the record.
    EXPECT_EQ(copy->getPhysicsFlags(), BulletObject::Independent | BulletObject::Dynamic | BulletObject::DynamicAuthored);
    EXPECT_EQ(d.m_linearDamping, 0.1f);
    EXPECT_EQ(d.m_angularDamping, 0.2f);
    EXPECT_EQ(copy->getRestitution(), 0.3f);
    EXPECT_EQ(copy->getFriction(), 0.7f);
    EXPECT_EQ(d.m_group, 5);
    EXPECT_EQ(d.m_mask, 0x0F0F);
    EXPECT_EQ(copy->getGroup(), 5);
    EXPECT_EQ(copy->getMask(), 0x0F0F);
    EXPECT_EQ(copy->getBulletUserValue(), -42);
    EXPECT_EQ(d.m_startPosition, Vector3<float>(1, 2, 3));
    EXPECT_EQ(d.m_startScale, Vector3<float>(2, 2, 2));
    EXPECT_EQ(d.m_startRotation, Quaternion<float>(0, 0.6f, 0, 0.8f));
    EXPECT_EQ(d.m_linearSleepingFactor, 0.25f);
    EXPECT_EQ(d.m_angularSleepingFactor, 0.5f);
    EXPECT_EQ(d.m_shapeDesc.m_kind, BulletObject::ShapeDesc::ShapeBox);
    EXPECT_EQ(d.m_shapeDesc.m_size, Vector3<float>(1.0f, 2.0f, 3.0f));
    // Writing the copy again also covers bytes that have no check of their own above: anything
    // lost in reading would change the second record.
    EXPECT_EQ(writeRecord(*copy), bytes);
    source->release();
    copy->release();
}

TEST(BulletObject, ReadingSkipsUnknownTagsAndTakesAnyNonZeroDynamicValue)
{
    BulletObject* source = makeAuthored();
    std::vector<uint8_t> bytes = writeRecord(*source);
    const size_t tags = BulletObject::kFixedRecordBytes + descBytes(source->getBulletData()->m_shapeDesc);
    // The tags start right behind the shape description, and the first one is tag 1, whose floats
    // are the two sleeping factors. The insertion below relies on this position.
    ASSERT_EQ(bytes[tags], 1);
    // Unknown tags carry no payload: 7 and 200 before tag 1 are stepped over.
    bytes.insert(bytes.begin() + static_cast<long>(tags), {7, 200});
    // The dynamic field (bytes 4-7) read as dynamic for 1 as well as 8; the ignored floats and
    // the ignored bool may hold anything.
    bytes[4] = 1;
    bytes[8] = 0x55;
    bytes[88] = 1;

    auto* copy = new BulletObject();
    ASSERT_TRUE(readRecord(*copy, bytes));
    EXPECT_NE(copy->getPhysicsFlags() & BulletObject::Dynamic, 0);
    EXPECT_NE(copy->getPhysicsFlags() & BulletObject::DynamicAuthored, 0);
    EXPECT_EQ(copy->getBulletData()->m_linearSleepingFactor, 0.25f);
    EXPECT_EQ(copy->getBulletData()->m_angularSleepingFactor, 0.5f);

    // Zero clears both dynamic flags.
    bytes[4] = 0;
    // The same object is read into again while it is still dynamic from the first read, so this
    // passes only if reading clears the flags and does not merely leave them unset.
    ASSERT_TRUE(readRecord(*copy, bytes));
    EXPECT_EQ(copy->getPhysicsFlags() & (BulletObject::Dynamic | BulletObject::DynamicAuthored), 0);
    source->release();
    copy->release();
}

TEST(BulletObject, HostileRecordsFailCleanly)
{
    BulletObject* source = makeAuthored();
    const std::vector<uint8_t> bytes = writeRecord(*source);
    auto* target = new BulletObject();
    // The failed reads print messages; capturing them keeps the test log short and lets the text
    // be checked below.
    testing::internal::CaptureStderr();
    // Every cut short of the whole record fails without reading past the end.
    for (size_t length = 0; length < bytes.size(); ++length) {
        // Each cut is a vector of its own, not a shorter view of the whole record, so the bytes
        // beyond the cut are not there to be read by mistake.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        EXPECT_FALSE(readRecord(*target, cut)) << "length " << length;
    }
    // A tag 1 whose floats are missing, then nothing.
    std::vector<uint8_t> tagOnly(bytes.begin(),
                                 bytes.begin() + static_cast<long>(BulletObject::kFixedRecordBytes +
                                                                   descBytes(source->getBulletData()->m_shapeDesc) + 3));
    // The 3 bytes behind the description are the tag and two more, which is less than a single
    // float.
    EXPECT_FALSE(readRecord(*target, tagOnly));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("record cut short"), std::string::npos);
    // A failed read leaves a usable object that reads a good record afterwards.
    EXPECT_TRUE(readRecord(*target, bytes));
    source->release();
    target->release();
}

TEST(BulletObject, FactoryBuildsBulletObjects)
{
    // The factory builds a physics object only for a kind that has been registered, so this has to
    // come before createPhysics.
    kz::registerPhysicsObjectKinds();
    EXPECT_TRUE(kz::graphics::engine::ObjectFactory::isPhysicsKindRegistered(kz::OBJECT_TYPE_BULLET));
    BulletObject* source = makeAuthored();
    std::vector<uint8_t> bytes = writeRecord(*source);
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::BaseObject* built = kz::graphics::engine::ObjectFactory::createPhysics(kz::OBJECT_TYPE_BULLET, in);
    ASSERT_NE(built, nullptr);
    // The general type is physics; the kind that was asked for shows up as the subtype. The user
    // value below proves that the factory also read the record and did not just construct a
    // default object.
    EXPECT_EQ(built->getType(), kz::OBJECT_TYPE_PHYSICS);
    EXPECT_EQ(built->getSubType(), kz::OBJECT_TYPE_BULLET);
    EXPECT_EQ(static_cast<BulletObject*>(built)->getBulletUserValue(), -42);
    built->release();
    source->release();
}

TEST(BulletObject, CollisionGroupsAndMasks)
{
    struct Case {
        bool dynamic;
        bool noContact;
        bool keepStatic;
        uint16_t group;
        uint16_t mask;
    };
    // A static object gets group 2 and mask 0xFFFD, everything but group 2, whatever it was given.
    // A dynamic one keeps its own values, except that one without contact response loses the
    // static bit: 0x0F0F without 2 is 0x0F0D. KeepStaticContacts brings that bit back.
    const Case cases[] = {
        {false, false, false, 2, 0xFFFD},
        {true, false, false, 5, 0x0F0F},
        {true, true, false, 5, 0x0F0D},
        {true, true, true, 5, 0x0F0F},
        {false, true, false, 2, 0xFFFD},
    };
    for (const Case& c : cases) {
        BulletObject::ShapeDesc desc;
        // The mask is wider than 16 bits on purpose: of 0x70F0F only 0x0F0F may reach the filter.
        auto* object = new BulletObject(nullptr, nullptr, desc, c.dynamic, 5, 0x70F0F, 1, 1, 0, 0, 0);
        if (c.noContact) {
            object->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
        }
        if (c.keepStatic) {
            object->addPhysicsFlags(BulletObject::KeepStaticContacts);
        }
        uint16_t group = 0, mask = 0;
        object->computeCollisionFilter(group, mask);
        EXPECT_EQ(group, c.group) << c.dynamic << c.noContact << c.keepStatic;
        EXPECT_EQ(mask, c.mask) << c.dynamic << c.noContact << c.keepStatic;
        object->release();
    }
}

TEST(BulletObject, RecordIsSharedUntilWritten)
{
    BulletObject* source = makeAuthored();
    // The clone points at the same record as its source. The checks that follow compare the two
    // pointers to see which calls split them.
    auto* clone = static_cast<BulletObject*>(source->clone(false, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(clone->getBulletData(), source->getBulletData());
    EXPECT_EQ(clone->getPhysicsFlags() & BulletObject::Dynamic, BulletObject::Dynamic);

    // Writing the value already held keeps the record shared.
    clone->setLinearVelocity(source->getBulletData()->m_linearVelocity);
    EXPECT_EQ(clone->getBulletData(), source->getBulletData());
    // The record's own filter does nothing, whatever the working values are.
    clone->setCollisionFilter(5, 0x0F0F);
    EXPECT_EQ(clone->getBulletData(), source->getBulletData());

    clone->setStartTransform(Vector3<float>(9, 9, 9), Vector3<float>(1, 1, 1), Quaternion<float>());
    // The first real change gives the clone a record of its own, and the source must keep its old
    // start position.
    EXPECT_NE(clone->getBulletData(), source->getBulletData());
    EXPECT_EQ(source->getStartPosition(), Vector3<float>(1, 2, 3));
    EXPECT_EQ(clone->getStartPosition(), Vector3<float>(9, 9, 9));

    // Without a body the record's velocity is reported; a static object moves nowhere.
    clone->setLinearVelocity(Vector3<float>(0, 4, 0));
    EXPECT_EQ(clone->getLinearVelocity(), Vector3<float>(0, 4, 0));
    EXPECT_EQ(clone->getPosition(), Vector3<float>());
    EXPECT_EQ(clone->getRotation(), Quaternion<float>());
    // The record still holds the velocity (0, 4, 0), so the zero below comes from the object being
    // static and not from an empty record.
    clone->removePhysicsFlags(BulletObject::Dynamic);
    EXPECT_EQ(clone->getVelocityAtPoint(Vector3<float>(1, 1, 1)), Vector3<float>());
    clone->release();
    source->release();
}

// ---- The contact hook ----

struct Listener : BulletObject::CollisionCallback {
    // The vectors are stored as values, because the hook passes references that need not last
    // beyond the call.
    struct Call {
        BulletObject* self;
        kz::BaseObject* other;
        btVector3 selfPoint;
        btVector3 normal;
        float distance;
        int selfPart;
        int otherIndex;
    };
    void onContact(btManifoldPoint&, BulletObject* self, kz::BaseObject* other, const btVector3& selfPoint,
                   const btVector3&, const btVector3& normal, float distance, const btCollisionObject*, int selfPart,
                   int, const btCollisionObject*, int, int otherIndex) override
    {
        // Of the part and index numbers only the first for self and the last for other are kept;
        // that is enough to notice the two sides being mixed up.
        calls.push_back({self, other, selfPoint, normal, distance, selfPart, otherIndex});
    }
    std::vector<Call> calls;
};

TEST(BulletWorld, ContactHookCallsOnlyListenersPresent)
{
    btBoxShape shape(btVector3(1, 1, 1));
    btCollisionObject bodyA, bodyB;
    bodyA.setCollisionShape(&shape);
    bodyB.setCollisionShape(&shape);
    // The four part and index numbers 3, 4, 5 and 6 are all different, so a swapped argument
    // cannot go unnoticed.
    const btCollisionObjectWrapper wrapA(nullptr, &shape, &bodyA, bodyA.getWorldTransform(), 3, 4);
    const btCollisionObjectWrapper wrapB(nullptr, &shape, &bodyB, bodyB.getWorldTransform(), 5, 6);
    // The last argument is the distance, negative because the shapes overlap by 0.25. The normal
    // belongs to B's surface, so A as self must be given it negated, (0, -1, 0), and B must get it
    // unchanged.
    btManifoldPoint point(btVector3(0, 1, 0), btVector3(0, -1, 0), btVector3(0, 1, 0), -0.25f);

    BulletObject::ShapeDesc desc;
    auto* a = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1, 1, 0, 0, 0);
    auto* b = new BulletObject(nullptr, nullptr, desc, true, 1, -1, 1, 1, 0, 0, 0);
    auto* dummy = new kz::graphics::engine::DummyObject(kz::OBJECT_TYPE_DUMMY);
    Listener listenA, listenB;

    // Only A listens: one call, with A as self.
    a->setCollisionCallback(&listenA);
    // setOwner ties a collision object to its engine object; the hook finds whom to call through
    // this link, not through the shapes.
    kz::BulletWorld::setOwner(bodyA, a);
    kz::BulletWorld::setOwner(bodyB, b);
    EXPECT_FALSE(kz::BulletWorld::onContactAdded(point, &wrapA, 3, 4, &wrapB, 5, 6));
    ASSERT_EQ(listenA.calls.size(), 1u);
    EXPECT_EQ(listenA.calls[0].self, a);
    EXPECT_EQ(listenA.calls[0].other, b);
    EXPECT_EQ(listenA.calls[0].selfPoint, point.m_localPointA);
    EXPECT_EQ(listenA.calls[0].normal, -point.m_normalWorldOnB);
    EXPECT_EQ(listenA.calls[0].distance, -0.25f);
    EXPECT_EQ(listenA.calls[0].selfPart, 3);
    EXPECT_EQ(listenA.calls[0].otherIndex, 6);

    // Both listen: each once, B with the other normal.
    b->setCollisionCallback(&listenB);
    kz::BulletWorld::onContactAdded(point, &wrapA, 3, 4, &wrapB, 5, 6);
    // The calls add up over the whole test: A now has one from the first contact and one from this
    // one.
    EXPECT_EQ(listenA.calls.size(), 2u);
    ASSERT_EQ(listenB.calls.size(), 1u);
    EXPECT_EQ(listenB.calls[0].self, b);
    EXPECT_EQ(listenB.calls[0].normal, point.m_normalWorldOnB);
    EXPECT_EQ(listenB.calls[0].selfPart, 5);

    // A collision object without an owner reaches nobody, and neither does one whose user
    // pointer somebody else set to something that is not an engine object.
    kz::BulletWorld::setOwner(bodyB, nullptr);
    kz::BulletWorld::onContactAdded(point, &wrapA, 3, 4, &wrapB, 5, 6);
    EXPECT_EQ(listenA.calls.size(), 2u);
    int foreign[64] = {};
    // Sets the pointer directly without going through setOwner, so the hook must not take the
    // array for an engine object. A has an owner and a listener and still hears nothing, because
    // both sides need a recognised owner.
    bodyB.setUserPointer(foreign);
    kz::BulletWorld::onContactAdded(point, &wrapA, 3, 4, &wrapB, 5, 6);
    EXPECT_EQ(listenA.calls.size(), 2u);
    kz::BulletWorld::setOwner(bodyB, b);
    // Here the pointer is right but the second user index, which setOwner had set, is wiped. The
    // pair is ignored again, so the pointer counts only together with that index.
    bodyB.setUserIndex2(0);
    kz::BulletWorld::onContactAdded(point, &wrapA, 3, 4, &wrapB, 5, 6);
    EXPECT_EQ(listenA.calls.size(), 2u);

    // A non-physics object on the other side: only the physics object hears it.
    kz::BulletWorld::setOwner(bodyB, dummy);
    kz::BulletWorld::onContactAdded(point, &wrapA, 3, 4, &wrapB, 5, 6);
    ASSERT_EQ(listenA.calls.size(), 3u);
    EXPECT_EQ(listenA.calls[2].other, dummy);
    // b is no longer the owner of bodyB, so its listener stays at the one call from before.
    EXPECT_EQ(listenB.calls.size(), 1u);

    a->release();
    b->release();
    dummy->release();
}

} // namespace

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>

#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/PhysicsServicesFixture.h"

namespace {

using Services = physicstest::PhysicsServices;

// Makes a box with density 2, group 1 and a mask with all bits set. The sizes are half extents:
// 0.5 gives a box one unit wide. The matrix is updated here so that a body created next starts at
// the given position.
BulletObject* makeBox(const Vector3<float>& halfExtents, bool dynamic, const Vector3<float>& position)
{
    BulletObject::ShapeDesc desc;
    desc.setBox(halfExtents, Vector3<float>(1, 1, 1));
    auto* object = new BulletObject(nullptr, nullptr, desc, dynamic, 1, -1, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    object->setPosition(position);
    object->updateTransformMatrix();
    return object;
}

TEST(BulletObject, BodiesEnterTheWorldWithTheirFilterAndCollectImpacts)
{
    Services services;
    BulletObject* ground = makeBox(Vector3<float>(5, 0.5f, 5), false, Vector3<float>(0, 0, 0));
    // The ground's top is at 0.5 and the box's underside at 1.0, so the box falls half a unit and
    // comes to rest with its centre at 1.0.
    BulletObject* box = makeBox(Vector3<float>(0.5f, 0.5f, 0.5f), true, Vector3<float>(0, 1.5f, 0));
    ASSERT_TRUE(ground->createBody());
    ASSERT_TRUE(box->createBody());
    ground->addToWorld();
    box->addToWorld();

    const btBroadphaseProxy* groundProxy = ground->getBody()->getBroadphaseHandle();
    const btBroadphaseProxy* boxProxy = box->getBody()->getBroadphaseHandle();
    ASSERT_NE(groundProxy, nullptr);
    ASSERT_NE(boxProxy, nullptr);
    // The static ground enters as group 2 with everything but group 2 in its mask, although it was
    // made with group 1 and mask -1. The dynamic box keeps its group, and its mask of -1 is cut to
    // the 16 bits 0xFFFF.
    EXPECT_EQ(groundProxy->m_collisionFilterGroup, 2);
    EXPECT_EQ(groundProxy->m_collisionFilterMask, 0xFFFD);
    EXPECT_EQ(boxProxy->m_collisionFilterGroup, 1);
    EXPECT_EQ(boxProxy->m_collisionFilterMask, 0xFFFF);
    // Mass is scale.x^3 * density.
    EXPECT_FLOAT_EQ(box->getRigidBody()->getInvMass(), 0.5f);

    kz::BulletWorld* world = services.setup->getWorld();
    // Sixty steps of 1/60 make one second, enough for the short fall and for the box to settle.
    for (int step = 0; step < 60; ++step) {
        world->stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    }
    EXPECT_NEAR(box->getPosition().y, 1.0f, 0.05f);
    // The sums grow from step to step until resetBodyContactSums clears them, so the landing is
    // still in there after the box has come to rest.
    EXPECT_GT(box->getImpactSum(0), 0.0f);
    world->resetBodyContactSums();
    EXPECT_EQ(box->getImpactSum(0), 0.0f);

    // A no-contact box re-enters without the static group, unless it keeps static contacts.
    box->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
    box->addPhysicsFlags(BulletObject::KeepStaticContacts);
    box->resetToStart(true);
    // The broadphase handle is fetched anew after each reset, because a body that leaves the world
    // and enters again gets a new proxy; a pointer from before would be stale.
    EXPECT_EQ(box->getBody()->getBroadphaseHandle()->m_collisionFilterMask, 0xFFFF);
    box->removePhysicsFlags(BulletObject::KeepStaticContacts);
    box->resetToStart(true);
    EXPECT_EQ(box->getBody()->getBroadphaseHandle()->m_collisionFilterMask, 0xFFFD);

    // The objects go first, while the world and the shape cache are still registered. Taking the
    // two services out afterwards keeps them from being found by a later test.
    box->release();
    ground->release();
    kz::unregisterService(kz::ServicePhysicsWorld);
    kz::unregisterService(kz::ServiceShapeCache);
}

// A placed object scaled while its body did not exist (bodies come with activation) collides at
// that scale once the body is made, in every axis; an unscaled one keeps its library shape.
TEST(BulletObject, ABodyMadeAfterAScaleChangeTakesTheScale)
{
    Services services;
    auto* root = new kz::graphics::engine::DummyObject();
    BulletObject* box = makeBox(Vector3<float>(0.5f, 0.5f, 0.5f), false, Vector3<float>(0, 0, 0));
    root->addChild(box);
    // The parent took a reference in addChild, so box stays valid until root is released at the
    // end.
    box->release();
    root->setPosition(Vector3<float>(10, 1, 0));
    root->setScale(Vector3<float>(6, 2, 4));
    root->updateTransformMatrix();
    // Guards the premise of the test: with a body already present, the scale change would take
    // another path than the one meant here.
    ASSERT_EQ(box->getBody(), nullptr);
    ASSERT_TRUE(box->createBody());
    btVector3 low;
    btVector3 high;
    box->getBody()->getCollisionShape()->getAabb(box->getBody()->getWorldTransform(), low, high);
    // The box's collision margin may widen the bounds a little.
    constexpr float kMargin = 0.1f;
    // The half extents 0.5 times the scale (6, 2, 4) are (3, 1, 2). Around the centre (10, 1, 0)
    // that gives (7, 0, -2) up to (13, 2, 2).
    EXPECT_LT((low - btVector3(7, 0, -2)).length(), kMargin) << low.x() << " " << low.y() << " " << low.z();
    EXPECT_LT((high - btVector3(13, 2, 2)).length(), kMargin) << high.x() << " " << high.y() << " " << high.z();
    EXPECT_EQ(box->getBulletData()->m_shapeDesc.m_scale, Vector3<float>(6, 2, 4));

    BulletObject* plain = makeBox(Vector3<float>(0.5f, 0.5f, 0.5f), false, Vector3<float>(0, 0, 0));
    kz::BulletCollisionShape* libraryShape = plain->getShape();
    ASSERT_TRUE(plain->createBody());
    // The same pointer as before createBody: without a scale no shape of its own is made for the
    // object.
    EXPECT_EQ(plain->getShape(), libraryShape);

    plain->release();
    root->release();
    kz::unregisterService(kz::ServicePhysicsWorld);
    kz::unregisterService(kz::ServiceShapeCache);
}

} // namespace

namespace {

TEST(BulletObject, PartLookupCountsCompoundPartsOfLeafObjects)
{
    Services services;
    BulletObject::ShapeDesc compound;
    compound.m_kind = BulletObject::ShapeDesc::ShapeCompound;
    for (int i = 0; i < 3; ++i) {
        BulletObject::ShapeDesc child;
        child.setBox(Vector3<float>(0.5f, 0.5f, 0.5f), Vector3<float>(1, 1, 1));
        child.m_position = Vector3<float>(float(i), 0, 0);
        compound.pushChild(child);
    }
    auto* parent = makeBox(Vector3<float>(1, 1, 1), false, Vector3<float>());
    auto* first = new BulletObject(nullptr, nullptr, compound, false, 1, -1, 1, 1, 0, 0, 0);
    BulletObject* second = makeBox(Vector3<float>(1, 1, 1), false, Vector3<float>());
    ASSERT_TRUE(first->createBody());
    // The lookup below depends on this count: the compound's three children are three parts, while
    // a plain box counts as one.
    ASSERT_EQ(first->getShape()->getChildCount(), 3);
    parent->addChild(first);
    parent->addChild(second);

    // Parts are numbered through the children in order, and the parent's own box is not counted.
    // The first child covers 0 to 2 and the second is 3, so 4 and -1 lie outside and give null.
    EXPECT_EQ(parent->getPartObject(0), first);
    EXPECT_EQ(parent->getPartObject(2), first);
    EXPECT_EQ(parent->getPartObject(3), second);
    EXPECT_EQ(parent->getPartObject(4), nullptr);
    EXPECT_EQ(parent->getPartObject(-1), nullptr);

    // The parent holds its own references to both children, so these calls only give up the ones
    // from construction.
    first->release();
    second->release();
    parent->release();
    kz::unregisterService(kz::ServicePhysicsWorld);
    kz::unregisterService(kz::ServiceShapeCache);
}

// The settings record is born with its object's reference; a clone shares it and a write through
// makeDataUnique gives the writer a record of its own, each held once.
TEST(BulletObject, SettingsRecordIsHeldOncePerSharer)
{
    // adopt takes over the reference the object was born with and adds none; the Ref also releases
    // the object if an assertion leaves the test early.
    kz::Ref<BulletObject> source = kz::Ref<BulletObject>::adopt(new BulletObject());
    EXPECT_EQ(source->getBulletData()->getReferenceCount(), 1);
    kz::Ref<kz::BaseObject> clone = kz::Ref<kz::BaseObject>::adopt(source->clone(false, 0));
    auto* copy = static_cast<BulletObject*>(clone.get());
    ASSERT_EQ(copy->getBulletData(), source->getBulletData());
    EXPECT_EQ(source->getBulletData()->getReferenceCount(), 2);
    // The copy moves to a new record and gives up its hold on the old one, so the shared count of
    // 2 becomes 1 and 1. A missing release would leave the source's record at 2.
    copy->makeDataUnique();
    EXPECT_NE(copy->getBulletData(), source->getBulletData());
    EXPECT_EQ(copy->getBulletData()->getReferenceCount(), 1);
    EXPECT_EQ(source->getBulletData()->getReferenceCount(), 1);
}

} // namespace
