// A building copied on a real track with no editor open: the blocks are library objects of a small
// library whose block types the track's own library walk marks as building blocks ("seed" and
// "seedbroken" groups), so the copy's user block is the track's plain duplicate of the source.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "tests/Source/gameplay/Editor/BuildingTrackSeeds.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace building_track_copy_test {

using kz::BaseObject;

// All entries share one scene file, so the block types differ only in name, id and group.
std::string blockEntry(const char* name, uint32_t id, const char* group)
{
    return zvtest::libraryEntry(name, id, "scenes/block.scn",
                                std::string("<object gameGroupID=\"") + group + "\"/>");
}

// The tower's block types, its broken pieces and its seed object.
std::string blockLibrary()
{
    // The ids are those the tower's collection names, so its choices can be found in this library.
    // The seed object sits in neither of the two block groups.
    const std::string objects = blockEntry("Block A", buildingtest::kWholeA, "seed") +
                                blockEntry("Block B", buildingtest::kWholeB, "seed") +
                                blockEntry("Broken A", buildingtest::kBrokenA, "seedbroken") +
                                blockEntry("Broken B", buildingtest::kBrokenB, "seedbroken") +
                                blockEntry("Tower seed", buildingtest::kSeedObject, "helper");
    return "<collection><categories><category name=\"Root\"><category name=\"Blocks\"><objects>" + objects +
           "</objects></category></category></categories></collection>";
}

class BuildingTrackCopy : public zvtest::ObjectLibraryFixture {
protected:
    BuildingTrackCopy() : ObjectLibraryFixture("buildingcopy") {}

    void SetUp() override
    {
        // Scene kinds and object keys are set up before the fixture writes the scene and reads the
        // library.
        kz::graphics::engine::registerSceneObjectKinds();
        GameUtils::initObjectKeys();
        ObjectLibraryFixture::SetUp();
        // The path has to match the one blockEntry puts in each entry, since every block type is
        // made from this scene.
        writeSceneFile("scenes/block.scn", new kz::graphics::engine::DummyObject());
        readLibrary(blockLibrary());
        m_track = std::make_unique<Track>();
        // Hands the library's category tree to the track, which has to come after readLibrary; the
        // block group flag checked in the test depends on it.
        m_track->loadObjectsFromObjectCollectionCategory(m_library->getRootCategory());
    }
    void TearDown() override
    {
        // The track was filled from the fixture's library, so it is destroyed before the base
        // class tears down.
        m_track.reset();
        ObjectLibraryFixture::TearDown();
    }

    // Declared ahead of the track, so the physics services exist before it is made and outlast it.
    physicstest::PhysicsServices m_physics;
    std::unique_ptr<Track> m_track;
};

} // namespace building_track_copy_test

using namespace building_track_copy_test;

TEST_F(BuildingTrackCopy, WithoutAnEditorACopyHoldsAPlainDuplicateOfTheUserBlockAtItsPlace)
{
    // The copy is meant to take the path without an editor, so the test stops here if one is still
    // current.
    ASSERT_EQ(Editor::current(), nullptr);
    BaseObject* user = m_track->createObject(buildingtest::kWholeA, 2, false);
    ASSERT_NE(user, nullptr) << "the library makes a block";
    // 0x40 is 64, the same flag the test world's library text gives whole blocks; here it has to
    // come from the entry's "seed" group.
    ASSERT_NE(TrackObjectData::of(user)->entry->gameGroupFlags & 0x40u, 0u) << "a building block type";
    // The source becomes a track object before a building takes it in, as a block placed by a user
    // would be.
    ASSERT_TRUE(m_track->addObject(user, nullptr, nullptr, true, false, true));
    BuildingSeedManager& seeds = *m_track->getBuildingSeedManager();
    BuildingSeed* seed = buildingtest::readTowerWithUserBlock(seeds, user);
    ASSERT_NE(seed, nullptr);
    ASSERT_EQ(seeds.findSeedOfObject(user), seed);
    // The building stands turned and away from the origin, so the block's place is its own.
    seed->setPosition(kz::Vector3<float>(30.0f, 2.0f, -12.0f));
    seed->setOrientation(kz::Quaternion<float>(kz::Vector3<float>(0.0f, 1.0f, 0.0f), 0.75f));
    // Generating again after the move carries the new position and orientation to the blocks; the
    // place and turn read next are the reference for the duplicate.
    seed->generate(2, false);
    const kz::Vector3<float> place = user->getPosition();
    const kz::Quaternion<float> turn = user->getRotation();

    // The two lists run in parallel: copies[0] is the new block and ids[0] the source it was made
    // from.
    BuildingSeedManager::Objects copies, ids;
    seeds.copyBuildings({user}, copies, ids, false);
    ASSERT_EQ(seeds.getSeeds().getCount(), 2);
    BuildingSeed* copy = nullptr;
    // Leaves the last seed in the list, where the new building is expected; the check that follows
    // catches the case where that is still the source.
    for (BuildingSeed* each : seeds.getSeeds())
        copy = each;
    ASSERT_NE(copy, seed);
    // The copy keeps the source's cell coordinates, so the duplicate is looked up in cell (0, 4,
    // 0) on its negative X face.
    const BuildingCell* cell = copy->findCell(0, 4, 0);
    ASSERT_NE(cell, nullptr);
    BaseObject* clone = cell->faces[BuildingSide::XNeg].block;
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, user);
    // The wall has to stay marked as the user's in the copy, not turn into a generated one.
    EXPECT_EQ(copy->getWallType(clone), WallType::UserDefined);
    EXPECT_EQ(TrackObjectData::of(clone)->entry->m_id, buildingtest::kWholeA);
    // 2 is the variation the source was created with above.
    EXPECT_EQ(clone->getVariation(), 2u) << "the duplicate keeps the source's variation";
    EXPECT_NEAR(clone->getPosition().x, place.x, 1e-4f);
    EXPECT_NEAR(clone->getPosition().y, place.y, 1e-4f);
    EXPECT_NEAR(clone->getPosition().z, place.z, 1e-4f);
    // A quaternion and its negation describe the same rotation, so the absolute dot product is
    // compared: both 1 and -1 mean equal turns.
    EXPECT_NEAR(std::abs(clone->getRotation().dotProduct(turn)), 1.0f, 1e-4f);
    // The test adds only the source to the track, so the duplicate can be there only through the
    // copy itself.
    EXPECT_TRUE(m_track->getObjects().contains(clone)) << "a track object of its own";
    EXPECT_EQ(seeds.findSeedOfObject(clone), copy);
    EXPECT_EQ(seeds.findSeedOfObject(user), seed) << "the source keeps its block";
    EXPECT_EQ(copies.size(), 1u);
    // The size check above does not stop the test when it fails, so an empty list is turned into
    // null instead of being indexed.
    EXPECT_EQ(copies.empty() ? nullptr : copies[0], clone);
    EXPECT_EQ(ids.empty() ? nullptr : ids[0], user);
    // Equal counts show that the copy has as many objects as its source, not just the user block.
    EXPECT_EQ(copy->getObjects().getCount(), seed->getObjects().getCount());
    EXPECT_FALSE(seed->isHidden());
}
