#pragma once

// A headless track with an editor and a trigger system over a small library of about twenty
// kinds whose definitions the tests write: a crate with variations, add-on variations, colours
// and hit points, lamps, glue objects and markers, an area selector, a checkpoint, both sound
// kinds, a water kind, a force object and one trigger, event, filter and data source.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyKinds.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "kz/base/kzDBNode.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

class PropertyKindsTrack : public ObjectGroupTrack {
protected:
    // Library types of the kinds.
    static constexpr uint32_t kTypeSpotLamp = 0x51A70001u;
    // Definition flags of the node families.
    static constexpr uint32_t kFlagTrigger = 0x2;
    static constexpr uint32_t kFlagEvent = 0x4;
    static constexpr uint32_t kFlagDataSource = 0x8;
    static constexpr uint32_t kFlagFilter = 0x20;

    using Values = std::vector<std::pair<const char*, const char*>>;

    void SetUp() override
    {
        ObjectGroupTrack::SetUp();
        GameUtils::initObjectKeys();
        m_triggers = std::make_unique<TriggerSystemManager>(*m_track);
        m_game->game->m_pTriggerSystemManager = m_triggers.get();
    }
    void TearDown() override
    {
        m_game->game->m_pTriggerSystemManager = nullptr;
        m_triggers.reset();
        ObjectGroupTrack::TearDown();
    }

    // A track object of the kind whose definition's object node holds the values; with a child
    // (the object takes it). Node kinds get their trigger-system node.
    kz::BaseObject* kind(uint32_t type, const Values& values = {}, uint32_t flags = 0, kz::BaseObject* child = nullptr)
    {
        kz::BaseObject* made = object(type, Vec3(), nullptr, child, flags);
        auto* objectNode = new kz::DBNode("object");
        for (const auto& [key, value] : values)
            objectNode->addValue(key, value);
        m_entries.back()->m_definition.addChild(objectNode);
        m_triggers->addObject(made, nullptr);
        return made;
    }
    // Adds a "variations" node to the object's definition with one child per (key, bits) pair.
    static void addVariations(kz::BaseObject* made, std::initializer_list<std::pair<const char*, const char*>> children)
    {
        auto* object = const_cast<kz::DBNode*>(
            TrackObjectData::of(made)->entry->m_definition.searchNode(kz::HashKey("object")));
        auto* variations = new kz::DBNode("variations");
        for (const auto& [key, bits] : children) {
            auto* child = new kz::DBNode("variation");
            child->addValue(key, bits);
            variations->addChild(child);
        }
        object->addChild(variations);
    }
    // A crate with two variations and one add-on variation, three colour keys and hit points. The
    // variation it shows declares its own colours.
    kz::BaseObject* variedCrate()
    {
        kz::BaseObject* made = kind(kTypeCrate, {{"color0", "1;0"}, {"color1", "2;0"}, {"color2", "3;1"},
                                                 {"hitpoints", "10"}, {"visibility", "1"}});
        addVariations(made, {{"variation", "1"}, {"variation", "2"}, {"addvariation", "4"}});
        auto* shown = const_cast<kz::DBNode*>(
            TrackObjectData::of(made)->entry->m_definition.searchNode(kz::HashKey("variations"))->getFirstChild());
        shown->addValue("color0", "1;0");
        made->setVariation(1);
        return made;
    }
    // A glue object with its group: a body, as the library makes it.
    kz::BaseObject* glueBox()
    {
        kz::BulletObject::ShapeDesc desc;
        desc.reset();
        auto* box = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 1.0f, 0.9f, 0.0f, 0.01f, 0.01f);
        box->updateTransformMatrix();
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = librarytypes::kGlueObject;
        auto* data = new TrackObjectData();
        data->entry = m_entries.back().get();
        data->flags = TrackObjectData::FlagPhysicsOff;
        box->setGameData(data);
        m_kept.push_back(box);
        box->addRef();
        EXPECT_TRUE(m_track->addObject(box, nullptr, nullptr, true, false, true));
        return box;
    }
    static kz::BaseObject* light(int32_t lightType)
    {
        auto* made = new kz::graphics::engine::LightObject();
        made->setLightType(lightType);
        return made;
    }
    // An object outside the library, with the name.
    kz::BaseObject* named(const char* name)
    {
        m_unlisted.push_back(std::make_unique<kz::BaseObject>(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY));
        m_unlisted.back()->setName(kz::HashKey(name, true));
        return m_unlisted.back().get();
    }
    // The trigger-system node of a kind() object, as the node class the test expects.
    template <class Node>
    Node& triggerOf(kz::BaseObject* made)
    {
        return *dynamic_cast<Node*>(m_triggers->findTrigger(made));
    }
    template <class Node>
    Node& eventOf(kz::BaseObject* made)
    {
        return *dynamic_cast<Node*>(m_triggers->findEvent(made));
    }
    template <class Node>
    Node& filterOf(kz::BaseObject* made)
    {
        return *dynamic_cast<Node*>(m_triggers->findFilter(made));
    }
    template <class Node>
    Node& sourceOf(kz::BaseObject* made)
    {
        return *dynamic_cast<Node*>(m_triggers->findDataSource(made));
    }
    // The group of exactly these members, in this order.
    static void select(ObjectGroup& group, std::initializer_list<kz::BaseObject*> members)
    {
        group.clear();
        for (kz::BaseObject* member : members)
            group.addObject(member);
    }
    // What a colour widget hands its setter: one record of one slot.
    static ObjectColorList colorList(const kz::Color& color)
    {
        ObjectColorList list;
        ObjectColorRecord record;
        record.count = 1;
        record.slots[0].r = color.r;
        record.slots[0].g = color.g;
        record.slots[0].b = color.b;
        record.slots[0].a = color.a;
        list.pushBack(record);
        return list;
    }
    // The widget the id's builder makes for the group, which must be of the kind.
    template <typename Widget>
    static std::unique_ptr<Widget> buildWidget(ObjectGroup& group, int32_t id)
    {
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        if (builder == nullptr)
            return nullptr;
        ObjectProperty* made = builder(group, id);
        auto* widget = dynamic_cast<Widget*>(made);
        EXPECT_NE(widget, nullptr) << id;
        if (widget == nullptr)
            delete made;
        return std::unique_ptr<Widget>(widget);
    }
    static std::vector<int32_t> supportOf(kz::BaseObject* made)
    {
        std::vector<int32_t> states(ObjectPropertySupport::kIdCount);
        ObjectPropertySupport::preset(states.data());
        ObjectPropertySupport::getSupportedProperties(made, states.data());
        return states;
    }

    std::unique_ptr<TriggerSystemManager> m_triggers;
    std::vector<std::unique_ptr<kz::BaseObject>> m_unlisted;
};

} // namespace zvtest
