// The object-info and distance data sources: what they read of objects, of this tick's pending
// changes and of the driving line, and how moves reach them.
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"
#include "Source/gameplay/logic/tDataSourceDistance.h"
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"
#include "kz/base/kzQuaternion.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/DataSourceFixture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <cmath>
#include <gtest/gtest.h>

namespace data_source_measures_test {

using namespace triggertest;
using TriggerSystem::DataSourceDistance;
using TriggerSystem::DataSourceObjectInfo;
using V3 = kz::Vector3<float>;

// The game's data sources and events, test nodes for the rest.
class MeasuresManager : public DataSourcesManager {
public:
    using DataSourcesManager::DataSourcesManager;

protected:
    // The call names TriggerSystemManager to skip the override in DataSourcesManager, so the
    // game's own event is tried first. Only a kind it answers with null becomes a test node. The
    // transform test depends on this, since it casts its event to the real class.
    TriggerSystem::Event* createEvent(int32_t kind, kz::BaseObject* object) override
    {
        if (TriggerSystem::Event* made = TriggerSystemManager::createEvent(kind, object))
            return made;
        return DataSourcesManager::createEvent(kind, object);
    }
};

// Puts a MeasuresManager in place of the fixture's manager and adds helpers for the two kinds of
// source. Quantities are checked through the static measure where no node is needed, and through a
// node and a tick where caching, references or writes to bound properties matter.
class DataSourceMeasures : public DataSourceTest {
protected:
    DataSourceMeasures()
    {
        // The old manager is deleted before its pointer is overwritten. This has to happen before
        // a test makes its first node, as nodes registered with the old manager would be lost with
        // it.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = new MeasuresManager(*m_track);
    }
    kz::BaseObject* at(const V3& position)
    {
        kz::BaseObject* made = object(0, 0);
        made->setPosition(position);
        // Brings the matrix in line with the new position, so that a reader of either finds the
        // same place.
        made->updateTransformMatrix();
        return made;
    }
    DataSourceObjectInfo& newInfo(kz::BaseObject* target, int32_t quantity)
    {
        auto& info = *static_cast<DataSourceObjectInfo*>(
            manager().findDataSource(node(kDataSourceFlags, librarytypes::kDataSourceObjectInfo)));
        info.setTarget(target, false);
        info.setQuantity(quantity, false);
        return info;
    }
    // The order of a and b matters for the height, which is b's y minus a's; the other measures
    // give the same for both orders.
    DataSourceDistance& newDistance(kz::BaseObject* a, kz::BaseObject* b, int32_t measure)
    {
        auto& distance = *static_cast<DataSourceDistance*>(
            manager().findDataSource(node(kDataSourceFlags, librarytypes::kDataSourceDistance)));
        distance.setSource(0, a, false);
        distance.setSource(1, b, false);
        distance.setMeasure(measure, false);
        return distance;
    }
    // What the event queues for the object this tick.
    template <typename Fill>
    void pending(kz::BaseObject* target, Fill fill)
    {
        // The change goes into this tick's record for the object and not into the object, which
        // keeps its old state until the record is applied.
        manager().modifyObject(target, fill);
    }
    // Computes a quantity directly from the object, with no node, tick or cache in between.
    static float measure(kz::BaseObject* target, int32_t quantity) { return DataSourceObjectInfo::measure(target, quantity); }
};

TEST_F(DataSourceMeasures, WithoutATargetEveryQuantityIsZero)
{
    for (int32_t quantity = 0; quantity < DataSourceObjectInfo::kQuantityCount; ++quantity)
        EXPECT_EQ(measure(nullptr, quantity), 0.0f) << quantity;
    // The same rule through a node: evaluating a source that has no target must give 0 as well.
    DataSourceObjectInfo& info = newInfo(nullptr, 16);
    tickAt(1);
    EXPECT_EQ(info.getValue(), 0.0f);
}

TEST_F(DataSourceMeasures, PositionAnglesAndAxesOfAnObject)
{
    kz::BaseObject* plain = at(V3(3, 4, 5));
    EXPECT_FLOAT_EQ(measure(plain, 0), 3.0f);
    EXPECT_FLOAT_EQ(measure(plain, 1), 4.0f);
    EXPECT_FLOAT_EQ(measure(plain, 2), 5.0f);
    // An unturned object reads 180 and not 0 for all three angles.
    for (int32_t angle = 3; angle <= 5; ++angle)
        EXPECT_NEAR(measure(plain, angle), 180.0f, 1e-4f) << angle;
    // Unturned: the direction, up and side axes are the world's x, y and z.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Codes 6 to 14 are the three axes with three components each, so 6 + element runs through
    // them in the order of the identity matrix above.
    for (int32_t element = 0; element < 9; ++element)
        EXPECT_NEAR(measure(plain, 6 + element), identity[element], 1e-6f) << 6 + element;
    // A quarter turn about y: two axis elements change sign and place, one angle moves by 90.
    kz::BaseObject* turned = at(V3());
    // 0.70710678 is both the sine and the cosine of 45 degrees, and a quaternion holds half the
    // angle, so this is a turn of 90 degrees about y.
    turned->setRotation(kz::Quaternion<float>(0, 0.70710678f, 0, 0.70710678f));
    turned->updateTransformMatrix();
    // Element 2 is the z of the direction axis and element 6 the x of the side axis. Only their
    // size is checked, so the test does not fix the sense of the turn.
    EXPECT_NEAR(std::fabs(measure(turned, 6 + 2)), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(measure(turned, 6 + 6)), 1.0f, 1e-5f);
    EXPECT_NEAR(measure(turned, 6), 0.0f, 1e-5f);
}

TEST_F(DataSourceMeasures, ChangesQueuedEarlierInTheTickAreSeen)
{
    kz::BaseObject* target = at(V3(1, 0, 0));
    pending(target, [](ObjectModification& record) { record.setPosition(V3(7, 0, 0)); });
    EXPECT_FLOAT_EQ(measure(target, 0), 7.0f);
    // The measurement sees the queued 7 while the object itself still stands at 1.
    EXPECT_FLOAT_EQ(target->kz::BaseObject::getPosition().x, 1.0f);

    struct Case {
        float change;
        float left;
    };
    // A positive change is damage: 10 - 4 = 6. A negative one heals, but 10 + 5 is held at the
    // default of 10, and 10 - 30 is held at 0.
    for (const Case c : {Case{4.0f, 6.0f}, Case{-5.0f, 10.0f}, Case{30.0f, 0.0f}}) {
        kz::BaseObject* damaged = at(V3());
        TrackObjectData::of(damaged)->hitpoints = 10.0f;
        // Sets the upper limit for healing, which the case with -5 runs into.
        TrackObjectData::of(damaged)->defaultHitpoints = 10.0f;
        EXPECT_FLOAT_EQ(measure(damaged, 16), 10.0f);
        pending(damaged, [&](ObjectModification& record) { record.setHitpointChange(c.change); });
        EXPECT_FLOAT_EQ(measure(damaged, 16), c.left) << c.change;
    }
}

TEST_F(DataSourceMeasures, VelocitiesAreMeansOverTheBodies)
{
    kz::BaseObject* target = at(V3());
    for (const V3& velocity : {V3(2, 0, 0), V3(0, 4, 0)}) {
        kz::BulletObject* body = physicstest::makeBox(V3(), true);
        body->setLinearVelocity(velocity);
        body->setAngularVelocity(velocity * 2.0f);
        target->addChild(body);
        // Gives up the reference from makeBox; the body lives on as a child of the target.
        body->release();
    }
    // The speed is the mean of the lengths, (2 + 4) / 2 = 3. The length of the mean velocity (1,
    // 2, 0) would be only about 2.24.
    EXPECT_FLOAT_EQ(measure(target, DataSourceObjectInfo::Speed), 3.0f);
    // The components are averaged over both bodies: x is (2 + 0) / 2, y is (0 + 4) / 2, and the
    // angular y, set to twice the linear one, is (0 + 8) / 2.
    EXPECT_FLOAT_EQ(measure(target, DataSourceObjectInfo::VelocityX), 1.0f);
    EXPECT_FLOAT_EQ(measure(target, DataSourceObjectInfo::VelocityX + 1), 2.0f);
    EXPECT_FLOAT_EQ(measure(target, DataSourceObjectInfo::AngularVelocityX + 1), 4.0f);
    // An object without bodies must give 0 and not a division by a count of zero.
    EXPECT_FLOAT_EQ(measure(at(V3()), DataSourceObjectInfo::Speed), 0.0f);
}

TEST_F(DataSourceMeasures, DistancesBetweenTwoObjects)
{
    kz::BaseObject* origin = at(V3(0, 0, 0));
    // A triangle with sides 3, 4 and 5: the full distance is 5, the height 4, and the plane
    // distance leaves out y and gives 3.
    kz::BaseObject* above = at(V3(3, 4, 0));
    struct Case {
        kz::BaseObject* a;
        kz::BaseObject* b;
        int32_t measure;
        float value;
    };
    const Case cases[] = {
        {origin, above, DataSourceDistance::MeasureWorld, 5.0f},
        {origin, above, DataSourceDistance::MeasureHeight, 4.0f},
        {above, origin, DataSourceDistance::MeasureHeight, -4.0f},
        {origin, above, DataSourceDistance::MeasurePlane, 3.0f},
        {origin, nullptr, DataSourceDistance::MeasureWorld, 0.0f},
        {nullptr, above, DataSourceDistance::MeasureHeight, 0.0f},
    };
    for (const Case& c : cases) {
        DataSourceDistance& distance = newDistance(c.a, c.b, c.measure);
        tickAt(1);
        EXPECT_FLOAT_EQ(distance.getValue(), c.value) << c.measure;
    }
    DataSourceDistance& moved = newDistance(origin, above, DataSourceDistance::MeasureWorld);
    // Queued only, so the object is still at (3, 4, 0). A source reading the object directly would
    // give 5 and not 12.
    pending(above, [](ObjectModification& record) { record.setPosition(V3(0, 0, 12)); });
    tickAt(2);
    EXPECT_FLOAT_EQ(moved.getValue(), 12.0f);
}

TEST_F(DataSourceMeasures, RemovingAMeasuredObjectDropsTheReference)
{
    // A node is used as the measured object because the manager knows it and removeObject can
    // answer true for it.
    kz::BaseObject* a = node(kDataSourceFlags, librarytypes::kDataSourceVariable);
    kz::BaseObject* b = at(V3(1, 0, 0));
    // The same object fills both places, so clearing only the first match would leave a dangling
    // pointer in the second.
    DataSourceDistance& distance = newDistance(a, a, DataSourceDistance::MeasureWorld);
    DataSourceObjectInfo& info = newInfo(a, 0);
    DataSourceObjectInfo& other = newInfo(b, 0);
    EXPECT_TRUE(manager().removeObject(a));
    EXPECT_EQ(distance.getSource(0), nullptr);
    EXPECT_EQ(distance.getSource(1), nullptr);
    EXPECT_EQ(info.getTarget(), nullptr);
    // A source that measures another object keeps its target.
    EXPECT_EQ(other.getTarget(), b);
}

// A move reported by the track makes the sources that measure the object, or its parent, write
// their new value at once.
TEST_F(DataSourceMeasures, AReportedMoveReachesTheSourcesOfTheObjectAndItsParent)
{
    // Sends writes of this property to recordFloat, so that each one can be read back from
    // propertyWrites.
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_LIGHT_INTENSITY, recordFloat);
    kz::BaseObject* parent = at(V3(2, 0, 0));
    kz::BaseObject* child = at(V3(1, 0, 0));
    parent->addChild(child);
    kz::BaseObject* lamp = at(V3());
    DataSourceObjectInfo& info = newInfo(parent, 0);
    info.addBinding(lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    // Drops whatever the setup has written; from here on only the effect of the reported move
    // counts.
    propertyWrites().clear();
    parent->setPosition(V3(9, 0, 0));
    parent->updateTransformMatrix();
    // The move is reported for the child although the source measures the parent, so the write can
    // only come from the search through the parent.
    manager().notifyObjectMoved(child);
    ASSERT_FALSE(propertyWrites().empty());
    EXPECT_EQ(propertyWrites().back(), (PropertyWrite{lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, 9.0f}));
    propertyWrites().clear();
    // The lamp is written to by a source but measured by none, so its own move sets nothing off.
    manager().notifyObjectMoved(lamp);
    EXPECT_TRUE(propertyWrites().empty());
}

// The transform event's impulse makes the object-info and distance sources of its targets follow
// the move in the same tick, before it is applied; a full restart finds them.
TEST_F(DataSourceMeasures, ATransformImpulseRefreshesTheSourcesOfItsTargets)
{
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_LIGHT_INTENSITY, recordFloat);
    kz::BaseObject* target = at(V3(1, 0, 0));
    kz::BaseObject* lamp = at(V3());
    kz::BaseObject* eventObject = node(kEventFlags, librarytypes::kEventObjectTransform);
    auto& event = *dynamic_cast<TriggerSystem::EventObjectTransform*>(manager().findEvent(eventObject));
    event.addTarget(target);
    // With rotation off and a position that is not local, the event sends its target to the world
    // position (6, 0, 0).
    event.transformRotation = false;
    event.positionLocal = false;
    event.setPositionComponent(0, 6.0f);
    event.setPositionComponent(1, 0.0f);
    event.setPositionComponent(2, 0.0f);
    DataSourceObjectInfo& info = newInfo(target, 0);
    DataSourceDistance& distance = newDistance(lamp, target, DataSourceDistance::MeasureWorld);
    info.addBinding(lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    distance.addBinding(lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    manager().clearRestoreFlags();
    // The restart collects the sources that measure the event's targets, so targets and sources
    // have to be set up before it. A source made later would not be among the watchers.
    manager().restart(false);
    EXPECT_EQ(event.getObjectInfoWatchers().getCount(), 1);
    EXPECT_EQ(event.getDistanceWatchers().getCount(), 1);
    propertyWrites().clear();
    event.onImpulse();
    // The object has not moved yet, so the 6.0 written below comes from the queued change.
    EXPECT_FLOAT_EQ(target->kz::BaseObject::getPosition().x, 1.0f);
    // One write from each source. The object's x is 6 and its distance from the lamp at the origin
    // is 6 too, so the order of the two writes does not matter here.
    const std::vector<PropertyWrite> expected = {{lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, 6.0f},
                                                 {lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, 6.0f}};
    EXPECT_EQ(propertyWrites(), expected);
}

} // namespace data_source_measures_test
