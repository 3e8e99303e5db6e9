/*
 * Keeps a track's area clears in step with what they clear: foliage through the grid, base-world
 * objects through the records. A change follows a fixed order: the record changes, rebuildGrid
 * turns every record into a sphere with a foliage mask, and only then does update mark foliage
 * cells dirty, because filterFoliageCell reads the grid and not the records. Deferred adds and
 * readChunk leave the grid alone, so onTrackLoaded has to follow them. Each record tracks the
 * objects it hides, and holdsClearedObject tells whether some record still hides an object before
 * it is shown.
 */
#include "Source/gameplay/managers/tAreaClearManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/managers/tFoliageInstanceTaking.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include <algorithm>

namespace area_clear_manager {

// The editor state type of the test drive.
constexpr int32_t kClearTestDriveState = 4;

using kz::graphics::engine::FoliageInstance;
using kz::graphics::engine::FoliageInstanceIterator;
using kz::graphics::engine::FoliageMap;
using kz::graphics::engine::TerrainObject;

} // namespace area_clear_manager
using namespace area_clear_manager;

AreaClearManager::~AreaClearManager() = default;

AreaClearRecord* AreaClearManager::addObject(kz::BaseObject* object, kz::BaseObject* source, bool deferred)
{
    if (object == nullptr || TrackLoader::typeIdOf(object) != librarytypes::kAreaClear)
        return nullptr;
    auto* record = new AreaClearRecord(*this, object);
    if (const AreaClearRecord* original = source != nullptr ? findRecord(source) : nullptr)
        record->initCopy(*original);
    else
        record->initDefault();
    m_records.store(object, record);
    if (!deferred) {
        rebuildGrid();
        record->update();
    }
    return record;
}

void AreaClearManager::removeObject(kz::BaseObject* object)
{
    // The record leaves the list first, then hands its foliage and its hidden objects back; the
    // others then hide again what they still cover.
    AreaClearRecord* record = m_records.take(object);
    if (record == nullptr) {
        // Any other object that goes is no longer anyone's to show again.
        for (AreaClearRecord* holder : m_records)
            holder->forgetClearedObject(object);
        return;
    }
    // The grid must lose the sphere before update marks the cells around it dirty, or they could
    // be rebuilt with the clear still in force. update may also hide objects again, so
    // releaseClearedObjects has to come after it.
    rebuildGrid();
    record->update();
    record->releaseClearedObjects();
    delete record;
    for (AreaClearRecord* remaining : m_records)
        remaining->update();
}

void AreaClearManager::clear()
{
    m_records.clear();
    m_grid.clear();
}

void AreaClearManager::onTrackLoaded()
{
    // One rebuild serves all the deferred records, and it precedes the first update so that dirty
    // foliage cells meet the finished grid.
    rebuildGrid();
    for (AreaClearRecord* record : m_records)
        record->update();
}

void AreaClearManager::onObjectChanged(kz::BaseObject* object)
{
    AreaClearRecord* record = findRecord(object);
    if (record == nullptr)
        return;
    rebuildGrid();
    record->update();
}

bool AreaClearManager::holdsClearedObject(kz::BaseObject* object) const
{
    for (const AreaClearRecord* record : m_records)
        if (record->getClearedObjects().contains(object))
            return true;
    return false;
}

// The masks are built from positions in the terrain's tables, so a change to those tables needs a
// new rebuild just as a change to a record's sphere or keys does.
void AreaClearManager::rebuildGrid()
{
    std::vector<AreaClearCellEntry> entries;
    for (const AreaClearRecord* record : m_records) {
        AreaClearCellEntry entry;
        entry.radius = record->getRadius();
        entry.centre = record->getCentre();
        computeMask(*record, entry.maskLow, entry.maskHigh);
        entries.push_back(entry);
    }
    m_grid.rebuild(entries);
}

TerrainObject* AreaClearManager::getTerrain() const
{
    const kz::DynamicArray<TerrainObject*> terrains = m_track.getTerrains();
    return terrains.getCount() > 0 ? terrains[0] : nullptr;
}

void AreaClearManager::computeMask(const AreaClearRecord& record, uint32_t& low, uint32_t& high) const
{
    // Without a terrain both masks stay 0: the sphere still enters the grid but clears no kind.
    low = 0;
    high = 0;
    if (const TerrainObject* terrain = getTerrain())
        maskOf(record, terrain->getGrassTypes(), terrain->getObjectTypeIds(), low, high);
}

void AreaClearManager::maskOf(const AreaClearRecord& record,
                              const std::vector<kz::graphics::engine::FoliageGrassType>& grassTypes,
                              const std::vector<uint32_t>& objectTypes, uint32_t& low, uint32_t& high)
{
    low = 0;
    high = 0;
    // Table index j stands for foliage kind j + 1: a match at index 2 sets the value 4 in low, the
    // bit clearsKind(3) tests. The high mask does the same from kind 129. The limit of 32 also
    // keeps the shift within the mask's width.
    for (size_t j = 0; j < grassTypes.size() && j < 32; ++j)
        if (record.hasKey(grassTypes[j].m_libraryId))
            low |= 1u << j;
    for (size_t i = 0; i < objectTypes.size() && i < 32; ++i)
        if (record.hasKey(objectTypes[i]))
            high |= 1u << i;
}

void AreaClearManager::refreshFoliage(const kz::Vector3<float>& centre, float radius) const
{
    TerrainObject* terrain = getTerrain();
    if (terrain == nullptr)
        return;
    const float size = terrain->getSize();
    const int32_t perSide = TerrainObject::kFoliageCellsPerSide;
    const int32_t cx = kz::truncateToInt32(centre.x * float(perSide) / size + float(perSide / 2));
    const int32_t cz = kz::truncateToInt32(centre.z * float(perSide) / size + float(perSide / 2));
    // Saturated: a huge sphere covers the whole map, never an endless walk.
    const int32_t h = std::min(kz::truncateToInt32(radius / (size / float(perSide))), perSide) + 1;
    FoliageMap& map = terrain->getFoliageMap();
    // The comparisons keep cx - h and cx + h from overflowing at extreme values. Low bounds are
    // clamped only from below and high bounds only from above, so a sphere far off the map gives
    // low > high and marks nothing.
    const int32_t lowX = std::max(0, cx > INT32_MIN + h ? cx - h : 0);
    const int32_t lowZ = std::max(0, cz > INT32_MIN + h ? cz - h : 0);
    const int32_t highX = std::min(perSide - 1, cx < INT32_MAX - h ? cx + h : perSide - 1);
    const int32_t highZ = std::min(perSide - 1, cz < INT32_MAX - h ? cz + h : perSide - 1);
    for (int32_t j = lowZ; j <= highZ; ++j)
        for (int32_t i = lowX; i <= highX; ++i)
            map.markCellDirty(i, j);
}

void AreaClearManager::collectBaseWorldObjects(const kz::Vector3<float>& centre, float radius,
                                               std::vector<kz::BaseObject*>& out) const
{
    const kz::Octree<kz::OctreeItem>* octree = m_track.getSceneObjectTable();
    // The negated test turns away a NaN radius along with zero and negative ones.
    if (octree == nullptr || !(radius > 0.0f))
        return;
    const float r2 = radius * radius;
    octree->querySphere(centre, radius, [&](kz::OctreeItem* item) {
        if (!(item->getRadius() < kLargestHiddenItem))
            return;
        for (kz::BaseObject* object : item->getAttachedObjects()) {
            if (!m_track.isObjectRegistered(object))
                continue;
            // The query yields whole octree items, so each attached object is measured by its own
            // position, on all three axes, whereas foliage is tested on the ground plane alone. An
            // object exactly at the radius is not collected.
            const kz::Vector3<float> d = GameUtils::getObjectPosition(object, false) - centre;
            if (d.x * d.x + d.y * d.y + d.z * d.z < r2)
                out.push_back(object);
        }
    });
}

void AreaClearManager::filterFoliageCell(FoliageMap& map, int32_t cellX, int32_t cellZ, float cellSize,
                                         const std::vector<uint32_t>& objectTypes, uint32_t* hideMask,
                                         int32_t maskWords)
{
    (void)objectTypes;
    const int32_t perSide = TerrainObject::kFoliageCellsPerSide;
    const float originX = cellSize * float(cellX - perSide / 2);
    const float originZ = cellSize * float(cellZ - perSide / 2);
    // The clear grid's cells under the foliage cell (one cell on a terrain of 4096 units).
    std::vector<AreaClearCellEntry> entries;
    // Slightly less than a full cell, so that the far edge does not pull in the next grid cell.
    // With cellSize 32 and origin 0, the end at 31.968 falls in grid cell 64, the same as the
    // start; a full 32 would give 65. With cellSize 64 the range is 64 to 65.
    const float inner = cellSize * 0.999f;
    for (int32_t cz = AreaClearGrid::cellOf(originZ); cz <= AreaClearGrid::cellOf(originZ + inner); ++cz)
        for (int32_t cx = AreaClearGrid::cellOf(originX); cx <= AreaClearGrid::cellOf(originX + inner); ++cx)
            m_grid.readCell(cx, cz, entries);
    if (entries.empty())
        return;
    // The entries are copies, so readCell's locks are already released here. A sphere that spans
    // several grid cells can be listed more than once, which does not alter the result because the
    // first match decides.
    takeFoliageInstances(map, cellX, cellZ, originX, originZ, hideMask, maskWords, [&](float x, float z, uint8_t kind) {
        for (const AreaClearCellEntry& entry : entries)
            if (entry.clearsKind(kind) && entry.covers(x, z))
                return true;
        return false;
    });
}

int32_t AreaClearManager::editorMode() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getMode() : 0;
}

bool AreaClearManager::isEditorSelected(kz::BaseObject* object) const
{
    Editor* editor = Editor::current();
    return editor != nullptr && editor->getSelection().contains(object);
}

bool AreaClearManager::editorStateShowsVisuals() const
{
    const GameBase* game = GameBase::getInstance();
    const Editor* editor = Editor::current();
    const int32_t state = editor != nullptr && editor->getState() != nullptr ? editor->getStateType() : 0;
    return game != nullptr && game->isEditorState() && state != kClearTestDriveState;
}

void AreaClearManager::updateVisualization()
{
    const bool screenshot = editorMode() == Editor::ModeScreenshot;
    for (AreaClearRecord* record : m_records)
        record->setVisualizationVisible(
            !screenshot && (isEditorSelected(record->getObject()) || record->getShowVisualizationAlways()));
}

void AreaClearManager::onVisibilityModeChanged()
{
    if (editorStateShowsVisuals())
        updateVisualization();
}

void AreaClearManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    // The chunk does not say which object a record belongs to. The pairing rests on list order
    // alone, so readChunk must meet the same objects in the same order.
    for (const AreaClearRecord* record : m_records)
        if (objects.isSaved(record->getObject()))
            record->write(out);
}

void AreaClearManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    if (version < 0 || version > kChunkVersion)
        return;
    // Version 0 has a 16-bit value ahead of the records, read only to step past it.
    if (version == 0)
        in.i16();
    // An object this load did not create consumes no bytes. After a failed read the loop stops,
    // and the remaining records keep what they had.
    for (AreaClearRecord* record : m_records) {
        if (!in.ok())
            return;
        if (objects.isLoaded(record->getObject()))
            record->read(in, version);
    }
}
