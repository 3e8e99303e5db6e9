// What the editor does to procedural buildings: creating, copying, growing, shrinking and moving
// them, and the properties that regenerate, recolour or re-type their blocks, over the test world.
#include "tests/Source/gameplay/managers/BuildingTestWorld.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzRandom.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace buildingtest;

namespace building_editing_test {

using Objects = BuildingSeedManager::Objects;

// Gives null both for a missing cell and for a face without a block, such as one between two
// cells. Look a block up again after growing or shrinking, since the same coordinates can then
// mean another cell.
kz::BaseObject* faceBlock(const BuildingSeed& seed, int x, int y, int z, int side)
{
    const BuildingCell* cell = seed.findCell(x, y, z);
    return cell != nullptr ? cell->faces[static_cast<size_t>(side)].block : nullptr;
}

// The buffer of 65536 bytes is cut to what was written, so two bodies can be compared as whole
// vectors, length included.
std::vector<uint8_t> seeBody(const BuildingSeedManager& manager)
{
    std::vector<uint8_t> bytes(1 << 16);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    manager.writeSeeds(out, {});
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

// The (type, variation) of every face of every cell, in cell order.
std::vector<std::pair<uint32_t, uint32_t>> facesOf(Buildings& b, const BuildingSeed& seed)
{
    // A face without a block adds (0, 0) instead of being skipped. This keeps every face at a
    // fixed index, so two buildings of the same cells compare face by face.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const BuildingCell* cell : seed.getCells())
        for (const BuildingCell::Face& face : cell->faces)
            out.emplace_back(face.block != nullptr ? b.world->typeOf[face.block] : 0u,
                             face.block != nullptr ? face.block->getVariation() : 0u);
    return out;
}

void expectNear(const kz::Vector3<float>& a, const kz::Vector3<float>& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

} // namespace building_editing_test

using namespace building_editing_test;

TEST(BuildingEditing, TheEditorOperationsEdgeCases)
{
    struct Case {
        const char* name;
        std::function<void(Buildings&)> run;
    };
    const Case cases[] = {
        {"a clear that keeps the world keeps the base buildings, shown again, and nothing else",
         [](Buildings& b) {
             BuildingSeed* base = b.tower({{0, 4, 0}}, 1, 0.0f, true);
             b.tower({{0, 4, 0}}, 2);
             Objects copies, ids;
             b.manager.copyBuildings({faceBlock(*base, 0, 4, 0, BuildingSide::XPos)}, copies, ids, true);
             // The base building, the one built after it, and the copy made of the base.
             ASSERT_EQ(b.manager.getSeeds().getCount(), 3);
             ASSERT_TRUE(base->isHidden());
             // With false, the clear removes the ordinary building and the copy. The base building
             // had been hidden behind that copy, so it must be shown again or nothing would be
             // left to see.
             b.manager.reset(false);
             ASSERT_EQ(b.manager.getSeeds().getCount(), 1);
             EXPECT_EQ(b.manager.getSeeds().getValues().getHead()->m_value, base);
             EXPECT_FALSE(base->isHidden());
             EXPECT_TRUE(b.world->hiddenBlocks().empty());
         }},
        {"a base building made editable is hidden and stays first in the list, which BAS counts",
         [](Buildings& b) {
             BuildingSeed* base = b.tower({{0, 4, 0}, {1, 4, 0}}, 1, 0.0f, true);
             BuildingSeed* own = b.tower({{0, 4, 0}}, 2);
             kz::BaseObject* picked = faceBlock(*base, 1, 4, 0, BuildingSide::ZNeg);
             Objects copies, ids;
             // The last argument limits the copying to base buildings: the block picked from the
             // ordinary building is passed over and yields neither a copy nor an id.
             b.manager.copyBuildings({picked, faceBlock(*own, 0, 4, 0, BuildingSide::XPos)}, copies, ids, true);
             ASSERT_EQ(b.manager.getSeeds().getCount(), 3) << "only the base building is copied";
             std::vector<BuildingSeed*> seeds;
             for (BuildingSeed* seed : b.manager.getSeeds())
                 seeds.push_back(seed);
             // The order is base, ordinary, copy: a copy goes to the end of the list and does not
             // take the place of its source, so the base building's position in the list holds.
             EXPECT_EQ(seeds[0], base);
             EXPECT_TRUE(base->isHidden());
             EXPECT_FALSE(seeds[2]->isBase());
             EXPECT_EQ(b.world->hiddenBlocks().size(), static_cast<size_t>(base->getObjects().getCount()));
             ASSERT_EQ(copies.size(), 1u);
             // The ids name the source blocks, index for index with the copies, so a caller can
             // tell which new block stands for which picked one.
             EXPECT_EQ(ids, Objects{picked});
             EXPECT_EQ(copies[0], faceBlock(*seeds[2], 1, 4, 0, BuildingSide::ZNeg));
             EXPECT_EQ(b.world->typeOf[copies[0]], b.world->typeOf[picked]) << "the same seed grows the same";
             EXPECT_EQ(b.manager.findSeedOfObject(copies[0]), seeds[2]);
         }},
        {"growing through two faces of one cell adds both neighbours and selects their outer faces",
         [](Buildings& b) {
             BuildingSeed* seed = b.tower({{0, 4, 0}});
             BuildingSeedManager::ObjectSet out;
             b.manager.extendBuildings({faceBlock(*seed, 0, 4, 0, BuildingSide::XPos),
                                        faceBlock(*seed, 0, 4, 0, BuildingSide::ZPos)},
                                       out);
             // One cell plus one neighbour for each picked face. Both faces belong to the same
             // cell, and growing through the first must not make the second invalid.
             EXPECT_EQ(seed->getCells().getCount(), 3);
             ASSERT_EQ(out.getCount(), 2);
             EXPECT_TRUE(out.contains(faceBlock(*seed, 1, 4, 0, BuildingSide::XPos)));
             EXPECT_TRUE(out.contains(faceBlock(*seed, 0, 4, 1, BuildingSide::ZPos)));
             // Through -x at x = 0 the grid shifts; the new outer face is still the one selected.
             BuildingSeedManager::ObjectSet shifted;
             // The new cell would need x = -1. Instead every cell moves up by one, so the old (0,
             // 4, 0) becomes (1, 4, 0), the new cell takes x = 0 and the origin records the shift.
             b.manager.extendBuildings({faceBlock(*seed, 0, 4, 0, BuildingSide::XNeg)}, shifted);
             EXPECT_EQ(seed->getOrigin()[0], 1);
             ASSERT_EQ(shifted.getCount(), 1);
             EXPECT_TRUE(shifted.contains(faceBlock(*seed, 0, 4, 0, BuildingSide::XNeg)));
         }},
        {"shrinking selects the face behind; shrinking the last cell deletes the building",
         [](Buildings& b) {
             BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}});
             BuildingSeedManager::ObjectSet out;
             // Removes the cell that owns the picked face. The side of (0, 4, 0) that had touched
             // it is now an outer wall and gets a block, and that block becomes the selection.
             b.manager.shrinkBuildings({faceBlock(*seed, 1, 4, 0, BuildingSide::XPos)}, out);
             EXPECT_EQ(seed->getCells().getCount(), 1);
             ASSERT_EQ(out.getCount(), 1);
             EXPECT_TRUE(out.contains(faceBlock(*seed, 0, 4, 0, BuildingSide::XPos)));
             BuildingSeedManager::ObjectSet last;
             // With no cell left there is no face to select, so the result is empty. The seed
             // pointer must not be used after this call.
             b.manager.shrinkBuildings({faceBlock(*seed, 0, 4, 0, BuildingSide::YPos)}, last);
             EXPECT_TRUE(b.manager.getSeeds().isEmpty());
             EXPECT_EQ(last.getCount(), 0);
             EXPECT_EQ(b.world->liveCount(), 0u) << "every block left the track";
         }},
        {"ending a move dragged by (10, 0, 0) and turned 90 degrees puts the marked cell under the marker",
         [](Buildings& b) {
             BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}});
             seed->setPosition(kz::Vector3<float>(5.0f, 0.0f, -3.0f));
             seed->generate(2, false);
             // The order of these two blocks matters: the markers come back in the same order, and
             // the test drags only the first.
             const Objects blocks{faceBlock(*seed, 1, 4, 0, BuildingSide::XPos),
                                  faceBlock(*seed, 0, 4, 0, BuildingSide::XNeg)};
             Objects markers;
             seed->beginMove(blocks, markers);
             ASSERT_EQ(markers.size(), 2u);
             EXPECT_TRUE(b.manager.isMoveMarker(markers[0]));
             EXPECT_EQ(b.manager.findSeedOfObject(markers[1]), seed);
             // Two touching cells have 12 - 2 = 10 blocks.
             EXPECT_EQ(b.world->hiddenBlocks().size(), 10u) << "the building hides while it moves";
             expectNear(markers[0]->getPosition(), blocks[0]->getPosition(), "a marker starts at its block");

             const kz::Quaternion<float> turn(kz::Vector3<float>(0.0f, 1.0f, 0.0f), 1.5707964f);
             // The second marker stays where it was. The checks below follow the first one, so the
             // building's new place and turn come from it alone.
             markers[0]->setPosition(markers[0]->getPosition() + kz::Vector3<float>(10.0f, 0.0f, 0.0f));
             markers[0]->setRotation(turn);
             Objects back;
             seed->endMove(markers, back);
             // The selection returns to the original blocks, in the order of the markers, so the
             // move does not replace them.
             EXPECT_EQ(back, blocks);
             EXPECT_FALSE(seed->isMoving());
             EXPECT_TRUE(b.world->markers.empty());
             EXPECT_FALSE(b.world->isLive(markers[0])) << "the markers left the track";
             EXPECT_TRUE(b.world->hiddenBlocks().empty());
             EXPECT_EQ(seed->getOrientation(), turn);
             // The building stands at (5, 0, -3), the marked cell is one cell width of 4 along x,
             // and the drag adds 10. The target is therefore (19, 0, -3); level 4 adds no height.
             const kz::Vector3<float> target = kz::Vector3<float>(5.0f, 0.0f, -3.0f) +
                                               kz::Vector3<float>(4.0f + 10.0f, 0.0f, 0.0f);
             expectNear(seed->cellWorldPosition(*seed->findCell(1, 4, 0)), target, "the marked cell");
             expectNear(blocks[0]->getPosition(), target, "its block");
             EXPECT_EQ(blocks[0]->getRotation(), turn);
             // The other cell sits one cell width away along the turned x axis.
             const kz::Vector3<float> across = seed->cellWorldPosition(*seed->findCell(0, 4, 0)) - target;
             // Before the turn the other cell lay 4 units away along x. Turned by a quarter about
             // y, that distance must lie wholly along z, so its length stays 4 while x and y are
             // 0.
             EXPECT_NEAR(across.getLength(), 4.0f, 1e-4f);
             EXPECT_NEAR(across.y, 0.0f, 1e-4f);
             EXPECT_NEAR(across.x, 0.0f, 1e-4f) << "turned by 90 degrees about y";
         }},
        {"removing a move marker while the move is in progress deletes the building",
         [](Buildings& b) {
             BuildingSeed* seed = b.tower({{0, 4, 0}});
             Objects markers;
             seed->beginMove({faceBlock(*seed, 0, 4, 0, BuildingSide::XPos)}, markers);
             ASSERT_EQ(markers.size(), 1u);
             b.manager.removeSeedOfMarker(markers[0]);
             EXPECT_TRUE(b.manager.getSeeds().isEmpty());
             // The six blocks go with the building. The marker is left because its removal is
             // already under way on the track's side.
             EXPECT_EQ(b.world->liveCount(), 1u) << "only the marker, which the track removes itself";
             EXPECT_EQ(b.world->removedWithMarker, 1) << "the world recounts and closes the panel once";
             // The marker is now unknown to the manager, so a repeated call has to end without
             // touching the world.
             b.manager.removeSeedOfMarker(markers[0]);
             EXPECT_EQ(b.world->removedWithMarker, 1) << "a marker of no building changes nothing";
         }},
    };
    // Each case starts from a new world, so counts of buildings, blocks and markers begin at zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buildings b;
        c.run(b);
    }
}

TEST(BuildingEditing, ASeedObjectGrowsIntoAOneCellBuilding)
{
    Buildings b;
    kz::BaseObject* seedObject = b.world->makeTrackObject(kSeedObject, 1);
    seedObject->setPosition(kz::Vector3<float>(1.0f, 2.0f, 3.0f));
    // The clock is fixed because it feeds the random seed: the building gets the first number that
    // a generator started with 77 gives, and the check repeats that draw.
    b.world->clock = 77;
    BuildingSeed* seed = b.manager.createSeedFromObject(seedObject);
    ASSERT_NE(seed, nullptr);
    EXPECT_EQ(seed->getCells().getCount(), 1);
    // A lone cell touches nothing, so all six faces have a block.
    EXPECT_EQ(seed->getObjects().getCount(), 6);
    EXPECT_EQ(seed->getRandomSeed(), kz::Random(77).next());
    EXPECT_FALSE(seed->isBase());
    expectNear(seed->getPosition(), seedObject->getPosition(), "the seed object's place");
    // Any object other than a seed object is refused with null, and so is a null pointer.
    EXPECT_EQ(b.manager.createSeedFromObject(b.world->makeTrackObject(kWholeA, 1)), nullptr);
    EXPECT_EQ(b.manager.createSeedFromObject(nullptr), nullptr);
}

TEST(BuildingEditing, ACopyClonesAUserBlockWhereTheSourceBlockStands)
{
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}}, 9);
    kz::BaseObject* user = faceBlock(*seed, 0, 4, 0, BuildingSide::ZPos);
    seed->setWallType(user, WallType::UserDefined);
    // A place and a turn away from the defaults, so a clone left at the origin or without rotation
    // would fail the checks below.
    seed->setPosition(kz::Vector3<float>(-2.0f, 1.0f, 6.0f));
    seed->setOrientation(kz::Quaternion<float>(kz::Vector3<float>(0.0f, 1.0f, 0.0f), 0.5f));
    seed->generate(2, false);
    Objects copies, ids;
    // With false, ordinary buildings are copied too. Two blocks of one building are picked, and
    // they must lead to one copy, not two.
    b.manager.copyBuildings({user, faceBlock(*seed, 1, 4, 0, BuildingSide::XPos)}, copies, ids, false);
    ASSERT_EQ(b.manager.getSeeds().getCount(), 2);
    // New buildings are added at the end of the list, so the tail is the copy.
    const BuildingSeed* copy = b.manager.getSeeds().getValues().getTail()->m_value;
    kz::BaseObject* clone = faceBlock(*copy, 0, 4, 0, BuildingSide::ZPos);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, user);
    // A user block cannot be grown again from the random seed as the others are, so the copy needs
    // a clone of the object itself.
    EXPECT_EQ(b.world->typeOf[clone], b.world->typeOf[user]);
    EXPECT_TRUE(b.world->inTable.count(clone) != 0) << "a track object of its own";
    expectNear(clone->getPosition(), user->getPosition(), "the source block's place");
    EXPECT_EQ(clone->getRotation(), user->getRotation());
    EXPECT_EQ(copy->getWallType(clone), WallType::UserDefined);
    EXPECT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], clone);
    EXPECT_EQ(ids[0], user);
    EXPECT_EQ(copy->getObjects().getCount(), seed->getObjects().getCount());
    EXPECT_FALSE(seed->isHidden()) << "only base buildings hide behind their copy";
}

TEST(BuildingEditing, ReplacedObjectsAreFiledAsTheirClones)
{
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}});
    kz::BaseObject* user = faceBlock(*seed, 0, 4, 0, BuildingSide::XPos);
    seed->setWallType(user, WallType::UserDefined);
    Objects markers;
    // The move is begun so that the building holds both a user block and a marker, the two kinds
    // of object that can be replaced.
    seed->beginMove({faceBlock(*seed, 0, 4, 0, BuildingSide::ZNeg)}, markers);
    ASSERT_EQ(markers.size(), 1u);
    kz::BaseObject* userClone = b.world->makeTrackObject(b.world->typeOf[user], user->getVariation());
    kz::BaseObject* markerClone = b.world->makeTrackObject(kSeedObject, 1);
    // The clones come first and the objects they replace second, matched by index.
    b.manager.replaceSeedObjects({userClone, markerClone}, {user, markers[0]});
    EXPECT_EQ(faceBlock(*seed, 0, 4, 0, BuildingSide::XPos), userClone);
    EXPECT_EQ(b.manager.findSeedOfObject(userClone), seed);
    // The old object must be forgotten as well as the new one filed, or the manager would still
    // lead from it to this building.
    EXPECT_EQ(b.manager.findSeedOfObject(user), nullptr);
    EXPECT_FALSE(seed->getObjects().contains(user));
    EXPECT_TRUE(b.manager.isMoveMarker(markerClone));
    EXPECT_FALSE(b.manager.isMoveMarker(markers[0]));
    // Starts at a value that is no side, so the check fails if the lookup does not write it.
    int32_t side = -1;
    EXPECT_EQ(seed->findCellOfMarker(markerClone, side), seed->findCell(0, 4, 0));
    EXPECT_EQ(side, BuildingSide::ZNeg);
    Objects back;
    // The clone has to serve as a full marker: the move ends through it and still finds the block
    // it was made for.
    seed->endMove({markerClone}, back);
    EXPECT_EQ(back, Objects{faceBlock(*seed, 0, 4, 0, BuildingSide::ZNeg)});
}

TEST(BuildingEditing, GroupingBySeedDropsWhatNoBuildingHolds)
{
    Buildings b;
    BuildingSeed* first = b.tower({{0, 4, 0}}, 1);
    BuildingSeed* second = b.tower({{0, 4, 0}}, 2);
    kz::BaseObject* a1 = faceBlock(*first, 0, 4, 0, BuildingSide::XPos);
    kz::BaseObject* a2 = faceBlock(*first, 0, 4, 0, BuildingSide::YPos);
    kz::BaseObject* b1 = faceBlock(*second, 0, 4, 0, BuildingSide::XNeg);
    BuildingSeedManager::SeedGroups groups;
    // The list mixes blocks of two buildings with objects that belong to none and a null, which
    // must be dropped without upsetting the rest.
    b.manager.groupBySeed({b1, b.world->makeTrackObject(0x999, 1), a1, nullptr,
                           b.world->makeTrackObject(kSeedObject, 1), a2},
                          groups);
    ASSERT_EQ(groups.size(), 2u);
    // Groups stand in the order in which their first block appears. The list starts with b1, so
    // the second building leads, and a1 stays ahead of a2 within its group.
    EXPECT_EQ(groups[0].first, second);
    EXPECT_EQ(groups[0].second, Objects{b1});
    EXPECT_EQ(groups[1].first, first);
    EXPECT_EQ(groups[1].second, (Objects{a1, a2}));
}

TEST(BuildingEditing, UserDefinedWallsAreTrackObjectsAndOtherTypesAreNot)
{
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}});
    kz::BaseObject* block = faceBlock(*seed, 1, 4, 0, BuildingSide::XPos);
    seed->generate(0, false);
    seed->setWallType(block, WallType::UserDefined);
    // Changing one face marks its own cell and the neighbour, so the next generation visits both.
    EXPECT_EQ(seed->findCell(1, 4, 0)->dirty, 1);
    EXPECT_EQ(seed->findCell(0, 4, 0)->dirty, 1) << "the neighbours look again";
    // The block enters the track's table at once, before any generation.
    EXPECT_TRUE(b.world->inTable.count(block) != 0);
    seed->generate(0, false);
    EXPECT_EQ(faceBlock(*seed, 1, 4, 0, BuildingSide::XPos), block);
    for (const int32_t type : {WallType::Solid, WallType::Broken, WallType::Empty, WallType::Auto}) {
        // Each pass first makes the block a user block again, so that the change to the next type
        // has something to take out of the table.
        seed->setWallType(block, WallType::UserDefined);
        seed->setWallType(block, type);
        EXPECT_TRUE(b.world->inTable.count(block) == 0) << type;
        seed->generate(0, false);
        EXPECT_EQ(faceBlock(*seed, 1, 4, 0, BuildingSide::XPos), block) << "the same object, rebuilt: " << type;
        EXPECT_EQ(seed->getWallType(block), type);
    }
    // Auto is last in the loop, so this reads the block as an auto face left it.
    EXPECT_EQ(b.world->brokenMatrixOf(block), 0u) << "auto at probability 0 is whole";
}

TEST(BuildingEditing, TheBrokenToggleLastsOnUserFacesAndYieldsToRegenerationElsewhere)
{
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}});
    kz::BaseObject* block = faceBlock(*seed, 0, 4, 0, BuildingSide::XPos);
    ASSERT_TRUE(seed->hasBrokenChoice(block));
    seed->setBlockBroken(block, true);
    // In these checks 128 is the broken form of the block and 64 the whole one.
    EXPECT_EQ(b.world->definitionFlagsOf(block), 128u);
    // On an auto face the next generation rebuilds what the wall type gives.
    seed->generate(0, false);
    EXPECT_EQ(b.world->definitionFlagsOf(block), 64u);
    seed->setWallType(block, WallType::UserDefined);
    seed->setBlockBroken(block, true);
    seed->generate(0, false);
    // A user face keeps what was set by hand: the same generation that undid the toggle on the
    // auto face leaves it alone here.
    EXPECT_EQ(b.world->definitionFlagsOf(block), 128u);
    seed->setBlockBroken(block, false);
    EXPECT_EQ(b.world->definitionFlagsOf(block), 64u);
}

TEST(BuildingEditing, RerandomizingUnderAFixedClockIsRepeatable)
{
    // Two separate worlds with equal cells and seed, so equal results can come only from equal
    // clocks and not from shared state.
    Buildings one;
    Buildings two;
    BuildingSeed* a = one.tower({{0, 4, 0}, {1, 4, 0}, {1, 5, 0}}, 5);
    BuildingSeed* c = two.tower({{0, 4, 0}, {1, 4, 0}, {1, 5, 0}}, 5);
    const auto before = facesOf(one, *a);
    one.world->clock = 123456;
    two.world->clock = 123456;
    a->rerandomize();
    c->rerandomize();
    EXPECT_EQ(a->getRandomSeed(), kz::Random(123456).next());
    EXPECT_EQ(a->getRandomSeed(), c->getRandomSeed());
    EXPECT_EQ(facesOf(one, *a), facesOf(two, *c));
    // Guards against a call that does nothing, which would also leave the two buildings equal.
    EXPECT_NE(facesOf(one, *a), before) << "a new seed draws other blocks";
    // Only one clock moves on, so the two seeds must now differ.
    one.world->clock = 654321;
    a->rerandomize();
    EXPECT_NE(a->getRandomSeed(), c->getRandomSeed());
}

TEST(BuildingEditing, BuildingWidePropertiesReachEveryFaceBlock)
{
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}, {0, 5, 0}, {0, 4, 1}}, 777);
    // True only if every block of the building has these definition flags; one stray block is
    // enough for false.
    const auto flagsAll = [&](uint32_t flags) {
        for (kz::BaseObject* block : seed->getObjects())
            if (b.world->definitionFlagsOf(block) != flags)
                return false;
        return true;
    };
    ASSERT_TRUE(flagsAll(64u));
    // No generation is asked for between the setter and the check, so the setter has to rebuild
    // the blocks itself.
    seed->setBrokenProbability(1.0f);
    EXPECT_TRUE(flagsAll(128u)) << "probability 1 breaks every auto face";
    seed->setBrokenProbability(0.0f);
    EXPECT_TRUE(flagsAll(64u));
    // Values are held to the range 0 to 1, so 7 becomes 1. Not-a-number passes no ordinary
    // comparison and needs its own rule: it becomes 0.
    seed->setBrokenProbability(7.0f);
    EXPECT_FLOAT_EQ(seed->getBrokenProbability(), 1.0f);
    seed->setBrokenProbability(std::nanf(""));
    EXPECT_FLOAT_EQ(seed->getBrokenProbability(), 0.0f);

    const kz::Color red(1.0f, 0.0f, 0.0f, 1.0f);
    const kz::Color green(0.0f, 1.0f, 0.0f, 1.0f);
    const kz::Color blue(0.0f, 0.0f, 1.0f, 1.0f);
    seed->setColours(red, green);
    // Replaces the first colour and leaves the second: blue takes over from red, and green must
    // remain on every block.
    seed->setColour(blue);
    seed->setPhysicsType(2);
    // Four cells have 24 faces. The cell (0, 4, 0) touches the other three, and each contact takes
    // two faces away: 24 - 6 = 18.
    ASSERT_EQ(seed->getObjects().getCount(), 18);
    for (kz::BaseObject* block : seed->getObjects()) {
        EXPECT_EQ(b.world->colours[block], blue);
        EXPECT_EQ(b.world->secondColours[block], green);
        EXPECT_EQ(b.world->physics[block], 2);
    }
    EXPECT_EQ(seed->getColour2(), green);
    EXPECT_EQ(seed->getPhysicsType(), 2);
}

TEST(BuildingEditing, TheSeeChunkRoundTripsThroughTheNewSetters)
{
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}, {1, 5, 0}}, 31);
    seed->setColours(kz::Color(1.0f, 0.5f, 0.0f, 1.0f), kz::Color(0.0f, 0.25f, 1.0f, 1.0f));
    seed->setBrokenProbability(0.25f);
    seed->setPhysicsType(3);
    // The new seed replaces the 31 the building was made with, so the chunk has to carry the
    // current seed for the faces to match after reading.
    b.world->clock = 99;
    seed->rerandomize();
    const std::vector<uint8_t> body = seeBody(b.manager);
    Buildings other;
    kz::ByteReader in(body.data(), static_cast<int>(body.size()));
    ASSERT_EQ(other.manager.readSeeds(in, nullptr, 0, BuildingSeedManager::kWrittenVersion, false), 0);
    ASSERT_EQ(other.manager.getSeeds().getCount(), 1);
    const BuildingSeed* read = other.manager.getSeeds().getValues().getHead()->m_value;
    EXPECT_EQ(read->getRandomSeed(), seed->getRandomSeed());
    EXPECT_EQ(read->getPhysicsType(), 3);
    // The reader must arrive at the same block and variation on every face, in the same cell
    // order.
    EXPECT_EQ(facesOf(other, *read), facesOf(b, *seed));
    // Writing the read building again must give identical bytes. This also covers written values
    // that are not compared one by one above, such as the colours.
    EXPECT_EQ(seeBody(other.manager), body);
}
