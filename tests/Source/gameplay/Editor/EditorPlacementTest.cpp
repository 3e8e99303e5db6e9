// Object-group files written from the editor's selection, the placement preview and its four
// sources, and inserting, copying and dropping objects, on the packed sample track; the preview's
// colours over a small library; a line laid out in the editor and raced.

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tEditorRotations.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/base/kzRef.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/gameplay/Editor/EditorTestAccess.h"
#include "tests/Source/gameplay/Editor/SampleTrackEditor.h"
#include "tests/Source/content/ScratchUserTrackStore.h"
#include "Source/content/tUserObjectGroupInfo.h"
#include "tests/support/SoundDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TrackFileScript.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <string>
#include <vector>
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tObjectColourPalettes.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/support/MeshContainerKit.h"
#include <set>
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/gameplay/ReplayRunHelpers.h"
#include <cstdio>

namespace editor_placement_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

class EditorPlacement : public zvtest::SampleTrackEditor {
protected:
    void SetUp() override
    {
        zvtest::SampleTrackEditor::SetUp();
        // The editor's frame clock stands still: the limits never find the editor slow.
        m_editor->setFrameClock([] { return 0u; });
        m_editor->setPerformanceSample(0);
    }
    // A crate of the sample library added to the track at the point.
    BaseObject* addCrate(const Vec3& at)
    {
        BaseObject* crate = m_track->createObject(kTypeSampleCrate, 1, true);
        EXPECT_NE(crate, nullptr);
        if (crate == nullptr)
            return nullptr;
        crate->setPosition(at);
        EXPECT_TRUE(m_track->addAndActivateObject(crate, nullptr, nullptr, true, false));
        return crate;
    }
    // A glue object with the crates glued to it.
    BaseObject* glueCrates(const std::vector<BaseObject*>& crates, const Vec3& at)
    {
        BaseObject* glue = m_track->createObject(librarytypes::kGlueObject, 1, true);
        EXPECT_NE(glue, nullptr);
        glue->setPosition(at);
        EXPECT_TRUE(m_track->addAndActivateObject(glue, nullptr, nullptr, true, false));
        GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
        EXPECT_NE(group, nullptr);
        // Glued as a track load glues them: the crates keep their world places and the glue
        // object stands at their centre.
        EXPECT_TRUE(group != nullptr && group->addMembers(crates.data(), static_cast<int32_t>(crates.size()), true) ==
                                            static_cast<int32_t>(crates.size()));
        return glue;
    }
    void select(const std::vector<BaseObject*>& objects)
    {
        ObjectGroupSelection& selection = m_editor->getSelection();
        selection.clear();
        for (BaseObject* object : objects)
            ASSERT_TRUE(selection.addObject(object));
        selection.updateDerivedData();
    }
    // The group buffer's bytes as the last save or read left them.
    zvtest::TrackBytes groupBuffer() const
    {
        const unsigned char* data = m_loader->getObjectGroupBuffer();
        return zvtest::TrackBytes(data, data + m_loader->getObjectGroupBufferLength());
    }
    std::vector<std::string> menuCallsSince(uint32_t from) const
    {
        std::vector<std::string> paths;
        DelayedOperationQueue& rows = m_game->queue();
        for (uint32_t i = from; i < rows.getCount(6); ++i)
            if (const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(6, i)))
                paths.push_back(call->m_path.getData());
        return paths;
    }
    const DOFlashCallBack* lastMenuCall(const char* path) const
    {
        DelayedOperationQueue& rows = m_game->queue();
        const DOFlashCallBack* found = nullptr;
        for (uint32_t i = 0; i < rows.getCount(6); ++i)
            if (const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(6, i)))
                if (std::string(call->m_path.getData()) == path)
                    found = call;
        return found;
    }
    bool inTrack(BaseObject* object) const { return m_track->getObjects().contains(object); }

    zvtest::ScratchFolder m_files{"editor-placement"};
};

// ---- Object-group files ----

// A glue object turned and lifted, with two crates glued to it: the crates' world places differ
// from their places under the glue object in every axis.
TEST_F(EditorPlacement, GluedCratesKeepTheirWorldPlacesThroughATrackSaveAndReload)
{
    zvtest::LogCapture quiet;
    BaseObject* first = addCrate(Vec3(-4.0f, 1.0f, 12.0f));
    BaseObject* second = addCrate(Vec3(-2.0f, 3.0f, 14.0f));
    kz::Quaternion<float> turn(0.0f, 0.38268343f, 0.0f, 0.92387953f); // 45 degrees about y
    first->setRotation(turn);
    second->setRotation(turn);
    BaseObject* glue = glueCrates({first, second}, Vec3(-3.0f, 2.0f, 13.0f));
    m_track->applyObjectTransform(glue, glue->getPosition() + Vec3(5.0f, 1.5f, -2.0f), glue->getRotation(),
                                  glue->getScale());
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    std::vector<Vec3> places;
    for (int32_t i = 0; i < group->getMemberCount(); ++i) {
        group->getMember(i)->updateTransformMatrix();
        places.push_back(group->getMember(i)->getTransformedPosition());
    }
    ASSERT_EQ(places.size(), 2u);

    ASSERT_FALSE(m_loader->saveTrackToMemory());
    m_track->clearTrack();
    ASSERT_EQ(m_loader->loadTrackFromBuffer(false), TrackLoader::kOk);

    std::vector<Vec3> reloaded;
    for (BaseObject* object : m_track->getObjects())
        if (GlueGroup* loaded = m_track->getGlueGroupManager()->findGroup(object))
            for (int32_t i = 0; i < loaded->getMemberCount(); ++i) {
                loaded->getMember(i)->updateTransformMatrix();
                reloaded.push_back(loaded->getMember(i)->getTransformedPosition());
            }
    ASSERT_EQ(reloaded.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(reloaded[i].x, places[i].x, 1e-4f);
        EXPECT_NEAR(reloaded[i].y, places[i].y, 1e-4f);
        EXPECT_NEAR(reloaded[i].z, places[i].z, 1e-4f);
    }
}

TEST_F(EditorPlacement, ASelectionIsWrittenAboutItsPivotWithGlueChildrenInTrackOrder)
{
    zvtest::LogCapture quiet;
    BaseObject* a = addCrate(Vec3(3.0f, 1.0f, 8.0f));
    BaseObject* b = addCrate(Vec3(6.5f, 2.0f, 9.0f));
    BaseObject* first = addCrate(Vec3(-4.0f, 1.0f, 12.0f));
    BaseObject* second = addCrate(Vec3(-2.0f, 1.0f, 12.0f));
    BaseObject* glue = glueCrates({first, second}, Vec3(-3.0f, 1.0f, 12.0f));
    // B before A, the glue object without its children.
    select({b, a, glue});
    const Vec3 pivot = m_editor->getSelection().getPivotPosition();
    ASSERT_TRUE(m_editor->copyToClipboard());
    const zvtest::TrackBytes file = groupBuffer();
    ASSERT_GT(file.size(), 14u);

    // Read back: every object in track order (A, B, the crates, then the glue object, which the
    // track filed last), each at its offset from the pivot.
    const std::vector<BaseObject*> originals = {a, b, first, second, glue};
    ObjectGroup loaded;
    ASSERT_EQ(m_loader->loadObjectGroupFromBuffer(&loaded, false), TrackLoader::kOk);
    const auto& objects = m_loader->getLoadedObjects();
    ASSERT_EQ(objects.getCount(), static_cast<int>(originals.size()));
    for (size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(i);
        const Vec3 want = getObjectWorldPosition(originals[i], false) - pivot;
        const Vec3 got = getObjectWorldPosition(objects[static_cast<int>(i)], false);
        EXPECT_NEAR(got.x, want.x, 1e-5f);
        EXPECT_NEAR(got.y, want.y, 1e-5f);
        EXPECT_NEAR(got.z, want.z, 1e-5f);
    }
    // The group's first member is the selection's first, B, though A is numbered before it.
    ASSERT_GT(loaded.getCount(), 0);
    EXPECT_EQ(loaded.getMember(0), objects[1]);
    // The glue children came back glued to the copy of the glue object.
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(objects[4]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getMemberCount(), 2);
}

TEST_F(EditorPlacement, AnIndependentReaderListsTheChunksOfTheEditorsGroup)
{
    zvtest::LogCapture quiet;
    BaseObject* first = addCrate(Vec3(-4.0f, 1.0f, 12.0f));
    BaseObject* second = addCrate(Vec3(-2.0f, 1.0f, 12.0f));
    BaseObject* glue = glueCrates({first, second}, Vec3(-3.0f, 1.0f, 12.0f));
    select({crates().front(), glue});
    ASSERT_TRUE(m_editor->copyToClipboard());
    // The body is decoded outside the engine. Every chunk of a group is there, in its order, also
    // those that have nothing for these objects.
    EXPECT_EQ(zvtest::trackScriptRead("group_chunk_ids", groupBuffer()),
              "DLC0 OBJX GLU3 ARE2 FOR4 AFO7 CONC SOU3 TER4 PHYD TRIg GRP0 CAM9 VIB0 PAR2 END0\n");
    zvtest::TrackBytes wrongMagic = groupBuffer();
    wrongMagic[0] ^= 0xFF;
    EXPECT_EQ(zvtest::trackScriptRead("group_chunk_ids", wrongMagic), "not a group\n");
}

TEST_F(EditorPlacement, GroupFilesAreReadUpToTheBufferSizeAndRefusedWithTheirCodes)
{
    zvtest::LogCapture quiet;
    select({crates().front()});
    ASSERT_TRUE(m_editor->copyToClipboard());
    const zvtest::TrackBytes good = groupBuffer();
    const std::vector<zvtest::TrackBytes> scripted = zvtest::trackScripts(
        {"group(objects([(1012, 1, 0, (1, 0, 0), (0, 0, 0, 1))], first_member=0) + end(), corrupt=True)",
         // A group of the object chunk alone, as groups were written before they held every chunk.
         "group(objects([(1012, 1, 0, (1, 0, 0), (0, 0, 0, 1))], first_member=0) + end())"});

    zvtest::TrackBytes badMagic = good;
    badMagic[0] = 0xDE;
    zvtest::TrackBytes version3 = good;
    version3[4] = 3;
    zvtest::TrackBytes full = good;
    full.resize(TrackLoader::kObjectGroupBufferSize, 0);
    zvtest::TrackBytes over = good;
    over.resize(TrackLoader::kObjectGroupBufferSize + 1, 0);
    struct Case {
        const char* name;
        const zvtest::TrackBytes* bytes; // null: no file
        int read;
        int parsed; // -1: not parsed
    };
    const Case cases[] = {
        {"the editor's group", &good, TrackLoader::kOk, TrackLoader::kOk},
        {"version byte 3", &version3, TrackLoader::kOk, TrackLoader::kOk},
        {"exactly 5000 bytes", &full, TrackLoader::kOk, TrackLoader::kOk},
        {"5001 bytes", &over, 1025, -1},
        {"a missing file", nullptr, 1028, -1},
        {"bad magic", &badMagic, TrackLoader::kOk, 1025},
        {"an undecodable body", &scripted[0], TrackLoader::kOk, 1025},
        {"the object chunk alone", &scripted[1], TrackLoader::kOk, TrackLoader::kOk},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string name = std::string(test.name) + ".grp";
        if (test.bytes != nullptr)
            m_files.write(name, std::string(test.bytes->begin(), test.bytes->end()));
        EXPECT_EQ(m_loader->readObjectGroupFile(kz::String((m_files / name).c_str()), true), test.read);
        if (test.parsed < 0)
            continue;
        ObjectGroup group;
        EXPECT_EQ(m_loader->loadObjectGroupFromBuffer(&group, false), test.parsed);
        EXPECT_EQ(group.getCount() > 0, test.parsed == TrackLoader::kOk);
    }
}

TEST_F(EditorPlacement, ASelectionTooLargeForTheBufferIsNotWritten)
{
    zvtest::LogCapture quiet;
    // Crates at scattered places with scattered turns: positions and orientations that no coder
    // packs, about 7,000 bytes of them.
    uint32_t seed = 0x2545F491u;
    const auto scattered = [&seed](float span) {
        seed = seed * 1664525u + 1013904223u;
        return (float(seed >> 8) / float(1u << 24) - 0.5f) * span;
    };
    std::vector<BaseObject*> many;
    for (int i = 0; i < 250; ++i) {
        BaseObject* crate = addCrate(Vec3(scattered(60.0f), 1.0f + scattered(4.0f), scattered(60.0f)));
        ASSERT_NE(crate, nullptr);
        kz::Quaternion<float> turn(scattered(2.0f), scattered(2.0f), scattered(2.0f), 1.0f);
        turn.normalize();
        crate->setRotation(turn);
        many.push_back(crate);
    }
    select(many);
    EXPECT_FALSE(m_editor->copyToClipboard());
    EXPECT_EQ(m_loader->getObjectGroupBufferLength(), 0);
    ObjectGroup group;
    EXPECT_EQ(m_loader->pasteObjectGroup(&group, true), 1028) << "the clipboard stays empty";
    // A tenth of them fits.
    select(std::vector<BaseObject*>(many.begin(), many.begin() + 25));
    EXPECT_TRUE(m_editor->copyToClipboard());
    EXPECT_GT(m_loader->getObjectGroupBufferLength(), 0);
}

// ---- Placement ----

TEST_F(EditorPlacement, PreviewsComeFromTheLibraryTheBuiltInGroupAndTheClipboard)
{
    zvtest::LogCapture quiet;
    const uint32_t infoCalls = m_game->queue().getCount(6);
    const auto previewInfoCount = [&] {
        int count = 0;
        for (const std::string& path : menuCallsSince(infoCalls))
            count += path == "MenuManager.execute.updatePreviewObjectInfo" ? 1 : 0;
        return count;
    };
    ObjectGroup& preview = m_editor->getPlacementGroup();

    // A library crate floats in front of the camera under the light; no preview information.
    m_editor->beginPlacement(Editor::PlacementLibraryObject, kTypeSampleCrate, 1);
    ASSERT_EQ(preview.getCount(), 1);
    BaseObject* crate = preview.getMember(0);
    // Held by the test, so that no object made after the preview goes can take its address.
    const kz::Ref<BaseObject> heldCrate(crate);
    EXPECT_TRUE(inTrack(crate));
    EXPECT_FALSE(m_editor->isPlacementFromGroup());
    EXPECT_TRUE(m_editor->isPlacementLightInScene());
    const Vec3 camera = m_editor->getCamera()->getPosition();
    const Vec3 toPivot = preview.getPivotPosition() - camera;
    EXPECT_NEAR(m_editor->getDepthOfField()[0], toPivot.getLength(), 1e-3f);
    EXPECT_EQ(m_editor->getDepthOfField()[1], 0.0f);
    EXPECT_EQ(m_editor->getDepthOfField()[3], 1.0f);
    EXPECT_EQ(previewInfoCount(), 0);
    // In front: the pivot lies ahead along the camera's view.
    const Vec3 ahead = m_editor->getCamera()->getRotation().rotate(Vec3(0.0f, 0.0f, 1.0f));
    EXPECT_GT(toPivot.x * ahead.x + toPivot.y * ahead.y + toPivot.z * ahead.z, 0.0f);

    // Identifier 0 without the clipboard keeps the old preview.
    m_editor->beginPlacement(Editor::PlacementLibraryObject, 0, 1);
    ASSERT_EQ(preview.getCount(), 1);
    EXPECT_EQ(preview.getMember(0), crate);

    // The built-in group: its glue object stands for the glued crates; one information call with
    // the summed mass and complexity.
    m_editor->beginPlacement(Editor::PlacementBuiltInGroup, 1, 0);
    EXPECT_FALSE(inTrack(crate)) << "the old preview is gone";
    ASSERT_EQ(preview.getCount(), 1);
    EXPECT_EQ(TrackLoader::typeIdOf(preview.getMember(0)), librarytypes::kGlueObject);
    EXPECT_TRUE(m_editor->isPlacementFromGroup());
    GlueGroup* glue = m_track->getGlueGroupManager()->findGroup(preview.getMember(0));
    ASSERT_NE(glue, nullptr);
    EXPECT_EQ(glue->getMemberCount(), 2);
    EXPECT_EQ(previewInfoCount(), 1);
    const DOFlashCallBack* info = lastMenuCall("MenuManager.execute.updatePreviewObjectInfo");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->m_arguments.size(), 2u);
    int32_t complexity = 0;
    for (BaseObject* member : preview.getMembers())
        complexity += m_track->getObjectTreeMemoryCost(member);
    EXPECT_EQ(info->m_arguments.at(1).to_string(), std::to_string(complexity));

    // The clipboard: a copied crate comes back as the preview.
    m_editor->endPlacement();
    select({crates().front()});
    ASSERT_TRUE(m_editor->copyToClipboard());
    m_editor->getSelection().clear();
    m_editor->beginPlacement(Editor::PlacementLibraryObject, 0, 0, true);
    ASSERT_EQ(preview.getCount(), 1);
    EXPECT_EQ(TrackLoader::typeIdOf(preview.getMember(0)), kTypeSampleCrate);
    EXPECT_FALSE(m_editor->isPlacementFromGroup());

    // Ending leaves nothing of the preview.
    BaseObject* pasted = preview.getMember(0);
    m_editor->endPlacement();
    EXPECT_EQ(preview.getCount(), 0);
    EXPECT_FALSE(inTrack(pasted));
    EXPECT_FALSE(m_editor->isPlacementLightInScene());
    const float* focus = m_editor->getDepthOfField();
    EXPECT_EQ(std::vector<float>(focus, focus + 4), (std::vector<float>{25.0f, 1.0f, 0.0f, 1.0f}));
}

// The placement's favourites come from a user-track store over a scratch documents folder.
class EditorPlacementFavourite : public EditorPlacement {
protected:
    void SetUp() override
    {
        EditorPlacement::SetUp();
        m_favourites.start(*m_game->game, *m_loader, *m_track, m_game->queue());
    }
    void TearDown() override
    {
        m_editor->endPlacement();
        m_favourites.stop();
        m_editor->getSelection().clear();
        EditorPlacement::TearDown();
    }
    // The selection written into the loader's buffer and saved as a new favourite of the
    // category; its identifier in the store, 0 when none was stored.
    uint16_t saveFavourite(uint8_t category, const char* name)
    {
        ObjectGroup* previous = m_loader->getSelection();
        m_loader->setSelection(&m_editor->getSelection());
        const bool tooLarge = m_loader->saveObjectGroupToBuffer();
        m_loader->setSelection(previous);
        EXPECT_FALSE(tooLarge);
        EXPECT_TRUE(m_favourites.manager().startSaveNewObjectGroup(category, kz::String(name)));
        m_favourites.pool().waitUntilIdle();
        m_favourites.manager().update();
        std::vector<UserObjectGroupInfo> stored;
        m_track->collectFavouriteGroups(11000u + category, stored);
        EXPECT_EQ(stored.size(), 1u);
        return stored.empty() ? 0 : stored[0].id;
    }

    zvtest::ScratchUserTrackStore m_favourites{"editor-placement-favourite"};
};

// Two crates, turned apart, saved as a favourite and placed from the store: the preview holds
// two new crates as far apart as the saved ones, floating in front of the camera under the light
// with one information call; ending the placement leaves nothing of it.
TEST_F(EditorPlacementFavourite, AFavouriteSavedInTheStoreIsPlacedInFrontOfTheCamera)
{
    zvtest::LogCapture quiet;
    const std::vector<BaseObject*> originals = {addCrate(Vec3(3.0f, 1.0f, 8.0f)), addCrate(Vec3(6.5f, 2.0f, 9.5f))};
    ASSERT_TRUE(originals[0] != nullptr && originals[1] != nullptr);
    originals[1]->setRotation(kz::Quaternion<float>(0.0f, 0.38268343f, 0.0f, 0.92387953f));
    select(originals);
    const uint16_t id = saveFavourite(7, "Pair");
    ASSERT_NE(id, 0);
    // The loader's buffer now holds one crate: the preview comes from the stored file.
    select({crates().front()});
    ASSERT_TRUE(m_editor->copyToClipboard());
    m_editor->getSelection().clear();
    const size_t objectsBefore = m_track->getObjects().getCount();
    const uint32_t infoCalls = m_game->queue().getCount(6);

    m_editor->beginPlacement(Editor::PlacementFavourite, id, 0);
    ObjectGroup& preview = m_editor->getPlacementGroup();
    ASSERT_EQ(preview.getCount(), 2);
    EXPECT_TRUE(m_editor->isPlacementFromGroup());
    EXPECT_TRUE(m_editor->isPlacementLightInScene());
    for (BaseObject* member : preview.getMembers()) {
        EXPECT_TRUE(inTrack(member));
        EXPECT_EQ(TrackLoader::typeIdOf(member), kTypeSampleCrate);
        EXPECT_TRUE(member != originals[0] && member != originals[1]);
    }
    EXPECT_EQ(size_t(m_track->getObjects().getCount()), objectsBefore + 2);
    const Vec3 savedApart = getObjectWorldPosition(originals[1], false) - getObjectWorldPosition(originals[0], false);
    const Vec3 placedApart =
        getObjectWorldPosition(preview.getMember(1), false) - getObjectWorldPosition(preview.getMember(0), false);
    EXPECT_NEAR(placedApart.getLength(), savedApart.getLength(), 1e-3f);
    const Vec3 camera = m_editor->getCamera()->getPosition();
    const Vec3 toPivot = preview.getPivotPosition() - camera;
    const Vec3 ahead = m_editor->getCamera()->getRotation().rotate(Vec3(0.0f, 0.0f, 1.0f));
    EXPECT_GT(toPivot.x * ahead.x + toPivot.y * ahead.y + toPivot.z * ahead.z, 0.0f);
    EXPECT_NEAR(m_editor->getDepthOfField()[0], toPivot.getLength(), 1e-3f);
    int infoCount = 0;
    for (const std::string& path : menuCallsSince(infoCalls))
        infoCount += path == "MenuManager.execute.updatePreviewObjectInfo" ? 1 : 0;
    EXPECT_EQ(infoCount, 1);
    const DOFlashCallBack* info = lastMenuCall("MenuManager.execute.updatePreviewObjectInfo");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->m_arguments.size(), 2u);
    int32_t complexity = 0;
    for (BaseObject* member : preview.getMembers())
        complexity += m_track->getObjectTreeMemoryCost(member);
    EXPECT_EQ(info->m_arguments.at(1).to_string(), std::to_string(complexity));

    const std::vector<BaseObject*> placed(preview.getMembers().begin(), preview.getMembers().end());
    m_editor->endPlacement();
    EXPECT_EQ(preview.getCount(), 0);
    for (BaseObject* member : placed)
        EXPECT_FALSE(inTrack(member));
    EXPECT_TRUE(inTrack(originals[0]) && inTrack(originals[1]));
    EXPECT_FALSE(m_editor->isPlacementLightInScene());
}

// An identifier the store does not hold gives no preview and keeps nothing of the last one.
TEST_F(EditorPlacementFavourite, AnUnknownFavouriteLeavesNoPreview)
{
    zvtest::LogCapture quiet;
    m_editor->beginPlacement(Editor::PlacementLibraryObject, kTypeSampleCrate, 1);
    ASSERT_EQ(m_editor->getPlacementGroup().getCount(), 1);
    BaseObject* crate = m_editor->getPlacementGroup().getMember(0);
    const size_t objectsBefore = m_track->getObjects().getCount();
    m_editor->beginPlacement(Editor::PlacementFavourite, 4321, 0);
    EXPECT_EQ(m_editor->getPlacementGroup().getCount(), 0);
    EXPECT_FALSE(inTrack(crate));
    EXPECT_EQ(size_t(m_track->getObjects().getCount()), objectsBefore - 1);
}

TEST_F(EditorPlacement, TheGlueHandleIsPlacedAsAGlueObjectWithoutPhysics)
{
    zvtest::LogCapture quiet;
    m_editor->beginPlacement(Editor::PlacementLibraryObject, librarytypes::kGlueHandle, 1);
    ObjectGroup& preview = m_editor->getPlacementGroup();
    ASSERT_EQ(preview.getCount(), 1);
    BaseObject* glue = preview.getMember(0);
    EXPECT_EQ(TrackLoader::typeIdOf(glue), librarytypes::kGlueObject);
    kz::ObjectList found;
    glue->collectObjectsOfKind(found, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, kz::OBJECT_VARIATION_ALL);
    std::vector<BaseObject*> bodies;
    if (glue->getType() == kz::OBJECT_TYPE_PHYSICS)
        bodies.push_back(glue);
    for (int i = 0; i < found.getCount(); ++i)
        bodies.push_back(found[i]);
    ASSERT_FALSE(bodies.empty());
    for (BaseObject* body : bodies)
        EXPECT_NE(body->getFlags() & kz::OBJECT_FLAG_NO_CONTACT_RESPONSE, 0);
}

TEST_F(EditorPlacement, AnEmptyClipboardLeavesTheSelectionAndTheTrackAsTheyWere)
{
    zvtest::LogCapture quiet;
    select({crates().front()});
    const zvtest::TrackBytes before = savedChunks();
    EXPECT_FALSE(m_editor->pasteClipboard());
    EXPECT_EQ(m_editor->getSelection().getCount(), 1);
    EXPECT_EQ(m_editor->getSelection().getMember(0), crates().front());
    expectChunks(before, "after the paste");
}

// ---- Inserting, copying and dropping ----

TEST_F(EditorPlacement, AnInsertionLandsRadiusPlusFourAheadAlongTheDrivingLine)
{
    zvtest::LogCapture quiet;
    // The camera above the line looking along -z, well inside the world.
    kz::graphics::engine::Camera& camera = *m_editor->getCamera();
    camera.setPosition(Vec3(0.0f, 6.0f, 30.0f));
    camera.setRotation(kz::Quaternion<float>(0.0f, 1.0f, 0.0f, 0.0f));
    m_editor->beginPlacement(Editor::PlacementBuiltInGroup, 1, 0);
    ASSERT_EQ(m_editor->getPlacementGroup().getCount(), 1);
    BaseObject* glue = m_editor->getPlacementGroup().getMember(0);
    ASSERT_TRUE(m_editor->insertPlacement(0));

    ObjectGroupSelection& selection = m_editor->getSelection();
    ASSERT_EQ(selection.getCount(), 1);
    EXPECT_EQ(selection.getMember(0), glue);
    EXPECT_TRUE(inTrack(glue)) << "inserted objects stay in the track";
    EXPECT_EQ(m_editor->getPlacementGroup().getCount(), 0);
    EXPECT_FALSE(m_editor->isPlacementLightInScene());
    EXPECT_TRUE(m_editor->isPlacementPending());
    EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);
    const uint32_t wanted = Editor::PendingAreaClear | Editor::PendingDecals | Editor::PendingComplexity;
    EXPECT_EQ(m_editor->getPendingFlags() & wanted, wanted);
    // r + 4 straight ahead of the camera.
    const Vec3 ahead = camera.getRotation().rotate(Vec3(0.0f, 0.0f, selection.getRadius() + 4.0f));
    const Vec3 want = camera.getPosition() + ahead;
    const Vec3 got = selection.getPivotPosition();
    EXPECT_NEAR(got.x, want.x, 1e-3f);
    EXPECT_NEAR(got.y, want.y, 1e-3f);
    EXPECT_NEAR(got.z, want.z, 1e-3f);
    // The sample line runs along +x: no turn about the vertical.
    const kz::Quaternion<float> turn = selection.getOrientation();
    EXPECT_NEAR(std::fabs(turn.w), 1.0f, 1e-4f);
    EXPECT_NEAR(turn.y, 0.0f, 1e-4f);
}

// Whichever way the camera looks, the insertion lands r + 4 ahead of it and turns along the
// sample line (+x), not along the view; a camera at the world's top x bound puts it on the bound.
TEST_F(EditorPlacement, AnInsertionTurnsAlongTheLineWhereverTheCameraLooksAndStaysInTheWorld)
{
    zvtest::LogCapture quiet;
    kz::graphics::engine::Camera& camera = *m_editor->getCamera();
    const float* limits = m_track->getWorldLimits();
    struct Case {
        const char* what;
        float heading;
        Vec3 at;
        bool clamped;
    };
    const float topX = limits[3];
    const Case cases[] = {
        {"looking along +z", 0.0f, Vec3(0.0f, 6.0f, 10.0f), false},
        {"looking along +x", 1.5707964f, Vec3(0.0f, 6.0f, 30.0f), false},
        {"looking along -z", 3.1415927f, Vec3(0.0f, 6.0f, 30.0f), false},
        {"looking along -x", 4.712389f, Vec3(0.0f, 6.0f, 30.0f), false},
        {"looking out past the top x bound", 1.5707964f, Vec3(topX - 1.0f, 6.0f, 30.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.setPosition(c.at);
        camera.setRotation(kz::Quaternion<float>(Vec3(0.0f, 1.0f, 0.0f), c.heading));
        m_editor->beginPlacement(Editor::PlacementBuiltInGroup, 1, 0);
        ASSERT_EQ(m_editor->getPlacementGroup().getCount(), 1);
        ASSERT_TRUE(m_editor->insertPlacement(0));
        ObjectGroupSelection& selection = m_editor->getSelection();
        const Vec3 want =
            camera.getPosition() + camera.getRotation().rotate(Vec3(0.0f, 0.0f, selection.getRadius() + 4.0f));
        const Vec3 got = selection.getPivotPosition();
        if (c.clamped) {
            EXPECT_GT(want.x, topX) << "the unclamped point lies outside";
            EXPECT_LE(got.x, topX + 1e-3f);
        } else {
            EXPECT_NEAR(got.x, want.x, 1e-3f);
            EXPECT_NEAR(got.y, want.y, 1e-3f);
            EXPECT_NEAR(got.z, want.z, 1e-3f);
        }
        const kz::Quaternion<float> turn = selection.getOrientation();
        EXPECT_NEAR(std::fabs(turn.w), 1.0f, 1e-4f);
        EXPECT_NEAR(turn.y, 0.0f, 1e-4f);
        m_editor->deleteSelection();
    }
}

TEST_F(EditorPlacement, TheTwentyThirdCheckpointIsRefused)
{
    zvtest::LogCapture quiet;
    for (int i = m_track->getCheckpoints().getCount(); i <= 22; ++i) {
        BaseObject* gate = m_track->createObject(Track::kTypeCheckpointMiddle, 1, true);
        ASSERT_NE(gate, nullptr);
        gate->setPosition(Vec3(-40.0f + 3.0f * float(i), 0.0f, 20.0f));
        ASSERT_TRUE(m_track->addAndActivateObject(gate, nullptr, nullptr, true, false));
    }
    m_track->refreshCheckpoints(false);
    ASSERT_GT(m_track->getCheckpoints().getCount(), 22);
    select({crates().front()});
    m_editor->beginPlacement(Editor::PlacementLibraryObject, Track::kTypeCheckpointMiddle, 1);
    ASSERT_EQ(m_editor->getPlacementGroup().getCount(), 1);
    BaseObject* gate = m_editor->getPlacementGroup().getMember(0);
    EXPECT_FALSE(m_editor->insertPlacement(0));
    EXPECT_EQ(m_editor->getSelection().getCount(), 0);
    EXPECT_EQ(m_editor->getPlacementGroup().getCount(), 0);
    EXPECT_FALSE(inTrack(gate));
}

TEST_F(EditorPlacement, AFreshCopyIsNotCopiedAgainAndDroppedUnchangedIsDeleted)
{
    zvtest::LogCapture quiet;
    const std::vector<BaseObject*> sources = crates();
    select(sources);
    const size_t before = m_track->getObjects().getCount();
    ASSERT_TRUE(m_editor->copySelection());
    ObjectGroupSelection& selection = m_editor->getSelection();
    ASSERT_EQ(selection.getCount(), static_cast<int>(sources.size()));
    for (BaseObject* source : sources)
        EXPECT_FALSE(selection.contains(source));
    EXPECT_EQ(size_t(m_track->getObjects().getCount()), before + sources.size());
    EXPECT_TRUE(m_editor->isFreshCopy());
    EXPECT_TRUE(m_editor->isPlacementPending());

    EXPECT_FALSE(m_editor->copySelection()) << "a fresh copy is not copied again";
    EXPECT_EQ(size_t(m_track->getObjects().getCount()), before + sources.size());

    const int snapshots = m_editor->getSnapshotCount();
    m_editor->dropSelection();
    EXPECT_EQ(size_t(m_track->getObjects().getCount()), before) << "dropped unchanged, the copy goes";
    EXPECT_EQ(m_editor->getSelection().getCount(), 0);
    for (BaseObject* source : sources)
        EXPECT_TRUE(inTrack(source));
    EXPECT_EQ(m_editor->getSnapshotCount(), snapshots);
}

// The sample library has no physics connection object: one is added to it for these tests, a
// dummy owner as the library makes it; and the game gets its trigger system.
class EditorPlacementWithConnections : public EditorPlacement {
protected:
    void SetUp() override
    {
        m_connectionEntry->m_id = librarytypes::kPhysicsConnection;
        m_connectionEntry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(new kz::graphics::engine::DummyObject());
        EditorPlacement::SetUp();
        m_data.library().registerEntry(m_connectionEntry.get());
        // The game's trigger system, as the editor's start makes it; the track is loaded again
        // so that its checkpoints get their trigger nodes.
        m_game->game->m_pTriggerSystemManager = new TriggerSystemManager(*m_track);
        zvtest::LogCapture quiet;
        ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
    }
    void TearDown() override
    {
        m_track->clearTrack();
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = nullptr;
        EditorPlacement::TearDown();
    }
    // The event's and the connection's objects of the track, in track order.
    std::vector<BaseObject*> objectsOfType(uint32_t type) const
    {
        std::vector<BaseObject*> out;
        for (BaseObject* object : m_track->getObjects())
            if (TrackLoader::typeIdOf(object) == type)
                out.push_back(object);
        return out;
    }
    // The crate standing at the height, or null.
    BaseObject* crateAtHeight(float y) const
    {
        for (BaseObject* crate : crates())
            if (std::fabs(crate->getPosition().y - y) < 1e-3f)
                return crate;
        return nullptr;
    }

    // Outlives the library, which keeps a pointer to it.
    std::unique_ptr<TrackObjectData::Entry> m_connectionEntry = std::make_unique<TrackObjectData::Entry>();
};

// Two crates joined by a connection, the first the target of a visibility event: the four copied
// and lifted, the track saved and read back. The copied event acts on the copied crate and the
// copied connection joins the copied crates; the sources keep theirs.
TEST_F(EditorPlacementWithConnections, ACopyKeepsItsTriggerLinkAndConnectionAmongTheCopiesThroughASave)
{
    zvtest::LogCapture quiet;
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    PhysicsConnectionManager* connections = m_track->getPhysicsConnectionManager();
    ASSERT_NE(triggers, nullptr);
    ASSERT_NE(connections, nullptr);
    const float low = 31.0f;
    const float lift = 6.0f;
    BaseObject* first = addCrate(Vec3(-4.0f, low, 12.0f));
    BaseObject* second = addCrate(Vec3(-1.0f, low, 12.0f));
    BaseObject* event = m_track->createObject(librarytypes::kEventVisibility, 1, true);
    ASSERT_NE(event, nullptr);
    event->setPosition(Vec3(-3.0f, low + 2.0f, 12.0f));
    ASSERT_TRUE(m_track->addAndActivateObject(event, nullptr, nullptr, true, false));
    ASSERT_NE(triggers->findEvent(event), nullptr);
    triggers->findEvent(event)->addTarget(first);
    BaseObject* joint = m_track->createObject(librarytypes::kPhysicsConnection, 1, true);
    ASSERT_NE(joint, nullptr);
    joint->setPosition(Vec3(-2.5f, low + 2.0f, 12.0f));
    ASSERT_TRUE(m_track->addAndActivateObject(joint, nullptr, nullptr, true, false));
    PhysicsConnection* connection = connections->findConnection(joint);
    ASSERT_NE(connection, nullptr);
    connection->setTarget(0, first, true);
    connection->setTarget(1, second, true);
    ASSERT_TRUE(connection->isTargetBodyOf(0, first) && connection->isTargetBodyOf(1, second))
        << "the crates have bodies the connection holds";

    select({first, second, event, joint});
    ASSERT_TRUE(m_editor->copySelection());
    ASSERT_EQ(m_editor->getSelection().getCount(), 4);
    for (int i = 0; i < 4; ++i) {
        BaseObject* copy = m_editor->getSelection().getMember(i);
        m_track->applyObjectTransform(copy, copy->getPosition() + Vec3(0.0f, lift, 0.0f), copy->getRotation(),
                                      copy->getScale());
    }
    ASSERT_FALSE(m_loader->saveTrackToMemory());
    m_track->clearTrack();
    ASSERT_EQ(m_loader->loadTrackFromBuffer(false), TrackLoader::kOk);

    triggers = TriggerSystemManager::current();
    connections = m_track->getPhysicsConnectionManager();
    ASSERT_NE(triggers, nullptr);
    ASSERT_NE(connections, nullptr);
    struct Side {
        const char* name;
        float y;
    };
    for (const Side side : {Side{"sources", low}, Side{"copies", low + lift}}) {
        SCOPED_TRACE(side.name);
        BaseObject* a = crateAtHeight(side.y);
        BaseObject* b = nullptr;
        for (BaseObject* crate : crates())
            if (crate != a && std::fabs(crate->getPosition().y - side.y) < 1e-3f)
                b = crate;
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        if (a->getPosition().x > b->getPosition().x)
            std::swap(a, b);
        BaseObject* other = crateAtHeight(side.y == low ? low + lift : low);
        BaseObject* loadedEvent = nullptr;
        for (BaseObject* candidate : objectsOfType(librarytypes::kEventVisibility))
            if (std::fabs(candidate->getPosition().y - (side.y + 2.0f)) < 1e-3f)
                loadedEvent = candidate;
        ASSERT_NE(loadedEvent, nullptr);
        TriggerSystem::Event* loaded = triggers->findEvent(loadedEvent);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->hasTarget(a)) << "the event acts on its own side's first crate";
        EXPECT_FALSE(loaded->hasTarget(b));
        EXPECT_FALSE(other != nullptr && loaded->hasTarget(other)) << "nor on the other side's";
        BaseObject* loadedJoint = nullptr;
        for (BaseObject* candidate : objectsOfType(librarytypes::kPhysicsConnection))
            if (std::fabs(candidate->getPosition().y - (side.y + 2.0f)) < 1e-3f)
                loadedJoint = candidate;
        ASSERT_NE(loadedJoint, nullptr);
        PhysicsConnection* joined = connections->findConnection(loadedJoint);
        ASSERT_NE(joined, nullptr);
        EXPECT_TRUE(joined->isTargetBodyOf(0, a));
        EXPECT_TRUE(joined->isTargetBodyOf(1, b));
    }
    EXPECT_EQ(objectsOfType(librarytypes::kEventVisibility).size(), 2u);
    EXPECT_EQ(objectsOfType(librarytypes::kPhysicsConnection).size(), 2u);
}

TEST_F(EditorPlacement, ACopyStoppedByTheLimitsPartWayLeavesTheTrackAsItWas)
{
    zvtest::LogCapture quiet;
    const std::vector<BaseObject*> sources = crates();
    ASSERT_GE(sources.size(), 3u);
    select(sources);
    const zvtest::TrackBytes before = savedChunks();
    // Two copies pass the limits; the third finds the editor too slow.
    int checks = 0;
    m_editor->setPerformanceSample(0);
    m_editor->setFrameClock([&checks] { return ++checks <= 2 ? 0u : 7000000u; });
    EXPECT_FALSE(m_editor->copySelection());
    EXPECT_EQ(checks, 3);
    EXPECT_FALSE(m_editor->isFreshCopy());
    EXPECT_FALSE(m_editor->isCopyLimitHit());
    ASSERT_EQ(m_editor->getSelection().getCount(), static_cast<int>(sources.size()));
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(m_editor->getSelection().getMember(static_cast<int>(i)), sources[i]);
    expectChunks(before, "after the refused copy");
}

TEST_F(EditorPlacement, DecalAndAreaSelectorModesStepAndShowTheSelectionMode)
{
    struct Case {
        const char* name;
        void (*step)(Editor&);
        int32_t decal;
        bool areaSelector;
    };
    const Case cases[] = {
        {"set 2", [](Editor& e) { e.setDecalMode(2); }, 2, false},
        {"cycle from 2", [](Editor& e) { e.cycleDecalMode(); }, 0, false},
        {"cycle from 0", [](Editor& e) { e.cycleDecalMode(); }, 1, false},
        {"toggle on", [](Editor& e) { e.toggleAreaSelectorMode(); }, 1, true},
        {"toggle off", [](Editor& e) { e.toggleAreaSelectorMode(); }, 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Free editing drops the selection; the crate is selected again without a mode change.
        m_editor->setMode(Editor::ModeFree);
        select({crates().front()});
        test.step(*m_editor);
        EXPECT_EQ(m_editor->getDecalMode(), test.decal);
        EXPECT_EQ(m_editor->getAreaSelectorMode(), test.areaSelector);
        EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);
    }
}

TEST_F(EditorPlacement, ClickingAGroupSelectsItOrDropsTheSelection)
{
    zvtest::LogCapture quiet;
    const std::vector<BaseObject*> all = crates();
    select({all[0]});
    ObjectGroup other;
    other.addObject(all[1]);
    m_editor->clickGroup(other);
    ASSERT_EQ(m_editor->getSelection().getCount(), 1);
    EXPECT_EQ(m_editor->getSelection().getMember(0), all[1]);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeSelection);
    ObjectGroup nothing;
    m_editor->clickGroup(nothing);
    EXPECT_EQ(m_editor->getSelection().getCount(), 0);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
}

// A placed object's decal polygons, at any depth, carry the preview flag; their other flags stay.
TEST(EditorPlacementDecals, EveryDecalPolygonUnderTheObjectGetsThePreviewFlag)
{
    using kz::graphics::engine::DecalPolygonData;
    using kz::graphics::engine::DecalPolygonObject;
    using kz::graphics::engine::DummyObject;
    auto* root = new DummyObject();
    auto* part = new DummyObject();
    auto* near = new DecalPolygonObject(new DecalPolygonData());
    auto* deep = new DecalPolygonObject(new DecalPolygonData());
    auto* empty = new DecalPolygonObject();
    root->addChild(near);
    root->addChild(part);
    part->addChild(deep);
    part->addChild(empty);
    near->getDecal()->setFlags(DecalPolygonData::FlagLoaded);
    for (BaseObject* child : {static_cast<BaseObject*>(near), static_cast<BaseObject*>(deep),
                              static_cast<BaseObject*>(empty), static_cast<BaseObject*>(part)})
        child->release();
    Editor::setDecalPolygonFlags(root, true);
    EXPECT_EQ(near->getDecal()->getFlags(), DecalPolygonData::FlagLoaded | Editor::kDecalPreviewFlag);
    EXPECT_NE(deep->getDecal()->getFlags() & Editor::kDecalPreviewFlag, 0u);
    Editor::setDecalPolygonFlags(root, false);
    EXPECT_EQ(near->getDecal()->getFlags(), uint32_t(DecalPolygonData::FlagLoaded));
    EXPECT_EQ(deep->getDecal()->getFlags() & Editor::kDecalPreviewFlag, 0u);
    Editor::setDecalPolygonFlags(nullptr, true);
    root->release();
}

// ---- The cursor and the editor's rotations ----

TEST_F(EditorPlacement, TheCursorStaysInsideTheMarginsAndCentresAsTheFreeCursor)
{
    struct Case {
        const char* name;
        float fromX, fromY, dx, dy;
        float x, y;
    };
    // A 640 x 480 display: the cursor keeps within 20 .. 620 and 20 .. 460.
    const Case cases[] = {
        {"far left", 100, 100, -1000, 0, 20, 100},
        {"far right and down", 100, 100, 1000, 1000, 620, 460},
        {"up past the top", 300, 30, 5, -15, 305, 20},
        {"inside", 300, 200, -12.5f, 7.5f, 287.5f, 207.5f},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EditorCursor cursor;
        cursor.x = test.fromX;
        cursor.y = test.fromY;
        cursor.move(test.dx, test.dy, 640, 480);
        EXPECT_FLOAT_EQ(cursor.x, test.x);
        EXPECT_FLOAT_EQ(cursor.y, test.y);
    }
    const EditorCursor fresh;
    EXPECT_EQ(fresh.x, 0.0f);
    EXPECT_EQ(fresh.y, 0.0f);
    EXPECT_EQ(fresh.kind, 1);

    // The editor's own cursor: a kind tells the menus; centring gives the free cursor.
    m_editor->clearPendingFlags();
    m_editor->setCursorKind(Editor::CursorGrab);
    EXPECT_EQ(m_editor->getCursor().kind, Editor::CursorGrab);
    EXPECT_EQ(m_editor->getPendingFlags(), uint32_t(Editor::PendingCursorKind));
    m_editor->clearPendingFlags();
    m_editor->centreCursor(640, 480);
    EXPECT_FLOAT_EQ(m_editor->getCursor().x, 300.0f);
    EXPECT_FLOAT_EQ(m_editor->getCursor().y, 220.0f);
    EXPECT_EQ(m_editor->getCursor().kind, 1);
    EXPECT_EQ(m_editor->getPendingFlags() & Editor::PendingCursorKind, uint32_t(Editor::PendingCursorKind));
}

// The three-angle quaternion is a turn about y by -p after one about z by -r after one about x by
// -q; the nine values turn the unit axes as a rotation about one axis for each single angle.
TEST_F(EditorPlacement, TheEditorsRotationsTurnAsTheirAxesSay)
{
    using namespace editor_rotation;
    const Vec3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);
    const auto expectVector = [](const Vec3& got, const Vec3& want, const char* what) {
        EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
        EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
        EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
    };
    const float pi = 3.14159265f;
    expectVector(axisAngleQuaternion(yAxis, pi / 2).rotate(xAxis), Vec3(0, 0, -1), "a quarter turn about y");
    expectVector(axisAngleQuaternion(zAxis, pi / 2).rotate(xAxis), Vec3(0, 1, 0), "a quarter turn about z");

    struct Angles {
        float p, q, r;
    };
    for (const Angles angles : {Angles{0.3f, 0.7f, -1.1f}, Angles{pi, 0, 0}, Angles{0, -2.0f, 0.4f}}) {
        SCOPED_TRACE(testing::Message() << angles.p << " " << angles.q << " " << angles.r);
        const kz::Quaternion<float> got = anglesQuaternion(angles.p, angles.q, angles.r);
        const kz::Quaternion<float> want = axisAngleQuaternion(yAxis, -angles.p) *
                                           axisAngleQuaternion(zAxis, -angles.r) *
                                           axisAngleQuaternion(xAxis, -angles.q);
        EXPECT_NEAR(got.x, want.x, 1e-5f);
        EXPECT_NEAR(got.y, want.y, 1e-5f);
        EXPECT_NEAR(got.z, want.z, 1e-5f);
        EXPECT_NEAR(got.w, want.w, 1e-5f);
    }

    const float t = 0.6f;
    const float c = std::cos(t), s = std::sin(t);
    struct Turn {
        const char* name;
        float a, b, c;
        Vec3 from, to;
    };
    const Turn turns[] = {
        {"a turns x towards z", t, 0, 0, xAxis, Vec3(c, 0, s)},
        {"b turns x away from y", 0, t, 0, xAxis, Vec3(c, -s, 0)},
        {"c turns y away from z", 0, 0, t, yAxis, Vec3(0, c, -s)},
        {"none", 0, 0, 0, Vec3(1, 2, 3), Vec3(1, 2, 3)},
    };
    for (const Turn& turn : turns)
        expectVector(rotateByMatrix(anglesMatrix(turn.a, turn.b, turn.c), turn.from), turn.to, turn.name);
    // Three angles at once still give a rotation: the turned axes stay unit and square.
    const Matrix3 m = anglesMatrix(0.3f, -0.8f, 1.9f);
    const Vec3 ex = rotateByMatrix(m, xAxis), ey = rotateByMatrix(m, yAxis), ez = rotateByMatrix(m, zAxis);
    EXPECT_NEAR(ex.dotProduct(ex), 1.0f, 1e-5f);
    EXPECT_NEAR(ex.dotProduct(ey), 0.0f, 1e-5f);
    EXPECT_NEAR(ey.dotProduct(ez), 0.0f, 1e-5f);
    expectVector(ex.crossProduct(ey), ez, "right-handed");

    expectVector(groundVector(kz::Vector2<float>(2.5f, -4.0f)), Vec3(2.5f, 0, -4.0f), "ground plane");
}

// ---- The start phase ----

TEST_F(EditorPlacement, StartAndFinishFaceAlongTheLineDirection)
{
    const float pi = 3.14159265f;
    struct Case {
        float tx;
        float tz;
        float yaw;
    };
    const Case cases[] = {{0, 1, pi / 2}, {0, -1, 3 * pi / 2}, {-1, 0, pi}, {1, 0, 0}, {1, -1, 7 * pi / 4}};
    for (const Case& test : cases)
        EXPECT_NEAR(Editor::startObjectYaw(test.tx, test.tz), test.yaw, 1e-5f) << test.tx << ", " << test.tz;
}

TEST_F(EditorPlacement, AStraightLineIsLaidOutFromTheEmptyTrack)
{
    zvtest::LogCapture quiet;
    zvtest::ScriptedSoundSystem sound;
    sound.setInitialised(true);
    sound.addEvent("ZorvanKVQ/Menu/MenuInvalidMove");
    kz::registerService(&sound, kz::ServiceSoundSystem);
    struct Case {
        int lines;
        float gap;
    };
    for (const Case test : {Case{1, 5.0f}, Case{4, 2.5f}}) {
        SCOPED_TRACE(test.lines);
        m_editor->clearSnapshots();
        ASSERT_EQ(m_track->loadFile(kz::String("tracks/track_empty.trk"), true), TrackLoader::kOk);
        DrivingLineSet& lines = m_track->getDrivingLines();
        lines.setLineCount(test.lines);
        lines.setLineGap(test.gap);
        m_editor->setEditorKind(0, false);
        m_editor->setMode(Editor::ModeNewTrackStart);
        m_editor->showHelpPage(4);

        // An invalid cursor only sounds.
        const size_t objects = m_track->getObjects().getCount();
        const int sounded = sound.log().count("loadEvent ZorvanKVQ/Menu/MenuInvalidMove");
        EditorTestAccess::setDrivingLineCursor(*m_editor, Vec3(-30.0f, 0.0f, 0.0f), false);
        m_editor->placeDrivingLinePoint(0);
        EXPECT_EQ(size_t(m_track->getObjects().getCount()), objects);
        EXPECT_EQ(sound.log().count("loadEvent ZorvanKVQ/Menu/MenuInvalidMove"), sounded + 1);

        // The start point, BACK at the four entries it makes, and the start point again.
        EditorTestAccess::setDrivingLineCursor(*m_editor, Vec3(-30.0f, 0.0f, 0.0f), true);
        m_editor->placeDrivingLinePoint(0);
        EXPECT_EQ(m_editor->getHelpPage(), 5);
        ASSERT_EQ(lines.getMasterPoints().getCount(), 4);
        m_editor->removeLastDrivingLinePoint();
        EXPECT_EQ(m_editor->getHelpPage(), 4);
        EXPECT_EQ(size_t(m_track->getObjects().getCount()), objects);
        EXPECT_EQ(lines.getLineCount(), test.lines);
        m_editor->placeDrivingLinePoint(0);
        // Path points; BACK takes the last one only.
        for (const float x : {-10.0f, 10.0f, 20.0f}) {
            EditorTestAccess::setDrivingLineCursor(*m_editor, Vec3(x, 0.0f, 0.0f), true);
            m_editor->placeDrivingLinePoint(1);
        }
        m_editor->removeLastDrivingLinePoint();
        EXPECT_EQ(lines.getMasterPoints().getCount(), 6);
        EXPECT_EQ(m_editor->getSnapshotCount(), 0);
        // The end point: the start and finish beside the line's ends, the first snapshot.
        EditorTestAccess::setDrivingLineCursor(*m_editor, Vec3(30.0f, 0.0f, 0.0f), true);
        m_editor->placeDrivingLinePoint(1);
        m_editor->placeDrivingLinePoint(2);
        EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
        EXPECT_EQ(m_editor->getSnapshotCount(), 1);
        const float side = float(test.lines - 1) * test.gap * 0.5f + 2.0f;
        int starts = 0;
        int finishes = 0;
        for (BaseObject* object : m_track->getObjects()) {
            const uint32_t type = TrackLoader::typeIdOf(object);
            if (type != 20 && type != 22)
                continue;
            (type == 20 ? starts : finishes)++;
            const Vec3 at = object->getPosition();
            EXPECT_NEAR(at.x, type == 20 ? -30.0f : 30.0f, 1e-3f);
            EXPECT_NEAR(at.z, side, 1e-3f);
            EXPECT_LE(at.y, 0.0f);
            EXPECT_NEAR(std::fabs(object->getRotation().w), 1.0f, 1e-4f) << "facing +x";
        }
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(finishes, 1);
    }
    // The sound service deletes the sounds it was asked to release; the double leaves that here.
    for (int id = 1; id <= sound.createdSources(); ++id)
        delete sound.source(id);
    kz::unregisterService(kz::ServiceSoundSystem);
}

} // namespace editor_placement_test

// The placement preview's random colours: each colourable part of a previewed object takes a
// colour of the palette its definition names, drawn from the editor's clock.
namespace editor_preview_colours_test {

using kz::BaseObject;

const kz::Color kUnpainted(0.25f, 0.5f, 0.75f, 1.0f);
// A palette the table does not have: a slot that names it keeps its colour.
constexpr int kMissingPalette = 40;
constexpr int kPalette = 3;

// A crate whose one mesh, "paint", has two colour slots: slot 0 draws from palette 3, slot 1
// names a palette that does not exist.
class PreviewColours : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        ObjectColourPalettes::build();
    }
    BaseObject* paintedCrate(BaseObject*& mesh)
    {
        auto* made = new kz::graphics::engine::MeshObject();
        made->setMesh(m_kit.container({m_kit.mesh(m_shader)}));
        made->setName(kz::HashKey("paint", true));
        write(made, "color", kUnpainted);
        write(made, "color2", kUnpainted);
        mesh = made;
        const std::string colours = std::to_string(kz::hashString("paint")) + ";0,1;" + std::to_string(kPalette) + "," +
                                    std::to_string(kMissingPalette);
        return kind(kTypeCrate, {{"color0", colours.c_str()}}, 0, made);
    }
    static void write(BaseObject* object, const char* name, const kz::Color& color)
    {
        kz::graphics::engine::AnimationValueLink link;
        link.prepare();
        ASSERT_TRUE(object->findProperty(kz::HashKey(name).getHash(), link, 0));
        const float values[4] = {color.r, color.g, color.b, color.a};
        object->setPropertyData(link, values, 16);
    }
    static kz::Color slot(BaseObject* mesh, int index)
    {
        ObjectColorSet set;
        EXPECT_TRUE(GameUtils::getMeshColorSet(mesh, set));
        EXPECT_GT(set.count, static_cast<uint32_t>(index));
        const ColorSlot& s = set.slots[index];
        return kz::Color(s.r, s.g, s.b, s.a);
    }
    // The palette's colour number that is the colour; -1 when it is none of them.
    static int paletteIndexOf(int palette, const kz::Color& colour)
    {
        for (int i = 0; i < ObjectColourPalettes::getColourCount(palette); ++i)
            if (*ObjectColourPalettes::getColour(palette, i) == colour)
                return i;
        return -1;
    }

    zvtest::MeshContainerKit m_kit;
    kz::graphics::Shader* m_shader = m_kit.shader("coloured", {{"color", 4}, {"color2", 4}});
};

TEST_F(PreviewColours, EachPartDrawsFromItsNamedPaletteOnTheClocksMilliseconds)
{
    ASSERT_GT(ObjectColourPalettes::getColourCount(kPalette), 1);
    ASSERT_EQ(ObjectColourPalettes::getColourCount(kMissingPalette), 0);
    BaseObject* mesh = nullptr;
    BaseObject* painted = paintedCrate(mesh);
    // A crate without colour keys previewed beside it keeps its look.
    BaseObject* plain = crate();
    ObjectGroup& preview = m_editor->getPlacementGroup();
    ASSERT_TRUE(preview.addObject(painted));
    ASSERT_TRUE(preview.addObject(plain));

    uint32_t now = 0;
    m_editor->setFrameClock([&now] { return now; });
    std::set<int> drawn;
    // A second of clock readings per draw, over a minute.
    for (uint32_t second = 0; second < 60; ++second) {
        SCOPED_TRACE(second);
        now = second * 1000000u + 100u;
        m_editor->randomizePreviewColors();
        const kz::Color first = slot(mesh, 0);
        const int index = paletteIndexOf(kPalette, first);
        ASSERT_GE(index, 0) << "slot 0 shows a colour of its palette";
        drawn.insert(index);
        EXPECT_EQ(slot(mesh, 1), kUnpainted) << "a slot whose palette does not exist keeps its colour";

        // Within the same millisecond the draw is the same.
        write(mesh, "color", kUnpainted);
        now += 800u;
        m_editor->randomizePreviewColors();
        EXPECT_EQ(slot(mesh, 0), first);
    }
    // The draws spread over the palette: not every preview shows the palette's first colour.
    EXPECT_GT(drawn.size(), 2u);
}

} // namespace editor_preview_colours_test

// A new track laid out in the editor and raced: on the empty starting track the library's ground
// piece is inserted and put down at the origin, then a straight driving line is laid on it click
// by click with the editor's driving-line cursor (the start, the points between, the end with the
// start and the finish); the track is saved, and the save, loaded afresh in a race world, is
// ridden to the finish by the autopilot.
namespace laid_out_line_race_test {

using Vec3 = kz::Vector3<float>;

constexpr uint32_t kStartType = 20;
constexpr uint32_t kFinishType = 22;
// The clicks along the x axis: the start, two points between, the end.
constexpr float kStartX = -45.0f;
constexpr float kPathX[] = {-15.0f, 15.0f};
constexpr float kEndX = 45.0f;
// The sample library's ground: a square of 120 units whose top is its origin's height.
constexpr uint32_t kTypeGround = 1010;
// The driving-line cursor stands this far above the ground it lands on.
constexpr float kCursorLift = 5.0f;
constexpr float kCameraHeight = 40.0f;

// The editor on the sample data, used by a test that also races: its world (services, game,
// track) lives only while the layout is made, since a race world is the process's only world.
class LayoutWorld : public zvtest::SampleTrackEditor {
public:
    LayoutWorld() { SetUp(); }
    ~LayoutWorld() override { TearDown(); }
    void TestBody() override {}

    // The track as the editor's save writes it, or nothing when the layout went wrong.
    std::vector<unsigned char> layOutStraightLine()
    {
        zvtest::LogCapture quiet;
        m_editor->setFrameClock([] { return 0u; });
        m_editor->setPerformanceSample(0);
        if (m_track->loadFile(kz::String("tracks/track_empty.trk"), true) != TrackLoader::kOk) {
            ADD_FAILURE() << "the empty track does not load";
            return {};
        }
        // The ground first, from the library, inserted where the camera looks and put down.
        kz::graphics::engine::Camera& camera = *m_editor->getCamera();
        camera.setPosition(Vec3(0.0f, 0.0f, -200.0f));
        camera.setRotation(kz::Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f));
        camera.updateMatrices();
        m_editor->beginPlacement(Editor::PlacementLibraryObject, kTypeGround, 1);
        EXPECT_TRUE(m_editor->insertPlacement(kTypeGround));
        kz::BaseObject* ground = m_editor->getSelection().getFirstMember();
        if (ground == nullptr) {
            ADD_FAILURE() << "no ground was inserted";
            return {};
        }
        m_editor->getSelection().moveTo(Vec3(0.0f, 0.0f, 0.0f));
        m_editor->getSelection().commitMemberTransforms(false);
        m_editor->dropSelection();
        m_groundTop = ground->getPosition().y;
        EXPECT_TRUE(m_track->getObjects().contains(ground));

        m_track->getDrivingLines().setLineCount(1);
        m_editor->setEditorKind(0, false);
        m_editor->setMode(Editor::ModeNewTrackStart);
        m_editor->showHelpPage(4);

        // Each click where the cursor stands; between clicks the line's last point follows it.
        pointAt(kStartX);
        m_editor->placeDrivingLinePoint(0);
        for (const float x : kPathX) {
            pointAt(x);
            m_editor->placeDrivingLinePoint(1);
        }
        pointAt(kEndX);
        m_editor->placeDrivingLinePoint(2);
        EXPECT_EQ(m_editor->getMode(), Editor::ModeFree) << "the end point ends the start phase";
        if (HasFailure())
            return {};

        kz::MemoryStream stream(4096, true, kz::BaseStream::FLAG_BINARY);
        EXPECT_EQ(m_loader->saveTrack(stream, true), TrackLoader::kOk);
        int size = 0;
        const unsigned char* bytes = stream.getReadWindow(size);
        return std::vector<unsigned char>(bytes, bytes + size);
    }

private:
    // The editor's camera above the point, looking down at it: the driving-line cursor lands on
    // the ground there, and the line's last point follows it as in the editor's frame.
    void pointAt(float x)
    {
        kz::graphics::engine::Camera& camera = *m_editor->getCamera();
        camera.setPosition(Vec3(x, kCameraHeight, 0.0f));
        camera.updateMatrices();
        // Two frames: the point that follows the cursor judges the line only once it has moved.
        for (int frame = 0; frame < 2; ++frame) {
            m_editor->updateDrivingLineCursor(Vec3(0.0f, -1.0f, 0.0f), Vec3(x, 0.0f, 0.0f), nullptr);
            m_game->queue().processAll();
            m_track->getDrivingLines().update();
        }
        EXPECT_TRUE(m_editor->isDrivingLineCursorValid()) << x;
        EXPECT_NEAR(m_editor->getDrivingLineCursor().y, m_groundTop + kCursorLift, 1e-3f) << x;
    }
    float m_groundTop = 0.0f;
};

class LaidOutLineRace : public replay_runs::ReplayRuns {};

TEST_F(LaidOutLineRace, AStraightLineLaidOutInTheEditorIsRiddenToTheFinish)
{
    std::vector<unsigned char> saved;
    {
        LayoutWorld editor;
        saved = editor.layOutStraightLine();
    }
    // The editor's world took its registry with it; the race world registers in the test's.
    kz::g_serviceRegistry = &m_services;
    ASSERT_FALSE(saved.empty());

    // The save opens as a file of the "mem" drive: the race world loads it as it loads any track.
    const kz::String path = kz::file::registerMemoryBlock(saved.data(), static_cast<int>(saved.size()));
    ASSERT_FALSE(path.isEmpty());
    {
        zvtest::LogCapture quiet;
        std::unique_ptr<racefixture::RaceFixture> world = freshWorld(path.getData());
        ASSERT_FALSE(HasFailure());
        int starts = 0;
        int finishes = 0;
        for (kz::BaseObject* object : world->track().getObjects()) {
            const uint32_t type = TrackLoader::typeIdOf(object);
            starts += type == kStartType ? 1 : 0;
            finishes += type == kFinishType ? 1 : 0;
        }
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(world->track().getDrivingLines().getLineCount(), 1);

        const replay_runs::RaceRun run = recordIn(*world);
        EXPECT_TRUE(run.finished) << "the autopilot reaches the finish";
        EXPECT_EQ(run.respawns, 0);
        EXPECT_GT(run.finishTick, 0u);
        std::printf("[laid-out line] finished at race tick %u, %d respawns, %u faults\n", run.finishTick, run.respawns,
                    run.faults);
    }
    kz::file::unregisterMemoryBlock(path);
}

} // namespace laid_out_line_race_test
