#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tBasicPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace property_protocol_test {

using kz::BaseObject;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PropertyProtocolValues, RoundToIntIsLroundSaturated)
{
    const auto reference = [](float x) -> long {
        if (std::isnan(x))
            return 0;
        if (x >= 2147483648.0f)
            return INT32_MAX;
        if (x <= -2147483648.0f)
            return INT32_MIN;
        return std::lround(x);
    };
    for (float x : {0.5f, -0.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, -1.5f, 1.5f, 3e9f, -3e9f, kNaN,
                    2147483520.0f, -2147483648.0f, 0.0f, -0.0f})
        EXPECT_EQ(GameUtils::roundToInt(x), reference(x)) << x;
    EXPECT_EQ(GameUtils::roundToInt(0.49999997f), 0) << "not the sum form's 1";
    EXPECT_EQ(GameUtils::roundToInt(3e9f), INT32_MAX);
    EXPECT_EQ(GameUtils::roundToInt(-3e9f), INT32_MIN);
}

TEST(PropertyProtocolValues, SetterInputsAreConvertedOnce)
{
    EXPECT_TRUE(PropertyProtocol::toBool(-1.0f));
    EXPECT_FALSE(PropertyProtocol::toBool(0.0f));
    EXPECT_FALSE(PropertyProtocol::toBool(-0.0f));
    EXPECT_TRUE(PropertyProtocol::toBool(kNaN)) << "NaN is not exactly zero";

    // A row over [0, 100], rounding, and the same range truncating.
    const struct {
        float in;
        float clamped;
        int32_t rounded;
        int32_t truncated;
    } cases[] = {
        {-1.0f, 0.0f, 0, 0},      {0.0f, 0.0f, 0, 0},        {kNaN, 100.0f, 100, 100},
        {1e30f, 100.0f, 100, 100}, {2.9f, 2.9f, 3, 2},        {-0.5f, 0.0f, 0, 0},
        {99.5f, 99.5f, 100, 99},   {100.0f, 100.0f, 100, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PropertyProtocol::clampToRange(c.in, 0.0f, 100.0f), c.clamped) << c.in;
        EXPECT_EQ(PropertyProtocol::roundInRange(c.in, 0.0f, 100.0f), c.rounded) << c.in;
        EXPECT_EQ(PropertyProtocol::truncateInRange(c.in, 0.0f, 100.0f), c.truncated) << c.in;
    }
    // A range reaching below zero truncates toward zero.
    EXPECT_EQ(PropertyProtocol::truncateInRange(-0.5f, -10.0f, 10.0f), 0);
    EXPECT_EQ(PropertyProtocol::truncateInRange(-2.9f, -10.0f, 10.0f), -2);
    EXPECT_EQ(PropertyProtocol::roundInRange(-0.5f, -10.0f, 10.0f), -1);
}

class PropertyProtocolTrack : public zvtest::PropertyKindsTrack {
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

public:
    // The case tables make their groups through these.
    using PropertyKindsTrack::m_triggers;
    BaseObject* crateWithFlags(uint16_t flags)
    {
        BaseObject* made = kind(kTypeCrate);
        TrackObjectData::of(made)->flags = flags;
        return made;
    }
    TriggerSystem::DataSource* dataSource()
    {
        BaseObject* source = kind(kTypeGameVariable, {}, kFlagDataSource);
        return m_triggers->findDataSource(source);
    }
    static uint16_t flagsOf(BaseObject* object) { return TrackObjectData::of(object)->flags; }
    std::unique_ptr<ObjectPropertyToggle> build(int32_t id)
    {
        auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        if (builder == nullptr)
            return nullptr;
        ObjectProperty* made = builder(m_group, id);
        auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made);
        EXPECT_NE(toggle, nullptr);
        if (toggle == nullptr)
            delete made;
        return std::unique_ptr<ObjectPropertyToggle>(toggle);
    }

    ObjectGroup m_group;
};

TEST_F(PropertyProtocolTrack, TheWalkFormsStatusValueBindingAndDefault)
{
    constexpr int32_t kPhysics = OBJECT_PROPERTY_ID_PHYSICS;
    struct Case {
        const char* what;
        std::function<void(PropertyProtocolTrack&)> make;
        int32_t status;
        bool value;
        bool bound;
    };
    const Case cases[] = {
        {"one member", [](PropertyProtocolTrack& t) { t.m_group.addObject(t.crateWithFlags(1)); },
         ObjectProperty::kStatusCommon, true, false},
        {"one member, bound",
         [](PropertyProtocolTrack& t) {
             BaseObject* crate = t.crateWithFlags(0);
             t.m_triggers->setBinding(t.dataSource(), crate, kPhysics);
             t.m_group.addObject(crate);
         },
         ObjectProperty::kStatusCommon, false, true},
        {"equal values, one bound and one not",
         [](PropertyProtocolTrack& t) {
             BaseObject* first = t.crateWithFlags(1);
             t.m_triggers->setBinding(t.dataSource(), first, kPhysics);
             t.m_group.addObject(first);
             t.m_group.addObject(t.crateWithFlags(1));
         },
         ObjectProperty::kStatusMixed, true, true},
        {"equal values, both bound to one node",
         [](PropertyProtocolTrack& t) {
             TriggerSystem::DataSource* node = t.dataSource();
             for (int i = 0; i < 2; ++i) {
                 BaseObject* crate = t.crateWithFlags(1);
                 t.m_triggers->setBinding(node, crate, kPhysics);
                 t.m_group.addObject(crate);
             }
         },
         ObjectProperty::kStatusCommon, true, true},
        {"equal values, bound to two nodes",
         [](PropertyProtocolTrack& t) {
             for (int i = 0; i < 2; ++i) {
                 BaseObject* crate = t.crateWithFlags(0);
                 t.m_triggers->setBinding(t.dataSource(), crate, kPhysics);
                 t.m_group.addObject(crate);
             }
         },
         ObjectProperty::kStatusMixed, false, true},
        {"values differ: the reference's value shows",
         [](PropertyProtocolTrack& t) {
             t.m_group.addObject(t.crateWithFlags(0));
             t.m_group.addObject(t.crateWithFlags(1));
             t.m_group.addObject(t.crateWithFlags(0));
         },
         ObjectProperty::kStatusMixed, false, false},
    };
    for (const Case& c : cases) {
        m_group.clear();
        c.make(*this);
        const auto widget = build(kPhysics);
        ASSERT_NE(widget, nullptr) << c.what;
        EXPECT_EQ(widget->status, c.status) << c.what;
        EXPECT_EQ(widget->value, c.value) << c.what;
        EXPECT_EQ(widget->dataSourceBinding != nullptr, c.bound) << c.what;
        EXPECT_TRUE(widget->datasource) << c.what;
        EXPECT_FALSE(widget->defaultValue) << c.what;
        EXPECT_EQ(widget->sortKey, kPhysics) << c.what;
        EXPECT_EQ(widget->groupId, 0) << c.what;
    }
}

TEST_F(PropertyProtocolTrack, TheBindingShownIsTheReferencesNode)
{
    TriggerSystem::DataSource* node = dataSource();
    ASSERT_NE(node, nullptr);
    for (int i = 0; i < 2; ++i) {
        BaseObject* crate = crateWithFlags(TrackObjectData::FlagFollowLine);
        m_triggers->setBinding(node, crate, OBJECT_PROPERTY_ID_DRIVINGLINE);
        m_group.addObject(crate);
    }
    const auto widget = build(OBJECT_PROPERTY_ID_DRIVINGLINE);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon);
    EXPECT_EQ(widget->dataSourceBinding, node);
    const auto other = build(OBJECT_PROPERTY_ID_PHYSICS);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->dataSourceBinding, nullptr) << "a binding holds for its own property only";
}

TEST_F(PropertyProtocolTrack, ToggleSettersTakeAnythingButZeroAsOn)
{
    BaseObject* first = crateWithFlags(0);
    BaseObject* second = crateWithFlags(TrackObjectData::FlagDynamic);
    m_group.addObject(first);
    m_group.addObject(second);
    const auto set = ObjectPropertyRegistry::findFloatSetter(OBJECT_PROPERTY_ID_DRIVINGLINE);
    ASSERT_NE(set, nullptr);
    const struct {
        float in;
        bool on;
    } cases[] = {{-1.0f, true}, {0.0f, false}, {kNaN, true}, {1e30f, true}, {-0.0f, false}, {0.25f, true}};
    for (const auto& c : cases) {
        set(m_group, OBJECT_PROPERTY_ID_DRIVINGLINE, c.in);
        for (BaseObject* member : {first, second}) {
            EXPECT_EQ((flagsOf(member) & TrackObjectData::FlagFollowLine) != 0, c.on) << c.in;
        }
        EXPECT_EQ(flagsOf(second) & TrackObjectData::FlagDynamic, TrackObjectData::FlagDynamic)
            << "other bits stay";
    }
}

TEST_F(PropertyProtocolTrack, TheSheetIsSentAgainOnlyFromTheObjectPropertiesState)
{
    for (int32_t type = 0; type < EditorState::kTypeCount; ++type) {
        m_editor->setState(editorStates[type]);
        ASSERT_EQ(m_editor->getStateType(), type);
        const int32_t before = PropertyProtocol::getSheetResendCount();
        PropertyProtocol::resendSheet();
        EXPECT_EQ(PropertyProtocol::getSheetResendCount() - before, type == EditorState::TypeObjectProperties ? 1 : 0)
            << type;
    }
}

TEST_F(PropertyProtocolTrack, GroupPredicatesAnswerForAnyOrEveryMember)
{
    using Predicate = bool (ObjectGroup::*)(bool) const;
    const struct {
        const char* what;
        Predicate predicate;
        uint32_t type;
        uint32_t definitionFlags;
    } rows[] = {
        {"area clear", &ObjectGroup::hasAreaClearObjects, 0x430133E0u, 0},
        {"terrain decal", &ObjectGroup::hasTerrainModifications, kTypeCrate, 0x100},
        {"terrain height", &ObjectGroup::hasTerrainModifications, kTypeCrate, 0x200},
        {"area selector", &ObjectGroup::hasAreaSelectors, ObjectGroup::kTypeAreaSelector, 0},
        {"placed camera", &ObjectGroup::hasCameras, 0xFCFA47CCu, 0},
        {"default camera", &ObjectGroup::hasCameras, 0x8C6B2024u, 0},
        {"one-shot sound", &ObjectGroup::hasSoundObjects, kTypeSound, 0},
        {"looping sound", &ObjectGroup::hasSoundObjects, kTypeLoopingSound, 0},
        {"particle effect", &ObjectGroup::hasEffectObjects, kTypeCrate, 0x2000},
    };
    for (const auto& row : rows) {
        m_group.clear();
        EXPECT_FALSE((m_group.*row.predicate)(false)) << row.what << ": empty";
        EXPECT_FALSE((m_group.*row.predicate)(true)) << row.what << ": empty";
        m_group.addObject(object(row.type, Vec3(), nullptr, nullptr, row.definitionFlags));
        m_group.addObject(crateWithFlags(0));
        EXPECT_TRUE((m_group.*row.predicate)(false)) << row.what;
        EXPECT_FALSE((m_group.*row.predicate)(true)) << row.what;
        m_group.removeMember(m_group.getMember(1));
        EXPECT_TRUE((m_group.*row.predicate)(true)) << row.what;
    }
}

} // namespace property_protocol_test
