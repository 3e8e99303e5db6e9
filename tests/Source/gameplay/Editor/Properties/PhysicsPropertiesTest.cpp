#include "Source/gameplay/Editor/Properties/tAreaSelectorRows.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/TriggerSystem/tDataSourceGameVariable.h"
#include "Source/gameplay/Editor/tAreaForceManager.h"
#include "Source/gameplay/Editor/tForceObjectManager.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/Editor/tPhysicsActivationObject.h"
#include "Source/gameplay/Editor/tVibrationObjectManager.h"
#include "kz/graphics/engine/kzDummyObject.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/physics/kzForceObject.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>

#include <memory>

// Named: unity builds put this file beside others with helpers of their own.
namespace physics_properties_test {

using kz::BaseObject;
using kz::graphics::engine::DummyObject;

BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    parent->addChild(child);
    child->release();
    return child;
}

class PhysicsProperties : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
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
        adopt(adopt(holder, new DummyObject()), new DummyObject());
        adopt(holder, new kz::physics::ForceObject());
        BaseObject* made = kind(kTypeForce, {}, 0, holder);
        EXPECT_NE(forceOf(made), nullptr);
        return made;
    }
    ForceObjectRecord* forceOf(BaseObject* made) const { return m_track->getForceObjectManager()->findForce(made); }

    BaseObject* vibration()
    {
        BaseObject* made = kind(VibrationObjectManager::kTypeVibration);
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
        BaseObject* b = adopt(adopt(top, new DummyObject()), new DummyObject());
        BaseObject* holder = adopt(b, new DummyObject());
        for (int i = 0; i < 3; ++i)
            adopt(holder, new DummyObject());
        adopt(b, new kz::graphics::engine::ParticleEffectorObject());
        BaseObject* made = kind(AreaForceManager::kTypeAreaForce, {}, 0, top);
        EXPECT_NE(areaOf(made), nullptr);
        return made;
    }
    AreaForceObject* areaOf(BaseObject* made) const { return m_track->getAreaForceManager()->findAreaForce(made); }

    PhysicsActivationObject& activation() const { return *m_track->getPhysicsActivation(); }

    void setFloat(int32_t id, float value)
    {
        const auto setter = ObjectPropertyRegistry::findFloatSetter(id);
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
        ObjectGroup::TargetList list;
        for (BaseObject* object : objects)
            list.pushBack(object);
        setter(m_group, id, list);
    }
    // The integer a number widget (scroller or slider) shows.
    int32_t shown(int32_t id)
    {
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        if (builder == nullptr)
            return -1;
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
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
        return made->status;
    }
    std::vector<BaseObject*> pickerOf(int32_t id)
    {
        auto picker = buildWidget<ObjectPropertyObjectPicker>(m_group, id);
        return picker != nullptr ? picker->objects : std::vector<BaseObject*>{};
    }
    void showObjectProperties() { m_editor->setState(editorStates[EditorState::TypeObjectProperties]); }

    ObjectGroup m_group;
};

// ---- Force objects ----

TEST_F(PhysicsProperties, ForceAmountIsShownInTenthsAndScalesTheIndicator)
{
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
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    EXPECT_EQ(forceOf(first)->getType(), ForceObjectTypeTarget);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_OBJECT_TYPE), 2);

    setTargets(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET, {aim});
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET), std::vector<BaseObject*>{aim});
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET), 1);
    forceOf(second)->setTarget(nullptr);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET), 0);
    setTargets(OBJECT_PROPERTY_ID_FORCE_OBJECT_TARGET, {});
    EXPECT_EQ(forceOf(first)->getTarget(), nullptr);
    EXPECT_EQ(forceOf(second)->getTarget(), nullptr);

    setFloat(OBJECT_PROPERTY_ID_FORCE_OBJECT_ENABLED, 0.0f);
    setFloat(OBJECT_PROPERTY_ID_FORCE_OBJECT_INVERTED, 0.5f);
    EXPECT_FALSE(forceOf(second)->isEnabled());
    EXPECT_TRUE(forceOf(second)->isInverted());
}

// ---- Vibration objects ----

TEST_F(PhysicsProperties, VibrationSpeedsAndControllerAreClampedAndComparedAsShown)
{
    BaseObject* first = vibration();
    m_group.addObject(first);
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
    for (const auto& c : controllers) {
        ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_VIBRATION_OBJECT_CONTROLLER_INDEX, c.in);
        EXPECT_EQ(vibrationOf(first)->getControllerIndex(), c.stored) << c.in;
    }
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_VIBRATION_OBJECT_CONTROLLER_INDEX), 1);

    BaseObject* second = vibration();
    m_group.addObject(second);
    vibrationOf(first)->setMotorSpeed(VibrationObjectRecord::kMotorLeft, 0.5f);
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
    ASSERT_EQ(areaOf(made)->getCategoryMask(), AreaForceObject::kDefaultCategoryMask);
    setFloat(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY1, 0.0f);
    EXPECT_EQ(areaOf(made)->getCategoryMask(), 0x29);
    setFloat(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_CATEGORY1, 1.0f);
    EXPECT_EQ(areaOf(made)->getCategoryMask(), 0x69);
    setInt(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_LIST_TYPE, 7);
    EXPECT_EQ(areaOf(made)->getListType(), static_cast<uint32_t>(AreaForceListExclude));
}

TEST_F(PhysicsProperties, AreaForceListsAreMixedWhenTheirOrderDiffers)
{
    BaseObject* first = areaForce();
    BaseObject* second = areaForce();
    BaseObject* a = kind(kTypeCrate);
    BaseObject* b = kind(kTypeLamp);
    m_group.addObject(first);
    setTargets(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES, {a, b, a});
    EXPECT_EQ(pickerOf(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES), (std::vector<BaseObject*>{a, b}));
    m_group.addObject(second);
    ObjectGroup::TargetList reversed;
    reversed.pushBack(b);
    reversed.pushBack(a);
    areaOf(second)->setInstances(reversed);
    EXPECT_EQ(statusOf(OBJECT_PROPERTY_ID_AREA_FORCE_OBJECT_INSTANCES), 0);
}

// ---- Game variables ----

TEST_F(PhysicsProperties, GameVariableItemsAreOutOfValueOrder)
{
    BaseObject* node = kind(kTypeGameVariable, {}, kFlagDataSource);
    auto* variable = dynamic_cast<TriggerSystem::DataSourceGameVariable*>(m_triggers->findDataSource(node));
    ASSERT_NE(variable, nullptr);
    m_group.addObject(node);
    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    setInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE, 11);
    EXPECT_EQ(variable->getVariable(), 11);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE), 1);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    setInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE, 40);
    EXPECT_EQ(variable->getVariable(), 12);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE), 12);
    setInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_CONTROLLER_INDEX, 5);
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
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_OBJECT_SCALE), 300);
    // The menu divides its unit; a data source passes the factor itself.
    const struct {
        float in;
        float scale;
    } cases[] = {{1.5f, 1.5f}, {2.0f, 2.0f}, {0.05f, 0.1f}, {900.0f, 500.0f}};
    for (const auto& c : cases) {
        ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_OBJECT_SCALE, c.in);
        EXPECT_FLOAT_EQ(crate->getScale().x, c.scale) << c.in;
        EXPECT_FLOAT_EQ(crate->getScale().y, c.scale) << c.in;
        EXPECT_FLOAT_EQ(crate->getScale().z, c.scale) << c.in;
    }
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_FACTOR), 100);
    ObjectPropertyRegistry::applyDataSourceValue(m_group, OBJECT_PROPERTY_ID_FORCE_FACTOR, 20000.0f);
    EXPECT_FLOAT_EQ(TrackObjectData::of(crate)->objectFactor, 100.0f);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_FORCE_FACTOR), 10000);
}

// ---- The physics activation volume ----

TEST_F(PhysicsProperties, ActivationSettersChangeTheOneVolume)
{
    BaseObject* crate = kind(kTypeCrate);
    m_group.addObject(crate);
    const struct {
        int32_t in;
        int32_t stored;
    } behaviours[] = {{-1, 0}, {7, 3}, {2, 2}};
    for (const auto& c : behaviours) {
        setInt(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_POSITION_BEHAVIOUR, c.in);
        EXPECT_EQ(activation().getPositionBehaviour(), c.stored) << c.in;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_PHYSICS_ACTIVATION_OBJECT_POSITION_BEHAVIOUR), c.stored) << c.in;
    }

    showObjectProperties();
    const int32_t resends = PropertyProtocol::getSheetResendCount();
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
        setFloat(s.id, s.value);
        EXPECT_EQ(m_editor->areaSelectorFilters(), s.word) << s.id << " " << s.value;
        EXPECT_EQ(AreaSelectorRows::getFilterRefreshCount(), refreshes + 1);
        EXPECT_EQ(shown(s.id), s.value == 0.0f ? 0 : 1) << s.id;
    }
    EXPECT_EQ(OBJECT_PROPERTY_ID_AREA_SELECTOR_FILTER2, 369);
    EXPECT_EQ(AreaSelectorRows::filterBit(369), 0x04u);
    EXPECT_EQ(AreaSelectorRows::filterBit(371), 0x01u);
}

} // namespace physics_properties_test
