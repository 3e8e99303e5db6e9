/*
 * Owns a track's buildings and the definitions they grow from, and passes requests about an object
 * to the building that holds it. Buildings come from the stored chunk, from a seed object or from
 * copying, and each keeps using the shared world and its definition, so both must outlive it.
 * Editor operations group the selection by building, change cells, and only after generate look up
 * the blocks that the caller should select. Base buildings stand at the front of the list, and
 * writing relies on that.
 */
#include "Source/gameplay/managers/tBuildingSeedManager.h"

#include "Source/gameplay/managers/tBuildingTrackWorld.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

BuildingSeedManager::BuildingSeedManager(Track& track) : m_world(std::make_unique<BuildingTrackWorld>(track))
{
    loadCollection();
}

BuildingSeedManager::BuildingSeedManager(std::unique_ptr<BuildingWorld> world, const kz::DBNode* collection)
    : m_world(std::move(world))
{
    addDefinitions(collection);
}

BuildingSeedManager::~BuildingSeedManager()
{
    // The destructor's body runs before the members go, so the world and the definitions still
    // exist while the buildings are deleted.
    for (BuildingSeed* seed : m_seeds)
        delete seed;
}

void BuildingSeedManager::loadCollection()
{
    // The tree is freed when this function returns, so nothing in the definitions may point into
    // it.
    const std::unique_ptr<kz::DBNode> tree = trackdata::loadFile(kz::String(kFileName));
    addDefinitions(tree.get());
}

void BuildingSeedManager::addDefinitions(const kz::DBNode* collection)
{
    readBuildingDefinitions(collection, m_definitions);
}

// An index outside the list gives null instead of failing. readSeeds relies on this to reject a
// record whose definition the collection lacks.
const BuildingDefinition* BuildingSeedManager::getDefinition(int32_t index) const
{
    return index >= 0 && index < getDefinitionCount() ? m_definitions[static_cast<size_t>(index)].get() : nullptr;
}

// Compares addresses, so the argument must come from this manager. The index is the position in
// the collection and is what the chunk stores: reordering the collection would give stored
// buildings another definition.
int32_t BuildingSeedManager::definitionIndexOf(const BuildingDefinition* definition) const
{
    for (int32_t i = 0; i < getDefinitionCount(); ++i)
        if (m_definitions[static_cast<size_t>(i)].get() == definition)
            return i;
    return -1;
}

const BuildingDefinition* BuildingSeedManager::findDefinitionBySeedObject(uint32_t typeId) const
{
    for (const auto& definition : m_definitions)
        if (definition->seedObjectId == typeId)
            return definition.get();
    return nullptr;
}

bool BuildingSeedManager::isColorizableType(uint32_t typeId) const
{
    // Looks on past a definition that has the type but is not colorizable, whereas
    // findDefinitionBySeedObject stops at the first match.
    for (const auto& definition : m_definitions)
        if (definition->seedObjectId == typeId && definition->colorizable)
            return true;
    return false;
}

// With all false, base buildings survive and are shown again, which undoes the hiding that
// copyBuildings does when it replaces one with a copy. The track's own buildings go in either
// case.
void BuildingSeedManager::reset(bool all)
{
    // The loop below erases from m_seeds, so it runs over a copy of the list.
    std::vector<BuildingSeed*> seeds;
    for (BuildingSeed* seed : m_seeds)
        seeds.push_back(seed);
    for (BuildingSeed* seed : seeds) {
        if (!all && seed->isBase()) {
            if (seed->isHidden())
                seed->setHidden(false);
            continue;
        }
        // The track deletes the blocks itself; a building that goes may not touch them any more.
        seed->clear(false);
        m_seeds.erase(seed);
        delete seed;
    }
}

void BuildingSeedManager::updateBaking()
{
    for (BuildingSeed* seed : m_seeds)
        if (!seed->isHidden())
            seed->updateBaking();
}

void BuildingSeedManager::applyBakeChanges()
{
    // Takes in hidden buildings as well, unlike updateBaking.
    for (BuildingSeed* seed : m_seeds)
        seed->applyBakeChanges();
}

void BuildingSeedManager::unbakeAll()
{
    for (BuildingSeed* seed : m_seeds)
        seed->unbakeAll();
}

void BuildingSeedManager::applyGameVisibility(int32_t mode)
{
    for (BuildingSeed* seed : m_seeds)
        if (!seed->isHidden())
            seed->applyVisibility(mode);
}

// The new building is owned by the list, where it is its own key, until deleteSeed, reset or the
// destructor frees it. It is not generated here; each caller fills it by reading, copying or
// resetting it to one cell.
BuildingSeed* BuildingSeedManager::addSeed(const BuildingDefinition* definition, bool base)
{
    auto* seed = new BuildingSeed(*m_world, definition, base);
    m_seeds.insert(seed, seed);
    return seed;
}

void BuildingSeedManager::deleteSeed(BuildingSeed* seed)
{
    // Taken off the list first, so a lookup made while the blocks are being removed no longer
    // finds this building.
    m_seeds.erase(seed);
    seed->clear(true);
    delete seed;
}

// Deleting a marker during a move deletes its whole building. BuildingSeed::endMove clears its
// marker map before it removes the markers, so an ordinary end of a move finds no building here.
void BuildingSeedManager::removeSeedOfMarker(kz::BaseObject* object)
{
    for (BuildingSeed* seed : m_seeds) {
        if (!seed->isMoveMarker(object))
            continue;
        deleteSeed(seed);
        m_world->buildingRemovedWithMarker();
        // The list has just changed under the loop, so the iteration must not continue.
        return;
    }
}

// Stops at the first building that had the object; readSeeds takes care that no object stands in
// two.
void BuildingSeedManager::forgetUserBlock(kz::BaseObject* object)
{
    for (BuildingSeed* seed : m_seeds)
        if (seed->forgetUserBlock(object))
            return;
}

BuildingSeed* BuildingSeedManager::findSeedOfObject(kz::BaseObject* object) const
{
    // The lists are looked at first: an object no building holds is not read at all.
    for (BuildingSeed* seed : m_seeds)
        if (seed->isMember(object))
            return (m_world->definitionFlagsOf(object) & BuildingSeed::kBlockFlags) != 0 ? seed : nullptr;
    return nullptr;
}

bool BuildingSeedManager::isObjectInAnySeed(kz::BaseObject* object) const
{
    for (const BuildingSeed* seed : m_seeds)
        if (seed->holdsBlock(object))
            return true;
    return false;
}

bool BuildingSeedManager::isObjectInAnySeedSecondSet(kz::BaseObject* object) const
{
    for (const BuildingSeed* seed : m_seeds)
        if (seed->getObjects().contains(object))
            return true;
    return false;
}

// True for a seed object that can still become a building: it has a definition's seed type and
// belongs to no building yet.
bool BuildingSeedManager::isSeedSource(kz::BaseObject* object) const
{
    if (!isSeedObject(object))
        return false;
    for (const BuildingSeed* seed : m_seeds)
        if (seed->isMember(object))
            return false;
    return true;
}

bool BuildingSeedManager::isMoveMarker(kz::BaseObject* object) const
{
    for (const BuildingSeed* seed : m_seeds)
        if (seed->isMoveMarker(object))
            return true;
    return false;
}

bool BuildingSeedManager::isSeedObject(kz::BaseObject* object) const
{
    const uint32_t typeId = object != nullptr ? m_world->typeIdOf(object) : 0u;
    // Move markers are created with the seed object's type, so the type alone would mistake them
    // for seeds. A type of 0 counts as no type.
    return typeId != 0 && !isMoveMarker(object) && findDefinitionBySeedObject(typeId) != nullptr;
}

void BuildingSeedManager::recolourBlock(kz::BaseObject* block)
{
    if (BuildingSeed* seed = findSeedOfObject(block))
        seed->recolourBlock(block);
}

bool BuildingSeedManager::isEmptyBlock(kz::BaseObject* block) const
{
    const BuildingSeed* seed = findSeedOfObject(block);
    return seed != nullptr && seed->isEmptyBlock(block);
}

void BuildingSeedManager::writeSeeds(kz::ByteWriter& out, const BuildingSeed::ObjectIndexOf& indexOf) const
{
    // Base buildings come with the world and lead the list; only the track's own are stored.
    std::vector<const BuildingSeed*> own;
    // Once the first own building is found, everything after it is kept without another test.
    for (const BuildingSeed* seed : m_seeds)
        if (!own.empty() || !seed->isBase())
            own.push_back(seed);
    // The count is stored in 16 bits, so at most 65535 buildings are written and the loop uses the
    // same limit to keep count and records in step.
    const size_t count = std::min<size_t>(own.size(), 0xFFFF);
    out.u16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        own[i]->writeSeed(out, definitionIndexOf(own[i]->getDefinition()), indexOf);
}

int BuildingSeedManager::readSeeds(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount,
                                   int32_t version, bool base)
{
    // Returns 0 or an error code and stops at the first bad record. Buildings added up to then,
    // including the one that failed, stay in the list.
    const uint16_t count = in.u16();
    if (!in.ok())
        return BuildingSeed::kReadError;
    // Every object this chunk hands to a face, held or not: a building's generation may carry a
    // user block outward as a copy and remove the object itself, and a later record naming it
    // again would get an object the track has already freed.
    std::unordered_set<kz::BaseObject*> claimed;
    for (uint16_t i = 0; i < count; ++i) {
        // Records before version 4 carry no definition index and use the first definition.
        const int32_t index = version >= 4 ? in.u8() : 0;
        const BuildingDefinition* definition = in.ok() ? getDefinition(index) : nullptr;
        if (definition == nullptr) {
            KZ_LOG_WARNING("Building seed %u names building definition %d, which the collection lacks\n", i, index);
            return BuildingSeed::kReadError;
        }
        BuildingSeed* seed = addSeed(definition, base);
        // The check also claims: the first question about a free object returns false and books
        // it, a second one returns true. It must therefore be asked once per face, at the moment
        // the face takes the object.
        seed->setObjectTakenCheck([this, &claimed](kz::BaseObject* object) {
            return isObjectInAnySeed(object) || !claimed.insert(object).second;
        });
        const int result = seed->readSeed(in, objects, objectCount, version);
        // The check refers to the local set, so it may not stay with the building after this
        // function returns.
        seed->setObjectTakenCheck(nullptr);
        if (result != 0)
            return result;
    }
    return 0;
}

// ---- Editor operations ----

BuildingSeed* BuildingSeedManager::createSeedFromObject(kz::BaseObject* object)
{
    // Only type, position and rotation are taken from the object; it does not become a block of
    // the new building. Null comes back when no definition uses its type.
    const uint32_t typeId = object != nullptr ? m_world->typeIdOf(object) : 0u;
    const BuildingDefinition* definition = typeId != 0 ? findDefinitionBySeedObject(typeId) : nullptr;
    if (definition == nullptr)
        return nullptr;
    BuildingSeed* seed = addSeed(definition, false);
    seed->setPosition(object->getPosition());
    seed->setOrientation(object->getRotation());
    seed->resetToSingleCell();
    return seed;
}

void BuildingSeedManager::groupBySeed(const Objects& objects, SeedGroups& out) const
{
    // Groups appear in the order in which the selection first touches each building, and objects
    // outside all buildings are dropped.
    for (kz::BaseObject* object : objects) {
        BuildingSeed* seed = findSeedOfObject(object);
        if (seed == nullptr)
            continue;
        auto entry = std::find_if(out.begin(), out.end(), [seed](const auto& group) { return group.first == seed; });
        if (entry == out.end()) {
            out.emplace_back(seed, Objects());
            out.back().second.reserve(2);
            // Appending may move the vector's storage, so the iterator is taken again rather than
            // reused.
            entry = out.end() - 1;
        }
        entry->second.push_back(object);
    }
}

// One selected block is enough to copy its whole building. The two output lists run in parallel:
// the block at a position in outBlocks is the copy of the one at the same position in outIds, and
// a block without a counterpart is left out of both.
void BuildingSeedManager::copyBuildings(const Objects& selection, Objects& outBlocks, Objects& outIds, bool baseOnly)
{
    SeedGroups groups;
    groupBySeed(selection, groups);
    for (const auto& [source, blocks] : groups) {
        if (baseOnly && !source->isBase())
            continue;
        // The copy is never a base building, even when its source is, so writeSeeds stores it with
        // the track.
        BuildingSeed* copy = addSeed(source->getDefinition(), false);
        copy->copyFrom(*source);
        // The copy stands in the same place as the base building, which would otherwise show
        // through it.
        if (baseOnly)
            source->setHidden(true);
        for (kz::BaseObject* block : blocks) {
            int32_t side = 0;
            const BuildingCell* cell = source->findCellOf(block, side);
            // copyFrom keeps the coordinates and the origin, so the same coordinates and side name
            // the same face in both buildings.
            const BuildingCell* twin = cell != nullptr ? copy->findCell(cell->x, cell->y, cell->z) : nullptr;
            kz::BaseObject* twinBlock = twin != nullptr ? twin->faces[static_cast<size_t>(side)].block : nullptr;
            if (twinBlock == nullptr)
                continue;
            outBlocks.push_back(twinBlock);
            outIds.push_back(block);
        }
    }
}

namespace {

// A selected face: its cell's coordinates and the side.
struct BuildingSeedFacePlace {
    // Kept as coordinates rather than as a cell pointer, because shrinking deletes the cell before
    // the place is looked up.
    BuildingSeed::Position cell;
    int32_t side;
};

std::vector<BuildingSeedFacePlace> buildingSeedPlacesOf(const BuildingSeed& seed,
                                                        const std::vector<kz::BaseObject*>& blocks,
                                                        std::vector<BuildingCell*>& cells)
{
    // Places and cells are filled together, so equal indices belong together. A cell with several
    // selected faces appears once for each.
    std::vector<BuildingSeedFacePlace> places;
    for (kz::BaseObject* block : blocks) {
        int32_t side = 0;
        BuildingCell* cell = seed.holdsBlock(block) ? seed.findCellOf(block, side) : nullptr;
        if (cell == nullptr)
            continue;
        places.push_back({{cell->x, cell->y, cell->z}, side});
        cells.push_back(cell);
    }
    return places;
}

// The move of the grid's origin since `before`: a shift moves every cell by the same amount.
BuildingSeed::Position buildingSeedShiftSince(const BuildingSeed& seed, const std::array<int16_t, 3>& before)
{
    // When the origin's x goes from 10 to 11, the result is 1 along x, and a place noted at x = 0
    // is looked up at x = 1.
    const std::array<int16_t, 3>& after = seed.getOrigin();
    return {after[0] - before[0], after[1] - before[1], after[2] - before[2]};
}

// After an edit, each place's face on the cell that a walk from the place (moved with the grid)
// finds: outward for a grown face, inward across the removed cells for a shrunk one.
void buildingSeedSelectWalkedFaces(const BuildingSeed& seed, const std::vector<BuildingSeedFacePlace>& places,
                                   const std::array<int16_t, 3>& origin, const BuildingSeed::Positions* removed,
                                   BuildingSeed::ObjectSet& out)
{
    const BuildingSeed::Position delta = buildingSeedShiftSince(seed, origin);
    for (const BuildingSeedFacePlace& place : places) {
        // Without removed positions the building has grown and the walk goes outward: from a grown
        // face at x = 2 looking towards higher x it reaches the new cell at x = 3. In both
        // directions the selected face keeps its original side.
        const int32_t walk = removed != nullptr ? BuildingSide::opposite(place.side) : place.side;
        const BuildingCell* cell =
            seed.walkToCell(place.cell[0] + delta[0], place.cell[1] + delta[1], place.cell[2] + delta[2], walk, removed);
        kz::BaseObject* block = cell != nullptr ? cell->faces[static_cast<size_t>(place.side)].block : nullptr;
        if (block != nullptr)
            out.insert(block, block);
    }
}

} // namespace

void BuildingSeedManager::extendBuildings(const Objects& selection, ObjectSet& out)
{
    SeedGroups groups;
    groupBySeed(selection, groups);
    for (const auto& [seed, blocks] : groups) {
        // Noted before any cell is added, because growing past the grid's edge can move the origin
        // and the saved places have to follow.
        const std::array<int16_t, 3> origin = seed->getOrigin();
        std::vector<BuildingCell*> cells;
        const std::vector<BuildingSeedFacePlace> places = buildingSeedPlacesOf(*seed, blocks, cells);
        // Cells keep their identity through a grid shift; only their coordinates move.
        for (size_t i = 0; i < places.size(); ++i)
            if (seed->canGrowThrough(*cells[i], places[i].side))
                seed->addCellBeyond(*cells[i], places[i].side);
        // Flags 0 limit the work to dirty cells. It has to run before the selection, as the faces
        // of the new cells have no blocks until then.
        seed->generate(0, false);
        buildingSeedSelectWalkedFaces(*seed, places, origin, nullptr, out);
        seed->unbakeAll();
    }
}

void BuildingSeedManager::shrinkBuildings(const Objects& selection, ObjectSet& out)
{
    SeedGroups groups;
    groupBySeed(selection, groups);
    for (const auto& [seed, blocks] : groups) {
        const std::array<int16_t, 3> origin = seed->getOrigin();
        std::vector<BuildingCell*> cells;
        const std::vector<BuildingSeedFacePlace> places = buildingSeedPlacesOf(*seed, blocks, cells);
        std::vector<BuildingCell*> removed;
        for (BuildingCell* cell : cells) {
            // A cell with two selected faces is listed twice but may be removed only once.
            if (std::find(removed.begin(), removed.end(), cell) != removed.end())
                continue;
            seed->removeCellAndNormalise(*cell);
            removed.push_back(cell);
        }
        // Where the removed cells were, in the final grid (generation deletes them).
        BuildingSeed::Positions gone;
        for (const BuildingCell* cell : removed)
            gone.push_back({cell->x, cell->y, cell->z});
        // Deletes the removed cells, so the pointers in cells and removed must not be used after
        // this; the selection works from coordinates alone.
        seed->generate(0, false);
        buildingSeedSelectWalkedFaces(*seed, places, origin, &gone, out);
        // Decided by the blocks that are left: a building without one could no longer be selected,
        // so it goes.
        if (seed->getObjectCells().isEmpty())
            deleteSeed(seed);
        else
            seed->unbakeAll();
    }
}

void BuildingSeedManager::replaceSeedObjects(const Objects& clones, const Objects& replaced)
{
    // The lists are matched by position, and whatever one has beyond the other's length is
    // ignored.
    const size_t count = std::min(clones.size(), replaced.size());
    for (size_t i = 0; i < count; ++i)
        for (BuildingSeed* seed : m_seeds)
            seed->replaceObject(replaced[i], clones[i]);
}
