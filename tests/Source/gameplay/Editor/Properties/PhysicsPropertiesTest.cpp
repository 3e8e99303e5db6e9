/*
 * Google Test cases for the editor's physics rows: forces, vibration, area forces, game variables,
 * object scale, the activation volume, area-selector filters, physics connections and water. The
 * helpers build small object trees which the track's managers pick up, write through registry
 * setters on m_group, and compare both the manager's record and a newly built widget with the
 * expected numbers. Tests that count sheet resends open the object-properties state first and
 * compare against a count taken just before the write. Connection tests need their preset
 * collection in place before the track is set up, and water tests use a part that exposes named
 * float parameters.
 */
#include "Source/gameplay/Editor/Properties/tAreaSelectorRows.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tConnectionRows.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/logic/tDataSourceGameVariable.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzForceObject.h"
#include "tests/Source/gameplay/ConnectionPresetFile.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace physics_properties_test {

using kz::BaseObject;
using kz::graphics::engine::DummyObject;

BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    // The parent holds its own reference after addChild, so the creation reference is dropped
    // here. The returned pointer is borrowed, which allows calls to be nested to build a tree from
    // the top down.
    parent->addChild(child);
    child->release();
    return child;
}

class PhysicsProperties : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        // The track exists before the registry is filled and outlives its clearing in TearDown.
        // The first clear() removes static entries that another test may have left.
        PropertyKindsTrack::SetUp();
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
    }
    void TearDown() override
    {
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
    }

    // A force object: holder [marker parent [marker], force].
    BaseObject* forceObject()
    {
        BaseObject* holder = new DummyObject();
        // The inner call returns the marker's parent, and the outer one hangs the marker under it.
        // This branch must be added before the force, since the amount test reaches the marker
        // through getChild(0)->getChild(0).
        adopt(adopt(holder, new DummyObject()), new DummyObject());
        adopt(holder, new kz::physics::ForceObject());
        BaseObject* made = kind(librarytypes::kForceObject, {}, 0, holder);
        // Fails early if the track's manager did not record the new object; the tests dereference
        // forceOf() without a further check.
        EXPECT_NE(forceOf(made), nullptr);
        return made;
    }
    ForceObjectRecord* forceOf(BaseObject* made) const { return m_track->getForceObjectManager()->findForce(made); }

    BaseObject* vibration()
    {
        BaseObject* made = kind(librarytypes::kVibration);
        EXPECT_NE(vibrationOf(made), nullptr);
        return made;
    }
    VibrationObjectRecord* vibrationOf(BaseObject* made) const
    {
        return m_track->getVibrationObjectManager()->findVibration(made);
    }

    // An area force: object -> a -> b -> holder [size, arrow, visualisation], the effector beside
    // the holder.
    BaseObject* areaForce()
    {
        BaseObject* top = new DummyObject();
        // The inner adopt() makes the first node and the outer one hangs the second below it; b is
        // that second node.
        BaseObject* b = adopt(adopt(top, new DummyObject()), new DummyObject());
        BaseObject* holder = adopt(b, new DummyObject());
        for (int i = 0; i < 3; ++i)
            adopt(holder, new DummyObject());
        // Added after the holder, which makes the holder the first child of b and the effector the
        // second.
        adopt(b, new kz::graphics::engine::ParticleEffectorObject());
        BaseObject* made = kind(librarytypes::kAreaForce, {}, 0, top);
        EXPECT_NE(areaOf(made), nullptr);
        return made;
    }
    AreaForceObject* areaOf(BaseObject* made) const { return m_track->getAreaForceManager()->findAreaForce(made); }

    // The track has a single activation volume, so the result does not depend on what is selected
    // in m_group.
    PhysicsActivationObject& activation() const { return *m_track->getPhysicsActivation(); }

    void setFloat(int32_t id, float value)
    {
        const auto setter = ObjectPropertyRegistry::findFloatSetter(id);
        // Ends only this helper when the setter is missing; the calling test continues and fails
        // at its own checks.
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }
    void setInt(int32_t id, int32_t value)
    {
        const auto setter = ObjectPropertyRegistry::findIntSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }
    void setTargets(int32_t id, std::initializer_list<BaseObject*> objects)
    {
        const auto setter = ObjectPropertyRegistry::findObjectListSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        // The list keeps the order and the duplicates given by the test. An empty list is passed
        // on as well, and the tests use it to clear a target.
        ObjectGroup::TargetList list;
        for (BaseObject* object : objects)
            list.pushBack(object);
        setter(m_group, id, list);
    }
    // The integer a number widget (scroller or slider) shows.
    int32_t shown(int32_t id)
    {
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        // EXPECT does not leave the function, and ASSERT is not possible in one that returns a
        // value, hence the explicit return for a missing builder.
        EXPECT_NE(builder, nullptr) << id;
        if (builder == nullptr)
            return -1;
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
        // Tabs give their selected item and toggles 1 or 0, so a single table of integers can
        // cover rows with different widgets. Any other widget is reported as a failure.
        if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(made.get()))
            return scroller->value;
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return slider->value;
        if (auto* tab = dynamic_cast<ObjectPropertyTab*>(made.get()))
            return tab->value;
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made.get()))
            return toggle->value ? 1 : 0;
        ADD_FAILURE() << "not a value widget: " << id;
        return -1;
    }
    int32_t statusOf(int32_t id)
    {
        std::unique_ptr<ObjectProperty> made(ObjectPropertyRegistry::findBuilder(id)(m_group, id));
        // In the checks below 1 means that the group's members agree and 0 that they differ.
        return made->status;
    }
    std::vector<BaseObject*> pickerOf(int32_t id)
    {
        auto picker = buildWidget<ObjectPropertyObjectPicker>(m_group, id);
        // The objects are copied out, because the widget is destroyed on return. An empty vector
        // stands for a picker without objects as well as for no picker at all.
        return picker != nullptr ? picker->objects : std::vector<BaseObject*>{};
    }
    // Called before a test takes its starting resend count, so that the writes which follow happen
    // while the property sheet is the active editor state.
    void showObjectProperties() { m_editor->setState(editorStates[EditorState::TypeObjectProperties]); }

    ObjectGroup m_group;
};

// ---- Force objects ----

TEST_F(PhysicsProperties, ForceAmountIsShownInTenthsAndScalesTheIndicator)
{
    // Inputs are tenths: 25 is stored as 2.5, and 2e9 is held at 1500000. The indicator numbers
    // fit the amount over 100 with a magnitude kept between 1 and 10: 2.5 gives 1, -200 gives -2,
    // and 1500000 gives 10. The sign carries over to the scale.
    const struct {
        float in;
        float stored;
        int32_t shown;
        float indicator;
    } cases[] = {
        {25.0f, 2.5f, 25, 1.0f},
        {-2000.0f, -200.0f, -2000, -2.0f},
        {2e9f, 1500000.0f, 15000000, 10.0f},
    };
    BaseObject* made = forceObject();
    m_group.addObject(made);
    // A new force has an amount of 10, shown in tenths as 100.
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_OBJECT_AMOUNT), 100);
    for (const auto& c : cases) {
        setFloat(OBJECT_PROPERTY_ID_FORCE_OBJECT_AMOUNT, c.in);
        EXPECT_FLOAT_EQ(forceOf(made)->getAmount(), c.stored) << c.in;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_OBJECT_AMOUNT), c.shown) << c.in;
        // The indicator: the marker under the force's holder.
        const BaseObject* marker = forceOf(made)->getForce()->getParent()->getChild(0)->getChild(0);
        EXPECT_FLOAT_EQ(marker->getScale().x, c.indicator) << c.in;
    }
}

TEST_F(PhysicsProperties, ForceTypeResendsTheSheetAndTargetsAreSharedOrMixed)
{
    BaseObject* first = forceObject();
    BaseObject* second = forceObject();
    BaseObject* aim = kind(kTypeCrate);
    m_group.addObject(first);
    m_group.addObject(second);
    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    setInt(OBJECT_PROPERTY_ID_FORCE_OBJECT_TYPE, ForceObjectTypeTarget);
    // The write changes two members but resends the sheet once, so the count goes up per write and
    // not per object.
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    EXPECT_EQ(forceOf(first)->getType(), ForceObjectTypeTarget);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_OBJECT_TYPE), 2);

    setTargets(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET, {aim});
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET), std::vector<BaseObject*>{aim});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET), 1);
    // Changing one record directly leaves the members with different targets, which is what turns
    // the status from 1 to 0.
    forceOf(second)->setTarget(nullptr);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET), 0);
    setTargets(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET, {});
    EXPECT_EQ(forceOf(first)->getTarget(), nullptr);
    EXPECT_EQ(forceOf(second)->getTarget(), nullptr);

    setFloat(OBJECT_PROPERTY_ID_FORCE_OBJECT_ENABLED, 0.0f);
    // Switch rows treat any nonzero number as on, so 0.5 inverts the force.
    setFloat(OBJECT_PROPERTY_ID_FORCE_OBJECT_INVERTED, 0.5f);
    EXPECT_FALSE(forceOf(second)->isEnabled());
    EXPECT_TRUE(forceOf(second)->isInverted());
}

// ---- Vibration objects ----

TEST_F(PhysicsProperties, VibrationSpeedsAndControllerAreClampedAndComparedAsShown)
{
    BaseObject* first = vibration();
    m_group.addObject(first);
    // Percent in, fraction stored: 37 becomes 0.37, while 150 and -5 are held at 1 and 0.
    const struct {
        int32_t id;
        float in;
        int32_t motor;
        float stored;
    } speeds[] = {
        {OBJECT_PROPERTY_ID_VIBRATION_OBJECT_LEFT_MOTOR_SPEED, 150.0f, VibrationObjectRecord::kMotorLeft, 1.0f},
        {OBJECT_PROPERTY_ID_VIBRATION_OBJECT_RIGHT_MOTOR_SPEED, -5.0f, VibrationObjectRecord::kMotorRight, 0.0f},
        {OBJECT_PROPERTY_ID_VIBRATION_OBJECT_RIGHT_MOTOR_SPEED, 37.0f, VibrationObjectRecord::kMotorRight, 0.37f},
    };
    for (const auto& c : speeds) {
        setFloat(c.id, c.in);
        EXPECT_FLOAT_EQ(vibrationOf(first)->getMotorSpeed(c.motor), c.stored) << c.in;
    }
    // A data source passes its raw value; the integer setter takes it truncated.
    const struct {
        float in;
        int32_t stored;
    } controllers[] = {{3.7f, 3}, {9.0f, 3}, {-2.0f, 0}, {1.0f, 1}};
    // The index is cut and then kept within 0 to 3: 3.7 becomes 3, 9 becomes 3, and -2 becomes 0.
    for (const auto& c : controllers) {
        ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_VIBRATION_OBJECT_CONTROLLER_INDEX, c.in);
        EXPECT_EQ(vibrationOf(first)->getControllerIndex(), c.stored) << c.in;
    }
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_VIBRATION_OBJECT_CONTROLLER_INDEX), 1);

    BaseObject* second = vibration();
    m_group.addObject(second);
    vibrationOf(first)->setMotorSpeed(VibrationObjectRecord::kMotorLeft, 0.5f);
    // Members are compared by the number the menu shows: 0.5 and 0.502 both show 50 and count as
    // equal, whereas 0.52 shows 52 and makes the row mixed.
    vibrationOf(second)->setMotorSpeed(VibrationObjectRecord::kMotorLeft, 0.502f);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_VIBRATION_OBJECT_LEFT_MOTOR_SPEED), 1);
    vibrationOf(second)->setMotorSpeed(VibrationObjectRecord::kMotorLeft, 0.52f);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_VIBRATION_OBJECT_LEFT_MOTOR_SPEED), 0);
    setFloat(OBJECT_PROPERTY_ID_VIBRATION_OBJECT_ENABLED, 0.0f);
    EXPECT_FALSE(vibrationOf(second)->isEnabled());
}

// ---- Area forces ----

TEST_F(PhysicsProperties, AFreshAreaForceShowsItsDefaults)
{
    m_group.addObject(areaForce());
    // These are menu numbers, not stored ones: a fade of 100 stands for 1.0 and an amount of 1000
    // for 10. Switches appear as 1 or 0, and the four category switches start switched on.
    const struct {
        int32_t id;
        int32_t shown;
    } cases[] = {
        {OBJECT_PROPERTY_ID_AREA_FORCE_ENABLED, 1},  {OBJECT_PROPERTY_ID_AREA_FORCE_INVERTED, 0},
        {OBJECT_PROPERTY_ID_AREA_FORCE_APPLY_DAMAGE, 0}, {OBJECT_PROPERTY_ID_AREA_FORCE_SHAPE, 0},
        {OBJECT_PROPERTY_ID_AREA_FORCE_SIZE, 1000},  {OBJECT_PROPERTY_ID_AREA_FORCE_AMOUNT, 1000},
        {OBJECT_PROPERTY_ID_AREA_FORCE_FADE, 100},   {OBJECT_PROPERTY_ID_AREA_FORCE_DAMPING, 0},
        {OBJECT_PROPERTY_ID_AREA_FORCE_REJECT, 0},   {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_LIST_TYPE, 0},
        {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY0, 1}, {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY1, 1},
        {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY2, 1}, {OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY3, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.id), c.shown) << c.id;
}

TEST_F(PhysicsProperties, AreaForceSettingsAreClampedAndScaled)
{
    BaseObject* made = areaForce();
    m_group.addObject(made);
    // The size arrives divided by its unit, as the menu sends it.
    const struct {
        int32_t id;
        float in;
        float (AreaForceObject::*get)() const;
        float stored;
    } cases[] = {
        {OBJECT_PROPERTY_ID_AREA_FORCE_SIZE, 0.05f, &AreaForceObject::getSize, 0.1f},
        {OBJECT_PROPERTY_ID_AREA_FORCE_SIZE, 20000.0f, &AreaForceObject::getSize, 10000.0f},
        {OBJECT_PROPERTY_ID_AREA_FORCE_AMOUNT, -250.0f, &AreaForceObject::getAmount, -2.5f},
        {OBJECT_PROPERTY_ID_AREA_FORCE_FADE, 130.0f, &AreaForceObject::getEffectFade, 1.0f},
        {OBJECT_PROPERTY_ID_AREA_FORCE_DAMPING, 30.0f, &AreaForceObject::getDamping, 0.3f},
    };
    for (const auto& c : cases) {
        setFloat(c.id, c.in);
        EXPECT_FLOAT_EQ((areaOf(made)->*c.get)(), c.stored) << c.id << " " << c.in;
    }
}

TEST_F(PhysicsProperties, AreaForceCategorySwitchesOwnOneBitEach)
{
    BaseObject* made = areaForce();
    m_group.addObject(made);
    // The literal masks below hold only if the object starts from the default mask.
    ASSERT_EQ(areaOf(made)->getCategoryMask(), AreaForceObject::kDefaultCategoryMask);
    setFloat(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY1, 0.0f);
    // Category 1 owns bit 0x40, so a category's number is not its bit position. Clearing it takes
    // 0x69 to 0x29, and setting it brings 0x69 back with the other three bits untouched.
    EXPECT_EQ(areaOf(made)->getCategoryMask(), 0x29);
    setFloat(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY1, 1.0f);
    EXPECT_EQ(areaOf(made)->getCategoryMask(), 0x69);
    setInt(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_LIST_TYPE, 7);
    // A value past the last item ends at the exclude type.
    EXPECT_EQ(areaOf(made)->getListType(), static_cast<uint32_t>(AreaForceListExclude));
}

TEST_F(PhysicsProperties, AreaForceListsAreMixedWhenTheirOrderDiffers)
{
    BaseObject* first = areaForce();
    BaseObject* second = areaForce();
    BaseObject* a = kind(kTypeCrate);
    BaseObject* b = kind(librarytypes::kFixedLamp);
    m_group.addObject(first);
    setTargets(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES, {a, b, a});
    // The second a is dropped and the first keeps its place, so the list holds a, b.
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES), (std::vector<BaseObject*>{a, b}));
    m_group.addObject(second);
    ObjectGroup::TargetList reversed;
    reversed.pushBack(b);
    reversed.pushBack(a);
    // Same objects, other order: the lists are compared position by position, so the status is
    // mixed although the contents match.
    areaOf(second)->setInstances(reversed);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES), 0);
}

// ---- Game variables ----

TEST_F(PhysicsProperties, GameVariableItemsAreOutOfValueOrder)
{
    BaseObject* node = kind(librarytypes::kDataSourceGameVariable, {}, kFlagDataSource);
    // The cast gives access to the stored variable, controller slot and stop flag, which the
    // generic data source pointer does not offer.
    auto* variable = dynamic_cast<TriggerSystem::DataSourceGameVariable*>(m_triggers->findDataSource(node));
    ASSERT_NE(variable, nullptr);
    m_group.addObject(node);
    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    // The setter takes the variable's value and the tab shows its position among the items. Value
    // 11 sits at item 1, while value 12 sits at item 12, so the two numbers must not be mixed up.
    setInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE, 11);
    EXPECT_EQ(variable->getVariable(), 11);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE), 1);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    setInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE, 40);
    // 40 is out of range and ends at the last value, 12.
    EXPECT_EQ(variable->getVariable(), 12);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE), 12);
    setInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_CONTROLLER_INDEX, 5);
    // The controller slot is limited to 3.
    EXPECT_EQ(variable->getControllerSlot(), 3);
    setFloat(OBJECT_PROPERTY_ID_GAME_VARIABLE_STOP_TIME_IN_FINISH, 1.0f);
    EXPECT_TRUE(variable->getStopTimeInFinish());
}

// ---- Force factor and object scale ----

TEST_F(PhysicsProperties, ObjectScaleFollowsThePrototypeAndForceFactorIsClamped)
{
    BaseObject* crate = kind(kTypeCrate);
    m_group.addObject(crate);
    m_track->setObjectTransformAndNotify(crate, crate->getPosition(), crate->getRotation(),
                                         kz::Vector3<float>(1.0f, 2.0f, -3.0f));
    // An uneven scale has to be shown as one number: 300 is the largest magnitude, 3 from the -3
    // on z, in hundredths.
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_OBJECT_SCALE), 300);
    // The menu divides its unit; a data source passes the factor itself.
    const struct {
        float in;
        float scale;
    } cases[] = {{1.5f, 1.5f}, {2.0f, 2.0f}, {0.05f, 0.1f}, {900.0f, 500.0f}};
    // The input replaces the scale on all three axes and is not multiplied onto the previous one:
    // 1.5 followed by 2 gives 2, not 3. Results stay within 0.1 and 500.
    for (const auto& c : cases) {
        ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_OBJECT_SCALE, c.in);
        EXPECT_FLOAT_EQ(crate->getScale().x, c.scale) << c.in;
        EXPECT_FLOAT_EQ(crate->getScale().y, c.scale) << c.in;
        EXPECT_FLOAT_EQ(crate->getScale().z, c.scale) << c.in;
    }
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_FACTOR), 100);
    // The data source value is the factor itself, so 20000 is limited to 100, which the row then
    // shows in hundredths as 10000. The untouched factor of 1 showed 100.
    ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_FORCE_FACTOR, 20000.0f);
    EXPECT_FLOAT_EQ(TrackObjectData::of(crate)->objectFactor, 100.0f);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_FACTOR), 10000);
}

// ---- The physics activation volume ----

TEST_F(PhysicsProperties, ActivationSettersChangeTheOneVolume)
{
    // The crate only gives the group a member. The values are read back from the track's one
    // volume, and later the crate serves as the object to follow.
    BaseObject* crate = kind(kTypeCrate);
    m_group.addObject(crate);
    const struct {
        int32_t in;
        // Behaviours are kept within 0 to 3, so -1 becomes 0 and 7 becomes 3.
        int32_t stored;
    } behaviours[] = {{-1, 0}, {7, 3}, {2, 2}};
    for (const auto& c : behaviours) {
        setInt(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_POSITION_BEHAVIOUR, c.in);
        EXPECT_EQ(activation().getPositionBehaviour(), c.stored) << c.in;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_POSITION_BEHAVIOUR), c.stored) << c.in;
    }

    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    // Changing what the volume follows resends the sheet. The two target writes below do not,
    // which the final count of resends + 2 shows: one from here and one from the reset.
    setInt(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT_TYPE, 1);
    EXPECT_EQ(activation().getFollowMode(), PhysicsActivationObject::FollowCustomObject);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);

    setTargets(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT, {crate});
    EXPECT_EQ(activation().getCustomObject(), crate);
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT), std::vector<BaseObject*>{crate});
    setTargets(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RELATIVE_OBJECT, {});
    EXPECT_EQ(activation().getCustomObject(), nullptr);

    setInt(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_RESET_TO_DEFAULTS, 1);
    EXPECT_EQ(activation().getPositionBehaviour(), PhysicsActivationObject::BehaviourDrivingLine);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 2);
}

// ---- Area-selector filters ----

TEST_F(PhysicsProperties, AreaSelectorFiltersSetTheirBitWhenSwitchedOff)
{
    // The steps build on each other, because the filter word stays in the editor between them. A
    // bit is set while its filter is off: filter 7 adds 0x80 to the 0x04 left by filter 2, giving
    // 0x84, and switching filter 2 on again leaves 0x80. The input -3 counts as on.
    const struct {
        int32_t id;
        float value;
        uint32_t word;
    } steps[] = {
        {OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER0, 0.0f, 0x01},
        {OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER0, 1.0f, 0x00},
        {OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER2, 0.0f, 0x04},
        {OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER7, 0.0f, 0x84},
        {OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER2, -3.0f, 0x80},
    };
    m_group.addObject(kind(kTypeCrate));
    for (const auto& s : steps) {
        const int32_t refreshes = AreaSelectorRows::getFilterRefreshCount();
        // A new capture for every step, so the message found belongs to this write and not to an
        // earlier one.
        zvtest::LogCapture log;
        setFloat(s.id, s.value);
        // The property sheet's refresh goes to the menus (which this test has not started).
        EXPECT_NE(log.finish().find("Lost MenuManager.execute.refreshFilters\n"), std::string::npos);
        EXPECT_EQ(m_editor->areaSelectorFilters(), s.word) << s.id << " " << s.value;
        EXPECT_EQ(AreaSelectorRows::getFilterRefreshCount(), refreshes + 1);
        EXPECT_EQ(shown(s.id), s.value == 0.0f ? 0 : 1) << s.id;
    }
    // The ids run against the bit order: filter 0 is 371 and filter 2 is 369. The bit is 1 shifted
    // by 371 minus the id, so 369 gives a shift of 2 and 0x04.
    EXPECT_EQ(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER2, 369);
    EXPECT_EQ(AreaSelectorRows::filterBit(369), 0x04u);
    EXPECT_EQ(AreaSelectorRows::filterBit(371), 0x01u);
}

// ---- Physics connections ----

// Two types of two presets, each with its three levels. The gate lists two keys without a value.
const char* const kConnectionPresets = R"xml(<constraints>
  <Hinge name="TYPE_HINGE">
    <Door name="PRESET_DOOR">
      <Simple>
        <Angular><AngularLimitLow_x value="-45.4"/><AngularLimitHigh_x value="90"/></Angular>
        <LinkedCollision value="1"/>
      </Simple>
      <Advanced>
        <AngularDamping value="0.5"/><AngularSoftness value="0.25"/>
        <Motor><MotorEnabled value="1"/><MotorTargetVelocity value="1.5"/><MotorMaxForce value="20"/></Motor>
      </Advanced>
      <User><Spring><SpringEnabled value="1"/><AngularStiffness value="300"/></Spring></User>
    </Door>
    <Gate name="PRESET_GATE">
      <Simple><Angular><AngularLimitHigh_x value="45"/><AngularSoftness/><AngularRestitution/></Angular></Simple>
      <Advanced><PivotLock value="1"/></Advanced>
      <User/>
    </Gate>
  </Hinge>
  <Slider name="TYPE_SLIDER">
    <Rail name="PRESET_RAIL">
      <Simple><Linear><LinearLimitLow_x value="-0.25"/><LinearLimitHigh_x value="2"/></Linear></Simple>
      <Advanced><Linear><LinearDamping value="0.5"/></Linear></Advanced>
      <User><MotorLinear><MotorLinearEnabled value="1"/></MotorLinear></User>
    </Rail>
    <Piston name="PRESET_PISTON">
      <Simple><Linear><LinearLimitLow_y value="0"/></Linear></Simple><Advanced/><User/>
    </Piston>
  </Slider>
</constraints>
)xml";

uint32_t presetKey(const char* name)
{
    // Presets and types are identified by the hash of their XML element, such as Door, and not by
    // the name attribute PRESET_DOOR.
    return PhysicsConnectionPresets::hashOf(name);
}

// The collection is in place before the track reads it.
class ConnectionProperties : public zvtest::ConnectionPresetFile, public PhysicsProperties {
protected:
    // Base classes are constructed in the order they are listed, so the preset file exists before
    // the PhysicsProperties base is built and before SetUp creates the track. The object and
    // constraint kinds are registered here for the same reason.
    ConnectionProperties() : zvtest::ConnectionPresetFile(kConnectionPresets)
    {
        kz::registerPhysicsObjectKinds();
        kz::registerConstraintKinds();
    }

    BaseObject* connectionObject()
    {
        BaseObject* made = kind(librarytypes::kPhysicsConnection);
        // A connection without a record would be dereferenced by the tests, so a failed lookup is
        // reported where the object is made.
        EXPECT_NE(connectionOf(made), nullptr);
        return made;
    }
    PhysicsConnection* connectionOf(BaseObject* made) const
    {
        return m_track->getPhysicsConnectionManager()->findConnection(made);
    }
    // The connection ids the object's support table offers.
    std::vector<int32_t> connectionRows(BaseObject* made)
    {
        // The table is indexed by property id. The scan runs upwards over the connection ids with
        // both ends included, so the result is sorted, as the comparison in the modification-type
        // test requires.
        const std::vector<int32_t> states = supportOf(made);
        std::vector<int32_t> ids;
        for (int32_t id = OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TYPE; id <= OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SELECT_PIVOT;
             ++id)
            if (states[id] == ObjectPropertySupport::Supported)
                ids.push_back(id);
        return ids;
    }
};

TEST_F(ConnectionProperties, RowsConvertBetweenTheSheetAndTheConnection)
{
    BaseObject* made = connectionObject();
    PhysicsConnection& connection = *connectionOf(made);
    m_group.addObject(made);
    connection.setLinearDamping(0.5f);
    // The damping scale is a fifth power: a stored d shows as 100 * (1 - d^(1/5)). For 0.5 the
    // fifth root is 0.8706, which leaves 12.94, shown as 13.
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_DAMPING), 13);
    connection.setAngularSoftness(0.25f);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_SOFTNESS), 25);

    using C = PhysicsConnection;
    // Used by two rows of the table. A lambda without captures converts to the plain function
    // pointer the table holds.
    auto linearX = [](const C& c) { return c.getLinearLimitLower(0); };
    // Damping 50 is stored as (1 - 0.5)^5 = 0.03125, and damping 0 as 1. Angles arrive in degrees,
    // are limited to 180 either way and are stored in radians: 200 ends as pi and is shown as 180.
    // Linear limits arrive undivided, stop at 150000 and are shown in hundredths, while the motor
    // velocity is divided by 100.
    const struct {
        int32_t id;
        float in; // as the setter receives it: the menu's integer over the row's unit
        float (*stored)(const C&);
        float expected;
        int32_t shown;
    } cases[] = {
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_DAMPING, 50.0f, [](const C& c) { return c.getLinearDamping(); },
         0.03125f, 50},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_DAMPING, 0.0f, [](const C& c) { return c.getLinearDamping(); },
         1.0f, 0},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_SOFTNESS, 40.0f, [](const C& c) { return c.getLinearSoftness(); },
         0.4f, 40},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_RESTITUTION, 130.0f,
         [](const C& c) { return c.getAngularRestitution(); }, 1.0f, 100},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_LINEAR_STIFFNESS, 2e7f,
         [](const C& c) { return c.getLinearStiffness(); }, 1.5e7f, 15000000},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ANGULAR_STIFFNESS, -3.0f,
         [](const C& c) { return c.getAngularStiffness(); }, 0.0f, 0},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_X, -0.25f, linearX, -0.25f, -25},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_LOWER_X, 2e6f, linearX, 150000.0f, 15000000},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_Y, 200.0f,
         [](const C& c) { return c.getAngularLimitUpper(1); }, 3.1415927f, 180},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_Z, -45.0f,
         [](const C& c) { return c.getAngularLimitLower(2); }, -0.785398f, -45},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_Z, -200.0f,
         [](const C& c) { return c.getAngularLimitLower(2); }, -3.1415927f, -180},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_TARGET_VELOCITY, 12345.0f,
         [](const C& c) { return c.getMotorTargetVelocity(); }, 123.45f, 12345},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_LINEAR_MAX_FORCE, -7.0f,
         [](const C& c) { return c.getLinearMotorMaxForce(); }, 0.0f, 0},
    };
    for (const auto& c : cases) {
        setFloat(c.id, c.in);
        // The tolerance grows with the expected value, since the table runs from 0 to 1.5e7; the
        // added 1e-6 covers rows that expect 0.
        EXPECT_NEAR(c.stored(connection), c.expected, std::abs(c.expected) * 1e-6f + 1e-6f) << c.id << " " << c.in;
        EXPECT_EQ(shown(c.id), c.shown) << c.id << " " << c.in;
    }
    // One axis leaves the others of every constraint.
    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH, 2.9f);
    // A strength of 2.9 is cut to 2, and the strength is the number of constraints. With two of
    // them the axis writes below run on a connection made of more than one constraint.
    ASSERT_EQ(connection.getConstraintCount(), 2);
    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_Y, 1.5f);
    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_X, 0.5f);
    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_Z, -0.5f);
    // Y is written a second time after X and Z, so a setter that rebuilt the whole limit vector
    // from a default would be noticed in the other two axes.
    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_LINEAR_LIMIT_UPPER_Y, 1.25f);
    EXPECT_FLOAT_EQ(connection.getLinearLimitUpper(0), 0.5f);
    EXPECT_FLOAT_EQ(connection.getLinearLimitUpper(1), 1.25f);
    EXPECT_FLOAT_EQ(connection.getLinearLimitUpper(2), -0.5f);

    const struct {
        float in;
        int32_t count;
    } strengths[] = {{2.9f, 2}, {0.0f, 1}, {51.0f, 50}, {-4.0f, 1}};
    // The count is cut to a whole number and kept within 1 and 50, so 0 and -4 still leave one
    // constraint and 51 gives 50.
    for (const auto& c : strengths) {
        setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH, c.in);
        EXPECT_EQ(connection.getConstraintCount(), c.count) << c.in;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH), c.count) << c.in;
    }

    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_DISABLE_COLLISION, 1.0f);
    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ENABLED, -0.5f);
    setFloat(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ENABLED, 0.0f);
    EXPECT_TRUE(connection.getDisableCollision());
    EXPECT_TRUE(connection.getSpringEnabled());
    EXPECT_FALSE(connection.isEnabled());
}

TEST_F(ConnectionProperties, DefaultsComeFromTheReferenceMembersPreset)
{
    BaseObject* made = connectionObject();
    m_group.addObject(made);
    // A new connection starts with the first preset of the first type in the collection, and the
    // table below relies on the values of Door.
    ASSERT_EQ(connectionOf(made)->getPreset(), presetKey("Door"));
    // The expected defaults are Door's XML values in menu units, gathered from its three levels:
    // 0.5 damping shows as 13 and a velocity of 1.5 as 150. LinkedCollision 1 turns into 0 because
    // the row states the opposite. ENABLED and STRENGTH have no element in the preset and default
    // to 1.
    const struct {
        int32_t id;
        int32_t value;
    } cases[] = {
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_LOWER_X, -45}, // 45.4 degrees through radians
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_LIMIT_UPPER_X, 90},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_DISABLE_COLLISION, 0},       // linked collision 1
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_DAMPING, 13},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_SOFTNESS, 25},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_ENABLED, 1},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_TARGET_VELOCITY, 150},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MOTOR_MAX_FORCE, 20},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ENABLED, 1},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SPRING_ANGULAR_STIFFNESS, 300},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ENABLED, 1},
        {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH, 1},
    };
    for (const auto& c : cases) {
        // The widget is taken apart here and not through shown(), because this test compares
        // defaultValue and not the current value.
        std::unique_ptr<ObjectProperty> widget(ObjectPropertyRegistry::findBuilder(c.id)(m_group, c.id));
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(widget.get()))
            EXPECT_EQ(toggle->defaultValue ? 1 : 0, c.value) << c.id;
        else if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(widget.get()))
            EXPECT_EQ(slider->defaultValue, c.value) << c.id;
        else if (auto* scroller = dynamic_cast<ObjectPropertyValueScroller<int32_t>*>(widget.get()))
            EXPECT_EQ(scroller->defaultValue, c.value) << c.id;
        else
            ADD_FAILURE() << "not a value widget: " << c.id;
    }
}

TEST_F(ConnectionProperties, TypeAndPresetTabsFollowTheCollectionAndResendTheSheet)
{
    BaseObject* first = connectionObject();
    BaseObject* second = connectionObject();
    m_group.addObject(first);
    m_group.addObject(second);
    auto types = buildWidget<ObjectPropertyTab>(m_group, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TYPE);
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->items.size(), 2u);
    // Tab items carry the hash as a signed id, so it is cast back before the comparison.
    EXPECT_EQ(static_cast<uint32_t>(types->items[1].id), presetKey("Slider"));
    EXPECT_EQ(types->defaultValue, 0) << "the first type";

    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    // The second joins the other type: its preset becomes that type's first.
    m_group.removeMember(first);
    // Only the second connection is still in m_group, so the first keeps its hinge type for the
    // mixed group below.
    setInt(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TYPE, static_cast<int32_t>(presetKey("Slider")));
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    EXPECT_EQ(connectionOf(second)->getPreset(), presetKey("Rail"));
    // The limits are loaded along with the preset: 2 is Rail's LinearLimitHigh_x.
    EXPECT_FLOAT_EQ(connectionOf(second)->getLinearLimitUpper(0), 2.0f);

    // A group of both types shows the first member's presets; the other member shows item 0.
    ObjectGroup mixed;
    mixed.addObject(first);
    mixed.addObject(second);
    auto presets = buildWidget<ObjectPropertyTab>(mixed, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PRESET);
    ASSERT_NE(presets, nullptr);
    ASSERT_EQ(presets->items.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(presets->items[0].id), presetKey("Door"));
    EXPECT_EQ(static_cast<uint32_t>(presets->items[1].id), presetKey("Gate"));
    // Rail is not among the hinge presets, so the second member falls back to item 0. The first is
    // on Door, which is item 0 too, and the row counts as common. Moving the first to Gate, item
    // 1, makes it mixed.
    EXPECT_EQ(presets->status, 1);
    connectionOf(first)->setPreset(presetKey("Gate"));
    EXPECT_EQ(buildWidget<ObjectPropertyTab>(mixed, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PRESET)->status, 0);

    setInt(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PRESET, static_cast<int32_t>(presetKey("Piston")));
    EXPECT_EQ(connectionOf(second)->getPreset(), presetKey("Piston"));
    // The setPreset call on the record itself did not resend the sheet; the count contains the
    // type write and this preset write.
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 2);
}

TEST_F(ConnectionProperties, TheModificationTypeDecidesWhichRowsShow)
{
    BaseObject* made = connectionObject();
    m_group.addObject(made);
    // These ids are offered at all three modification levels; with() merges in the ids of the
    // current level and sorts, because connectionRows() returns ascending ids.
    const std::vector<int32_t> always = {240, 241, 242, 243, 244, 245, 281};
    auto with = [&](std::vector<int32_t> more) {
        more.insert(more.end(), always.begin(), always.end());
        std::sort(more.begin(), more.end());
        return more;
    };
    // Door, simple: Angular, its two x limits, linked collision.
    EXPECT_EQ(connectionRows(made), with({261, 266, 267, 279}));
    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    setInt(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MODIFICATION_TYPE, 1);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    // The rows add up by level. Door's advanced part lists six more elements, damping, softness
    // and the motor with its three values, matching the six new ids. The user part adds the spring
    // with two values, matching 275 to 277. Going back to 0 withdraws both sets again.
    EXPECT_EQ(connectionRows(made), with({261, 262, 263, 264, 265, 266, 267, 272, 273, 279}));
    setInt(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MODIFICATION_TYPE, 2);
    EXPECT_EQ(connectionRows(made), with({261, 262, 263, 264, 265, 266, 267, 272, 273, 275, 276, 277, 279}));
    setInt(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MODIFICATION_TYPE, 0);
    EXPECT_EQ(connectionRows(made), with({261, 266, 267, 279}));
}

TEST_F(ConnectionProperties, APresetWithoutARowsKeyShowsZeroAndWarnsOncePerSheet)
{
    BaseObject* made = connectionObject();
    connectionOf(made)->setPreset(presetKey("Gate"));
    m_group.addObject(made);
    // The gate lists angular softness and restitution without values.
    const std::vector<int32_t> rows = connectionRows(made);
    // An element without a value still makes its row available; without that the loop below would
    // have no such slider to check.
    ASSERT_NE(std::find(rows.begin(), rows.end(), OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_SOFTNESS), rows.end());
    m_editor->setEditorKind(1, false); // the full sheet
    // The counter runs on across tests, so only the difference to this starting value is compared.
    const int32_t before = ConnectionRows::getMissingKeyWarningCount();
    zvtest::LogCapture log;
    for (int sheet = 1; sheet <= 2; ++sheet) {
        const ObjectGroup::WidgetList& widgets = m_group.buildPropertySheet();
        // Two of the sheet's rows lack a value, yet the count rises by one per sheet built. The
        // second pass shows that the warning comes again with a new sheet.
        EXPECT_EQ(ConnectionRows::getMissingKeyWarningCount(), before + sheet);
        int32_t checked = 0;
        for (const ObjectProperty* widget : widgets) {
            const auto* slider = dynamic_cast<const ObjectPropertySlider<int32_t>*>(widget);
            if (slider != nullptr && (widget->id == OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_SOFTNESS ||
                                      widget->id == OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ANGULAR_RESTITUTION)) {
                EXPECT_EQ(slider->defaultValue, 0) << widget->id;
                ++checked;
            }
        }
        // Guards against a loop that finds neither slider and would otherwise pass without having
        // compared anything.
        EXPECT_EQ(checked, 2);
    }
    EXPECT_EQ(zvtest::countInLog(log.finish(), "has no \"AngularSoftness\""), 2);
}

TEST_F(ConnectionProperties, TargetsAreTheConstraintsBodiesAndResendTheSheet)
{
    BaseObject* first = connectionObject();
    BaseObject* second = connectionObject();
    kz::BulletObject::ShapeDesc desc;
    desc.reset();
    auto* bodyA = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
    auto* bodyB = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
    // The crates own the bodies from here on; bodyA and bodyB remain as borrowed pointers for
    // comparing with the picker.
    BaseObject* a = kind(kTypeCrate, {}, 0, bodyA);
    BaseObject* b = kind(kTypeCrate, {}, 0, bodyB);
    m_group.addObject(first);
    m_group.addObject(second);
    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    // A connection end holds one object, so the first of the two is used. The constraint is tied
    // to a rigid body, and the picker therefore shows bodyA, not the crate that was passed in.
    setTargets(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1, {a, b});
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1), std::vector<BaseObject*>{bodyA});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1), 1);
    // Index 0 is the row TARGET1. Only the second connection changes, so the two members now have
    // different bodies and the row is mixed.
    connectionOf(second)->setTarget(0, b, true);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1), 0);
    setTargets(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1, {});
    EXPECT_EQ(connectionOf(first)->getConstraintTarget(0), nullptr);
    EXPECT_EQ(connectionOf(second)->getConstraintTarget(0), nullptr);
    // The second end was never written and stays empty.
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET2), std::vector<BaseObject*>{});
}

// ---- Water ----

// A part of a water object that binds the water's parameters by name; each may be absent or
// bound at another size.
class WaterPart : public DummyObject {
public:
    struct Parameter {
        const char* name;
        // Also the size reported to whoever binds the parameter, so a test can announce 4 values
        // for a parameter that has one.
        int32_t count; // 0: absent
        float values[4];
    };

    bool findProperty(uint32_t nameHash, kz::graphics::engine::AnimationValueLink& link, uint32_t) override
    {
        for (Parameter& parameter : parameters) {
            // An absent parameter is passed over as if it had no name, and the search ends in
            // false, the same answer as for an unknown hash.
            if (parameter.count == 0 || kz::hashString(parameter.name) != nameHash)
                continue;
            kz::graphics::engine::bindFloatProperty(link, this, nameHash, parameter.values);
            // Set after the binding, so that the count chosen by the test is the one the link
            // carries. The link points into this part's own array, so a write through it shows up
            // in values at once.
            link.m_valueCount = parameter.count;
            return true;
        }
        return false;
    }
    Parameter& operator[](const char* name)
    {
        for (Parameter& parameter : parameters)
            if (std::string(parameter.name) == name)
                return parameter;
        // An unknown name yields the first entry, basecolor, so the names used in the tests must
        // match the table exactly.
        return parameters[0];
    }

    // The fourth number of basecolor is the wave height and not an alpha. Entries with one value
    // have the rest of their array filled with zeros.
    Parameter parameters[5] = {
        {"basecolor", 4, {0.1f, 0.2f, 0.3f, 0.4f}},  {"substanceColor", 4, {0.5f, 0.6f, 0.7f, 0.8f}},
        {"substancePow", 1, {0.3f}},                 {"substanceMul", 1, {0.05f}},
        {"refraction", 1, {0.9f}},
    };
};

class WaterProperties : public PhysicsProperties {
protected:
    // A water object whose parameters are on its part; the test keeps the part.
    BaseObject* water(WaterPart*& part)
    {
        // The part is handed back through the reference as a borrowed pointer; the object made by
        // kind() holds it, so it is used only while that object lives.
        part = new WaterPart();
        return kind(librarytypes::kWaterA, {}, 0, part);
    }
    void setColor(int32_t id, const kz::Color& color)
    {
        const auto setter = ObjectPropertyRegistry::findColorSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        // The setter expects a list of colours, so the single colour is wrapped by colorList().
        setter(m_group, id, colorList(color));
    }
    static void expectValues(const WaterPart::Parameter& parameter, std::vector<float> expected)
    {
        // Only as many values as the test lists are compared, at most four. Three numbers for
        // basecolor leave the wave height unchecked.
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_FLOAT_EQ(parameter.values[i], expected[i]) << parameter.name << " " << i;
    }
};

TEST_F(WaterProperties, SlidersShowHundredthsAndClamp)
{
    WaterPart* part = nullptr;
    m_group.addObject(water(part));
    // Hundredths in, fraction stored. The power may go up to 2, so 250 ends at 2 and shows 200,
    // while the reflection stops at 1. The wave height is component 3 of basecolor and has a lower
    // limit of 0.
    const struct {
        int32_t id;
        const char* parameter;
        int32_t component;
        float in;
        float stored;
        int32_t shown;
    } cases[] = {
        {OBJECT_PROPERTY_ID_WATER_SUBSTANCE_POW, "substancePow", 0, 150.0f, 1.5f, 150},
        {OBJECT_PROPERTY_ID_WATER_SUBSTANCE_POW, "substancePow", 0, 250.0f, 2.0f, 200},
        {OBJECT_PROPERTY_ID_WATER_SUBSTANCE_MUL, "substanceMul", 0, 40.0f, 0.4f, 40},
        {OBJECT_PROPERTY_ID_WATER_REFLECTION, "refraction", 0, 130.0f, 1.0f, 100},
        {OBJECT_PROPERTY_ID_WATER_WAVE_HEIGHT, "basecolor", 3, 25.0f, 0.25f, 25},
        {OBJECT_PROPERTY_ID_WATER_WAVE_HEIGHT, "basecolor", 3, -5.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        setFloat(c.id, c.in);
        EXPECT_FLOAT_EQ((*part)[c.parameter].values[c.component], c.stored) << c.id << " " << c.in;
        EXPECT_EQ(shown(c.id), c.shown) << c.id << " " << c.in;
    }
    // The wave height writes went to component 3 alone; the three colour components still have
    // their starting values.
    expectValues((*part)["basecolor"], {0.1f, 0.2f, 0.3f});
}

TEST_F(WaterProperties, BaseColourAndWaveHeightLeaveEachOther)
{
    WaterPart* part = nullptr;
    m_group.addObject(water(part));
    auto colour = buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_WATER_BASE_COLOR);
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->colorSets.size(), 1u);
    EXPECT_FLOAT_EQ(colour->colorSets[0].partColors[0].b, 0.3f);
    EXPECT_FLOAT_EQ(colour->colorSets[0].partColors[0].a, 1.0f) << "the wave height is no alpha";

    // The alpha of 0 passed here must not reach the fourth component, which keeps its wave height
    // of 0.4. The slider then changes that component and leaves the new colour alone.
    setColor(OBJECT_PROPERTY_ID_WATER_BASE_COLOR, kz::Color(0.9f, 0.8f, 0.7f, 0.0f));
    expectValues((*part)["basecolor"], {0.9f, 0.8f, 0.7f, 0.4f});
    setFloat(OBJECT_PROPERTY_ID_WATER_WAVE_HEIGHT, 60.0f);
    expectValues((*part)["basecolor"], {0.9f, 0.8f, 0.7f, 0.6f});
    setColor(OBJECT_PROPERTY_ID_WATER_SUBSTANCE_COLOR, kz::Color(0.25f, 0.5f, 0.75f, 0.125f));
    // Unlike the base colour, the substance colour takes over all four components, its alpha of
    // 0.125 included.
    expectValues((*part)["substanceColor"], {0.25f, 0.5f, 0.75f, 0.125f});

    // A second water of another substance colour makes the widget mixed.
    WaterPart* other = nullptr;
    m_group.addObject(water(other));
    // The new water still has the colour of its table, so the members differ; giving it the same
    // four values brings the status back to 1.
    EXPECT_EQ(buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_WATER_SUBSTANCE_COLOR)->status, 0);
    (*other)["substanceColor"] = {"substanceColor", 4, {0.25f, 0.5f, 0.75f, 0.125f}};
    EXPECT_EQ(buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_WATER_SUBSTANCE_COLOR)->status, 1);
}

TEST_F(WaterProperties, AMissingOrMisboundParameterIsSkipped)
{
    WaterPart* plain = nullptr;
    WaterPart* misbound = nullptr;
    BaseObject* first = water(plain);
    BaseObject* second = water(misbound);
    (*plain)["substancePow"].count = 0;
    (*misbound)["substanceMul"].count = 4;
    m_group.addObject(first);
    auto power = buildWidget<ObjectPropertySlider<int32_t>>(m_group, OBJECT_PROPERTY_ID_WATER_SUBSTANCE_POW);
    ASSERT_NE(power, nullptr);
    // Without the parameter the slider shows 0, and its default falls back to the fixed 46, since
    // there is no prototype to read one from.
    EXPECT_EQ(power->value, 0);
    EXPECT_EQ(power->defaultValue, 46) << "no prototype with the parameter";
    setFloat(OBJECT_PROPERTY_ID_WATER_SUBSTANCE_POW, 80.0f);
    // The write found nothing to store into, so the row still shows 0 and not 80.
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_WATER_SUBSTANCE_POW), 0);

    m_group.addObject(second);
    zvtest::LogCapture log;
    // The group has one member with a proper binding and one that announces 4 values for a
    // single-value parameter. The first gets 0.7; the second is skipped, keeps 0.05 and leaves one
    // line in the log.
    setFloat(OBJECT_PROPERTY_ID_WATER_SUBSTANCE_MUL, 70.0f);
    EXPECT_FLOAT_EQ((*plain)["substanceMul"].values[0], 0.7f);
    expectValues((*misbound)["substanceMul"], {0.05f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(zvtest::countInLog(log.finish(), "\"substanceMul\" holds 4 values"), 1);
}

TEST_F(WaterProperties, DefaultsComeFromThePrototype)
{
    WaterPart* part = nullptr;
    BaseObject* made = water(part);
    auto* prototype = new DummyObject();
    auto* prototypePart = new WaterPart();
    (*prototypePart)["substancePow"].values[0] = 0.55f;
    (*prototypePart)["basecolor"].values[3] = 0.35f;
    prototype->addChild(prototypePart);
    // The prototype keeps the part alive after addChild, so the creation reference can go. The
    // part sits below the prototype's root, so the defaults have to be found in a child.
    prototypePart->release();
    // The entry takes over the prototype's creation reference, hence no release. back() must still
    // be the water's own entry, so this follows water() with no other kind() in between.
    m_entries.back()->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
    m_group.addObject(made);
    // The changed parameters give 55 and 35, while the object's own part still holds 0.3 and 0.4,
    // so the numbers cannot come from there. The untouched ones come out as 0.05 and 0.9, shown as
    // 5 and 90.
    const struct {
        int32_t id;
        int32_t value;
    } cases[] = {
        {OBJECT_PROPERTY_ID_WATER_SUBSTANCE_POW, 55},
        {OBJECT_PROPERTY_ID_WATER_WAVE_HEIGHT, 35},
        {OBJECT_PROPERTY_ID_WATER_SUBSTANCE_MUL, 5},
        {OBJECT_PROPERTY_ID_WATER_REFLECTION, 90},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildWidget<ObjectPropertySlider<int32_t>>(m_group, c.id)->defaultValue, c.value) << c.id;
}

} // namespace physics_properties_test
