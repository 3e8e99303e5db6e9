// Procedural buildings: the definitions of the seed collection, the grid of a building, its
// generation and the SEE chunk, over a test world whose blocks are dummy objects.
#include "tests/Source/gameplay/managers/BuildingTestWorld.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzRef.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace buildingtest;
using Bytes = std::vector<uint8_t>;

namespace {

// In this program the test world's misuses fail the test that made them.
const bool kBuildingMisuseFailsTheTest = (buildingtest::onMisuse = [](const char* what) { ADD_FAILURE() << what; }, true);

// The definitions a collection text gives.
BuildingDefinitions definitionsOf(const std::string& text)
{
    // The parsed tree is freed when this function returns, so the tests read definitions that
    // outlive the text and the tree they came from.
    BuildingDefinitions out;
    const std::unique_ptr<kz::DBNode> tree = treeOf(text);
    readBuildingDefinitions(tree.get(), out);
    return out;
}

// One building element in a collection, with the attributes and levels given.
std::string collectionOf(const std::string& attributes, const std::string& levels)
{
    // The attributes go in as they stand, so a caller can leave one out or add its own, and an
    // empty level text gives a building with an empty levels element.
    return "<c><b><building " + attributes + "><levels>" + levels + "</levels></building></b></c>";
}

// minY and maxY are left out on purpose: the tests append the floor range they need. The trailing
// space keeps the appended attribute apart from maxDepth.
const std::string kAttributes = "name=\"B\" colorizable=\"0\" id=\"9\" iconId=\"1\" sizeX=\"1\" sizeY=\"1\" sizeZ=\"1\" "
                                "maxWidth=\"6\" maxDepth=\"4\" ";

// The height also names the level, so level(5) gives the name L5. Without sides the element has no
// children at all, which is enough where a test looks just at the floors a level covers.
std::string level(int height, const std::string& sides = "")
{
    return "<level height=\"" + std::to_string(height) + "\" name=\"L" + std::to_string(height) + "\">" + sides +
           "</level>";
}

// The block on a face of the cell at (x, y, z); null when there is none.
kz::BaseObject* blockAt(const BuildingSeed& seed, int x, int y, int z, int side)
{
    // Null has two causes here, no cell at the position or a cell whose face holds no block. Tests
    // that must tell them apart look up the cell with findCell as well.
    const BuildingCell* cell = seed.findCell(x, y, z);
    return cell != nullptr ? cell->faces[static_cast<size_t>(side)].block : nullptr;
}

// Gives the chunk body as the manager writes it. The default indexOf is an empty function, which
// serves buildings without user blocks; a test with a user block passes one that maps the object
// to its index in the track's list.
Bytes written(const BuildingSeedManager& manager, const BuildingSeed::ObjectIndexOf& indexOf = {})
{
    // The buffer starts at 65536 bytes, far above what these small buildings need, and is cut down
    // to the writer's position, so two results can be compared byte for byte.
    Bytes bytes(1 << 16);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    manager.writeSeeds(out, indexOf);
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

// Reads a chunk body into the manager and hands back its result code. The position of an object in
// the list is the index by which a face in the record names it, so the first entry is object 0.
int readInto(BuildingSeedManager& manager, const Bytes& body, int version, std::vector<kz::BaseObject*> objects = {},
             bool base = false)
{
    kz::ByteReader in(body.data(), static_cast<int>(body.size()));
    const int result = manager.readSeeds(in, objects.data(), static_cast<int32_t>(objects.size()), version, base);
    // A successful read must use up the body exactly; a layout read with the wrong field sizes for
    // its version would stop early or late. After a failure the position says nothing, so it is
    // not checked.
    if (result == 0) {
        EXPECT_EQ(in.position(), static_cast<int>(body.size())) << "version " << version;
    }
    return result;
}

} // namespace

// ---- Definitions ----

TEST(BuildingDefinitions, LevelsFillTheFloorSlotsFromTheTopDown)
{
    // Slots count upward from 0, yet the levels are laid from the top: of the eight slots the
    // first level takes 7 to 5 and the second 4 to 0.
    const BuildingDefinitions tower = definitionsOf(towerCollection());
    ASSERT_EQ(tower.size(), 1u);
    const BuildingDefinition& d = *tower[0];
    EXPECT_EQ(d.floorCount, 8);
    for (int slot = 7; slot >= 5; --slot)
        EXPECT_EQ(d.levelAtSlot(slot), d.levels[0].get()) << slot;
    for (int slot = 4; slot >= 0; --slot)
        EXPECT_EQ(d.levelAtSlot(slot), d.levels[1].get()) << slot;
    // Slots just outside 0..7 give null on both ends instead of the nearest level; generation
    // relies on this for cells above the definition's floors.
    EXPECT_EQ(d.levelAtSlot(8), nullptr);
    EXPECT_EQ(d.levelAtSlot(-1), nullptr);
    EXPECT_EQ(d.seedObjectId, kSeedObject);
    EXPECT_TRUE(d.colorizable);

    // Heights 5, 7, 6: the later two lie above what is covered already and cover nothing.
    const BuildingDefinitions stacked =
        definitionsOf(collectionOf(kAttributes + "minY=\"0\" maxY=\"9\"", level(5) + level(7) + level(6)));
    // A size check comes first because a refused definition leaves the collection empty, and
    // indexing it would then be out of range.
    ASSERT_EQ(stacked.size(), 1u);
    // Levels that cover no slot stay in the list, so the index of a level is its place in the text
    // and not its place in the building.
    ASSERT_EQ(stacked[0]->levels.size(), 3u);
    // minY 0 and maxY 9 give 9 - 0 + 1 = 10 floors, so the loop visits each slot.
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_EQ(stacked[0]->levelAtSlot(slot), stacked[0]->levels[0].get()) << slot;
}

// The flag of BuildingExtents::of chooses between two grids for the same definition: true gives
// the tower's own limits, with its eight floors as the height, and false the much larger 100 x 201
// x 100.
TEST(BuildingDefinitions, ExtentsFollowTheTrackKind)
{
    const BuildingDefinitions tower = definitionsOf(towerCollection());
    const BuildingExtents user = BuildingExtents::of(*tower[0], true);
    EXPECT_EQ(user.width, 6);
    EXPECT_EQ(user.height, 8);
    EXPECT_EQ(user.depth, 5);
    const BuildingExtents official = BuildingExtents::of(*tower[0], false);
    EXPECT_EQ(official.width, 100);
    EXPECT_EQ(official.height, 201);
    EXPECT_EQ(official.depth, 100);
}

// One level carries three cases at once: a side element with no children, a block without a broken
// id and a side element whose name is not known. None of them makes the definition fail.
TEST(BuildingDefinitions, SidesWithoutChildrenAndBlocksWithoutBrokenIds)
{
    const BuildingDefinitions read = definitionsOf(
        collectionOf(kAttributes + "minY=\"0\" maxY=\"1\"",
                     level(0, "<xpos/><zneg><b id=\"7\" prob=\"100\"/></zneg><bogus><b id=\"8\" prob=\"5\"/></bogus>")));
    ASSERT_EQ(read.size(), 1u);
    const BuildingLevel& only = *read[0]->levels[0];
    // An empty side element leaves an empty list of choices, the case in which chooseBlock returns
    // false.
    EXPECT_TRUE(only.sides[BuildingSide::XPos].empty());
    ASSERT_EQ(only.sides[BuildingSide::ZNeg].size(), 1u);
    // Without a broken id of its own the block's whole id, 7, is filled in as the broken one too.
    // hasBroken is what tells this fallback from a real broken piece.
    EXPECT_FALSE(only.sides[BuildingSide::ZNeg][0].hasBroken);
    EXPECT_EQ(only.sides[BuildingSide::ZNeg][0].brokenObjectId, 7u);
    // An unknown side name counts as side 0.
    ASSERT_EQ(only.sides[BuildingSide::XNeg].size(), 1u);
    EXPECT_EQ(only.sides[BuildingSide::XNeg][0].objectId, 8u);
}

// A definition is refused as a whole: the collection comes back without it and one of the log
// lines says why. The limit of 127 matches getExtents, which hands out cell coordinates as int8_t.
TEST(BuildingDefinitions, DefinitionsTheGridCannotHoldAreRefusedWithAnErrorLine)
{
    // Complete except for sizeY, floor range included, so the missing attribute is the one reason
    // for the refusal.
    const std::string noSize = "name=\"B\" colorizable=\"0\" id=\"9\" iconId=\"1\" sizeX=\"1\" sizeZ=\"1\" "
                               "maxWidth=\"6\" maxDepth=\"4\" minY=\"0\" maxY=\"1\"";
    // The floor count is maxY - minY + 1, so 0..127 gives 128, one above the limit, and 64..63
    // gives 0, one below it. The width case likewise uses 128, the first value refused.
    struct Case {
        std::string text;
        // Part of the expected log line, searched for as a substring, so the text around it may
        // change freely.
        const char* line;
    } cases[] = {
        {collectionOf(noSize, level(0)), "lacks \"sizeY\""},
        {collectionOf(kAttributes + "minY=\"0\" maxY=\"1\"", ""), "it has no level"},
        {collectionOf(kAttributes + "minY=\"0\" maxY=\"127\"", level(0)), "floor count is outside 1..127"},
        {collectionOf(kAttributes + "minY=\"64\" maxY=\"63\"", level(0)), "floor count is outside 1..127"},
        {collectionOf("name=\"B\" colorizable=\"0\" id=\"9\" iconId=\"1\" sizeX=\"1\" sizeY=\"1\" sizeZ=\"1\" "
                      "maxWidth=\"128\" maxDepth=\"4\" minY=\"0\" maxY=\"1\"",
                      level(0)),
         "width or depth is above 127"},
        {collectionOf(kAttributes + "minY=\"2\" maxY=\"5\"", level(-3)), "reaches below the lowest floor"},
        {collectionOf(kAttributes + "minY=\"2\" maxY=\"5\"", level(9)), "no level covers its top floor"},
        {collectionOf(kAttributes + "minY=\"0\" maxY=\"1\"", level(0, "<xpos><b id=\"7\"/></xpos>")),
         "a level lacks \"prob\""},
    };
    for (const Case& c : cases) {
        // A capture of its own for each case keeps a line logged by an earlier case from
        // satisfying a later one.
        zvtest::LogCapture log;
        EXPECT_TRUE(definitionsOf(c.text).empty()) << c.line;
        EXPECT_NE(log.finish().find(c.line), std::string::npos) << c.line;
    }
}

// ---- The grid ----

TEST(BuildingGrid, GrowingThroughMinusXAtZeroShiftsEveryCellAndTheOrigin)
{
    // x cannot go below 0, so growth there renumbers instead: the cells at 0 and 1 become 1 and 2,
    // the new cell takes 0, and the origin moves by one to make up for it.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}});
    ASSERT_TRUE(seed->canGrowThrough(*seed->findCell(0, 4, 0), BuildingSide::XNeg));
    seed->addCellBeyond(*seed->findCell(0, 4, 0), BuildingSide::XNeg);
    // The origin counts the shift. Together with the renumbered cells it keeps the old cells where
    // they stood in the world.
    EXPECT_EQ(seed->getOrigin()[0], 1);
    for (int x = 0; x < 3; ++x)
        EXPECT_NE(seed->findCell(x, 4, 0), nullptr) << x;
    // The first extent is the highest x in use, not a number of cells: three cells at 0, 1 and 2
    // give 2.
    EXPECT_EQ(seed->getExtents()[0], 2);
    // The shift stays flagged until the next generate, which clears it. Code that keeps cell
    // coordinates across a growth has to look them up again.
    EXPECT_TRUE(seed->isGridShifted());
    seed->generate(0, false);
    EXPECT_FALSE(seed->isGridShifted());
    // The face through which the building grew now belongs to the new cell at x 0, and it is this
    // cell that shows the outer block.
    EXPECT_NE(blockAt(*seed, 0, 4, 0, BuildingSide::XNeg), nullptr);

    // -y at y = 0 is refused: a building never grows below its bottom slot.
    BuildingSeed* low = b.tower({{0, 0, 0}});
    EXPECT_FALSE(low->canGrowThrough(*low->findCell(0, 0, 0), BuildingSide::YNeg));
}

TEST(BuildingGrid, RemovingTheOnlyCellOfPlaneZeroShiftsTheRestBack)
{
    // The opposite of growing through a side at 0. Once plane z = 0 is empty, the cells at z 1 and
    // 2 move to 0 and 1 and the origin drops to -1.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {0, 4, 1}, {0, 4, 2}});
    seed->removeCellAndNormalise(*seed->findCell(0, 4, 0));
    EXPECT_EQ(seed->getOrigin()[2], -1);
    EXPECT_NE(seed->findCell(0, 4, 0), nullptr);
    EXPECT_NE(seed->findCell(0, 4, 1), nullptr);
    // The old highest position must be empty after the move; a cell left there would mean the
    // shift copied cells instead of moving them.
    EXPECT_EQ(seed->findCell(0, 4, 2), nullptr);
    seed->generate(0, false);
    // The cell that was in front of the removed one shows its face there now.
    EXPECT_NE(blockAt(*seed, 0, 4, 0, BuildingSide::ZNeg), nullptr);
    // Two touching cells have 12 faces, and the two between them carry no block, which leaves 10.
    EXPECT_EQ(seed->getObjects().getCount(), 10);
}

TEST(BuildingGrid, AWallAtTheWidthLimitRefusesGrowthAlongX)
{
    // The tower may be six cells wide and this row fills x 0 to 5. Growth through -x is refused
    // too, since shifting the row would still make it seven wide; upward there is room, with floor
    // 4 of 0..7 in use.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}, {2, 4, 0}, {3, 4, 0}, {4, 4, 0}, {5, 4, 0}});
    EXPECT_FALSE(seed->canGrowThrough(*seed->findCell(5, 4, 0), BuildingSide::XPos));
    EXPECT_FALSE(seed->canGrowThrough(*seed->findCell(0, 4, 0), BuildingSide::XNeg));
    EXPECT_TRUE(seed->canGrowThrough(*seed->findCell(0, 4, 0), BuildingSide::YPos));
}

TEST(BuildingGrid, WalksFindTheOutermostOrTheNextCell)
{
    // Without a list of removed positions the walk goes on from cell to cell and returns the last
    // one it reaches. With a list it passes over the listed positions and returns the first cell
    // behind them.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}, {2, 4, 0}});
    EXPECT_EQ(seed->walkToCell(0, 4, 0, BuildingSide::XPos, nullptr), seed->findCell(2, 4, 0));
    EXPECT_EQ(seed->walkToCell(2, 4, 0, BuildingSide::XPos, nullptr), seed->findCell(2, 4, 0)) << "itself";
    // The start itself must hold a cell when no list is given: x 3 is empty, so the walk ends at
    // once although a cell stands right next to it in the walking direction.
    EXPECT_EQ(seed->walkToCell(3, 4, 0, BuildingSide::XNeg, nullptr), nullptr);
    const BuildingSeed::Positions removed{{4, 4, 0}, {3, 4, 0}};
    // Positions 4 and 3 are listed and passed over, and the walk stops at cell 2, the next one,
    // without going on to 1 and 0.
    EXPECT_EQ(seed->walkToCell(4, 4, 0, BuildingSide::XNeg, &removed), seed->findCell(2, 4, 0));
    // One floor up, the start is neither a cell nor a listed position, so there is nothing to walk
    // over and the result is null.
    EXPECT_EQ(seed->walkToCell(4, 5, 0, BuildingSide::XNeg, &removed), nullptr);
}

TEST(BuildingGrid, SelectingAWallTakesTheWholeFlatFaceAndNothingElse)
{
    // A front of three by two cells with one more cell behind it at z 1. The selection starts from
    // a block in the middle of the upper row and has to spread both sideways and down.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}, {2, 4, 0}, {0, 5, 0}, {1, 5, 0}, {2, 5, 0}, {0, 4, 1}});
    BuildingSeed::ObjectSet wall;
    seed->selectWall(blockAt(*seed, 1, 5, 0, BuildingSide::ZNeg), wall);
    // Six front blocks and nothing more: the side, top and bottom blocks of the same cells point
    // another way and stay out, as do the blocks of the cell behind.
    EXPECT_EQ(wall.getCount(), 6);
    for (int x = 0; x < 3; ++x)
        for (int y = 4; y < 6; ++y)
            EXPECT_TRUE(wall.contains(blockAt(*seed, x, y, 0, BuildingSide::ZNeg))) << x << "," << y;
}

TEST(BuildingGrid, AnEmptyGridHasItsEmptyExtentsAndBounds)
{
    // The four extents are the highest x, the highest y, the highest z and the lowest y. The
    // lowest y starts at 127 so that the first cell added can lower it, which is also how an empty
    // grid can be told from one with a cell at 0.
    Buildings b;
    BuildingSeed* seed = b.manager.addSeed(b.manager.getDefinition(0), false);
    EXPECT_EQ(seed->getExtents(), (std::array<int8_t, 4>{0, 0, 0, 127}));
    BuildingSeed* one = b.tower({{0, 4, 0}});
    EXPECT_EQ(one->getExtents(), (std::array<int8_t, 4>{0, 4, 0, 4}));
    // One 4 x 3 x 5 cell: half diagonal squared.
    EXPECT_FLOAT_EQ(one->getBoundingRadiusSquared(), 4.0f + 2.25f + 6.25f);
}

TEST(BuildingGrid, CellsArePlacedByTheInverseOrientation)
{
    // The second cell lies one cell width, 4 units, along the building's own x axis. The test
    // needs a cell off the origin, because a turn would not move the first one.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}});
    seed->setPosition(kz::Vector3<float>(10.0f, 0.0f, 0.0f));
    // A quarter turn about y.
    seed->setOrientation(kz::Quaternion<float>(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    // Turned forward, a quarter turn about y would take +x to -z and give z = -4. The inverse
    // takes it to +z, so the cell ends up at x 10 and z 4; applying the orientation directly would
    // mirror buildings around their origin.
    const kz::Vector3<float> at = seed->cellWorldPosition(*seed->findCell(1, 4, 0));
    EXPECT_NEAR(at.x, 10.0f, 1e-5f);
    EXPECT_NEAR(at.z, 4.0f, 1e-5f);
}

// ---- Generation ----

TEST(BuildingGeneration, FacesBetweenCellsCarryNoBlock)
{
    // Two neighbouring cells hide the face each turns to the other. Of 12 faces 10 remain, and
    // those blocks are what the object count, the complexity and the activated set have to agree
    // on.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}, {1, 4, 0}});
    EXPECT_EQ(blockAt(*seed, 0, 4, 0, BuildingSide::XPos), nullptr);
    EXPECT_EQ(blockAt(*seed, 1, 4, 0, BuildingSide::XNeg), nullptr);
    EXPECT_EQ(seed->getObjects().getCount(), 10);
    // The complexity is 10 blocks times 3.
    EXPECT_EQ(b.world->complexity, 30) << "every block counts three times";
    EXPECT_EQ(b.world->activated.size(), 10u);

    // A cell added between them later hides the faces it covers and shows the new ones.
    seed->addCell(0, 5, 0, false);
    // generate without kGenerateAll is enough after addCell, since adding a cell also makes the
    // neighbour it touches drop its covered block.
    seed->generate(0, false);
    EXPECT_EQ(blockAt(*seed, 0, 4, 0, BuildingSide::YPos), nullptr);
    // The new cell covers one of the 10 old blocks and brings five of its own: 10 - 1 + 5 = 14.
    // The same number follows from 18 faces less two for each of the two contacts.
    EXPECT_EQ(seed->getObjects().getCount(), 14);
    EXPECT_EQ(b.world->liveCount(), 14u) << "the covered block left the track";
}

TEST(BuildingGeneration, WallTypesDecideBrokenFaces)
{
    // Both an Empty and a Broken face are built from broken pieces. What sets the empty one apart
    // is its matrix with all five digits open, which isEmptyBlock recognises.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}});
    BuildingCell* cell = seed->findCell(0, 4, 0);
    cell->faces[BuildingSide::XNeg].wallType = WallType::Empty;
    cell->faces[BuildingSide::XPos].wallType = WallType::Broken;
    // The tower was generated before the wall types were written straight into the faces, so
    // kGenerateAll is used to do the finished faces again.
    seed->generate(BuildingSeed::kGenerateAll, false);
    kz::BaseObject* empty = blockAt(*seed, 0, 4, 0, BuildingSide::XNeg);
    ASSERT_NE(empty, nullptr);
    // Which of the two broken pieces is drawn depends on the random seed, so either is accepted.
    EXPECT_TRUE(b.world->typeOf[empty] == kBrokenA || b.world->typeOf[empty] == kBrokenB);
    EXPECT_EQ(b.world->brokenMatrixOf(empty), 11111u);
    EXPECT_TRUE(b.manager.isEmptyBlock(empty));
    // Definition flag 128 marks a broken piece and 64 a whole block, as the loop below shows with
    // the two extreme probabilities.
    EXPECT_EQ(b.world->definitionFlagsOf(blockAt(*seed, 0, 4, 0, BuildingSide::XPos)), 128u);

    // Probability 0 breaks no auto face, 1 every one (r x 0.01 <= 0.99 < 1).
    for (const float p : {0.0f, 1.0f}) {
        BuildingSeed* many = b.tower({{0, 4, 0}, {1, 4, 0}, {0, 5, 0}, {0, 4, 1}}, 777, p);
        // Four cells give top, bottom and side faces on two floors, so the check reaches blocks
        // chosen from more than one level.
        for (kz::BaseObject* block : many->getObjects())
            EXPECT_EQ(b.world->definitionFlagsOf(block), p == 0.0f ? 64u : 128u);
    }
}

TEST(BuildingGeneration, ChoicesWhoseWeightsFallShortTakeTheFirst)
{
    // With all weights at 0 no draw can land inside a choice, so the choice has to fall back to
    // the first entry. The list puts kWholeB first, the reverse of the usual order of A and B, so
    // that a fallback to A would show.
    Buildings b;
    BuildingSeed* seed = b.manager.addSeed(b.manager.getDefinition(0), false);
    const BuildingBlockChoices light{{0, kWholeB, kBrokenB, true}, {0, kWholeA, kBrokenA, true}};
    // Fifty spread-out face ids stand for different random draws; the fallback must not depend on
    // the draw.
    for (uint32_t id = 0; id < 50; ++id) {
        uint32_t object = 0;
        uint32_t variation = 1;
        ASSERT_TRUE(seed->chooseBlock(light, id * 7919u + 3u, false, object, variation));
        EXPECT_EQ(object, kWholeB);
    }
    // Preset to a value that is no block id, so that the check after the failed call can tell that
    // the output was left alone.
    uint32_t object = 5;
    uint32_t variation = 5;
    EXPECT_FALSE(seed->chooseBlock({}, 1, false, object, variation)) << "nothing to choose from";
    EXPECT_EQ(object, 5u);
}

TEST(BuildingGeneration, AFloorWithoutALevelShowsNothing)
{
    Buildings b;
    // The flag has to be set before the tower is made: on the definition's own grid, with floors 0
    // to 7, there would be no room for a cell at y 60.
    b.world->definitionExtents = false; // the official grid is taller than the definition
    BuildingSeed* seed = b.tower({{0, 60, 0}});
    // levelAtSlot gives null for slot 60, so there is no list to choose a block from and the cell
    // stays bare.
    EXPECT_EQ(seed->getObjects().getCount(), 0);
    // The cell still counts as done. If it stayed dirty because nothing was built, each later
    // generate would take it up again.
    EXPECT_EQ(seed->findCell(0, 60, 0)->dirty, 0);
}

TEST(BuildingGeneration, UserBlocksMoveOutwardWhenACellIsAddedInFront)
{
    // A user block belongs to the outside of the building. When a new cell covers its face, the
    // wall type and a copy of the block pass on to the outer face of the new cell, and the
    // original leaves the track.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}});
    BuildingCell* cell = seed->findCell(0, 4, 0);
    kz::BaseObject* user = b.world->makeTrackObject(kWholeB, 1);
    // Held by the test, so that no block made after its removal can take its address.
    const kz::Ref<kz::BaseObject> heldUser(user);
    // The exchange empties the face before the world removes the generated block, so at no moment
    // does the cell point to a removed object.
    b.world->removeObject(std::exchange(cell->faces[BuildingSide::XPos].block, nullptr));
    cell->faces[BuildingSide::XPos].block = user;
    // Block and wall type go together: UserDefined is what tells generate to keep and carry this
    // block instead of drawing one from the level.
    cell->faces[BuildingSide::XPos].wallType = WallType::UserDefined;
    seed->addCellBeyond(*cell, BuildingSide::XPos);
    seed->generate(0, false);
    kz::BaseObject* moved = blockAt(*seed, 1, 4, 0, BuildingSide::XPos);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, user);
    // The copy has to be entered in the track's object table like any other block, or the track
    // would not know about it.
    EXPECT_TRUE(b.world->inTable.count(moved) != 0);
    EXPECT_EQ(b.world->typeOf[moved], kWholeB);
    EXPECT_EQ(seed->findCell(1, 4, 0)->faces[BuildingSide::XPos].wallType, WallType::UserDefined);
    EXPECT_FALSE(b.world->isLive(user)) << "the old user block left the track";
    // The face left behind now lies between two cells and carries nothing, like any inner face.
    EXPECT_EQ(blockAt(*seed, 0, 4, 0, BuildingSide::XPos), nullptr);
}

// The golden table of building_model.py: every outer face of one building at two seeds and two
// broken probabilities, with wall type 2 on (1, 4, 0) zneg and 3 on (0, 5, 0) ypos.
TEST(BuildingGeneration, FixedSeedsGiveTheModelsBlocks)
{
    // One row of the table. The seed and the probability pick the building, the cell and the side
    // pick the face, and the object and the variation are the expected result.
    struct Face {
        uint32_t seed;
        float probability;
        int cell[3];
        int side;
        uint32_t object;
        uint32_t variation;
    };
    static const Face kGolden[] = {
#include "tests/Source/gameplay/managers/BuildingGolden.inc"
    };
    // Counts the rows compared over all four runs. Without it, a row whose seed or probability
    // matched no run would be passed over in silence.
    size_t checked = 0;
    for (const uint32_t seedValue : {12345u, 0xDEADBEEFu}) {
        for (const float p : {0.3f, 0.75f}) {
            // A new world for each run, so that blocks of an earlier building cannot enter the
            // counts of the next.
            Buildings b;
            BuildingSeed* seed = b.manager.addSeed(b.manager.getDefinition(0), false);
            seed->setOrigin(0, 4, 0);
            // The seed and the probability must be in place before generate, since the choice of
            // each block is derived from them.
            seed->setRandomSeed(seedValue);
            seed->setBrokenProbability(p);
            for (const BuildingSeed::Position& at : {BuildingSeed::Position{0, 4, 0}, BuildingSeed::Position{1, 4, 0},
                                                     BuildingSeed::Position{0, 5, 0}, BuildingSeed::Position{0, 4, 1},
                                                     BuildingSeed::Position{1, 4, 1}})
                seed->addCell(at[0], at[1], at[2], true);
            seed->findCell(1, 4, 0)->faces[BuildingSide::ZNeg].wallType = WallType::Broken;
            seed->findCell(0, 5, 0)->faces[BuildingSide::YPos].wallType = WallType::Empty;
            seed->generate(BuildingSeed::kGenerateAll, true);
            int faces = 0;
            for (const Face& face : kGolden) {
                // The floats are compared exactly. That works because both sides hold the same
                // decimal rounded to float; a row that differed in the last bit would be skipped
                // here and then be missed by the final count.
                if (face.seed != seedValue || face.probability != p)
                    continue;
                ++faces;
                kz::BaseObject* block = blockAt(*seed, face.cell[0], face.cell[1], face.cell[2], face.side);
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(b.world->typeOf[block], face.object)
                    << face.cell[0] << face.cell[1] << face.cell[2] << " side " << face.side;
                EXPECT_EQ(block->getVariation(), face.variation)
                    << face.cell[0] << face.cell[1] << face.cell[2] << " side " << face.side;
                ++checked;
            }
            // The table has to name each outer face, not just some of them. Five cells have 30
            // faces and touch in five places, which hides 10 and leaves 20 blocks.
            EXPECT_EQ(faces, seed->getObjects().getCount());
        }
    }
    EXPECT_EQ(checked, std::size(kGolden));
}

// The front of a 6 x 6 building drawn face by face (whole blocks grey and tan, broken pieces red
// with their open edges black), written as building_front.png for a look.
TEST(BuildingGeneration, TheFrontWallPicture)
{
    // The building fills the tower's six cells in width and floors 2 to 7, two cells deep. The
    // seed is fixed, so the picture is the same on each run.
    Buildings b;
    BuildingSeed* seed = b.manager.addSeed(b.manager.getDefinition(0), false);
    seed->setOrigin(0, 4, 0);
    seed->setRandomSeed(2024);
    seed->setBrokenProbability(0.35f);
    for (int x = 0; x < 6; ++x)
        for (int y = 2; y < 8; ++y)
            for (int z = 0; z < 2; ++z)
                seed->addCell(x, y, z, true);
    seed->generate(BuildingSeed::kGenerateAll, false);

    constexpr uint32_t kTile = 24;
    // Six tiles of 24 pixels give an image of 144 x 144.
    constexpr uint32_t kSize = 6 * kTile;
    std::vector<uint8_t> rgb(kSize * kSize * 3, 255);
    // Fills a rectangle without clipping, so the caller has to stay inside the image. The last
    // tile starts at 120 and its fill runs from 121 to 142, which leaves a white line of one pixel
    // at the border.
    const auto fill = [&rgb](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t bl) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) {
                // Rows are stored top to bottom with three bytes for each pixel, so pixel (x, y)
                // starts at (y * 144 + x) * 3.
                uint8_t* px = &rgb[(size_t(y) * kSize + x) * 3];
                px[0] = r;
                px[1] = g;
                px[2] = bl;
            }
    };
    int broken = 0;
    for (int x = 0; x < 6; ++x) {
        for (int y = 2; y < 8; ++y) {
            kz::BaseObject* block = blockAt(*seed, x, y, 0, BuildingSide::ZNeg);
            ASSERT_NE(block, nullptr);
            const uint32_t px = uint32_t(x) * kTile;
            // Image rows run downward while floors run upward: floor 7 is drawn at row 0 and floor
            // 2 at row 120.
            const uint32_t py = uint32_t(7 - y) * kTile;
            const uint32_t type = b.world->typeOf[block];
            // A type other than the two whole blocks is taken as a broken piece, so a new whole
            // block in the tower's definition has to be added here.
            if (type == kWholeA || type == kWholeB) {
                fill(px + 1, py + 1, kTile - 2, kTile - 2, type == kWholeA ? 190 : 210, type == kWholeA ? 190 : 175,
                     type == kWholeA ? 195 : 130);
                continue;
            }
            ++broken;
            fill(px + 1, py + 1, kTile - 2, kTile - 2, 150, 55, 45);
            // Digits: up, -x, centre, +x, down; an open edge continues the hole of its neighbour.
            const uint32_t matrix = b.world->brokenMatrixOf(block);
            // A tile is split into a three by three raster of 8 pixels. The centre is dark for
            // each broken piece, whatever its centre digit says.
            const uint32_t third = kTile / 3;
            fill(px + third, py + third, third, third, 20, 20, 20);
            // Dividing by a power of ten and taking the remainder picks out one digit. For 1110
            // the digits are 0, 1, 1, 1, 0: open to -x and +x, closed above and below.
            if (matrix / 10000 % 10 != 0)
                fill(px + third, py + 1, third, third, 20, 20, 20);
            if (matrix / 1000 % 10 != 0)
                fill(px + 1, py + third, third, third, 20, 20, 20);
            // One pixel narrower than a third, so the dark patch ends at pixel 22 of the tile and
            // the white line between tiles survives.
            if (matrix / 10 % 10 != 0)
                fill(px + 2 * third, py + third, third - 1, third, 20, 20, 20);
            if (matrix % 10 != 0)
                fill(px + third, py + 2 * third, third, third - 1, 20, 20, 20);
        }
    }
    // The front has 36 faces. At a probability of 0.35 some but not all should break; either
    // extreme would mean that the probability has no effect on the wall.
    EXPECT_GT(broken, 0);
    EXPECT_LT(broken, 36);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("building_front.png"), kSize, kSize, rgb));
}

// ---- The manager and the SEE chunk ----

TEST(BuildingSeeds, AClearKeepingTheWorldKeepsOnlyBaseBuildingsShownAgain)
{
    // Two buildings on the same cell, one from the base track and one of the track's own. A reset
    // that keeps the world must drop the second and leave the first visible, even if it was hidden
    // before.
    Buildings b;
    BuildingSeed* base = b.tower({{0, 4, 0}}, 1, 0.0f, true);
    b.tower({{0, 4, 0}});
    base->setHidden(true);
    // Only the six blocks of the hidden building count; the second tower stands in the same place
    // and stays visible.
    EXPECT_EQ(b.world->hiddenBlocks().size(), 6u);
    kz::BaseObject* block = base->getObjects().getValues().getHead()->m_value;
    EXPECT_EQ(b.manager.findSeedOfObject(block), base);
    b.manager.reset(false);
    ASSERT_EQ(b.manager.getSeeds().getCount(), 1);
    EXPECT_EQ(b.manager.getSeeds().getValues().getHead()->m_value, base);
    EXPECT_FALSE(base->isHidden());
    EXPECT_TRUE(b.world->hiddenBlocks().empty());
    // With true even base buildings go, which is what a load of another track needs.
    b.manager.reset(true);
    EXPECT_TRUE(b.manager.getSeeds().isEmpty());
}

TEST(BuildingSeeds, MembershipNeedsABlockType)
{
    // Three kinds of object are told apart: a block that stands in a building, an object of a type
    // no definition uses, and the seed object that stands for a building in the definition.
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}});
    kz::BaseObject* block = seed->getObjects().getValues().getHead()->m_value;
    EXPECT_TRUE(b.manager.isObjectInAnySeed(block));
    kz::BaseObject* plain = b.world->makeTrackObject(0x999, 1);
    EXPECT_EQ(b.manager.findSeedOfObject(plain), nullptr);
    EXPECT_FALSE(b.manager.isSeedObject(plain));
    kz::BaseObject* seedObject = b.world->makeTrackObject(kSeedObject, 1);
    EXPECT_TRUE(b.manager.isSeedObject(seedObject));
    EXPECT_TRUE(b.manager.isColorizableType(kSeedObject));
    EXPECT_FALSE(b.manager.isMoveMarker(block));
}

TEST(BuildingSeeds, TheChunkCountsOnlyTheTracksOwnBuildings)
{
    Buildings b;
    // The count is written as two bytes even when it is 0, so the chunk of an empty track is not
    // an empty body.
    EXPECT_EQ(written(b.manager), (Bytes{0, 0})) << "an empty track writes count 0";
    // Two base buildings come first, so a count or a loop that took in all buildings would write
    // 3, and one that stopped at the first base building would write 0.
    b.tower({{0, 4, 0}}, 1, 0.0f, true);
    b.tower({{0, 4, 0}}, 2, 0.0f, true);
    b.tower({{0, 4, 0}, {1, 4, 0}}, 3, 0.25f, false);
    const Bytes body = written(b.manager);
    ASSERT_GE(body.size(), 2u);
    // The count is a 16-bit number with its low byte first.
    EXPECT_EQ(body[0] | (body[1] << 8), 1);

    Buildings other;
    ASSERT_EQ(readInto(other.manager, body, 7), 0);
    ASSERT_EQ(other.manager.getSeeds().getCount(), 1);
    const BuildingSeed* read = other.manager.getSeeds().getValues().getHead()->m_value;
    EXPECT_EQ(read->getRandomSeed(), 3u);
    EXPECT_FLOAT_EQ(read->getBrokenProbability(), 0.25f);
    EXPECT_EQ(read->getCells().getCount(), 2);
    // The two cells already have their 10 blocks right after the read; no separate generate call
    // is needed.
    EXPECT_EQ(read->getObjects().getCount(), 10);
    EXPECT_EQ(written(other.manager), body) << "written again, the same bytes";
}

TEST(BuildingSeeds, ColoursTravelAsBytes)
{
    Buildings b;
    BuildingSeed* seed = b.tower({{0, 4, 0}});
    seed->setColours(kz::Color(1.0f, 0.5f, 0.0f, 1.0f), kz::Color(0.25f, 1.0f, 0.5f, 1.0f));
    const Bytes body = written(b.manager);
    // Count, index, position, orientation, origin, seed, probability, physics type: 2 + 47 bytes.
    ASSERT_GE(body.size(), 55u);
    // The first colour starts at offset 2 + 47 = 49 and takes three bytes, red, green and blue.
    // With the second colour the six bytes end at 54, which is why the body needs at least 55.
    EXPECT_EQ(body[49], 255);
    // 0.5 * 255 is 127.5, which rounds up; cutting off the fraction would give 127 and darken a
    // colour a little on saving.
    EXPECT_EQ(body[50], 128) << "0.5 is written as 128";
    EXPECT_EQ(body[51], 0);
    Buildings other;
    ASSERT_EQ(readInto(other.manager, body, 7), 0);
    const BuildingSeed* read = other.manager.getSeeds().getValues().getHead()->m_value;
    EXPECT_FLOAT_EQ(read->getColour1().r, 1.0f);
    // The value comes back as 128 / 255, about 0.502 and not 0.5, so a colour is exact only for
    // values that are whole steps of 1/255.
    EXPECT_NEAR(read->getColour1().g, 128.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(read->getColour1().a, 1.0f);
}

// The records of chunk_fixtures.py: a tower with a user face (object 0) on (0, 4, 0) xneg and a
// broken face on (1, 4, 0) zneg, in every version.
TEST(BuildingSeeds, EveryVersionReadsItsLayout)
{
    for (int version = 0; version <= 7; ++version) {
        Buildings b;
        // The first object in the list given to the reader, and so the one the records call object
        // 0.
        kz::BaseObject* user = b.world->makeTrackObject(kWholeB, 1);
        ASSERT_EQ(readInto(b.manager, triggertest::fixture("see_v" + std::to_string(version)), version, {user}), 0)
            << version;
        const BuildingSeed* read = b.manager.getSeeds().getValues().getHead()->m_value;
        EXPECT_EQ(read->getCells().getCount(), 2) << version;
        EXPECT_EQ(read->getRandomSeed(), 4242u) << version;
        const BuildingCell* first = read->findCell(0, 4, 0);
        // Fatal, because the lines below follow the pointer.
        ASSERT_NE(first, nullptr) << version;
        EXPECT_EQ(first->faces[BuildingSide::XNeg].wallType, WallType::UserDefined) << version;
        EXPECT_EQ(first->faces[BuildingSide::XNeg].block, user) << version;
        EXPECT_EQ(read->findCell(1, 4, 0)->faces[BuildingSide::ZNeg].wallType, WallType::Broken) << version;
        EXPECT_EQ(b.world->definitionFlagsOf(read->findCell(1, 4, 0)->faces[BuildingSide::ZNeg].block), 128u);
        // The user's block stands on one of the 10 outer faces, so it takes the place of a
        // generated block and the total stays that of a plain two-cell tower.
        EXPECT_EQ(read->getObjects().getCount(), 10) << version;
    }
}

TEST(BuildingSeeds, ExampleTracksOpenedInTheEditorMoveDownToTheirGrid)
{
    Buildings b;
    const std::unique_ptr<kz::DBNode> hall = treeOf(collectionOf(
        kAttributes + "minY=\"5\" maxY=\"5\"", level(0, "<xpos><b id=\"256\" prob=\"100\"/></xpos>")));
    // The manager below takes ownership of the world. The raw pointer is kept to set its flags and
    // stays valid as long as the manager lives.
    auto* world = new TestWorld();
    // Set before the read, because the move of the origin happens while the record is read.
    world->exampleTrack = true;
    BuildingSeedManager manager(std::unique_ptr<BuildingWorld>(world), hall.get());
    Bytes body = triggertest::fixture("see_v7_origin100");
    // The list holds a single null object, so index 0 is in range but names nothing.
    ASSERT_EQ(readInto(manager, body, 7, {nullptr}), 0);
    const BuildingSeed* read = manager.getSeeds().getValues().getHead()->m_value;
    // The definition's minY is 5 and the record's origin is at y 100, so all heights drop by 95
    // and the cells at 100 and 101 land at 5 and 6.
    EXPECT_EQ(read->getOrigin()[1], 5);
    EXPECT_NE(read->findCell(0, 5, 0), nullptr) << "y 100 drops by 95";
    EXPECT_NE(read->findCell(0, 6, 0), nullptr);

    world->exampleTrack = false;
    Buildings official;
    official.world->definitionExtents = false;
    // The same bytes read on the official grid keep their height, as the grid reaches up to 200.
    ASSERT_EQ(readInto(official.manager, body, 7, {nullptr}), 0);
    EXPECT_EQ(official.manager.getSeeds().getValues().getHead()->m_value->getOrigin()[1], 100);
}

TEST(BuildingSeeds, BadRecordsFailWith1025AndLoseNothingElse)
{
    // The result 1025 means a refused record and 0 a record that is read in spite of its flaw. A
    // repeated cell is refused in version 5 but accepted in version 4, and an object index outside
    // the list does not stop the read.
    struct Case {
        const char* fixture;
        int version;
        int result;
    } cases[] = {
        {"see_v7_missing_definition", 7, 1025}, {"see_v7_lying_count", 7, 1025},
        {"see_v7_outside_grid", 7, 1025},       {"see_v5_repeated_cell", 5, 1025},
        {"see_v4_repeated_cell", 4, 0},         {"see_v7_object_outside", 7, 0},
        {"see_v7_truncated", 7, 1025},
    };
    for (const Case& c : cases) {
        Buildings b;
        // The reader may log its refusals; the capture keeps those expected lines out of the test
        // output.
        zvtest::LogCapture quiet;
        EXPECT_EQ(readInto(b.manager, triggertest::fixture(c.fixture), c.version, {nullptr}), c.result) << c.fixture;
        quiet.finish();
        if (c.result != 0)
            continue;
        const BuildingSeed* read = b.manager.getSeeds().getValues().getHead()->m_value;
        // The accepted records still give two cells, so a repeated cell is folded into the first
        // instead of being added twice.
        EXPECT_EQ(read->getCells().getCount(), 2) << c.fixture;
    }
    // The object a face names cannot stand on two faces.
    Buildings b;
    kz::BaseObject* user = b.world->makeTrackObject(kWholeB, 1);
    ASSERT_EQ(readInto(b.manager, triggertest::fixture("see_v7_same_object_twice"), 7, {user}), 0);
    const BuildingSeed* read = b.manager.getSeeds().getValues().getHead()->m_value;
    // The first face to name the object gets it. The second keeps its wall type UserDefined but
    // has no block, so the face is left bare and not filled with a generated one.
    EXPECT_EQ(read->findCell(0, 4, 0)->faces[BuildingSide::XNeg].block, user);
    EXPECT_EQ(read->findCell(1, 4, 0)->faces[BuildingSide::XPos].block, nullptr);
    EXPECT_EQ(read->findCell(1, 4, 0)->faces[BuildingSide::XPos].wallType, WallType::UserDefined);
}

// A user block on a face that another cell covers moves outward as a copy and the object itself
// leaves the track: a later building of the same chunk naming that object leaves its face empty
// rather than holding a removed (freed, in the game) object.
TEST(BuildingSeeds, AnObjectCarriedAwayByOneBuildingIsNotTakenByTheNext)
{
    Buildings b;
    kz::BaseObject* user = b.world->makeTrackObject(kWholeB, 1);
    // Held by the test, so that no block made after its removal can take its address.
    const kz::Ref<kz::BaseObject> heldUser(user);
    ASSERT_EQ(readInto(b.manager, triggertest::fixture("see_v7_object_after_carry"), 7, {user}), 0);
    // Copied into a vector so that the two buildings can be named by their place in the list,
    // which follows the order of the records.
    std::vector<const BuildingSeed*> seeds;
    for (const BuildingSeed* seed : b.manager.getSeeds())
        seeds.push_back(seed);
    ASSERT_EQ(seeds.size(), 2u);
    const BuildingSeed* first = seeds[0];
    const BuildingSeed* second = seeds[1];
    // In the first building cell (1, 4, 0) covers the +x face of cell (0, 4, 0), so the user block
    // is carried to the outer face before the second record asks for the same object.
    kz::BaseObject* carried = first->findCell(1, 4, 0)->faces[BuildingSide::XPos].block;
    ASSERT_NE(carried, nullptr);
    EXPECT_NE(carried, user) << "the outer face holds a copy";
    EXPECT_EQ(first->findCell(0, 4, 0)->faces[BuildingSide::XPos].block, nullptr);
    EXPECT_FALSE(b.manager.isObjectInAnySeed(user));
    const BuildingCell::Face& face = second->findCell(0, 4, 0)->faces[BuildingSide::XNeg];
    EXPECT_EQ(face.wallType, WallType::UserDefined);
    // The face remembers that the user had defined it, although the object it named is gone.
    EXPECT_EQ(face.block, nullptr);
}

// A version-0 face named by both the user mask and the broken mask keeps the user's object: it
// is neither turned into a broken piece nor dropped from the record, so saving and loading again
// gives the same building.
TEST(BuildingSeeds, AVersion0FaceInBothMasksStaysUserDefined)
{
    Buildings b;
    kz::BaseObject* user = b.world->makeTrackObject(kWholeB, 1);
    ASSERT_EQ(readInto(b.manager, triggertest::fixture("see_v0_user_face_broken"), 0, {user}), 0);
    const BuildingSeed* read = b.manager.getSeeds().getValues().getHead()->m_value;
    const BuildingCell::Face& face = read->findCell(0, 4, 0)->faces[BuildingSide::XNeg];
    EXPECT_EQ(face.wallType, WallType::UserDefined);
    EXPECT_EQ(face.block, user);
    EXPECT_EQ(b.world->typeIdOf(user), kWholeB) << "the user's object keeps its type";
    EXPECT_EQ(read->findCell(1, 4, 0)->faces[BuildingSide::ZNeg].wallType, WallType::Broken);

    // Plays the track's object table when saving: the user's object has index 0, and -1 says that
    // an object has no index.
    const auto indexOfUser = [user](kz::BaseObject* object) { return object == user ? 0 : -1; };
    const Bytes body = written(b.manager, indexOfUser);
    Buildings again;
    // The second world needs an object of its own at index 0, since the record stores an index and
    // not the object.
    kz::BaseObject* reread = again.world->makeTrackObject(kWholeB, 1);
    ASSERT_EQ(readInto(again.manager, body, 7, {reread}), 0);
    const BuildingSeed* back = again.manager.getSeeds().getValues().getHead()->m_value;
    EXPECT_EQ(back->findCell(0, 4, 0)->faces[BuildingSide::XNeg].block, reread);
    EXPECT_EQ(back->getObjects().getCount(), read->getObjects().getCount());
    // The object has index 0 in both worlds, so the second save must match the first byte for
    // byte.
    EXPECT_EQ(written(again.manager, [reread](kz::BaseObject* object) { return object == reread ? 0 : -1; }), body);
}

namespace {

// Every block of the building stands in the scene group of its cell's bake group, and no two
// bake groups share one.
void expectBlocksInTheirBakeGroups(const BuildingSeed& seed, const TestWorld& world, const std::string& when)
{
    // insert reports false for a pointer already in the set, which is how two groups sharing a
    // scene group are found.
    std::set<kz::OctreeItem*> scenes;
    for (const BuildingBakeGroup* group : seed.getBakeGroups()) {
        // A fatal assertion ends just this helper and not the calling test; the text in when tells
        // which step of the test it belongs to.
        ASSERT_NE(group->scene, nullptr) << when;
        EXPECT_TRUE(scenes.insert(group->scene).second) << when << ": two bake groups share a scene group";
    }
    for (const BuildingCell* cell : seed.getCells()) {
        // A cell stores the key of its group and not a pointer, so the key has to be looked up
        // again after groups were made anew.
        const BuildingBakeGroup* group = seed.findBakeGroup(cell->bakeGroup);
        ASSERT_NE(group, nullptr) << when;
        for (const BuildingCell::Face& face : cell->faces) {
            if (face.block == nullptr)
                continue;
            const auto named = world.groupOf.find(face.block);
            ASSERT_NE(named, world.groupOf.end()) << when << ": a block names no scene group";
            EXPECT_EQ(named->second, group->scene) << when << ": cell (" << int(cell->x) << ", " << int(cell->y)
                                                   << ", " << int(cell->z) << ")";
        }
    }
}

} // namespace

TEST(BuildingSceneGroups, EveryBlockStandsInItsCellsBakeGroupThroughGrowthShiftsShrinkingAndCopies)
{
    Buildings b;
    // Two bake groups along x (cells 0..3 and 4), one floor.
    std::initializer_list<BuildingSeed::Position> cells = {{0, 4, 0}, {1, 4, 0}, {2, 4, 0}, {3, 4, 0}, {4, 4, 0}};
    BuildingSeed* seed = b.tower(cells);
    // A bake group spans four cells along x, so cells 0 to 3 share one and cell 4 starts the next.
    EXPECT_EQ(seed->getBakeGroups().getCount(), 2);
    expectBlocksInTheirBakeGroups(*seed, *b.world, "generated");

    // Growing through -x at 0 shifts every cell by one: the groups are made again and every block
    // moves into its new one; the old groups go once they are empty (the world refuses otherwise).
    const int removalsBefore = b.world->groupRemovals;
    seed->addCellBeyond(*seed->findCell(0, 4, 0), BuildingSide::XNeg);
    seed->generate(0, false);
    // The six cells now lie at 0 to 5 and split into 0..3 and 4..5, again two groups but both new
    // ones.
    EXPECT_EQ(seed->getBakeGroups().getCount(), 2);
    EXPECT_EQ(b.world->groupRemovals - removalsBefore, 2) << "both old groups were deleted";
    expectBlocksInTheirBakeGroups(*seed, *b.world, "after a shift");

    // Shrinking the last cell of the second group deletes that group.
    seed->removeCellAndNormalise(*seed->findCell(5, 4, 0));
    // Cells 5 and 4 are taken from the far end, so plane 0 stays occupied and no shift disturbs
    // the first group.
    seed->removeCellAndNormalise(*seed->findCell(4, 4, 0));
    seed->generate(0, false);
    EXPECT_EQ(seed->getBakeGroups().getCount(), 1);
    expectBlocksInTheirBakeGroups(*seed, *b.world, "after shrinking");

    BuildingSeed* copy = b.manager.addSeed(seed->getDefinition(), false);
    // copyFrom brings the blocks along with the cells: the copy is checked right away, without a
    // generate of its own.
    copy->copyFrom(*seed);
    expectBlocksInTheirBakeGroups(*copy, *b.world, "a copy");
    for (const BuildingBakeGroup* group : copy->getBakeGroups())
        for (const BuildingBakeGroup* source : seed->getBakeGroups())
            EXPECT_NE(group->scene, source->scene) << "a copy has bake groups of its own";
}

TEST(BuildingSceneGroups, AUserBlockReadWithTheTrackLeavesTheGroupTheTrackMadeForIt)
{
    Buildings b;
    kz::BaseObject* user = b.world->makeTrackObject(kWholeB, 1);
    // The object arrives with a group the track made for it. The pointer is taken before the read,
    // because the object names another group afterwards.
    kz::OctreeItem* own = b.world->groupOf.at(user);
    ASSERT_EQ(readInto(b.manager, triggertest::fixture("see_v7"), 7, {user}), 0);
    const BuildingSeed* read = b.manager.getSeeds().getValues().getHead()->m_value;
    EXPECT_EQ(read->findCell(0, 4, 0)->faces[BuildingSide::XNeg].block, user);
    EXPECT_EQ(b.world->ownGroups.count(own), 0u) << "the group the track made for the object was deleted";
    EXPECT_TRUE(b.world->activated.count(user) != 0) << "activated into its bake group";
    expectBlocksInTheirBakeGroups(*read, *b.world, "read");

    // The track takes the user block away: it leaves the bake group, which stays the building's.
    b.manager.forgetUserBlock(user);
    // forgetUserBlock takes the block out of the group's naming, but the cell stays in the
    // building, so the group still counts both cells.
    EXPECT_EQ(b.world->groupOf.count(user), 0u);
    EXPECT_EQ(read->findBakeGroup(read->findCell(0, 4, 0)->bakeGroup)->cells, 2);
}

TEST(BuildingSceneGroups, HidingFlagsEveryBakeGroupAndClearsDeleteOnlyWhatTheTrackDoesNot)
{
    Buildings b;
    // Bake groups are four cells wide along x and along z, so cells at x 4 and z 4 each open a
    // group beside that of the first cell.
    BuildingSeed* base = b.tower({{0, 4, 0}, {4, 4, 0}, {0, 4, 4}}, 1, 0.0f, true);
    ASSERT_EQ(base->getBakeGroups().getCount(), 3);
    base->setHidden(true);
    std::set<kz::OctreeItem*> scenes;
    for (const BuildingBakeGroup* group : base->getBakeGroups())
        scenes.insert(group->scene);
    // Compared as whole sets: a group left out would stay visible, and one too many would hide
    // something that is not part of this building.
    EXPECT_EQ(b.world->hiddenGroups, scenes);
    base->setHidden(false);
    EXPECT_TRUE(b.world->hiddenGroups.empty());

    // A clear that removes the blocks deletes the groups with them.
    int before = b.world->groupRemovals;
    base->clear(true);
    EXPECT_EQ(b.world->groupRemovals - before, 3);

    // A clear that leaves the blocks to the track leaves it the groups they stand in, and deletes
    // a group no block was ever activated into (no table of the track holds it).
    BuildingSeed* other = b.tower({{0, 4, 0}});
    // The cell is added without a generate after it, so its bake group exists but no block was
    // ever put into it.
    other->addCell(4, 4, 0, true);
    ASSERT_EQ(other->getBakeGroups().getCount(), 2);
    before = b.world->groupRemovals;
    other->clear(false);
    // One removal: the empty group goes, while the group with the six blocks of the first cell is
    // left to the track along with them.
    EXPECT_EQ(b.world->groupRemovals - before, 1);
}

// A record that breaks off after a face took a user block is never generated, so its bake group
// is filed nowhere and the next load's reset deletes it: the block, which stays the track's, must
// not go on naming that group, or the next building to take it detaches it from freed memory.
TEST(BuildingSceneGroups, AUserBlockOfABrokenRecordNamesNoGroupOnceTheNextLoadResets)
{
    Buildings b;
    kz::BaseObject* user = b.world->makeTrackObject(kWholeB, 1);
    // The extra reference keeps the object alive through the failed read and the reset, so the
    // checks below follow a valid pointer.
    const kz::Ref<kz::BaseObject> heldUser(user);
    {
        zvtest::LogCapture quiet;
        // The record ends too early, but its first face has already taken the user block by then;
        // the failed read does not undo that.
        ASSERT_EQ(readInto(b.manager, triggertest::fixture("see_v7_truncated"), 7, {user}), 1025);
        quiet.finish();
    }
    ASSERT_NE(b.world->groupOf.count(user), 0u) << "the face took the block into its bake group";
    // Stands for the start of the next load. It deletes the unfinished building together with its
    // bake group, and must part the block from that group on the way.
    b.manager.reset(true);
    EXPECT_EQ(b.world->groupOf.count(user), 0u) << "the block names a deleted group";
    ASSERT_EQ(readInto(b.manager, triggertest::fixture("see_v7"), 7, {user}), 0);
    const BuildingSeed* read = b.manager.getSeeds().getValues().getHead()->m_value;
    // The second read takes the same object again, which works only if the failed record left no
    // claim on it.
    EXPECT_EQ(read->findCell(0, 4, 0)->faces[BuildingSide::XNeg].block, user);
    expectBlocksInTheirBakeGroups(*read, *b.world, "read again");
}
