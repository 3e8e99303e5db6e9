#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/TrackFileScript.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_highlights_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;
using Bytes = std::vector<unsigned char>;

const kz::Color kBase(0.25f, 0.5f, 0.75f, 1.0f);

// Crates whose mesh has a "color" and a "color2", and a track loader for saves.
class Highlights : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        m_track->setTrackLoader(&m_loader);
    }
    void TearDown() override
    {
        m_track->setTrackLoader(nullptr);
        PropertyKindsTrack::TearDown();
    }
    // A crate and its one coloured mesh.
    BaseObject* colouredCrate(BaseObject*& mesh, const Vec3& at = Vec3())
    {
        auto* made = new kz::graphics::engine::MeshObject();
        made->setMesh(m_kit.container({m_kit.mesh(m_shader)}));
        write(made, "color", kBase);
        write(made, "color2", kBase);
        mesh = made;
        return object(kTypeCrate, at, nullptr, made);
    }
    static void write(BaseObject* object, const char* name, const kz::Color& color)
    {
        kz::graphics::engine::AnimationValueLink link;
        link.prepare();
        ASSERT_TRUE(object->findProperty(kz::HashKey(name).getHash(), link, 0));
        const float values[4] = {color.r, color.g, color.b, color.a};
        object->setPropertyData(link, values, 16);
    }
    static kz::Color shown(BaseObject* mesh)
    {
        ObjectColorSet set;
        EXPECT_TRUE(GameUtils::getMeshColorSet(mesh, set));
        return kz::Color(set.slots[0].r, set.slots[0].g, set.slots[0].b, set.slots[0].a);
    }
    // The modifications queued on row 0, run; answers them as (flags, factor).
    std::vector<std::pair<uint32_t, float>> runQueued()
    {
        std::vector<std::pair<uint32_t, float>> sent;
        queue().forEachOperation(0, [&sent](DelayedOperation* operation) {
            if (auto* modify = dynamic_cast<DOObjectModify*>(operation))
                sent.emplace_back(modify->getSingle().getFlags(), modify->getSingle().getFactor());
        });
        queue().processRow(0);
        return sent;
    }
    // The track's chunks from the object chunk on: the metadata before it holds the time.
    Bytes savedChunks(kz::MemoryStream& stream)
    {
        const Bytes file(stream.getData(), stream.getData() + stream.getSize());
        const Bytes body = zvtest::decodeTrackBody(file, 37);
        const unsigned char tag[] = {'O', 'B', 'J', 'X'};
        const auto at = std::search(body.begin(), body.end(), std::begin(tag), std::end(tag));
        EXPECT_NE(at, body.end());
        return Bytes(at, body.end());
    }

    zvtest::MeshContainerKit m_kit;
    kz::graphics::Shader* m_shader = m_kit.shader("coloured", {{"color", 4}, {"color2", 4}});
    TrackLoader m_loader{*m_track};
};

TEST_F(Highlights, AHoverFadesBackASixthAFrameAndEndsWithOneNotice)
{
    BaseObject* mesh = nullptr;
    BaseObject* box = colouredCrate(mesh);
    const kz::Color hover = m_editor->getHighlightColor(Editor::HighlightHovered);
    const float pulse = m_editor->highlightPulse();
    m_editor->getHoverGroup().addObject(box);
    m_editor->updateHighlights(Editor::kHighlightBlend, true, true);
    EXPECT_EQ(runQueued().size(), 1u);
    const kz::Color lit = shown(mesh);
    EXPECT_NEAR(lit.r, kBase.r + (hover.r * pulse - kBase.r) * Editor::kHighlightBlend, 1e-5f);

    // Unhovered: every frame closes a sixth of what is left, then one last exact step and the notice.
    m_editor->clearHoverGroup();
    kz::Color before = lit;
    int frames = 0;
    int notices = 0;
    while (m_editor->getHighlightMap().getCount() > 0 && frames < 100) {
        m_editor->advanceFrame();
        m_editor->updateHighlights(Editor::kHighlightBlend, true, true);
        const auto sent = runQueued();
        ++frames;
        const kz::Color now = shown(mesh);
        for (const auto& [flags, factor] : sent)
            notices += flags == Editor::kHighlightEndedFlag ? 1 : 0;
        if (m_editor->getHighlightMap().getCount() > 0) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_NEAR(now.r, before.r + (kBase.r - before.r) * Editor::kHighlightBlend, 1e-5f) << frames;
        } else {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[0].second, 1.0f) << "the last step lands on the base colours";
            EXPECT_EQ(sent[1].first, Editor::kHighlightEndedFlag);
        }
        before = now;
    }
    EXPECT_GT(frames, 3);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(shown(mesh), kBase);
    // Idle meshes cost nothing.
    m_editor->updateHighlights(Editor::kHighlightBlend, true, false);
    EXPECT_TRUE(runQueued().empty());
}

TEST_F(Highlights, AKindChangeKeepsTheBaseColours)
{
    BaseObject* mesh = nullptr;
    BaseObject* box = colouredCrate(mesh);
    m_editor->highlightObject(box, Editor::HighlightSelected, 0);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, false);
    EXPECT_NEAR(shown(mesh).g, kBase.g + kBase.g * Editor::kHighlightBlend, 1e-5f) << "a sixth of the way to twice";
    m_editor->highlightObject(box, Editor::HighlightPicked, 0);
    ObjectColorSet base;
    ObjectColorSet target;
    int32_t kind = -1;
    ASSERT_TRUE(m_editor->getHighlightColors(box, base, target, kind));
    EXPECT_EQ(kind, Editor::HighlightPicked);
    EXPECT_EQ(base.slots[0].g, kBase.g) << "not the selected colour it showed";
    EXPECT_EQ(target.slots[0].b, 4.0f);

    // A type change takes the highlight off and gives it back with its kind.
    EXPECT_TRUE(m_editor->takeHighlight(box));
    EXPECT_EQ(shown(mesh), kBase);
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 0);
    m_editor->restoreTakenHighlight(box);
    ASSERT_TRUE(m_editor->getHighlightColors(box, base, target, kind));
    EXPECT_EQ(kind, Editor::HighlightPicked);
}

TEST_F(Highlights, SavesAndSnapshotsHoldNoHighlightColour)
{
    BaseObject* mesh = nullptr;
    BaseObject* box = colouredCrate(mesh);
    kz::MemoryStream plain(kz::BaseStream::FLAG_BINARY);
    ASSERT_EQ(m_loader.saveTrack(plain, false), 0);

    m_editor->highlightObject(box, Editor::HighlightPicked, 100);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, false);
    const kz::Color lit = shown(mesh);
    ASSERT_NE(lit, kBase);

    kz::MemoryStream snapshot(kz::BaseStream::FLAG_BINARY);
    m_editor->clearPendingFlags();
    ASSERT_EQ(m_editor->writeUndoSnapshot(snapshot), 0);
    EXPECT_EQ(m_editor->getPendingFlags() & 0x440u, 0x440u);
    EXPECT_EQ(shown(mesh), lit) << "the highlight is back after the snapshot";
    kz::MemoryStream saved(kz::BaseStream::FLAG_BINARY);
    ASSERT_EQ(m_loader.saveTrack(saved, false), 0);
    EXPECT_EQ(shown(mesh), lit) << "and after the save";
    EXPECT_EQ(savedChunks(snapshot), savedChunks(plain));
    EXPECT_EQ(savedChunks(saved), savedChunks(plain));

    // The comparison sees colours: a colour written on the mesh itself is saved.
    m_editor->clearHighlights(false);
    write(mesh, "color", kz::Color(0.0f, 1.0f, 0.0f, 1.0f));
    kz::MemoryStream recoloured(kz::BaseStream::FLAG_BINARY);
    ASSERT_EQ(m_loader.saveTrack(recoloured, false), 0);
    EXPECT_NE(savedChunks(recoloured), savedChunks(plain));
    m_editor->highlightObject(box, Editor::HighlightPicked, 100);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, false);
    const kz::Color relit = shown(mesh);

    // A save that fails still gives the highlight back.
    m_track->setTrackLoader(nullptr);
    kz::MemoryStream refused(kz::BaseStream::FLAG_BINARY);
    EXPECT_NE(m_editor->writeUndoSnapshot(refused), 0);
    EXPECT_EQ(shown(mesh), relit);
}

// The crate's kind is not in an object library here, so the track makes no copy: what is left to
// see is that cloning gives the highlight back, and that the selected original stays lit.
TEST_F(Highlights, CloningASelectedObjectKeepsItsHighlight)
{
    BaseObject* mesh = nullptr;
    BaseObject* box = colouredCrate(mesh);
    m_editor->getSelection().addObject(box);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, true);
    const kz::Color lit = shown(mesh);
    ASSERT_NE(lit, kBase);
    EXPECT_EQ(m_editor->cloneObject(box), nullptr);
    EXPECT_EQ(shown(mesh), lit);
    m_editor->advanceFrame();
    m_editor->updateHighlights(Editor::kHighlightBlend, false, true);
    EXPECT_GT(shown(mesh).g, lit.g) << "still selected in the next frame: on towards the selected colour";
}

// An object library of one kind: a crate whose mesh "paint" has a "color" and a "color2" and
// whose definition names the mesh's colour, so that a copy takes the colour its source shows.
class HighlightsWithLibrary : public Highlights {
protected:
    HighlightsWithLibrary()
    {
        m_painted.m_id = kTypePaintedCrate;
        auto* objectNode = new kz::DBNode("object");
        objectNode->addValue("color0", (std::to_string(kz::HashKey("paint").getHash()) + ";0").c_str());
        m_painted.m_definition.addChild(objectNode);
        auto* prototype = new kz::graphics::engine::DummyObject();
        auto* mesh = new kz::graphics::engine::MeshObject();
        mesh->setName(kz::HashKey("paint", true));
        mesh->setMesh(m_kit.container({m_kit.mesh(m_shader)}));
        write(mesh, "color", kBase);
        write(mesh, "color2", kBase);
        prototype->addChild(mesh);
        mesh->release();
        m_painted.m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
        m_library.registerEntry(&m_painted);
        kz::registerService(&m_library, kz::ServiceObjectCollection);
    }
    // The objects the library made leave the track while the library is still there.
    ~HighlightsWithLibrary() override
    {
        for (BaseObject* made : m_made)
            m_track->removeObject(made, true, true);
        kz::unregisterService(kz::ServiceObjectCollection);
    }
    // A painted crate of the library in the base colour, on the track.
    BaseObject* paintedCrate()
    {
        BaseObject* made = m_track->createObject(kTypePaintedCrate, 1, false);
        if (made == nullptr || !m_track->addObject(made, nullptr, nullptr, true, false, true))
            return nullptr;
        m_made.push_back(made);
        BaseObject* mesh = made->findObject(kz::HashKey("paint"));
        if (mesh == nullptr)
            return nullptr;
        write(mesh, "color", kBase);
        write(mesh, "color2", kBase);
        return made;
    }
    static kz::Color paintOf(BaseObject* object)
    {
        BaseObject* mesh = object->findObject(kz::HashKey("paint"));
        EXPECT_NE(mesh, nullptr);
        return mesh != nullptr ? shown(mesh) : kz::Color();
    }

    static constexpr uint32_t kTypePaintedCrate = 0x7C0FFEE1u;
    Entry m_painted;
    kz::graphics::engine::ObjectCollection m_library;
    std::vector<BaseObject*> m_made;
};

// A copy of a selected library object takes the colours the object has under its highlight;
// the original is lit again after.
TEST_F(HighlightsWithLibrary, ACopyOfAHighlightedLibraryObjectHasTheBaseColours)
{
    BaseObject* crate = paintedCrate();
    ASSERT_NE(crate, nullptr);
    ASSERT_EQ(paintOf(crate), kBase);
    ASSERT_TRUE(m_editor->getSelection().addObject(crate));
    m_editor->updateHighlights(Editor::kHighlightBlend, false, true);
    const kz::Color lit = paintOf(crate);
    ASSERT_NE(lit, kBase);

    BaseObject* copy = m_editor->cloneObject(crate);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(paintOf(copy), kBase) << "no highlight colour in the copy";
    EXPECT_EQ(paintOf(crate), lit) << "the original keeps its highlight";
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 1) << "the copy is not highlighted";
    freeGameDataRecursive(copy);
    copy->release();
}

// The colour widget's setter on a selected crate: the new colours are the ones the highlight keeps,
// so they stay when it ends (before, the end brought the old ones back).
TEST_F(Highlights, AColourSetOnAHighlightedObjectStaysWhenTheHighlightEnds)
{
    BaseObject* mesh = nullptr;
    BaseObject* box = colouredCrate(mesh);
    // Parts are named: the colour list finds a part under the object by its name.
    mesh->setName(kz::HashKey("paint", true));
    m_editor->highlightObject(box, Editor::HighlightSelected, 0);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, false);
    ASSERT_FALSE(shown(mesh) == kBase) << "the highlight shows";
    ObjectColorList colours;
    ASSERT_TRUE(GameUtils::collectObjectColors(box, colours, true));
    const kz::Color asked(0.1f, 0.2f, 0.9f, 1.0f);
    for (ObjectColorRecord& record : colours)
        record.slots[0] = ColorSlot{record.slots[0].slotIndex, asked.r, asked.g, asked.b, asked.a};
    ObjectGroup group;
    group.addObject(box);
    ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_COLOR)(group, OBJECT_PROPERTY_ID_COLOR, colours);
    ObjectColorSet base;
    ObjectColorSet target;
    int32_t kind = -1;
    ASSERT_TRUE(m_editor->getHighlightColors(box, base, target, kind)) << "still highlighted";
    EXPECT_EQ(kind, Editor::HighlightSelected);
    EXPECT_EQ(base.slots[0].b, asked.b);
    m_editor->removeHighlight(box, false);
    EXPECT_EQ(shown(mesh), asked);
}

TEST_F(Highlights, TheColourPickerHighlightsNoSelection)
{
    BaseObject* mesh = nullptr;
    BaseObject* box = colouredCrate(mesh);
    m_editor->getSelection().addObject(box);
    m_editor->setMode(Editor::ModeColourPicker);
    m_editor->getSelection().addObject(box);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, true);
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 0);
    EXPECT_EQ(shown(mesh), kBase);
}

TEST_F(Highlights, AMeshLeavingTheTrackIsDroppedAndClearingRestores)
{
    BaseObject* mesh = nullptr;
    BaseObject* gone = colouredCrate(mesh);
    BaseObject* kept = nullptr;
    BaseObject* stays = colouredCrate(kept, Vec3(3, 0, 0));
    m_editor->highlightObject(gone, Editor::HighlightHovered, 10);
    m_editor->highlightObject(stays, Editor::HighlightHovered, 10);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, false);
    remove(gone);
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 1);
    m_editor->clearHighlights(false);
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 0);
    EXPECT_EQ(shown(kept), kBase);
}

// A highlight passes to the object's editor icon with its kind; the object leaving the track takes
// its icon and both highlights with it.
TEST_F(Highlights, AnObjectsHighlightPassesToItsIcon)
{
    BaseObject* mesh = nullptr;
    BaseObject* sound = colouredCrate(mesh);
    BaseObject* iconMesh = nullptr;
    BaseObject* icon = colouredCrate(iconMesh, Vec3(0, 2, 0));
    m_editor->linkEditorIcon(sound, icon);
    m_editor->highlightObject(sound, Editor::HighlightSelected, 10);
    ObjectColorSet base;
    ObjectColorSet target;
    int32_t kind = -1;
    ASSERT_TRUE(m_editor->getHighlightColors(icon, base, target, kind));
    EXPECT_EQ(kind, Editor::HighlightSelected);
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 2);
    m_editor->updateHighlights(Editor::kHighlightBlend, false, false);
    EXPECT_NE(shown(iconMesh), kBase) << "the icon is lit with its object";

    // Highlighting the icon alone leaves the object unlit.
    m_editor->clearHighlights(false);
    m_editor->highlightObject(icon, Editor::HighlightHovered, 10);
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 1);
    EXPECT_FALSE(m_editor->getHighlightColors(sound, base, target, kind));

    m_editor->highlightObject(sound, Editor::HighlightHovered, 10);
    remove(sound);
    EXPECT_EQ(m_editor->findIconOf(sound), nullptr);
    EXPECT_FALSE(m_editor->isEditorIcon(icon));
    EXPECT_EQ(m_editor->getHighlightMap().getCount(), 0) << "the icon's highlight went with it";
}

} // namespace editor_highlights_test
