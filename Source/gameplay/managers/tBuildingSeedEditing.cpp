// What the editor does to one building: wall types, broken blocks, a new random seed, the
// building-wide properties, moving it by a marker, and copying it.
#include "Source/gameplay/managers/tBuildingSeed.h"

#include "Source/gameplay/managers/tBuildingWorld.h"
#include "kz/base/kzRandom.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

// Records the new type and leaves the block itself alone: the face changes when a later generate
// examines the cell. The dirty flag is what makes generate(0, ...) pick this cell up, since with
// flags 0 it skips clean cells.
void BuildingSeed::setWallType(kz::BaseObject* block, int32_t type)
{
    int32_t side = 0;
    BuildingCell* cell = findCellOf(block, side);
    if (cell == nullptr)
        return;
    cell->faces[static_cast<size_t>(side)].wallType = type;
    cell->dirty = 1;
    m_world.fileAsTrackObject(block, type == WallType::UserDefined);
    // The broken pattern of a face is read from the faces around it, so their blocks may need
    // another variation as well.
    markNeighboursDirty(*cell);
}

// Swaps the block at once without touching the wall type. A later generation that examines the
// cell therefore decides again from the wall type, unless the face is user-defined.
void BuildingSeed::setBlockBroken(kz::BaseObject* block, bool broken)
{
    int32_t side = 0;
    BuildingCell* cell = findCellOf(block, side);
    const BuildingBlockChoices* choices = cell != nullptr ? choicesFor(*cell, side) : nullptr;
    if (choices == nullptr)
        return;
    uint32_t objectId = 0;
    uint32_t variation = 1;
    // The same random id as in generateFace draws the same choice, so a broken wall is the broken
    // form of the block that stood there. The call fails only for an empty list of choices.
    if (!chooseBlock(*choices, cellRandomId(*cell, side), broken, objectId, variation))
        return;
    if (broken)
        variation = variationForPattern(objectId, static_cast<uint32_t>(brokenPattern(*cell, side)));
    // Comes before the type change, as in generate: a bake job must not read a block while it
    // changes.
    unbakeGroup(cell->bakeGroup);
    m_world.changeObjectType(block, objectId, variation);
    markNeighboursDirty(*cell);
}

void BuildingSeed::rerandomize()
{
    // The clock only seeds a generator whose first draw becomes the stored seed; two calls within
    // one millisecond give the same building.
    m_randomSeed = kz::Random(m_world.clockMilliseconds()).next();
    generate(kGenerateAll, false);
}

void BuildingSeed::setBrokenProbability(float p)
{
    // Out of range (or not a number) reads as the nearest end.
    m_brokenProbability = p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
    generate(kGenerateAll, false);
}

void BuildingSeed::setColour(const kz::Color& first)
{
    m_colour1 = first;
    recolourFaceBlocks();
}

void BuildingSeed::setColours(const kz::Color& first, const kz::Color& second)
{
    m_colour1 = first;
    m_colour2 = second;
    recolourFaceBlocks();
}

// Goes through the faces directly instead of generating, so no block is created or exchanged, and
// blocks on user-defined faces are passed to colourBlock too.
void BuildingSeed::recolourFaceBlocks()
{
    ++m_recolourCount;
    unbakeAll();
    for (const BuildingCell* cell : m_cells)
        for (const BuildingCell::Face& face : cell->faces)
            if (face.block != nullptr)
                colourBlock(face.block);
}

void BuildingSeed::setPhysicsType(int32_t type)
{
    m_physicsType = type;
    unbakeAll();
    for (const BuildingCell* cell : m_cells)
        for (const BuildingCell::Face& face : cell->faces)
            if (face.block != nullptr)
                m_world.setPhysicsType(face.block, type);
}

// ---- Moving ----

void BuildingSeed::beginMove(const std::vector<kz::BaseObject*>& blocks, std::vector<kz::BaseObject*>& markers)
{
    // Each selected block of this building gets a marker at its own position and rotation, and the
    // map remembers which cell and side the marker stands for. endMove needs that entry to turn
    // the marker's final place back into a building transform.
    for (kz::BaseObject* block : blocks) {
        int32_t side = 0;
        BuildingCell* cell = holdsBlock(block) ? findCellOf(block, side) : nullptr;
        if (cell == nullptr)
            continue;
        // The marker has the type of the definition's seed object, which is why the manager has to
        // rule out move markers before it takes an object for a seed.
        kz::BaseObject* marker = m_world.createObject(m_definition->seedObjectId, 1);
        if (marker == nullptr)
            continue;
        m_world.placeObject(marker, block->getPosition(), block->getRotation(), false);
        m_world.activateMarker(marker);
        markers.push_back(marker);
        m_moveMarkers.insert(marker, {cell, side});
    }
    hideBlockGroups(true);
    unbakeAll();
}

void BuildingSeed::endMove(const std::vector<kz::BaseObject*>& markers, std::vector<kz::BaseObject*>& blocks)
{
    // Markers of other buildings are left out. With none held the transform stays as it is, but
    // the map is still cleared and the blocks are generated again.
    std::vector<kz::BaseObject*> held;
    for (kz::BaseObject* marker : markers)
        if (m_moveMarkers.contains(marker))
            held.push_back(marker);
    if (!held.empty()) {
        // The marked cell lands under the first marker, turned as the marker was turned.
        kz::BaseObject* first = held.front();
        const BuildingCell* cell = m_moveMarkers.findValue(first).first;
        // Yields the vector from the building's position to the marked cell after the turn. For a
        // marker that was not turned it is just cell minus position: a cell 8 along x from the
        // position and a marker at x = 20 put the building at x = 12.
        kz::Quaternion<float> relative = m_inverseOrientation * first->getRotation();
        relative.conjugate();
        const kz::Vector3<float> offset = relative.rotate(cellWorldPosition(*cell) - m_position);
        // Has to follow the offset, which is worked out from the cell's place under the old
        // transform.
        setOrientation(first->getRotation());
        m_position = first->getPosition() - offset;
    }
    // The other markers do not influence the transform; they only name the blocks handed back to
    // the caller. This lookup needs the map, so it runs before the clear.
    for (kz::BaseObject* marker : held) {
        const auto [cell, side] = m_moveMarkers.findValue(marker);
        if (kz::BaseObject* block = cell->faces[static_cast<size_t>(side)].block)
            blocks.push_back(block);
    }
    // The map empties first: the track deletes the building of a marker it still holds.
    m_moveMarkers.clear();
    for (kz::BaseObject* marker : held)
        m_world.removeMarker(marker);
    hideBlockGroups(m_hidden);
    // Flag 2 examines every cell and places the blocks of its outer faces under the new transform,
    // user-defined ones included.
    generate(2, false);
}

// The side is 0 for an unknown marker as well as for a real side 0, so only the returned cell
// tells whether the marker was found.
BuildingCell* BuildingSeed::findCellOfMarker(kz::BaseObject* marker, int32_t& side) const
{
    const auto* found = m_moveMarkers.find(marker);
    side = found != nullptr ? found->second : 0;
    return found != nullptr ? found->first : nullptr;
}

// An object can stand in a building as a face's block or as a move marker; both roles are checked,
// and true means that at least one was taken over by the clone.
bool BuildingSeed::replaceObject(kz::BaseObject* object, kz::BaseObject* clone)
{
    if (object == nullptr || clone == nullptr || object == clone)
        return false;
    bool replaced = false;
    if (BuildingCell* cell = m_objectCells.findValue(object)) {
        unbakeGroup(cell->bakeGroup);
        for (BuildingCell::Face& face : cell->faces)
            if (face.block == object)
                face.block = clone;
        m_objectCells.erase(object);
        m_objects.erase(object);
        // The replaced object leaves the bake group before the track takes it, so that its
        // removal never deletes the group with the building's other blocks.
        m_world.fileInSceneGroup(object, nullptr);
        fileBlock(clone, *cell);
        if (const BuildingBakeGroup* group = m_bakeGroups.findValue(cell->bakeGroup); group != nullptr && group->filed)
            activateBlock(clone);
        replaced = true;
    }
    if (const auto* marker = m_moveMarkers.find(object)) {
        // Copied out first, because the pointer leads into the map and the erase below would leave
        // it dangling.
        const std::pair<BuildingCell*, int32_t> place = *marker;
        m_moveMarkers.erase(object);
        m_moveMarkers.insert(clone, place);
        replaced = true;
    }
    return replaced;
}

// ---- Copying ----

void BuildingSeed::copyFrom(const BuildingSeed& other)
{
    // Expects a building without cells, as nothing is cleared here. Only the user-defined blocks
    // are cloned; the others grow again from the copied seed in the generate call at the end.
    m_origin = other.m_origin;
    m_extents = other.m_extents;
    m_position = other.m_position;
    setOrientation(other.m_orientation);
    m_randomSeed = other.m_randomSeed;
    m_brokenProbability = other.m_brokenProbability;
    m_colour1 = other.m_colour1;
    m_colour2 = other.m_colour2;
    m_physicsType = other.m_physicsType;
    for (const BuildingCell* source : other.m_cells) {
        auto* cell = new BuildingCell();
        cell->x = source->x;
        cell->y = source->y;
        cell->z = source->z;
        // Needed before any block of the cell is filed, since the object data names the cell's
        // bake group.
        assignBakeGroup(*cell);
        m_cells.insert(cellKey(cell->x, cell->y, cell->z), cell);
        for (size_t side = 0; side < cell->faces.size(); ++side) {
            const BuildingCell::Face& from = source->faces[side];
            cell->faces[side].wallType = from.wallType;
            // A user-defined face whose source has no block keeps its type and stays empty.
            if (from.wallType != WallType::UserDefined || from.block == nullptr)
                continue;
            // A user block is copied where the source block stands.
            kz::BaseObject* clone = m_world.cloneIntoTrack(from.block, false);
            if (clone == nullptr)
                continue;
            m_world.placeObject(clone, from.block->getPosition(), from.block->getRotation(), true);
            cell->faces[side].block = clone;
            fileBlock(clone, *cell);
        }
    }
    generate(kGenerateAll, true);
}
