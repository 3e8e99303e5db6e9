/*
 * Lets the editor show and change the walls, broken probability, colour and random seed of
 * buildings through their selected blocks. A block leads to its building through seedOf, which
 * searches the current track; blocks without a building are skipped or read as a default. Changes
 * of faces are made on the whole selection first, then each touched building is rebuilt once.
 * Re-randomising and move mode also replace the selection: they note per building what was
 * selected, clear the group, change the building and add the objects that now take the old ones'
 * place.
 */
#include "Source/gameplay/Editor/Properties/tBuildingRows.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/Properties/tColorPropertyRows.h"
#include "Source/gameplay/Editor/Properties/tRecordRows.h"
#include "Source/gameplay/Editor/Properties/tTriggerNodeRows.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzOrderedMap.h"

#include <array>
#include <vector>

namespace building_rows {

using PropertyProtocol::ColorRow;
using PropertyProtocol::ResolveItself;
using PropertyProtocol::SetterForm;
using PropertyProtocol::SliderRow;
using PropertyProtocol::TabRow;
using PropertyProtocol::ToggleRow;

// The buildings a walk touched, each once, in the order first touched.
using SeedSet = kz::OrderedMap<BuildingSeed*, BuildingSeed*>;
// Page of the settings that belong to the building as a whole; the wall type and broken rows,
// which act on single faces, use 0.
constexpr int32_t kBuildingPage = 1;

// Per building, in the order first met: what the walk gathered of it.
template <typename Item>
struct SeedList {
    // Repeats the map's key, because a loop over the lists sees only the values.
    BuildingSeed* seed = nullptr;
    std::vector<Item> items;
};
template <typename Item>
using SeedLists = kz::OrderedMap<BuildingSeed*, SeedList<Item>>;

// Returns the building's list, making an empty one the first time. The second find is needed
// because the reference must point into the map, not at the temporary given to insert. Callers
// push into it at once and hold no reference across another call, which may insert.
template <typename Item>
std::vector<Item>& listOf(SeedLists<Item>& lists, BuildingSeed* seed)
{
    if (SeedList<Item>* found = lists.find(seed))
        return found->items;
    lists.insert(seed, {seed, {}});
    return lists.find(seed)->items;
}

void rebuildEach(const SeedSet& seeds)
{
    for (BuildingSeed* seed : seeds)
        BuildingRows::rebuild(*seed);
}

// ---- Wall type and broken state ----

bool everyMemberCanBreak(const ObjectGroup& group)
{
    // One block without a building, or without a broken form, is enough to withhold the choice
    // from the whole group.
    for (int32_t i = 0; i < group.getCount(); ++i) {
        const BuildingSeed* seed = BuildingRows::seedOf(group.getMember(i));
        if (seed == nullptr || !seed->hasBrokenChoice(group.getMember(i)))
            return false;
    }
    // An empty group runs through the loop without a refusal, so the count is what makes it answer
    // false.
    return group.getCount() > 0;
}

void wallTypeItems(const ObjectGroup& group, std::vector<PropertyTabItem>& items)
{
    // The choices are added in separate calls so that the optional broken one can stand between
    // solid and empty.
    TriggerNodeRows::addItems(items, {{WallType::Auto, "EP_AUTO"}, {WallType::Solid, "EP_SOLID"}});
    if (everyMemberCanBreak(group))
        TriggerNodeRows::addItems(items, {{WallType::Broken, "EP_BROKEN"}});
    TriggerNodeRows::addItems(items, {{WallType::Empty, "EP_EMPTY"}});
    const Editor* editor = Editor::current();
    if (editor != nullptr && editor->getEditorKind() > 0)
        TriggerNodeRows::addItems(items, {{WallType::UserDefined, "EP_USER_DEFINED"}});
}

int32_t readWallType(const kz::BaseObject* object)
{
    const BuildingSeed* seed = BuildingRows::seedOf(object);
    // A block without a building reads as Auto, which is also the default in kWallTypes. The cast
    // only fits the parameter of getWallType.
    return seed != nullptr ? seed->getWallType(const_cast<kz::BaseObject*>(object)) : WallType::Auto;
}

// Looks at the flags of the block's own track data, not at the building, so it tells what kind of
// piece stands there now. A block without track data or without an entry reads as not broken.
bool readBroken(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & BuildingSeed::kBrokenPieceFlag) != 0;
}

// The writer is null because a wall change is not complete per member: applyWallType, bound in
// registerRows, takes the whole group so that the rebuild can wait for the last face.
const TabRow kWallTypes[] = {
    {OBJECT_PROPERTY_ID_WALL_TYPE, 0, false, true, ResolveItself, wallTypeItems, TriggerNodeRows::itemOf<readWallType>,
     WallType::Auto, nullptr, false, nullptr},
};

// Only the reader is given here too; applyBroken does the writing for the whole group.
const ToggleRow kBrokenWalls[] = {
    {OBJECT_PROPERTY_ID_BROKEN_WALL, 0, true, false, ResolveItself, readBroken, nullptr, nullptr, nullptr, false},
};

// Each member's face changed in member order, then each building rebuilt once and the sheet sent
// again (the items depend on the faces).
template <typename Change>
void changeFaces(ObjectGroup& group, Change&& change)
{
    // Keyed by building: with five blocks selected from two buildings, five faces change but only
    // two rebuilds follow.
    SeedSet touched;
    for (int32_t i = 0; i < group.getCount(); ++i) {
        kz::BaseObject* block = group.getMember(i);
        BuildingSeed* seed = BuildingRows::seedOf(block);
        if (seed == nullptr)
            continue;
        // No building is rebuilt inside this loop, so the walk runs over the blocks as they were
        // selected.
        change(*seed, block);
        touched.insert(seed, seed);
    }
    rebuildEach(touched);
    PropertyProtocol::resendSheet();
}

// A type outside the five (only a file binding can send one) leaves that member's wall as it is.
void applyWallType(ObjectGroup& group, int32_t, int32_t type)
{
    changeFaces(group, [type](BuildingSeed& seed, kz::BaseObject* block) {
        // The test relies on Auto being the lowest and UserDefined the highest wall type. The
        // building counts as touched either way, so it is rebuilt even when the type is refused.
        if (type >= WallType::Auto && type <= WallType::UserDefined)
            seed.setWallType(block, type);
    });
}

void applyBroken(ObjectGroup& group, int32_t, float value)
{
    const bool broken = PropertyProtocol::toBool(value);
    changeFaces(group, [broken](BuildingSeed& seed, kz::BaseObject* block) { seed.setBlockBroken(block, broken); });
}

// ---- Re-randomise ----

// Where a selected block stood: its cell's packed coordinates and the face that held it.
struct BlockPlace {
    int32_t cell = 0;
    // Index into the cell's faces, as findCellOf reported it.
    int32_t side = 0;
};

// One byte per coordinate, x lowest. The casts to uint8_t keep a negative coordinate from
// spreading its sign over the other bytes: x -1, y 2, z 0 gives 0xFF | 0x200 = 767. Coordinates
// from -128 to 127 survive the round trip.
int32_t packCell(const BuildingCell& cell)
{
    return (static_cast<uint8_t>(cell.x)) | (static_cast<uint8_t>(cell.y) << 8) | (static_cast<uint8_t>(cell.z) << 16);
}

// Undoes packCell; the casts to int8_t bring the sign back, so 767 gives x -1 (from 255), y 2 and
// z 0. The result is null when the building has no such cell.
BuildingCell* cellOfPacked(const BuildingSeed& seed, int32_t packed)
{
    return seed.findCell(static_cast<int8_t>(packed & 0xFF), static_cast<int8_t>((packed >> 8) & 0xFF),
                         static_cast<int8_t>((packed >> 16) & 0xFF));
}

// Every selected building from a new random seed; the group then holds the blocks standing in the
// same cells and faces.
void rerandomize(ObjectGroup& group, int32_t, int32_t)
{
    // Cell and face are noted before anything changes, because they still name a place after the
    // new generation, while the old block pointers are not used again.
    SeedLists<BlockPlace> places;
    for (int32_t i = 0; i < group.getCount(); ++i) {
        kz::BaseObject* block = group.getMember(i);
        BuildingSeed* seed = BuildingRows::seedOf(block);
        int32_t side = 0;
        const BuildingCell* cell = seed != nullptr ? seed->findCellOf(block, side) : nullptr;
        if (cell == nullptr)
            continue;
        listOf(places, seed).push_back({packCell(*cell), side});
    }
    // The group lets go of the old blocks before any building is generated anew.
    group.clear();
    for (SeedList<BlockPlace>& entry : places) {
        BuildingSeed* seed = entry.seed;
        seed->rerandomize();
        for (const BlockPlace& place : entry.items) {
            // The new seed may leave the cell or the face without a block; that place is then
            // dropped and the selection gets smaller.
            const BuildingCell* cell = cellOfPacked(*seed, place.cell);
            kz::BaseObject* block = cell != nullptr ? cell->faces[static_cast<size_t>(place.side)].block : nullptr;
            if (block != nullptr)
                group.addObject(block);
        }
    }
}

// ---- The building's settings ----

int32_t readProbability(const kz::BaseObject* object)
{
    const BuildingSeed* seed = BuildingRows::seedOf(object);
    // Stored as a fraction and shown as whole percent: 0.25 reads as 25. Without a building the
    // row shows 0.
    return GameUtils::roundToInt((seed != nullptr ? seed->getBrokenProbability() : 0.0f) * 100.0f);
}

// Once per member: a building that owns several selected blocks is regenerated for each.
void writeProbability(kz::BaseObject* object, float percent)
{
    if (BuildingSeed* seed = BuildingRows::seedOf(object))
        seed->setBrokenProbability(percent * 0.01f);
}

// The limits 0 and 100 become 0.0 and 1.0 in writeProbability.
const SliderRow kProbabilities[] = {
    {OBJECT_PROPERTY_ID_BUILDING_BROKEN_PROBABILITY, kBuildingPage, false, false, ResolveItself, 0, 100, 1, 0,
     ObjectProperty::UnitPercent, readProbability, SetterForm::Clamped, writeProbability, false},
};

kz::Color colourOf(const kz::BaseObject* object)
{
    const BuildingSeed* seed = BuildingRows::seedOf(object);
    return seed != nullptr ? seed->getColour1() : kz::Color();
}
void readColour(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    ColorPropertyRows::addSingleColor(sets, colourOf(object));
}
bool sameColour(kz::BaseObject* object, std::vector<ColorSet>& sets)
{
    // Goes through colourOf like readColour, so both see the same default colour for a block
    // without a building.
    return ColorPropertyRows::isSingleColor(sets, colourOf(object));
}

// No writer: the colour is set by ObjectGroup::setBuildingColor, which works per building instead
// of per block.
const ColorRow kColour = {OBJECT_PROPERTY_ID_COLORIZE_BUILDING, kBuildingPage, ResolveItself, readColour, sameColour,
                          nullptr};

ObjectProperty* buildColour(ObjectGroup& group, int32_t)
{
    return PropertyProtocol::buildColor(group, kColour);
}

} // namespace building_rows

BuildingSeed* BuildingRows::seedOf(const kz::BaseObject* block)
{
    // Looked up anew on each call, so no pointer to a track or its manager outlives a change of
    // track. A missing track, manager or block gives null.
    Track* track = PropertyProtocol::currentTrack();
    BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    return seeds != nullptr && block != nullptr ? seeds->findSeedOfObject(const_cast<kz::BaseObject*>(block)) : nullptr;
}

void BuildingRows::rebuild(BuildingSeed& seed)
{
    seed.generate(0, false);
}

void BuildingRows::registerRows()
{
    using namespace building_rows;
    // The two face rows get their builder from the table and a setter for the whole group beside
    // it. The probability row brings its own writer, so its table is enough.
    TriggerNodeRows::registerBuilders<kWallTypes>();
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_WALL_TYPE, applyWallType);
    TriggerNodeRows::registerBuilders<kBrokenWalls>();
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_BROKEN_WALL, applyBroken);
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_RERANDOMIZE_BUILDING, rerandomize);
    TriggerNodeRows::registerFloatRows<kProbabilities>();
    ObjectPropertyRegistry::registerBuilder(OBJECT_PROPERTY_ID_COLORIZE_BUILDING, buildColour);
}

// One setColour per building, however many of its blocks are selected.
void ObjectGroup::setBuildingColor(int32_t propertyId, const ObjectColorList& colors)
{
    (void)propertyId;
    kz::Color colour;
    // Without a first colour in the list no building is touched.
    if (!RecordRows::firstColorOf(colors, colour))
        return;
    building_rows::SeedSet seeds;
    for (int32_t i = 0; i < getCount(); ++i)
        if (BuildingSeed* seed = BuildingRows::seedOf(getMember(i)))
            seeds.insert(seed, seed);
    for (BuildingSeed* seed : seeds)
        seed->setColour(colour);
}

// Entering: the selected blocks give way to move markers of their buildings, and the group is
// marked modified; leaving: the markers give way to the moved buildings' blocks.
void ObjectGroup::setBuildingSeedMoveMode(bool entering)
{
    building_rows::SeedLists<kz::BaseObject*> lists;
    BuildingSeedManager* seeds = PropertyProtocol::currentTrack() != nullptr
                                     ? PropertyProtocol::currentTrack()->getBuildingSeedManager()
                                     : nullptr;
    if (seeds == nullptr)
        return;
    for (int32_t i = 0; i < getCount(); ++i) {
        kz::BaseObject* member = getMember(i);
        BuildingSeed* seed = nullptr;
        // The first building that claims the member wins. The test depends on the direction, since
        // the group holds blocks on entering and markers on leaving.
        for (BuildingSeed* candidate : seeds->getSeeds()) {
            if (entering ? candidate->holdsBlock(member) : candidate->isMoveMarker(member)) {
                seed = candidate;
                break;
            }
        }
        if (seed == nullptr)
            continue;
        building_rows::listOf(lists, seed).push_back(member);
    }
    if (!entering)
        setModified(false);
    // Members that no building claimed are in none of the lists, so they leave the group here for
    // good.
    clear();
    for (building_rows::SeedList<kz::BaseObject*>& entry : lists) {
        std::vector<kz::BaseObject*> out;
        if (entering)
            entry.seed->beginMove(entry.items, out);
        else
            entry.seed->endMove(entry.items, out);
        for (kz::BaseObject* object : out)
            addObject(object);
    }
    if (entering)
        setModified(true);
}
