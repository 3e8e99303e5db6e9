/*
 * Checks which counters countEditCapabilities() raises for each kind of track object, and that
 * repeated calls add up in one array. The first test is a table: a case names an object to make,
 * an editor state and the counter indices that must be one. The editor is renewed for each case
 * while the track stays, so objects of earlier cases are still in it. The fixture's helpers build
 * the objects that need more than a plain addition, such as a child of a glue object.
 */
#include "Source/gameplay/Editor/tObjectEditCapabilities.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "kz/base/kzHashKey.h"
#include "tests/Source/gameplay/Editor/BuildingTrackSeeds.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace edit_capabilities_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;
using Indices = std::vector<int32_t>;

// Sets the terrain stamp cases apart: their object is of the crate type and carries this flag.
constexpr uint32_t kTerrainHeightFlag = 0x200;

// Takes the head by value and appends to the copy, so the shared tails stay unchanged. Order does
// not matter to the test, but an index in both parts fails its duplicate check.
Indices with(Indices head, const Indices& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The tails nest: this one is 24, 25, 12 and then kTailB, which is 38, 39, 40 and then kTailC. A
// change to one usually has to be made in the others.
const Indices kTailA = {24, 25, 12, 38, 39, 40, 57, 56, 41};
const Indices kTailB = {38, 39, 40, 57, 56, 41};
const Indices kTailC = {57, 56, 41};

class EditCapabilities : public zvtest::ObjectGroupTrack {
protected:
    // A scene child of a glue object, with game data of the library type.
    BaseObject* gluedChild(uint32_t childType)
    {
        // The fixture keeps the entry, since the game data below holds just a raw pointer to it.
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = childType;
        auto* child = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->entry = m_entries.back().get();
        child->setGameData(data);
        BaseObject* parent = object(librarytypes::kGlueObject, Vec3(), nullptr, child);
        // The fixture's additions skip the managers: the glue object gets its group here.
        m_track->getGlueGroupManager()->onObjectAdded(parent, nullptr);
        // The child is returned, not the glue object, because the counters are taken for the
        // child.
        return child;
    }
    BaseObject* named(const char* name)
    {
        // The same crate as in the plain mesh case, so a different result comes from the name
        // alone.
        BaseObject* made = crate();
        made->setName(kz::HashKey(name));
        return made;
    }
    static std::vector<int32_t> counted(BaseObject* object)
    {
        // countEditCapabilities() adds to what the array holds, so each count starts from zeros.
        std::vector<int32_t> counters(ObjectEditCapabilities::kCount, 0);
        countEditCapabilities(object, counters.data());
        return counters;
    }
};

TEST_F(EditCapabilities, EachKindAddsItsToolsOnce)
{
    struct Case {
        std::string name;
        // A function rather than a ready object: the object is made after the case's editor is in
        // place and in its state.
        std::function<BaseObject*()> make;
        std::function<void(Editor&)> editorState;
        Indices expected;
    };
    const auto none = [](Editor&) {};
    const auto cameraView = [](Editor& editor) { editor.startCameraViewCheck(true); };
    // The mode is captured by value because the returned function runs after this call has ended.
    const auto stampMode = [](int32_t mode) { return [mode](Editor& editor) { editor.setDecalMode(mode); }; };
    // Indexed by the stamp mode. All four heads share 22, 24 and 25, and mode 3 has nothing else.
    const Indices stampHead[] = {{2, 3, 12, 22, 24, 25}, {9, 10, 13, 22, 24, 25}, {2, 11, 14, 22, 24, 25}, {22, 24, 25}};
    std::vector<Case> cases = {
        {"plain mesh", [this] { return crate(); }, none, {2, 3, 4, 6, 12, 24, 25, 38, 39, 40, 41, 52, 56, 57}},
        {"glued child", [this] { return gluedChild(librarytypes::kAreaSelector); }, none, with({2, 3, 4, 6}, kTailA)},
        {"glued camera during a view check",
         [this] { return gluedChild(librarytypes::kPlacedCamera); },
         cameraView,
         {2, 12, 38, 41}},
        {"bike placeholder", [this] { return named("BikeDummy"); }, none, {24, 25, 38, 41, 57}},
        {"rider placeholder", [this] { return named("RiderDummy"); }, none, {24, 25, 38, 41, 57}},
        {"driving-line point", [this] { return linePoint(Vec3()); }, none, with({2, 21, 20, 17, 24, 19}, kTailB)},
        {"area selector, selector flag on", [this] { return areaSelector(); },
         [](Editor& editor) { editor.setAreaSelectorMode(true); }, with({2, 3, 4, 6, 23, 25, 12, 31, 32}, kTailC)},
        {"area selector, selector flag off", [this] { return areaSelector(); }, none,
         with({2, 8, 7, 23, 25, 12, 31, 32}, kTailC)},
        {"area selector of variation 1",
         [this] {
             // Variation 1 loses index 23 compared with the case above it; the rest of the list is
             // the same.
             BaseObject* made = areaSelector();
             made->setVariation(1);
             return made;
         },
         none, with({2, 8, 7, 25, 12, 31, 32}, kTailC)},
        {"default camera", [this] { return object(librarytypes::kDefaultCamera, Vec3()); }, none,
         with({2, 3, 24, 25, 12, 38}, kTailC)},
        {"default camera during a view check",
         [this] { return object(librarytypes::kDefaultCamera, Vec3()); },
         cameraView,
         {2, 12, 38, 41}},
        {"placed camera outside a view check",
         [this] { return object(librarytypes::kPlacedCamera, Vec3()); },
         none,
         {2, 3, 4, 6, 12, 24, 25, 38, 39, 40, 41, 52, 56, 57}},
    };
    // A block of the tower, and an object of the tower's seed type that would grow into one.
    BuildingSeedManager& seeds = *m_track->getBuildingSeedManager();
    // Added up front for both building cases. The tower reader adds the definitions only when
    // there are none, so they are not added twice.
    seeds.addDefinitions(buildingtest::treeOf(buildingtest::towerCollection()).get());
    cases.push_back({"a block of a building",
                     [this, &seeds] {
                         // The block must exist before the tower is read, because the reader hands
                         // it to the record as its user object. The check is EXPECT_NE since
                         // ASSERT macros cannot be used in a function that returns a value.
                         BaseObject* block = object(buildingtest::kWholeA, Vec3(), nullptr, nullptr, 0x40);
                         EXPECT_NE(buildingtest::readTowerWithUserBlock(seeds, block), nullptr);
                         return block;
                     },
                     none, with({24, 25, 38, 45, 46}, kTailC)});
    // The definitions know this type, but no tower is read around the object, so 45 and 46, which
    // the block has, are missing.
    cases.push_back({"a seed object no building holds", [this] { return object(buildingtest::kSeedObject, Vec3()); },
                     none, {2, 3, 4, 6, 12, 38, 39, 40, 56, 41}});
    // The bound matches the four entries of stampHead; another mode needs a head there first.
    for (int32_t mode = 0; mode < 4; ++mode)
        cases.push_back({"terrain stamp in mode " + std::to_string(mode),
                         [this] { return object(kTypeCrate, Vec3(), nullptr, nullptr, kTerrainHeightFlag); },
                         stampMode(mode), with(stampHead[mode], kTailB)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor per case keeps a view check or selector mode from leaking into the next
        // one. The game's pointer has to follow it.
        m_editor = std::make_unique<Editor>();
        m_game->game->m_pEditor = m_editor.get();
        c.editorState(*m_editor);
        // Unlisted indices stay zero, so a tool too many fails the comparison just as a missing
        // one does.
        std::vector<int32_t> expected(ObjectEditCapabilities::kCount, 0);
        for (int32_t index : c.expected) {
            // Catches a mistake in the table itself, such as a head that repeats an index of its
            // tail.
            ASSERT_EQ(expected[static_cast<size_t>(index)], 0) << "index " << index << " listed twice";
            expected[static_cast<size_t>(index)] = 1;
        }
        EXPECT_EQ(counted(c.make()), expected);
    }
}

// One array goes through all three calls. Index 2 belongs to both the crate and the area selector,
// so it reaches 1 + 1 = 2, as does 41; 3 comes from the crate alone and 8 from the selector alone.
TEST_F(EditCapabilities, CountsAddUpOverMembers)
{
    std::vector<int32_t> counters(ObjectEditCapabilities::kCount, 0);
    countEditCapabilities(crate(), counters.data());
    countEditCapabilities(areaSelector(), counters.data());
    // A null object must be accepted and add nothing: the sums below are those of the two objects.
    countEditCapabilities(nullptr, counters.data());
    EXPECT_EQ(counters[2], 2);
    EXPECT_EQ(counters[3], 1);
    EXPECT_EQ(counters[8], 1);
    EXPECT_EQ(counters[41], 2);
}

} // namespace edit_capabilities_test
