// The grid of a building: cells keyed by their coordinates, growth and shrinking with the shifts
// that keep the lowest coordinate of every axis at 0, walks, walls and the world placement.
#include "Source/gameplay/managers/tBuildingSeed.h"

#include "Source/gameplay/managers/tBuildingWorld.h"
#include "kz/base/kzRandom.h"

#include <algorithm>
#include <deque>
#include <utility>

// The definition may be null: gridExtents then gives an empty grid and addCell refuses every
// position. Going through setOrientation fills the stored inverse too.
BuildingSeed::BuildingSeed(BuildingWorld& world, const BuildingDefinition* definition, bool base)
    : m_world(world), m_definition(definition), m_base(base)
{
    setOrientation(kz::Quaternion<float>());
}

BuildingSeed::~BuildingSeed()
{
    // The blocks may be gone already: the groups only let go of their jobs and meshes.
    for (BuildingBakeGroup* group : m_bakeGroups) {
        dropBaked(*group, false);
        deleteBakeGroup(group, true);
    }
    // Living and removed cells are both owned here. removeCell moves a cell from one container to
    // the other, so none is deleted twice.
    for (BuildingCell* cell : m_cells)
        delete cell;
    for (BuildingCell* cell : m_removedCells)
        delete cell;
}

BuildingExtents BuildingSeed::gridExtents() const
{
    if (m_definition == nullptr)
        return {};
    return BuildingExtents::of(*m_definition, m_world.usesDefinitionExtents());
}

// Numbers the grid as x + width * y + width * height * z: in the 100 x 201 official grid (1, 2, 3)
// gives 1 + 200 + 60300 = 60501. Keys are unique only inside the grid, since (-1, 1, 0) gives 99
// just as (99, 0, 0) does, which is why findCell checks the position first. They depend on the
// present extents, which must not change while cells are stored.
int32_t BuildingSeed::cellKey(int32_t x, int32_t y, int32_t z) const
{
    const BuildingExtents grid = gridExtents();
    return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(grid.width * y) +
                                static_cast<uint32_t>(grid.width * grid.height * z));
}

bool BuildingSeed::isValidCell(int32_t x, int32_t y, int32_t z) const
{
    const BuildingExtents grid = gridExtents();
    return x >= 0 && x < grid.width && y >= 0 && y < grid.height && z >= 0 && z < grid.depth;
}

BuildingCell* BuildingSeed::findCell(int32_t x, int32_t y, int32_t z) const
{
    if (!isValidCell(x, y, z))
        return nullptr;
    return m_cells.findValue(cellKey(x, y, z));
}

// Covers the 3 x 3 x 3 box around the cell. addCell calls it after its insert, so the new cell is
// marked too; removeCell calls it after the erase, so the leaving one is not.
void BuildingSeed::markNeighboursDirty(const BuildingCell& cell)
{
    for (int32_t dx = -1; dx <= 1; ++dx)
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dz = -1; dz <= 1; ++dz)
                if (BuildingCell* neighbour = findCell(cell.x + dx, cell.y + dy, cell.z + dz))
                    neighbour->dirty = 1;
}

// Gives the cell at the position, new or already there, and null outside the grid. An existing
// cell comes back unchanged, and no neighbour is marked for it even when quiet is false.
BuildingCell* BuildingSeed::addCell(int32_t x, int32_t y, int32_t z, bool quiet)
{
    if (!isValidCell(x, y, z))
        return nullptr;
    if (BuildingCell* existing = findCell(x, y, z))
        return existing;
    auto* cell = new BuildingCell();
    cell->x = static_cast<int8_t>(x);
    cell->y = static_cast<int8_t>(y);
    cell->z = static_cast<int8_t>(z);
    assignBakeGroup(*cell);
    m_cells.insert(cellKey(x, y, z), cell);
    extendExtents(*cell);
    if (!quiet)
        markNeighboursDirty(*cell);
    return cell;
}

// The entries are the largest x, y and z, then the smallest y. The smallest x and z have none, as
// the grid is kept with those at 0.
void BuildingSeed::extendExtents(const BuildingCell& cell)
{
    m_extents[0] = std::max(m_extents[0], cell.x);
    m_extents[1] = std::max(m_extents[1], cell.y);
    m_extents[2] = std::max(m_extents[2], cell.z);
    m_extents[3] = std::min(m_extents[3], cell.y);
}

void BuildingSeed::recomputeExtents()
{
    // extendExtents can only widen, so shrinking starts over: 0 for the maxima and 127, the
    // largest int8_t, for the lowest floor.
    m_extents = {0, 0, 0, 127};
    for (const BuildingCell* cell : m_cells)
        extendExtents(*cell);
}

void BuildingSeed::removeCell(int32_t x, int32_t y, int32_t z)
{
    BuildingCell* cell = findCell(x, y, z);
    if (cell == nullptr)
        return;
    m_cells.erase(cellKey(x, y, z));
    markNeighboursDirty(*cell);
    // The cell leaves the grid but is not deleted. It keeps its faces and bake group, though
    // findCell no longer reaches it.
    m_removedCells.push_back(cell);
    recomputeExtents();
}

// Tells whether a free position lies behind the side. Growth below 0 in x or z needs room to shift
// the whole grid up: at width 100 and nx -1 the largest x must be under 99, so that it still fits
// after the shift. Growth below y 0 is refused.
bool BuildingSeed::canGrowThrough(const BuildingCell& cell, int32_t side) const
{
    const BuildingExtents grid = gridExtents();
    const BuildingSide::Step step = BuildingSide::step(side);
    const int32_t nx = cell.x + step.x;
    const int32_t ny = cell.y + step.y;
    const int32_t nz = cell.z + step.z;
    if (nx < 0 && !(m_extents[0] < grid.width + nx))
        return false;
    if (ny < 0)
        return false;
    if (nz < 0 && !(m_extents[2] < grid.depth + nz))
        return false;
    if (nx >= grid.width || ny >= grid.height || nz >= grid.depth)
        return false;
    return findCell(nx, ny, nz) == nullptr;
}

void BuildingSeed::addCellBeyond(const BuildingCell& cell, int32_t side)
{
    const BuildingSide::Step step = BuildingSide::step(side);
    // Worked out before shiftGrid, which also moves the passed cell when it is in the grid. For a
    // cell at x 0 and side XNeg, nx is -1, the grid moves up by 1 and the new cell goes to x 0.
    const int32_t nx = cell.x + step.x;
    const int32_t ny = cell.y + step.y;
    const int32_t nz = cell.z + step.z;
    if (nx >= 0 && nz >= 0) {
        addCell(nx, ny, nz, false);
        return;
    }
    shiftGrid(nx < 0 ? -nx : 0, 0, nz < 0 ? -nz : 0);
    // Bake groups follow aligned blocks of coordinates, and a shift carries cells across their
    // borders, for instance from x 3 to x 4. Regrouping first lets the new cell join a group of
    // the new layout.
    regroupCells();
    addCell(std::max(nx, 0), ny, std::max(nz, 0), false);
}

void BuildingSeed::removeCellAndNormalise(const BuildingCell& cell)
{
    const int32_t x = cell.x;
    const int32_t y = cell.y;
    const int32_t z = cell.z;
    removeCell(x, y, z);
    // The removed cell may be the last of its plane; the grid then moves down to keep 0 occupied.
    const auto planeEmpty = [this](int32_t axis) {
        for (const BuildingCell* other : m_cells) {
            const int32_t coordinate = axis == 0 ? other->x : axis == 1 ? other->y : other->z;
            if (coordinate == 0)
                return false;
        }
        return true;
    };
    // Only an axis on which the removed cell stood at 0 can have lost its lowest plane, so the
    // others are not scanned. The grid moves down by one on each axis found empty.
    const int32_t dx = x == 0 && planeEmpty(0) ? -1 : 0;
    const int32_t dy = y == 0 && planeEmpty(1) ? -1 : 0;
    const int32_t dz = z == 0 && planeEmpty(2) ? -1 : 0;
    if (dx != 0 || dy != 0 || dz != 0)
        shiftGrid(dx, dy, dz);
}

// Moves cells, origin and extents by the same amount. World position and random number depend on
// the offset from the origin, so both survive: a cell at x 2 with origin 1 becomes x 3 with origin
// 2, still at offset 1.
void BuildingSeed::shiftGrid(int32_t dx, int32_t dy, int32_t dz)
{
    std::vector<BuildingCell*> cells;
    for (BuildingCell* cell : m_cells)
        cells.push_back(cell);
    // Keys follow the coordinates, so the map is emptied before any cell moves. Otherwise a moved
    // cell could meet the key of one that has not moved yet.
    m_cells.clear();
    const auto move = [dx, dy, dz](BuildingCell& cell) {
        cell.x = static_cast<int8_t>(cell.x + dx);
        cell.y = static_cast<int8_t>(cell.y + dy);
        cell.z = static_cast<int8_t>(cell.z + dz);
    };
    for (BuildingCell* cell : cells) {
        move(*cell);
        m_cells.insert(cellKey(cell->x, cell->y, cell->z), cell);
    }
    for (BuildingCell* cell : m_removedCells)
        move(*cell);
    m_origin[0] = static_cast<int16_t>(m_origin[0] + dx);
    m_origin[1] = static_cast<int16_t>(m_origin[1] + dy);
    m_origin[2] = static_cast<int16_t>(m_origin[2] + dz);
    m_extents[0] = static_cast<int8_t>(m_extents[0] + dx);
    m_extents[1] = static_cast<int8_t>(m_extents[1] + dy);
    m_extents[2] = static_cast<int8_t>(m_extents[2] + dz);
    m_extents[3] = static_cast<int8_t>(m_extents[3] + dy);
    m_gridShifted = true;
}

// From an occupied start it returns the last cell of the unbroken row towards the side. From an
// empty start it crosses the positions listed in removed and returns the first cell it meets, or
// null at a position that is neither occupied nor listed.
BuildingCell* BuildingSeed::walkToCell(int32_t x, int32_t y, int32_t z, int32_t side, const Positions* removed) const
{
    const BuildingSide::Step step = BuildingSide::step(side);
    BuildingCell* cell = findCell(x, y, z);
    if (cell != nullptr) {
        while (BuildingCell* next = findCell(x + step.x, y + step.y, z + step.z)) {
            cell = next;
            x += step.x;
            y += step.y;
            z += step.z;
        }
        return cell;
    }
    if (removed == nullptr)
        return nullptr;
    // Removed positions lie inside the grid, so the walk leaves them within its width.
    for (;;) {
        if (BuildingCell* found = findCell(x, y, z))
            return found;
        if (std::find(removed->begin(), removed->end(), Position{x, y, z}) == removed->end())
            return nullptr;
        x += step.x;
        y += step.y;
        z += step.z;
    }
}

// A flood fill in the plane spanned by a and b. The out set doubles as the visited mark, so blocks
// already in it on entry stop the fill, as do missing cells and faces without a block.
void BuildingSeed::collectWall(BuildingCell* start, int32_t side, const BuildingSide::Step& a,
                               const BuildingSide::Step& b, ObjectSet& out) const
{
    std::deque<BuildingCell*> queue{start};
    while (!queue.empty()) {
        BuildingCell* cell = queue.front();
        queue.pop_front();
        if (cell == nullptr)
            continue;
        kz::BaseObject* block = cell->faces[static_cast<size_t>(side)].block;
        if (block == nullptr || out.contains(block))
            continue;
        out.insert(block, block);
        queue.push_back(findCell(cell->x + a.x, cell->y + a.y, cell->z + a.z));
        queue.push_back(findCell(cell->x - a.x, cell->y - a.y, cell->z - a.z));
        queue.push_back(findCell(cell->x + b.x, cell->y + b.y, cell->z + b.z));
        queue.push_back(findCell(cell->x - b.x, cell->y - b.y, cell->z - b.z));
    }
}

void BuildingSeed::selectWall(kz::BaseObject* block, ObjectSet& out) const
{
    int32_t side = 0;
    BuildingCell* cell = findCellOf(block, side);
    if (cell == nullptr)
        return;
    // The wall lies across the side's axis, so the fill runs along the other two: a YPos block
    // spreads in x and z.
    const BuildingSide::Step step = BuildingSide::step(side);
    if (step.x != 0)
        collectWall(cell, side, {0, 1, 0}, {0, 0, 1}, out);
    else if (step.y != 0)
        collectWall(cell, side, {1, 0, 0}, {0, 0, 1}, out);
    else
        collectWall(cell, side, {1, 0, 0}, {0, 1, 0}, out);
}

BuildingCell* BuildingSeed::findCellOf(kz::BaseObject* block, int32_t& side) const
{
    BuildingCell* cell = m_objectCells.findValue(block);
    // Side 0 means XNeg but also no match, so callers go by the returned cell and, where it
    // matters, by the face itself.
    side = 0;
    if (cell == nullptr)
        return nullptr;
    for (int32_t s = 0; s < BuildingSide::kCount; ++s)
        if (cell->faces[static_cast<size_t>(s)].block == block)
            side = s;
    return cell;
}

// Needs a definition. The cell at the origin sits at m_position and the others whole cell sizes
// away: x 5 with origin 3 and size 4 gives 8 units before the rotation.
kz::Vector3<float> BuildingSeed::cellWorldPosition(const BuildingCell& cell) const
{
    const float* size = m_definition->cellSize;
    const kz::Vector3<float> offset(static_cast<float>(cell.x - m_origin[0]) * size[0],
                                    static_cast<float>(cell.y - m_origin[1]) * size[1],
                                    static_cast<float>(cell.z - m_origin[2]) * size[2]);
    return m_position + m_inverseOrientation.rotate(offset);
}

void BuildingSeed::updateBounds()
{
    const float* size = m_definition->cellSize;
    const float maxX = m_extents[0];
    const float maxY = m_extents[1];
    const float maxZ = m_extents[2];
    const float minY = m_extents[3];
    // The box starts at 0 in x and z but at the lowest occupied floor in y, and a cell counts as
    // centred on its position. With a largest x of 3 and size 10, half the width is 20 and the
    // centre lies 1.5 cells from cell 0. The radius is half the diagonal, kept squared.
    const float halfX = (maxX + 1.0f) * size[0] / 2.0f;
    const float halfZ = (maxZ + 1.0f) * size[2] / 2.0f;
    const float halfY = (maxY - minY + 1.0f) * size[1] / 2.0f;
    m_boundingRadiusSquared = halfX * halfX + halfZ * halfZ + halfY * halfY;
    const kz::Vector3<float> offset((maxX / 2.0f - m_origin[0]) * size[0],
                                    ((maxY - minY) / 2.0f + minY - m_origin[1]) * size[1],
                                    (maxZ / 2.0f - m_origin[2]) * size[2]);
    m_boundingCentre = m_position + m_inverseOrientation.rotate(offset);
}

// The number depends on the seed, the side and the offset from the origin. Steps of 10 in x leave
// room for the six sides. Side 2 at offset (3, -1, 0) gives seed + 2 - 2000 + 30 + 40201000, which
// is seed + 40199032; negative offsets wrap as unsigned values and still add up correctly.
uint32_t BuildingSeed::cellRandomId(const BuildingCell& cell, int32_t side) const
{
    const auto dx = static_cast<int16_t>(cell.x - m_origin[0]);
    const auto dy = static_cast<int16_t>(cell.y - m_origin[1]);
    const auto dz = static_cast<int16_t>(cell.z - m_origin[2]);
    return static_cast<uint32_t>(side) + m_randomSeed + 400000u * static_cast<uint32_t>(dz) +
           2000u * static_cast<uint32_t>(dy) + 10u * static_cast<uint32_t>(dx) + 40201000u;
}

void BuildingSeed::setOrientation(const kz::Quaternion<float>& orientation)
{
    m_orientation = orientation;
    m_inverseOrientation = orientation;
    m_inverseOrientation.invert();
}

// ---- Bake groups: every aligned 4 x 4 x 4 block of cells shares one ----

int32_t BuildingSeed::assignBakeGroup(BuildingCell& cell)
{
    // A cell that has a group keeps it. Only the bake is dropped, and 0 says that nothing was
    // assigned.
    if (cell.bakeGroup != 0) {
        unbakeGroup(cell.bakeGroup);
        return 0;
    }
    // Rounds down to a multiple of 4, so x 6 gives 4 and the block spans 4 to 7. The first cell
    // found there with a group decides which one is joined.
    const int32_t bx = cell.x - cell.x % 4;
    const int32_t by = cell.y - cell.y % 4;
    const int32_t bz = cell.z - cell.z % 4;
    int32_t group = 0;
    for (int32_t i = 0; i < 4 && group == 0; ++i)
        for (int32_t j = 0; j < 4 && group == 0; ++j)
            for (int32_t k = 0; k < 4 && group == 0; ++k)
                if (const BuildingCell* other = findCell(bx + i, by + j, bz + k))
                    group = other->bakeGroup;
    BuildingBakeGroup* record = group != 0 ? m_bakeGroups.findValue(group) : nullptr;
    if (record == nullptr) {
        record = new BuildingBakeGroup();
        record->id = m_nextBakeGroup++;
        record->scene = m_world.createSceneGroup();
        m_bakeGroups.insert(record->id, record);
    }
    // A bake made so far does not hold the new cell's blocks, so it is dropped as the cell joins.
    unbakeGroup(record->id);
    ++record->cells;
    cell.bakeGroup = record->id;
    return record->id;
}

void BuildingSeed::releaseCellGroup(BuildingCell& cell)
{
    const int32_t group = cell.bakeGroup;
    if (group == 0)
        return;
    unbakeGroup(group);
    cell.bakeGroup = 0;
    BuildingBakeGroup* record = m_bakeGroups.findValue(group);
    // The last cell to leave deletes the group and its scene group. For that reason clear takes
    // the cell's blocks out of the world before it calls this.
    if (record == nullptr || --record->cells > 0)
        return;
    m_bakeGroups.erase(group);
    deleteBakeGroup(record, false);
}

void BuildingSeed::deleteBakeGroup(BuildingBakeGroup* group, bool blocksLeftToWorld)
{
    // A filed group is in the world's tables, which delete it with its blocks.
    if (!(blocksLeftToWorld && group->filed))
        m_world.removeSceneGroup(group->scene);
    delete group;
}

void BuildingSeed::regroupCells()
{
    // The old groups stay until every block stands in a new one.
    std::vector<BuildingBakeGroup*> old;
    std::vector<int32_t> filedIds;
    for (BuildingBakeGroup* group : m_bakeGroups) {
        dropBaked(*group, true);
        old.push_back(group);
        if (group->filed)
            filedIds.push_back(group->id);
    }
    m_bakeGroups.clear();
    std::vector<BuildingCell*> cells;
    for (BuildingCell* cell : m_cells)
        cells.push_back(cell);
    // Removed cells keep their blocks until the next generation drops them.
    cells.insert(cells.end(), m_removedCells.begin(), m_removedCells.end());
    std::vector<bool> active;
    for (BuildingCell* cell : cells) {
        // Whether the old group was filed is noted before the id is cleared, so that the blocks
        // can be activated again. The id must be 0, or assignBakeGroup would keep the old group.
        active.push_back(std::find(filedIds.begin(), filedIds.end(), cell->bakeGroup) != filedIds.end());
        cell->bakeGroup = 0;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
        BuildingCell& cell = *cells[i];
        assignBakeGroup(cell);
        for (const BuildingCell::Face& face : cell.faces) {
            if (face.block == nullptr)
                continue;
            // Calls the world directly: the old groups are no longer in m_bakeGroups, so
            // fileInBakeGroup would take them for foreign ones and remove them while they still
            // hold blocks.
            m_world.fileInSceneGroup(face.block, m_bakeGroups.findValue(cell.bakeGroup)->scene);
            if (active[i])
                activateBlock(face.block);
        }
    }
    for (BuildingBakeGroup* group : old)
        deleteBakeGroup(group, false);
}

// ---- The building as a whole ----

void BuildingSeed::clear(bool removeBlocks)
{
    const auto clearCell = [this, removeBlocks](BuildingCell* cell) {
        unbakeGroup(cell->bakeGroup);
        // Without the blocks leaving, their groups stay whole for the track's own clear.
        if (removeBlocks) {
            for (BuildingCell::Face& face : cell->faces)
                if (face.block != nullptr)
                    m_world.removeObject(std::exchange(face.block, nullptr));
            releaseCellGroup(*cell);
        } else {
            leaveUnfiledGroup(*cell);
        }
        delete cell;
    };
    for (BuildingCell* cell : m_cells)
        clearCell(cell);
    for (BuildingCell* cell : m_removedCells)
        clearCell(cell);
    m_cells.clear();
    m_removedCells.clear();
    m_objectCells.clear();
    m_objects.clear();
    // Without removeBlocks no cell released its group, so all of them are still here and are
    // deleted now.
    for (BuildingBakeGroup* group : m_bakeGroups) {
        dropBaked(*group, removeBlocks);
        deleteBakeGroup(group, !removeBlocks);
    }
    m_bakeGroups.clear();
}

void BuildingSeed::leaveUnfiledGroup(const BuildingCell& cell)
{
    // A group no block was activated into is deleted with the building (deleteBakeGroup): the
    // blocks, which stay the track's, must not go on naming it (a record that broke off before
    // its generation leaves such blocks).
    const BuildingBakeGroup* group = m_bakeGroups.findValue(cell.bakeGroup);
    if (group == nullptr || group->filed)
        return;
    for (const BuildingCell::Face& face : cell.faces)
        if (face.block != nullptr)
            m_world.fileInSceneGroup(face.block, nullptr);
}

void BuildingSeed::resetToSingleCell()
{
    clear(false);
    const BuildingExtents grid = gridExtents();
    // The origin is set to the first cell's own position, half the grid's height (100 of 201 in
    // the official grid), so that the cell stands exactly at m_position.
    m_origin = {0, static_cast<int16_t>(grid.height / 2), 0};
    addCell(0, grid.height / 2, 0, false);
    // cellRandomId builds on this seed, so it is drawn before the faces are generated.
    m_randomSeed = kz::Random(m_world.clockMilliseconds()).next();
    generate(kGenerateAll, false);
}

void BuildingSeed::setHidden(bool hidden)
{
    // Remembers the setting; hideBlockGroups alone changes the scene groups and leaves m_hidden
    // untouched.
    m_hidden = hidden;
    hideBlockGroups(hidden);
}

void BuildingSeed::hideBlockGroups(bool hidden)
{
    // A shown group's baked meshes stand in for its blocks: they hide with them.
    for (BuildingBakeGroup* group : m_bakeGroups) {
        m_world.setSceneGroupHidden(group->scene, hidden);
        if (group->holder != nullptr)
            m_world.setSceneGroupHidden(group->holder, hidden);
    }
}

bool BuildingSeed::isMember(kz::BaseObject* object) const
{
    return m_objectCells.contains(object) || m_moveMarkers.contains(object);
}

void BuildingSeed::recolourBlock(kz::BaseObject* block)
{
    if (const BuildingCell* cell = m_objectCells.findValue(block)) {
        // An earlier bake was merged before the new colours, so it is dropped first. Objects that
        // are no block of a cell are ignored.
        unbakeGroup(cell->bakeGroup);
        colourBlock(block);
    }
}

bool BuildingSeed::forgetUserBlock(kz::BaseObject* block)
{
    int32_t side = 0;
    BuildingCell* cell = findCellOf(block, side);
    if (cell == nullptr)
        return false;
    BuildingCell::Face& face = cell->faces[static_cast<size_t>(side)];
    // findCellOf also answers side 0 when no face matches, hence the second look at the block.
    // Generated blocks are refused.
    if (face.block != block || face.wallType != WallType::UserDefined)
        return false;
    unbakeGroup(cell->bakeGroup);
    // The object itself stays in the world; only the building's records let go of it. The face
    // remains UserDefined with no block.
    face.block = nullptr;
    m_objectCells.erase(block);
    m_objects.erase(block);
    // Out of the bake group before the track takes it: the group stays the building's, even when
    // the block was its last member.
    m_world.fileInSceneGroup(block, nullptr);
    return true;
}

bool BuildingSeed::isEmptyBlock(const kz::BaseObject* block) const
{
    return m_world.brokenMatrixOf(block) == kOpenPattern;
}

int32_t BuildingSeed::getWallType(kz::BaseObject* block) const
{
    int32_t side = 0;
    const BuildingCell* cell = findCellOf(block, side);
    // An object that belongs to no cell reads as Auto, so this answer alone does not prove that it
    // is a block of the building.
    return cell != nullptr ? cell->faces[static_cast<size_t>(side)].wallType : WallType::Auto;
}

void BuildingSeed::applyVisibility(int32_t mode)
{
    for (kz::BaseObject* block : m_objects)
        m_world.applyVisibility(block, mode);
}

void BuildingSeed::colourBlock(kz::BaseObject* block) const
{
    m_world.colourObject(block, m_colour1, m_colour2);
}

bool BuildingSeed::hasFaceBeyond(const BuildingCell& cell, int32_t side) const
{
    const BuildingSide::Step step = BuildingSide::step(side);
    return findCell(cell.x + step.x, cell.y + step.y, cell.z + step.z) != nullptr;
}

// The cell must have its bake group already, because the block is filed into that group's scene.
void BuildingSeed::fileBlock(kz::BaseObject* block, BuildingCell& cell)
{
    m_objectCells.insert(block, &cell);
    m_objects.insert(block, block);
    fileInBakeGroup(block, cell);
}

void BuildingSeed::fileInBakeGroup(kz::BaseObject* block, const BuildingCell& cell)
{
    const BuildingBakeGroup* group = m_bakeGroups.findValue(cell.bakeGroup);
    kz::OctreeItem* left = m_world.fileInSceneGroup(block, group != nullptr ? group->scene : nullptr);
    if (left == nullptr)
        return;
    // The building's own groups may still hold other blocks, so one of them is kept even if this
    // block has just left it.
    for (const BuildingBakeGroup* own : m_bakeGroups)
        if (own->scene == left)
            return;
    // The group the track made for the block alone: it is empty now.
    m_world.removeSceneGroup(left);
}

// Comes after fileBlock, as the group is found through m_objectCells. The filed mark makes
// deleteBakeGroup leave the scene group to the world when the blocks stay behind.
void BuildingSeed::activateBlock(kz::BaseObject* block)
{
    if (const BuildingCell* cell = m_objectCells.findValue(block))
        if (BuildingBakeGroup* group = m_bakeGroups.findValue(cell->bakeGroup))
            group->filed = true;
    m_world.activateObject(block, m_base);
}

void BuildingSeed::dropFaceBlock(BuildingCell& cell, int32_t side)
{
    BuildingCell::Face& face = cell.faces[static_cast<size_t>(side)];
    kz::BaseObject* block = face.block;
    if (block == nullptr)
        return;
    // The maps still hold the block while the track takes it out: its cost is a building block's.
    m_world.removeObject(block);
    face.block = nullptr;
    m_objectCells.erase(block);
    m_objects.erase(block);
}

// Puts a clone of the source on the face and leaves the source where it is. The face becomes
// UserDefined even when there is no source or no clone, and its block is then left as it was.
kz::BaseObject* BuildingSeed::moveUserBlock(BuildingCell& target, int32_t side, kz::BaseObject* source)
{
    BuildingCell::Face& face = target.faces[static_cast<size_t>(side)];
    face.wallType = WallType::UserDefined;
    kz::BaseObject* clone = source != nullptr ? m_world.cloneIntoTrack(source, m_base) : nullptr;
    if (clone == nullptr)
        return nullptr;
    face.block = clone;
    m_world.placeObject(clone, cellWorldPosition(target), m_orientation, true);
    fileBlock(clone, target);
    activateBlock(clone);
    return clone;
}

void BuildingSeed::carryFace(const BuildingCell& from, BuildingCell& to, int32_t side)
{
    const BuildingCell::Face& source = from.faces[static_cast<size_t>(side)];
    to.faces[static_cast<size_t>(side)].wallType = source.wallType;
    if (source.wallType != WallType::UserDefined)
        return;
    // The target's old block goes first, since moveUserBlock overwrites the face's pointer and the
    // block would stay in the world unowned. For other wall types only the type is copied.
    dropFaceBlock(to, side);
    moveUserBlock(to, side, source.block);
}

const BuildingBlockChoices* BuildingSeed::choicesFor(const BuildingCell& cell, int32_t side) const
{
    // Turns the grid floor into a table slot: y 101 with origin 100 and 2 floors below gives slot
    // 3, the first floor above the origin. Floors outside the definition and sides without choices
    // both give null, so a returned list has at least one entry.
    const BuildingLevel* level = m_definition->levelAtSlot(cell.y - m_origin[1] + m_definition->floorsBelow);
    if (level == nullptr || level->sides[static_cast<size_t>(side)].empty())
        return nullptr;
    return &level->sides[static_cast<size_t>(side)];
}
