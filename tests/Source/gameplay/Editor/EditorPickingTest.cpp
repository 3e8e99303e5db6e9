#include "Source/gameplay/Editor/TriggerSystem/tImpulseSender.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/tGlueGroup.h"
#include "Source/gameplay/tGlueGroupManager.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_picking_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

constexpr uint32_t kWorldStaticKind = 0x10000;
constexpr uint32_t kTypeWorldBounds = 0x5D4BE253u;
constexpr uint32_t kTypeSplitter = 0x84671807u;
constexpr uint32_t kTypeCameraTarget = 0x30BD35BAu;

class Picking : public zvtest::PropertyKindsTrack {
protected:
    std::vector<BaseObject*> hovered() const
    {
        const auto& list = m_editor->getHoverGroup().getMembers();
        return std::vector<BaseObject*>(list.begin(), list.end());
    }
    // A glue object with the two children glued to it.
    BaseObject* gluedPair(BaseObject*& first, BaseObject*& second)
    {
        BaseObject* glue = glueBox();
        first = crate(Vec3(1, 0, 0));
        second = crate(Vec3(2, 0, 0));
        GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
        EXPECT_TRUE(group->addMember(first));
        EXPECT_TRUE(group->addMember(second));
        return glue;
    }
    // A track object with a box body at the point, in the physics world.
    BaseObject* solid(uint32_t type, const Vec3& at, uint32_t flags = 0)
    {
        kz::BulletObject* body = physicstest::makeBox(Vec3(), false);
        BaseObject* made = object(type, at, nullptr, body, flags);
        made->updateTransformMatrix();
        EXPECT_TRUE(body->createBody());
        body->addToWorld();
        return made;
    }
};

TEST_F(Picking, HitsStandForTheirGroups)
{
    BaseObject* first = nullptr;
    BaseObject* second = nullptr;
    BaseObject* glue = gluedPair(first, second);
    BaseObject* partner = crate(Vec3(5, 0, 0));
    ObjectGroupTable::MemberList grouped;
    grouped.pushBack(glue);
    grouped.pushBack(partner);
    ASSERT_NE(m_track->getObjectGroupTable()->createGroup(grouped), nullptr);
    BaseObject* lone = crate(Vec3(9, 0, 0));
    BaseObject* wall = object(kTypeCrate, Vec3(), nullptr, nullptr, kWorldStaticKind);
    BaseObject* bounds = object(kTypeWorldBounds, Vec3());
    BaseObject* scene = named("SceneObject");
    BaseObject* bikeDummy = named("BikeDummy");
    BaseObject* wheel = named("Wheel");
    scene->addChild(bikeDummy);
    bikeDummy->addChild(wheel);

    struct Case {
        const char* name;
        BaseObject* root;
        BaseObject* part;
        bool expand;
        int32_t answer;
        std::vector<BaseObject*> hover;
    };
    const std::vector<Case> cases = {
        {"a world static object", wall, wall, true, Editor::PickRefused, {}},
        {"the world bounds", bounds, bounds, false, Editor::PickRefused, {}},
        {"a glued child alone", first, first, false, Editor::PickHovered, {first}},
        {"a glued child with its group", first, first, true, Editor::PickHovered, {glue, partner}},
        {"a plain crate", lone, lone, true, Editor::PickHovered, {lone}},
        {"a bike part stands for its dummy", scene, wheel, false, Editor::PickHovered, {bikeDummy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->clearHoverGroup();
        EXPECT_EQ(m_editor->pickObject(c.root, c.part, c.expand), c.answer);
        EXPECT_EQ(hovered(), c.hover);
    }
    scene->removeChild(bikeDummy);
    bikeDummy->removeChild(wheel);
}

TEST_F(Picking, ThePickerAppliesThePropertysRule)
{
    BaseObject* first = nullptr;
    BaseObject* second = nullptr;
    BaseObject* glue = gluedPair(first, second);
    BaseObject* plain = crate(Vec3(4, 0, 0));
    BaseObject* lamp = kind(kTypeLamp, {}, 0, light(1));
    BaseObject* target = object(kTypeCameraTarget, Vec3());
    BaseObject* splitter = kind(kTypeSplitter, {}, kFlagFilter);
    std::vector<BaseObject*> events;
    for (int i = 0; i < 9; ++i)
        events.push_back(kind(kTypeEventVisibility, {}, kFlagEvent));
    TriggerSystem::ImpulseSender* sender = m_triggers->findSender(splitter);
    ASSERT_NE(sender, nullptr);
    kz::DynamicArray<BaseObject*> outputs(8);
    for (int i = 0; i < 8; ++i)
        outputs.pushBack(events[i]);
    sender->setOutputs(outputs);
    ASSERT_EQ(sender->countLinkedOutputs(), 8u);
    BaseObject* scene = named("SceneObject");
    BaseObject* bikeDummy = named("BikeDummy");
    BaseObject* wheel = named("Wheel");
    scene->addChild(bikeDummy);
    bikeDummy->addChild(wheel);
    m_editor->setMode(Editor::ModeObjectPicker);

    struct Case {
        const char* name;
        int32_t property;
        std::vector<BaseObject*> selected;
        BaseObject* root;
        BaseObject* part;
        int32_t answer;
        BaseObject* hover;
    };
    const std::vector<Case> cases = {
        {"game event: the glued child hit", OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, {}, first, first,
         Editor::PickHovered, first},
        {"game event: no camera target", OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, {}, target, target,
         Editor::PickRefused, nullptr},
        {"game event: nothing selected is picked", OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, {plain}, plain, plain,
         Editor::PickRefused, nullptr},
        {"light event: a lamp", OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS, {}, lamp, lamp, Editor::PickHovered, lamp},
        {"light event: no crate", OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS, {}, plain, plain, Editor::PickRefused,
         nullptr},
        {"detach bike part: the part under the bike dummy", OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS, {},
         scene, wheel, Editor::PickHovered, wheel},
        {"detach bike part: not a crate", OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS, {}, plain, plain,
         Editor::PickRefused, nullptr},
        {"impulse: a listener the full splitter holds", OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, {splitter},
         events[3], events[3], Editor::PickHovered, events[3]},
        {"impulse: a ninth listener", OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, {splitter}, events[8],
         events[8], Editor::PickRefused, nullptr},
        {"impulse: no listener", OBJECT_PROPERTY_ID_IMPULSE_TARGET, {}, plain, plain, Editor::PickRefused, nullptr},
        {"linking a data source: not a crate", OBJECT_PROPERTY_ID_VISIBILITY, {}, plain, plain, Editor::PickRefused,
         nullptr},
        {"relative object: the glued child", OBJECT_PROPERTY_ID_CAMERA_OBJECT_RELATIVE_OBJECT, {}, second, second,
         Editor::PickHovered, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->getSelection().clear();
        for (BaseObject* object : c.selected)
            ASSERT_TRUE(m_editor->getSelection().addObject(object));
        m_editor->setPickerPropertyId(c.property);
        m_editor->clearHoverGroup();
        EXPECT_EQ(m_editor->pickObject(c.root, c.part, false), c.answer);
        EXPECT_EQ(hovered(), c.hover != nullptr ? std::vector<BaseObject*>{c.hover} : std::vector<BaseObject*>{});
    }
    (void)glue;
    scene->removeChild(bikeDummy);
    bikeDummy->removeChild(wheel);
}

TEST_F(Picking, SingleTargetPropertiesKeepOneTarget)
{
    BaseObject* a = crate(Vec3(1, 0, 0));
    BaseObject* b = crate(Vec3(2, 0, 0));
    const auto pickTwo = [&](int32_t property) {
        m_editor->clearPickerGroup();
        m_editor->setPickerPropertyId(property);
        for (BaseObject* object : {a, b}) {
            ObjectGroup hover;
            hover.addObject(object);
            m_editor->togglePickedTargets(hover);
        }
        const auto& list = m_editor->getPickerGroup().getMembers();
        return std::vector<BaseObject*>(list.begin(), list.end());
    };
    EXPECT_EQ(pickTwo(OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_OBJECT), std::vector<BaseObject*>{b});
    EXPECT_EQ(pickTwo(OBJECT_PROPERTY_ID_COLOR_EVENT_TARGETS), (std::vector<BaseObject*>{a, b}));
    // Toggling a target again takes it out.
    ObjectGroup again;
    again.addObject(a);
    m_editor->togglePickedTargets(again);
    EXPECT_EQ(m_editor->getPickerGroup().getCount(), 1);
}

TEST_F(Picking, AnAreaSelectorHoversWhatTouchesIt)
{
    BaseObject* selector = solid(ObjectGroup::kTypeAreaSelector, Vec3(0, 0, 0));
    BaseObject* inside = solid(kTypeCrate, Vec3(0.5f, 0, 0));
    BaseObject* touching = solid(kTypeCrate, Vec3(0, 0.8f, 0));
    BaseObject* away = solid(kTypeCrate, Vec3(10, 0, 0));
    BaseObject* cameraTarget = solid(kTypeCameraTarget, Vec3(0, 0, 0.5f));
    ASSERT_TRUE(m_editor->getSelection().addObject(selector));
    m_editor->hoverAreaSelectorContents();
    std::vector<BaseObject*> got = hovered();
    std::sort(got.begin(), got.end());
    std::vector<BaseObject*> expected = {inside, touching};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "never itself, nothing away, no camera target";
    (void)away;
    (void)cameraTarget;
}

TEST_F(Picking, SupercrossPermission)
{
    BaseObject* plain = kind(kTypeCrate, {});
    BaseObject* proOnly = kind(kTypeLamp, {{"gameProEditor", "1"}});
    BaseObject* proAllowed = kind(kTypeSpotLamp, {{"gameProEditor", "1"}, {"allowInSupercross", "1"}});
    EXPECT_TRUE(m_editor->isAllowedInSupercross(plain));
    EXPECT_FALSE(m_editor->isAllowedInSupercross(proOnly));
    EXPECT_TRUE(m_editor->isAllowedInSupercross(proAllowed));
    EXPECT_TRUE(m_editor->isAllowedInSupercross(named("loose")));
    EXPECT_TRUE(m_editor->hasObjectsNotAllowedInSupercross());
    remove(proOnly);
    EXPECT_FALSE(m_editor->hasObjectsNotAllowedInSupercross());
}

} // namespace editor_picking_test
