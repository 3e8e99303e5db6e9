#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/tGlueGroup.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>

#include <memory>

namespace basic_properties_test {

using kz::BaseObject;

class BasicProperties : public zvtest::PropertyKindsTrack {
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
    static TrackObjectData& dataOf(BaseObject* object) { return *TrackObjectData::of(object); }
    // The widget of the id for the group, which must be a toggle.
    std::unique_ptr<ObjectPropertyToggle> toggle(int32_t id)
    {
        ObjectProperty* made = ObjectPropertyRegistry::findBuilder(id)(m_group, id);
        auto* widget = dynamic_cast<ObjectPropertyToggle*>(made);
        EXPECT_NE(widget, nullptr) << id;
        if (widget == nullptr)
            delete made;
        return std::unique_ptr<ObjectPropertyToggle>(widget);
    }

    ObjectGroup m_group;
};

TEST_F(BasicProperties, TheFlagRowsReadTheirBitAndShowTheirDefaults)
{
    const struct {
        int32_t id;
        uint16_t bit;
        bool defaultValue;
    } rows[] = {
        {OBJECT_PROPERTY_ID_PHYSICS, TrackObjectData::FlagDynamic, false},
        {OBJECT_PROPERTY_ID_DRIVINGLINE, TrackObjectData::FlagFollowLine, false},
        {OBJECT_PROPERTY_ID_ANIMATION, TrackObjectData::FlagActive, true},
    };
    BaseObject* crate = kind(kTypeCrate);
    m_group.addObject(crate);
    for (const auto& row : rows) {
        dataOf(crate).flags = 0;
        auto off = toggle(row.id);
        ASSERT_NE(off, nullptr);
        EXPECT_FALSE(off->value) << row.id;
        EXPECT_EQ(off->defaultValue, row.defaultValue) << row.id;
        dataOf(crate).flags = row.bit;
        auto on = toggle(row.id);
        ASSERT_NE(on, nullptr);
        EXPECT_TRUE(on->value) << row.id;
    }
}

TEST_F(BasicProperties, AnimationWritesBothFlagWordsDirectly)
{
    BaseObject* crate = kind(kTypeCrate);
    dataOf(crate).flags = TrackObjectData::FlagDynamic;
    m_group.addObject(crate);
    m_group.setAnimation(OBJECT_PROPERTY_ID_ANIMATION, 1.0f);
    EXPECT_EQ(dataOf(crate).flags, TrackObjectData::FlagDynamic | TrackObjectData::FlagActive);
    EXPECT_EQ(dataOf(crate).animationFlags, TrackObjectData::AnimationPlaying);
    m_group.setAnimation(OBJECT_PROPERTY_ID_ANIMATION, 0.0f);
    EXPECT_EQ(dataOf(crate).flags, TrackObjectData::FlagDynamic);
    EXPECT_EQ(dataOf(crate).animationFlags, 0);
}

TEST_F(BasicProperties, PhysicsOfAGlueObjectReachesItsGluedObjects)
{
    BaseObject* glue = glueBox();
    BaseObject* child = kind(kTypeCrate);
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->addMember(child));
    m_group.addObject(glue);
    m_group.setDrivingLine(OBJECT_PROPERTY_ID_DRIVINGLINE, 1.0f);
    EXPECT_NE(dataOf(glue).flags & TrackObjectData::FlagFollowLine, 0);
    EXPECT_NE(dataOf(child).flags & TrackObjectData::FlagFollowLine, 0) << "the glued object too";
    m_group.setDrivingLine(OBJECT_PROPERTY_ID_DRIVINGLINE, 0.0f);
    EXPECT_EQ(dataOf(child).flags & TrackObjectData::FlagFollowLine, 0);
}

TEST_F(BasicProperties, VisibilityOfAGlueObjectIsItsGluedObjects)
{
    BaseObject* glue = glueBox();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    BaseObject* unsupported = kind(kTypeCrate);
    BaseObject* shown = kind(kTypeCrate, {{"visibility", "1"}});
    BaseObject* hidden = kind(kTypeCrate, {{"visibility", "1"}});
    dataOf(unsupported).flags = TrackObjectData::FlagGhosted;
    dataOf(hidden).flags = TrackObjectData::FlagGhosted;
    for (BaseObject* child : {unsupported, shown, hidden})
        ASSERT_TRUE(group->addMember(child));
    const uint16_t glueFlags = dataOf(glue).flags;
    m_group.addObject(glue);

    auto widget = toggle(OBJECT_PROPERTY_ID_VISIBILITY);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusMixed);
    EXPECT_TRUE(widget->value) << "the first supporting glued object's value; the unsupported one is skipped";
    EXPECT_TRUE(widget->defaultValue);

    m_group.setVisibility(OBJECT_PROPERTY_ID_VISIBILITY, 0.0f);
    EXPECT_NE(dataOf(shown).flags & TrackObjectData::FlagGhosted, 0);
    EXPECT_NE(dataOf(hidden).flags & TrackObjectData::FlagGhosted, 0);
    EXPECT_EQ(dataOf(glue).flags, glueFlags) << "not the glue object's own flag";
    widget = toggle(OBJECT_PROPERTY_ID_VISIBILITY);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->status, ObjectProperty::kStatusCommon);
    EXPECT_FALSE(widget->value);

    m_group.setVisibility(OBJECT_PROPERTY_ID_VISIBILITY, -1.0f);
    EXPECT_EQ(dataOf(shown).flags & TrackObjectData::FlagGhosted, 0);
    EXPECT_EQ(dataOf(unsupported).flags & TrackObjectData::FlagGhosted, TrackObjectData::FlagGhosted)
        << "a glued object without the property keeps its flag";
}

TEST_F(BasicProperties, APlaceholderWithoutAPlayerBikeShowsTheDefaultAndTakesNothing)
{
    ASSERT_EQ(m_track->getPlayerBike(), nullptr);
    BaseObject* crate = kind(kTypeCrate, {{"visibility", "1"}});
    dataOf(crate).flags = TrackObjectData::FlagGhosted;
    m_group.addObject(named("BikeDummy"));
    m_group.addObject(crate);
    auto widget = toggle(OBJECT_PROPERTY_ID_VISIBILITY);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->value) << "the row's default";
    EXPECT_EQ(widget->status, ObjectProperty::kStatusMixed);
    m_group.setVisibility(OBJECT_PROPERTY_ID_VISIBILITY, 1.0f);
    EXPECT_EQ(dataOf(crate).flags & TrackObjectData::FlagGhosted, 0) << "the other member still changes";
}

} // namespace basic_properties_test
