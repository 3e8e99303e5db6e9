// The editor's icons over a small library whose sound-like object names an "editorIconID": made
// once, following their object, gone with it; the dynamic-only pass; and the snapping marker.

#include "Source/GameStates/tGameStateEditor.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBNode.h"
#include "kz/graphics/engine/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/support/LogCapture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace editor_icons_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

constexpr uint32_t kTypeIconed = 0x5E1C0A01u;
constexpr uint32_t kTypeIcon = 0x5E1C0A02u;

class EditorIcons : public zvtest::ObjectGroupTrack {
protected:
    EditorIcons()
    {
        auto* objectNode = new kz::DBNode("object");
        objectNode->addValue("editorIconID", std::to_string(kTypeIcon).c_str());
        m_iconed.m_definition.addChild(objectNode);
        m_iconed.m_id = kTypeIconed;
        m_icon.m_id = kTypeIcon;
        m_marker.m_id = Editor::kTypeSnapMarker;
        for (Entry* entry : {&m_iconed, &m_icon, &m_marker}) {
            entry->m_prototype = new kz::graphics::engine::DummyObject();
            m_library.registerEntry(entry);
        }
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    ~EditorIcons() override { kz::unregisterService(kz::ServiceObjectCollection); }
    void SetUp() override
    {
        ObjectGroupTrack::SetUp();
        GameUtils::initObjectKeys();
        m_game->game->m_pGameState = &m_editorState;
    }
    void TearDown() override
    {
        for (BaseObject* made : m_made)
            m_track->removeObject(made, true, true);
        m_made.clear();
        m_editor->resetSnapping();
        m_game->game->m_pGameState = nullptr;
        ObjectGroupTrack::TearDown();
    }
    // An object of the library type added to the track at the point and activated, as the editor adds one.
    BaseObject* made(uint32_t type, const Vec3& at)
    {
        BaseObject* object = m_track->createObject(type, 1, false);
        if (object == nullptr)
            return nullptr;
        object->setPosition(at);
        object->updateTransformMatrix();
        if (!m_track->addObject(object, nullptr, nullptr, true, false, true))
            return nullptr;
        // Activated with its members registered, as the activation pass registers them.
        m_track->activateObject(object, Track::KindTrack, false, true);
        m_made.push_back(object);
        return object;
    }
    void forget(BaseObject* object)
    {
        for (auto it = m_made.begin(); it != m_made.end(); ++it)
            if (*it == object) {
                m_made.erase(it);
                break;
            }
        m_track->removeObject(object, true, true);
    }

    Entry m_iconed;
    Entry m_icon;
    Entry m_marker;
    kz::graphics::engine::ObjectCollection m_library;
    std::vector<BaseObject*> m_made;
    GameStateEditor m_editorState;
};

// The icon the definition's "editorIconID" names is made when the object is registered, stands on
// it, moves with it, is made no second time, and goes with it; an object whose definition names
// no icon gets none.
TEST_F(EditorIcons, AnIconIsMadeOnceFollowsItsObjectAndGoesWithIt)
{
    zvtest::LogCapture quiet;
    BaseObject* sound = made(kTypeIconed, Vec3(3.0f, 1.0f, 4.0f));
    ASSERT_NE(sound, nullptr);
    BaseObject* icon = m_editor->findIconOf(sound);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(m_editor->isEditorIcon(icon));
    EXPECT_FALSE(m_editor->isEditorIcon(sound));
    EXPECT_EQ(m_editor->findObjectOfIcon(icon), sound);
    EXPECT_FALSE(m_track->getObjects().contains(icon)) << "icons stay out of the track's tables";
    EXPECT_EQ(icon->getPosition(), Vec3(3.0f, 1.0f, 4.0f));
    m_editor->createEditorIcons(sound);
    EXPECT_EQ(m_editor->findIconOf(sound), icon) << "no second icon";

    BaseObject* plain = crate(Vec3(9.0f, 0.0f, 0.0f));
    m_editor->createEditorIcons(plain);
    EXPECT_EQ(m_editor->findIconOf(plain), nullptr);

    m_track->applyObjectTransform(sound, Vec3(-2.0f, 5.0f, 7.0f), sound->getRotation(), sound->getScale());
    EXPECT_EQ(icon->getPosition(), Vec3(-2.0f, 5.0f, 7.0f));

    forget(sound);
    EXPECT_EQ(m_editor->findIconOf(sound), nullptr);
    EXPECT_FALSE(m_editor->isEditorIcon(icon));
}

// The dynamic-only pass leaves the icons of static objects where they are; the full pass moves
// every icon to its object.
TEST_F(EditorIcons, TheDynamicOnlyPassLeavesStaticObjectsIcons)
{
    zvtest::LogCapture quiet;
    BaseObject* sound = made(kTypeIconed, Vec3(1.0f, 0.0f, 0.0f));
    ASSERT_NE(sound, nullptr);
    BaseObject* icon = m_editor->findIconOf(sound);
    ASSERT_NE(icon, nullptr);
    // Moved behind the track's back, as a simulated body moves.
    sound->setPosition(Vec3(1.0f, 0.0f, 6.0f));
    sound->updateTransformMatrix();
    m_editor->moveIconsToObjects(true);
    EXPECT_EQ(icon->getPosition(), Vec3(1.0f, 0.0f, 0.0f));
    m_editor->moveIconsToObjects(false);
    EXPECT_EQ(icon->getPosition(), Vec3(1.0f, 0.0f, 6.0f));
}

// The snapping origin at an object: the marker made on demand and placed there, the orientation
// the conjugate of the object's; the marker itself as the origin changes nothing; moving the marker
// moves the origin.
TEST_F(EditorIcons, TheSnapOriginFollowsItsObjectAndItsMarker)
{
    zvtest::LogCapture quiet;
    BaseObject* anchor = crate(Vec3(2.0f, 0.0f, -3.0f));
    const float half = 0.38268343f; // sin of 22.5 degrees: a 45-degree turn about y
    const kz::Quaternion<float> turn(0.0f, half, 0.0f, 0.9238795f);
    m_track->applyObjectTransform(anchor, Vec3(2.0f, 0.0f, -3.0f), turn, anchor->getScale());
    m_editor->setSnapOrigin(anchor);
    BaseObject* marker = m_editor->getSnapMarker();
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->getPosition(), Vec3(2.0f, 0.0f, -3.0f));
    EXPECT_EQ(m_editor->getSnapOrigin(), Vec3(2.0f, 0.0f, -3.0f));
    EXPECT_NEAR(m_editor->getSnapOrientation().y, -half, 1e-5f);
    EXPECT_NEAR(m_editor->getSnapOrientation().w, 0.9238795f, 1e-5f);

    m_editor->setSnapOrigin(marker);
    EXPECT_EQ(m_editor->getSnapMarker(), marker);
    EXPECT_EQ(m_editor->getSnapOrigin(), Vec3(2.0f, 0.0f, -3.0f)) << "the marker itself changes nothing";

    m_track->applyObjectTransform(marker, Vec3(0.0f, 1.0f, 0.0f), kz::Quaternion<float>(), marker->getScale());
    EXPECT_EQ(m_editor->getSnapOrigin(), Vec3(0.0f, 1.0f, 0.0f));
    EXPECT_NEAR(m_editor->getSnapOrientation().y, 0.0f, 1e-6f);
}

} // namespace editor_icons_test
