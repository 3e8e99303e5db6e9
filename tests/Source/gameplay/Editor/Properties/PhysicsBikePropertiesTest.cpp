/*
 * Google Test cases that drive the editor's property registry for physics, glue, bike and event
 * rows on a track built by the base fixture. A test puts objects into m_group, writes through the
 * setter registered for a property id, and then reads the outcome from the object, its rigid body
 * or the Bike, or from a widget freshly built for the same group. Inputs are in menu units such as
 * percent, while the stored values are physics units, so the expected numbers pin down scaling,
 * clamping and rounding. The registry is shared static state, which the fixture empties and
 * refills around each test.
 */
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tEventAfterburner.h"
#include "Source/gameplay/logic/Events/tEventBikeControl.h"
#include "Source/gameplay/logic/Events/tEventGame.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/kz/physics/ConstraintFixtures.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace physics_bike_properties_test {

using kz::BaseObject;
using kz::BulletObject;

class PhysicsBikeProperties : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        // The track comes first and the registry is filled afterwards; the clear() drops whatever
        // an earlier test left in the static registry before registerAll() adds its entries.
        PropertyKindsTrack::SetUp();
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the registry is emptied while the track still exists, and the
        // track goes last.
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }
    static TrackObjectData& dataOf(BaseObject* object) { return *TrackObjectData::of(object); }
    // A rigid body of the mass (its density at scale 1), friction and restitution.
    static BulletObject* body(float mass, float friction = 0.5f, float restitution = 0.0f)
    {
        BulletObject::ShapeDesc desc;
        desc.reset();
        // The body is returned with its creation reference still held. A caller that uses addChild
        // releases that reference itself, while bodyCrate passes the body on to kind() without a
        // release.
        auto* made = new BulletObject(nullptr, nullptr, desc, true, 1, -1, mass, friction, restitution, 0.0f, 0.0f);
        made->updateTransformMatrix();
        return made;
    }
    // A crate whose one rigid body is its child.
    BaseObject* bodyCrate(float mass, float friction = 0.5f, float restitution = 0.0f)
    {
        BulletObject* own = body(mass, friction, restitution);
        BaseObject* made = kind(kTypeCrate, {}, 0, own);
        // Borrowed pointers in creation order, so m_bodies[i] is the body of the i-th bodyCrate()
        // call in the test.
        m_bodies.push_back(own);
        return made;
    }
    BaseObject* event(uint32_t type) { return kind(type, {}, kFlagEvent); }
    static float setFloat(ObjectGroup& group, int32_t id, float value)
    {
        // EXPECT is used here because a fatal ASSERT needs a function returning void. The test
        // therefore runs on after a missing setter, and the null check below keeps it from being
        // called. The return value is the input, not what was stored.
        const auto setter = ObjectPropertyRegistry::findFloatSetter(id);
        EXPECT_NE(setter, nullptr) << id;
        if (setter != nullptr)
            setter(group, id, value);
        return value;
    }
    static void setInt(ObjectGroup& group, int32_t id, int32_t value)
    {
        const auto setter = ObjectPropertyRegistry::findIntSetter(id);
        // The ASSERT ends only this helper, not the calling test, which goes on with its own
        // checks.
        ASSERT_NE(setter, nullptr) << id;
        setter(group, id, value);
    }
    template <typename Widget>
    std::unique_ptr<Widget> widgetOf(int32_t id)
    {
        return buildWidget<Widget>(m_group, id);
    }
    int32_t shownNumber(int32_t id)
    {
        // A new widget is built on each call, so the number reflects the group at that moment. The
        // builder's result is owned here; slider and scroller are tried in turn because different
        // rows use different widgets for an integer.
        const ObjectPropertyRegistry::PropertyBuilder builder = ObjectPropertyRegistry::findBuilder(id);
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return slider->value;
        if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(made.get()))
            return scroller->value;
        ADD_FAILURE() << "no number widget for " << id;
        return -1;
    }
    int32_t statusOf(int32_t id)
    {
        // Built afresh as well: a status read before a change to the group or its members says
        // nothing about the state after it.
        std::unique_ptr<ObjectProperty> made(ObjectPropertyRegistry::findBuilder(id)(m_group, id));
        return made->status;
    }
    // Each call goes to addLocalBike, so the tests call it once per controller index and keep the
    // reference.
    Bike& bike(int32_t controller) { return *m_track->addLocalBike(controller); }

    ObjectGroup m_group;
    std::vector<BulletObject*> m_bodies;
};

TEST_F(PhysicsBikeProperties, DampingIsShownAsItsCubeInPercent)
{
    BaseObject* crate = bodyCrate(1.0f);
    m_group.addObject(crate);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_LINEAR_DAMPING, 50.0f);
    // 50 percent is 0.5, and its cube root 0.7937005 is what the body stores. Reading cubes it
    // again: 0.7937005 cubed is 0.5, shown as 50.
    EXPECT_NEAR(m_bodies[0]->getBulletData()->m_linearDamping, 0.7937005f, 1e-6f);
    EXPECT_EQ(shownNumber(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_LINEAR_DAMPING), 50);
    EXPECT_EQ(m_bodies[0]->getBulletData()->m_angularDamping, 0.0f) << "the other damping stays";
}

TEST_F(PhysicsBikeProperties, PlaceholderRowsWriteThePlayerBikesHalf)
{
    // The bike has to exist before the rows are written, because the placeholders hold no values
    // of their own; the setters end up in this Bike.
    Bike& player = bike(0);
    BaseObject* riderDummy = named("RiderDummy");
    BaseObject* bikeDummy = named("BikeDummy");
    struct Case {
        int32_t id;
        BaseObject* member;
        float in;
        // A pointer to member lets each table row name the Bike field it expects to change, so one
        // loop covers both the rider's and the bike's half.
        float Bike::*field;
        float stored;
    };
    // Inputs are hundredths: 3 becomes 0.03 and -981 becomes -9.81. The friction input 20000 would
    // be 200 and is held at 100.
    const Case cases[] = {
        {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS_FACTOR, bikeDummy, 3.0f, &Bike::m_bikeMassFactor, 0.03f},
        {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION_FACTOR, riderDummy, 250.0f, &Bike::m_riderFrictionFactor, 2.5f},
        {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION_FACTOR, riderDummy, 20000.0f, &Bike::m_riderFrictionFactor, 100.0f},
        {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_BUOYANCY_FACTOR, bikeDummy, 50.0f, &Bike::m_bikeBuoyancyFactor, 0.5f},
        {OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_GRAVITY, riderDummy, -981.0f, &Bike::m_riderObjectGravity, -9.81f},
    };
    for (const Case& c : cases) {
        // With one placeholder in the group per pass, the member alone decides whether the rider's
        // or the bike's field is written.
        m_group.clear();
        m_group.addObject(c.member);
        setFloat(m_group, c.id, c.in);
        EXPECT_NEAR(player.*c.field, c.stored, 1e-5f) << c.id << " " << c.in;
    }
    EXPECT_EQ(player.m_bikeFrictionFactor, 1.0f) << "the rider's friction leaves the bike's";

    // The bike placeholder and a crate: the crate counts 0.
    m_group.clear();
    m_group.addObject(bikeDummy);
    m_group.addObject(bodyCrate(1.0f));
    // The bike's friction factor is still 1 and its mass factor is 0.03 from the loop, so both
    // differ from the crate's 0.
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION_FACTOR), ObjectProperty::kStatusMixed);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS_FACTOR), ObjectProperty::kStatusMixed);
}

TEST_F(PhysicsBikeProperties, BodyAndInstanceRowsOfAnObject)
{
    BaseObject* crate = bodyCrate(1.0f, 0.125f);
    BulletObject& own = *m_bodies[0];
    // Three different components, so that the gravity row below can be seen to replace y and leave
    // x and z as they were.
    own.setGravity(kz::Vector3<float>(1.0f, 2.0f, 3.0f));
    m_group.addObject(crate);
    EXPECT_EQ(shownNumber(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FRICTION), 13) << "12.5 rounds away from zero";

    // A negative restitution is stored as 0.
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_RESTITUTION, -5.0f);
    EXPECT_EQ(own.getRestitution(), 0.0f);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_GRAVITY, -981.0f);
    EXPECT_NEAR(own.getGravity().y, -9.81f, 1e-5f);
    EXPECT_EQ(own.getGravity().x, 1.0f);
    EXPECT_EQ(own.getGravity().z, 3.0f);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_DISABLE_WORLD_GRAVITY, 1.0f);
    // The two switches are kept as bits in the body's physics flags, so the test checks the bit
    // and not the whole word.
    EXPECT_NE(own.getPhysicsFlags() & BulletObject::CustomGravity, 0);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_DISABLE_GLOBAL_DAMPING, 1.0f);
    EXPECT_NE(own.getPhysicsFlags() & BulletObject::CustomDamping, 0);

    // Hit points: the current ones never stay above the new maximum.
    dataOf(crate).hitpoints = 80.0f;
    setFloat(m_group, OBJECT_PROPERTY_ID_HITPOINTS, 50.0f);
    EXPECT_EQ(dataOf(crate).defaultHitpoints, 50.0f);
    // 80 current hit points are pulled down to the new maximum of 50. In the second round 30 lies
    // below the maximum and stays 30, so setting the maximum does not heal.
    EXPECT_EQ(dataOf(crate).hitpoints, 50.0f);
    dataOf(crate).hitpoints = 30.0f;
    setFloat(m_group, OBJECT_PROPERTY_ID_HITPOINTS, 50.0f);
    EXPECT_EQ(dataOf(crate).hitpoints, 30.0f);
}

TEST_F(PhysicsBikeProperties, GlueMassIsSpreadByTheGluedMasses)
{
    BaseObject* glue = glueBox();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    for (float mass : {1.0f, 1.0f, 2.0f})
        ASSERT_TRUE(group->addMember(bodyCrate(mass)));
    m_group.addObject(glue);
    struct Case {
        float in; // the menu's tenths
        float expected[3];
    };
    // The members weigh 1 + 1 + 2 = 4. A total of 8 doubles each one: 2, 2, 4. A total of 0.2
    // would give 0.05, 0.05 and 0.1, and the lower two are raised to the minimum of 0.1.
    for (const Case& c : {Case{80.0f, {2.0f, 2.0f, 4.0f}}, Case{2.0f, {0.1f, 0.1f, 0.1f}}}) {
        // The previous pass changed the densities, so the proportions 1:1:2 and the glue object's
        // own 4 are put back before each case.
        for (size_t i = 0; i < 3; ++i)
            m_bodies[i]->setDensity(i == 2 ? 2.0f : 1.0f);
        static_cast<BulletObject*>(glue)->setDensity(4.0f);
        // The setter takes the mass itself, not the menu's tenths: 80 is passed as 8.
        setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS, c.in * 0.1f);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR(m_bodies[i]->getDensity(), c.expected[i], 1e-5f) << c.in << " body " << i;
    }
}

// The prototype's bodies (3 and 1) give the proportions; the crate's own bodies take them.
TEST_F(PhysicsBikeProperties, ObjectMassFollowsThePrototypesBodies)
{
    // The prototype is later attached to m_entries.back(), which is taken to be this crate's
    // library entry. No other kind() call may come between the two.
    BaseObject* crate = kind(kTypeCrate);
    BulletObject* own[2] = {body(1.0f), body(1.0f)};
    for (BulletObject* made : own) {
        crate->addChild(made);
        // The crate holds its own reference after addChild, so the creation reference is dropped
        // and own[] keeps borrowed pointers that live as long as the crate.
        made->release();
    }
    auto* prototype = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    for (float mass : {3.0f, 1.0f}) {
        BulletObject* made = body(mass);
        prototype->addChild(made);
        made->release();
    }
    // The library entry holds the prototype's one reference.
    m_entries.back()->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
    m_group.addObject(crate);
    // The crate's own bodies weigh 1 + 1 = 2, shown in tenths as 20; the prototype's 3 + 1 does
    // not enter the shown value.
    EXPECT_EQ(shownNumber(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS), 20);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS, 8.0f);
    // The prototype's shares are 3/4 and 1/4, so a mass of 8 is split into 6 and 2, although the
    // crate's bodies were equal before. The sum 8 then reads back as 80.
    EXPECT_FLOAT_EQ(own[0]->getDensity(), 6.0f);
    EXPECT_FLOAT_EQ(own[1]->getDensity(), 2.0f);
    EXPECT_EQ(shownNumber(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS), 80);
}

TEST_F(PhysicsBikeProperties, AGlueObjectsMassCannotGoBelowOneTenthPerGluedObject)
{
    BaseObject* glue = glueBox();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(group->addMember(bodyCrate(1.0f)));
    m_group.addObject(glue);
    auto widget = widgetOf<ObjectPropertyValueScroller<int32_t>>(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS);
    ASSERT_NE(widget, nullptr);
    // The limit is in the menu's tenths: 12 members at 0.1 each make 1.2, shown as 12.
    EXPECT_EQ(widget->min, 12);
}

// Continuous collision from each body's radius, read back from the simulated body.
TEST_F(PhysicsBikeProperties, AFastObjectSweepsItsBodiesAndMarksItsSceneGroup)
{
    BulletObject* box = physicstest::Physics::makeBox(kz::Vector3<float>(0.0f, 2.0f, 0.0f), true);
    // The rigid body has to be created before it can be put in the world; the checks below read
    // the sweep settings from that btRigidBody.
    box->createBody();
    box->addToWorld();
    BaseObject* crate = kind(kTypeCrate, {}, 0, box);
    ASSERT_NE(box->getRigidBody(), nullptr);
    const float radius = box->getRadius();
    // With a radius of 0 the values for on and off would be the same, and the checks below would
    // prove nothing.
    ASSERT_GT(radius, 0.0f);
    kz::OctreeItem sceneGroup;
    // The object data gets a bare pointer to a local variable. It is reset at the end of the test,
    // because the crate outlives this scope and is torn down with the track.
    dataOf(crate).sceneGroup = &sceneGroup;
    m_group.addObject(crate);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FAST_OBJECT, 1.0f);
    EXPECT_FLOAT_EQ(box->getRigidBody()->getCcdMotionThreshold(), radius);
    // For a radius of 1 the motion threshold would be 1 and the swept sphere 0.2. In Bullet a
    // threshold of 0 switches continuous collision off, which is the state expected after the
    // second write.
    EXPECT_FLOAT_EQ(box->getRigidBody()->getCcdSweptSphereRadius(), 0.2f * radius);
    EXPECT_EQ(sceneGroup.getFlags() & 0x2000u, 0x2000u);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FAST_OBJECT, 0.0f);
    EXPECT_EQ(box->getRigidBody()->getCcdMotionThreshold(), 0.0f);
    EXPECT_EQ(box->getRigidBody()->getCcdSweptSphereRadius(), 0.0f);
    EXPECT_EQ(sceneGroup.getFlags() & 0x2000u, 0u);
    dataOf(crate).sceneGroup = nullptr;
}

TEST_F(PhysicsBikeProperties, PhysicsTypeFreezingAndFlags)
{
    BaseObject* crate = kind(kTypeCrate);
    m_group.addObject(crate);
    // Without bit 0x100 the tab shows 0, even when 0x40 and 0x80 are set, as in 0x0c0. With it,
    // 0x40 gives 2, and 0x40 together with 0x80 gives 3.
    for (const auto& [flags, shown] : {std::pair<uint16_t, int32_t>{0x140, 2}, {0x1c0, 3}, {0x0c0, 0}}) {
        dataOf(crate).flags = flags;
        auto widget = widgetOf<ObjectPropertyTab>(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_TYPE);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->value, shown) << std::hex << flags;
    }
    dataOf(crate).flags = 0;
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_COLLISION_SOUND, 0.0f);
    // The bit has the opposite sense of the row: switching the sound off sets 0x200. Comparing the
    // whole word also shows that no other flag was touched.
    EXPECT_EQ(dataOf(crate).flags, 0x200);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FAST_OBJECT, 1.0f);
    EXPECT_NE(dataOf(crate).flags & 0x400, 0);
    setFloat(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FAST_OBJECT, 0.0f);
    EXPECT_EQ(dataOf(crate).flags & 0x400, 0);

    Bike& player = bike(0);
    m_group.clear();
    m_group.addObject(named("BikeDummy"));
    setInt(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FREEZED_TYPE, 7);
    // For a placeholder the row ends in a single bool on the Bike, so 7 reads as true and -1 as
    // false.
    EXPECT_TRUE(player.m_bikeFreezeKeepMotion);
    setInt(m_group, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_FREEZED_TYPE, -1);
    EXPECT_FALSE(player.m_bikeFreezeKeepMotion);
}

TEST_F(PhysicsBikeProperties, GlueObjectTypeComesFromItsGluedObjects)
{
    BaseObject* glue = glueBox();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    BaseObject* first = bodyCrate(1.0f);
    BaseObject* second = bodyCrate(1.0f);
    ASSERT_TRUE(group->addMember(first));
    ASSERT_TRUE(group->addMember(second));
    // Checked first because the glue object's tab is derived from its members; members that do not
    // offer the type would make the values below meaningless.
    ASSERT_EQ(ObjectPropertySupport::getPropertySupport(first, OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_TYPE),
              ObjectPropertySupport::Supported)
        << "a glued object with a body offers the type";
    m_group.addObject(glue);
    // The glue object's own flags are 0, so the 2 expected below can come only from the glued
    // objects.
    dataOf(glue).flags = 0;
    dataOf(first).flags = 0x1c0;
    dataOf(second).flags = 0x140;
    auto uniform = widgetOf<ObjectPropertyTab>(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_TYPE);
    ASSERT_NE(uniform, nullptr);
    EXPECT_EQ(uniform->status, ObjectProperty::kStatusCommon);
    // 0x1c0 shows 3 on a single object, yet here it agrees with 0x140 and both count as 2: the
    // extra 0x80 does not separate glued objects. Dropping 0x40 does, which makes 0x100 mixed
    // further down.
    EXPECT_EQ(uniform->value, 2);
    dataOf(second).flags = 0x100;
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_OBJECT_TYPE), ObjectProperty::kStatusMixed);
}

TEST_F(PhysicsBikeProperties, BikeSettingsGoToEveryLocalBike)
{
    Bike& first = bike(0);
    Bike& second = bike(1);
    m_group.addObject(named("RiderDummy"));
    struct Case {
        int32_t id;
        float in;
        float Bike::*field;
        float stored;
    };
    // The upper limit depends on the row: power stops at 100 after its division by 100, while the
    // headlight stops at 50. Negative inputs end at 0.
    const Case cases[] = {
        {OBJECT_PROPERTY_ID_BIKE_POWER, 100.0f, &Bike::m_powerFactor, 1.0f},
        {OBJECT_PROPERTY_ID_BIKE_POWER, 20000.0f, &Bike::m_powerFactor, 100.0f},
        {OBJECT_PROPERTY_ID_BIKE_POWER, -1.0f, &Bike::m_powerFactor, 0.0f},
        {OBJECT_PROPERTY_ID_BIKE_HEADLIGHT_INTENSITY, 600.0f, &Bike::m_headlightIntensity, 50.0f},
        {OBJECT_PROPERTY_ID_RIDER_TOUGHNESS, 250.0f, &Bike::m_riderToughness, 2.5f},
        {OBJECT_PROPERTY_ID_BIKE_DURABILITY, -5.0f, &Bike::m_bikeDurability, 0.0f},
    };
    for (const Case& c : cases) {
        setFloat(m_group, c.id, c.in);
        EXPECT_NEAR(first.*c.field, c.stored, 1e-5f) << c.id << " " << c.in;
        EXPECT_NEAR(second.*c.field, c.stored, 1e-5f) << c.id << " " << c.in;
    }
    EXPECT_EQ(shownNumber(OBJECT_PROPERTY_ID_RIDER_TOUGHNESS), 250);

    // Members that differ only in a binding.
    BaseObject* bikeDummy = named("BikeDummy");
    m_group.addObject(bikeDummy);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_RIDER_TOUGHNESS), ObjectProperty::kStatusCommon);
    // Both placeholders read the same bike, so their values agree; binding one of them to a data
    // source is enough to turn the status from common to mixed.
    m_triggers->setBinding(m_triggers->findDataSource(kind(librarytypes::kDataSourceGameVariable, {}, kFlagDataSource)),
                           bikeDummy, OBJECT_PROPERTY_ID_RIDER_TOUGHNESS);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_RIDER_TOUGHNESS), ObjectProperty::kStatusMixed);

    // Vibration: the member decides the half; both placeholders differing are mixed.
    first.m_riderVibration = false;
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_BIKE_VIBRATION), ObjectProperty::kStatusMixed);
    // Any nonzero input counts as on, a negative one included.
    setFloat(m_group, OBJECT_PROPERTY_ID_RIDER_VIBRATION, -2.0f);
    EXPECT_TRUE(first.m_riderVibration);
    EXPECT_TRUE(first.m_bikeVibration);
}

TEST_F(PhysicsBikeProperties, EventRowsClampByTheirEvent)
{
    BaseObject* gas = event(librarytypes::kEventBikeControl);
    BaseObject* lean = event(librarytypes::kEventBikeControl);
    eventOf<TriggerSystem::EventBikeControl>(lean).setControlType(TriggerSystem::EventBikeControl::kTypeLean);
    m_group.addObject(gas);
    m_group.addObject(lean);
    // One write reaches both events, and each applies its own range: -50 becomes 0 for gas but
    // stays -50 for lean, and 300 stops at 224 and at 127.
    for (const auto& [in, onGas, onLean] : {std::tuple<float, float, float>{-50.0f, 0.0f, -50.0f}, {300.0f, 224.0f, 127.0f}}) {
        setFloat(m_group, OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_VALUE, in);
        EXPECT_EQ(eventOf<TriggerSystem::EventBikeControl>(gas).getControlValue(), onGas) << in;
        EXPECT_EQ(eventOf<TriggerSystem::EventBikeControl>(lean).getControlValue(), onLean) << in;
    }

    BaseObject* afterburner = event(librarytypes::kEventAfterburner);
    m_group.clear();
    m_group.addObject(afterburner);
    // Fractions are cut off, not rounded, so 1.9 is stored as 1; large values stop at 216000.
    for (const auto& [in, stored] : {std::pair<float, int32_t>{1.9f, 1}, {300000.0f, 216000}}) {
        setFloat(m_group, OBJECT_PROPERTY_ID_AFTERBURNER_DURATION, in);
        EXPECT_EQ(eventOf<TriggerSystem::EventAfterburner>(afterburner).duration, stored) << in;
    }

    BaseObject* game = event(librarytypes::kEventGame);
    m_group.clear();
    m_group.addObject(game);
    setInt(m_group, OBJECT_PROPERTY_ID_GAME_EVENT_TYPE, 1);
    // Writing 1 leaves a stored type of 0, so the row's number must not be taken for the event's
    // own type value.
    EXPECT_EQ(eventOf<TriggerSystem::EventGame>(game).gameEventType, 0u);
}

TEST_F(PhysicsBikeProperties, EventTypesDecideTheTargetAndValueRows)
{
    BaseObject* game = event(librarytypes::kEventGame);
    // supportOf() returns a table indexed by property id. It is asked again after each change,
    // because the answer depends on the event's current type.
    EXPECT_EQ(supportOf(game)[OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS], ObjectPropertySupport::Unsupported);
    eventOf<TriggerSystem::EventGame>(game).setCharacterType(TriggerSystem::EventGame::kCharacterCustomObject);
    EXPECT_EQ(supportOf(game)[OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS], ObjectPropertySupport::Supported);

    BaseObject* control = event(librarytypes::kEventBikeControl);
    EXPECT_EQ(supportOf(control)[OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_VALUE], ObjectPropertySupport::Supported);
    eventOf<TriggerSystem::EventBikeControl>(control).setControlType(TriggerSystem::EventBikeControl::kTypeBailOut);
    // The value row is there for the default control type and goes away once the type is bail out.
    EXPECT_EQ(supportOf(control)[OBJECT_PROPERTY_ID_BIKE_CONTROL_EVENT_VALUE], ObjectPropertySupport::Unsupported);
}

} // namespace physics_bike_properties_test
