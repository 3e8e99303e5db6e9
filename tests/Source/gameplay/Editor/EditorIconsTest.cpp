// The editor's icons over a small library whose sound-like object names an "editorIconID": made
// once, following their object and its glue object, gone with it; the dynamic-only pass; the
// snapping marker; and, on the sample track, icons kept out of the saves and the start objects.

#include "Source/GameStates/tGameStateEditor.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzDBNode.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "kz/base/kzByteReader.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/support/TrackChunkList.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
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
        m_marker.m_id = librarytypes::kSnapMarker;
        for (Entry* entry : {&m_iconed, &m_icon, &m_marker}) {
            entry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(new kz::graphics::engine::DummyObject());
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

namespace editor_icons_test {

// A glue container moved by the track takes the icons of its glued children with it.
TEST_F(EditorIcons, MovingAGlueContainerMovesItsChildrensIcons)
{
    zvtest::LogCapture quiet;
    auto* glued = new kz::graphics::engine::DummyObject();
    glued->setPosition(Vec3(1.0f, 0.0f, 2.0f));
    glued->addRef();
    BaseObject* container = glueObject(Vec3(10.0f, 0.0f, 0.0f));
    container->addChild(glued);
    glued->release();
    container->updateTransformMatrix();
    BaseObject* icon = m_track->createObject(kTypeIcon, 1, true);
    ASSERT_NE(icon, nullptr);
    m_track->activateObject(icon, 4, false, true);
    m_editor->linkEditorIcon(glued, icon);

    m_track->applyObjectTransform(container, Vec3(-5.0f, 3.0f, 0.0f), container->getRotation(), container->getScale());
    EXPECT_EQ(icon->getPosition(), Vec3(-4.0f, 3.0f, 2.0f)) << "on the child's world position";
    m_editor->unlinkEditorIcon(glued);
    EXPECT_FALSE(m_editor->isEditorIcon(icon));
    container->removeChild(glued);
    glued->release();
}

} // namespace editor_icons_test

namespace editor_icons_test {

// An icon on the sample track: not written to the file, not listed among the start objects, and
// taking no part in physics, though it is an ordinary object of the library in the world.
class EditorIconsOnSampleTrack : public zvtest::SampleTrackEditor {
protected:
    // A library type the sample track does not use: the banner.
    static constexpr uint32_t kTypeBanner = 1014;

    std::vector<uint32_t> startObjectTypes()
    {
        const std::vector<unsigned char> chunk =
            zvtest::writtenTrackBytes([&](kz::ByteWriter& out) { m_loader->writeStartObjects(out); });
        std::vector<uint32_t> types;
        if (chunk.size() < 10)
            return types;
        kz::ByteReader in(chunk.data(), static_cast<int>(chunk.size()), kz::ByteOrder::Swapped);
        in.skip(8);
        const uint16_t count = in.u16();
        for (uint16_t i = 0; i < count && in.remaining() >= 4; ++i)
            types.push_back(in.u32());
        return types;
    }
    static bool lists(const std::vector<uint32_t>& types, uint32_t type)
    {
        return std::find(types.begin(), types.end(), type) != types.end();
    }
};

TEST_F(EditorIconsOnSampleTrack, IconsAreSkippedByTheWriterAndTheStartObjectScan)
{
    zvtest::LogCapture quiet;
    const zvtest::TrackBytes before = savedChunks();
    const std::vector<uint32_t> startBefore = startObjectTypes();
    ASSERT_FALSE(startBefore.empty()) << "the sample track shows objects at its start";
    ASSERT_FALSE(lists(startBefore, kTypeBanner));

    CameraObjectDefault* camera = m_track->getCameraObjectManager()->getDefaultCamera(0);
    ASSERT_NE(camera, nullptr);
    Vec3 position;
    Vec3 target;
    camera->getPosition(position, false);
    camera->getTarget(target, false);
    const Vec3 ahead = position + (target - position).getNormalized() * 20.0f;
    BaseObject* icon = m_track->createObject(kTypeBanner, 1, true);
    ASSERT_NE(icon, nullptr);
    m_track->activateObject(icon, 4, false, true);
    m_track->applyObjectTransform(icon, ahead, icon->getRotation(), icon->getScale());
    ASSERT_TRUE(lists(startObjectTypes(), kTypeBanner)) << "any other object there is listed";

    BaseObject* crate = crates().front();
    m_editor->linkEditorIcon(crate, icon);
    EXPECT_EQ(startObjectTypes(), startBefore);
    EXPECT_FALSE(GameUtils::isPhysicsEnabledObject(icon));
    expectChunks(before, "with the icon");
    m_editor->unlinkEditorIcon(crate);
    EXPECT_EQ(startObjectTypes(), startBefore) << "the icon left the track with its link";
}

} // namespace editor_icons_test
