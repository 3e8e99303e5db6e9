#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/managers/tAreaClearGrid.h"
#include "Source/gameplay/managers/tAreaClearRecord.h"
#include "Source/gameplay/managers/tObjectRecordList.h"

#include <cstdint>
#include <vector>

class CameraRecordObjects;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

namespace kz::graphics::engine {
class FoliageMap;
struct FoliageGrassType;
class TerrainObject;
} // namespace kz::graphics::engine

// The track's area clears: one record per area-clear object in the order they came, the clear
// grid the foliage builder reads, the hiding of base-world objects, and the ARE chunk.
class AreaClearManager {
public:
    // The chunk version the writer writes.
    static constexpr int32_t kChunkVersion = 2;
    // Octree items this large or larger are never looked into for base-world objects.
    static constexpr float kLargestHiddenItem = 100.0f;

    explicit AreaClearManager(Track& track) : m_track(track) {}
    ~AreaClearManager();
    AreaClearManager(const AreaClearManager&) = delete;
    AreaClearManager& operator=(const AreaClearManager&) = delete;

    // An area clear gets a record (a copy of the source's when it has one); unless deferred (a
    // track load) the grid is rebuilt and the record updated.
    AreaClearRecord* addObject(kz::BaseObject* object, kz::BaseObject* source, bool deferred);
    void removeObject(kz::BaseObject* object);
    AreaClearRecord* findRecord(kz::BaseObject* object) const { return m_records.find(object); }
    const kz::List<AreaClearRecord*>& records() const { return m_records.list(); }
    // The records dropped without showing anything; the grid emptied.
    void clear();
    // After a track file was read: the grid, then every record.
    void onTrackLoaded();
    // The editor moved or changed the object.
    void onObjectChanged(kz::BaseObject* object);
    // Whether any record keeps the object hidden.
    bool holdsClearedObject(kz::BaseObject* object) const;

    // The grid as of the last rebuild; the foliage builder's workers read its cells.
    void rebuildGrid();
    AreaClearGrid& getGrid() { return m_grid; }
    void lockCell(int32_t cx, int32_t cz, bool lock) { m_grid.lockCell(cx, cz, lock); }
    bool cellHasEntries(int32_t cx, int32_t cz) const { return m_grid.cellHasEntries(cx, cz); }
    void copyCellEntries(int32_t cx, int32_t cz, std::vector<AreaClearCellEntry>& out) const
    {
        m_grid.copyCellEntries(cx, cz, out);
    }

    // The foliage builder's pass over one foliage cell (on a worker, under the cell's mutex): the
    // cell's entries are copied under the grid lock, grass instances of a cleared kind inside a
    // sphere are removed, object instances set their bit of the hide mask (bits passing
    // maskWords × 32 are never set).
    void filterFoliageCell(kz::graphics::engine::FoliageMap& map, int32_t cellX, int32_t cellZ, float cellSize,
                           const std::vector<uint32_t>& objectTypes, uint32_t* hideMask, int32_t maskWords);

    // Every frame in the editor: each record's meshes shown while selected or shown always,
    // never in screenshot mode.
    void updateVisualization();
    // A new visibility mode: the visualisation again, in the editor outside a test drive.
    void onVisibilityModeChanged();

    // One record per record whose object the save stores, in list order.
    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // The records of the objects this load created, in list order, at versions 0 to 2; later
    // versions read nothing.
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // What the records ask of the track.
    Track& getTrack() const { return m_track; }
    // The terrain whose foliage the clears act on: the first of the base world; null without one.
    kz::graphics::engine::TerrainObject* getTerrain() const;
    // The foliage cells around the sphere are marked for a rebuild.
    void refreshFoliage(const kz::Vector3<float>& centre, float radius) const;
    // Hides the base-world objects inside the sphere; each newly or still hidden object is added.
    void collectBaseWorldObjects(const kz::Vector3<float>& centre, float radius,
                                 std::vector<kz::BaseObject*>& out) const;

    // The foliage mask of a record over a terrain's tables: low bit j for grass type j, high bit i
    // for placed-object type i, each when the record holds its key; entries past 32 never count.
    static void maskOf(const AreaClearRecord& record, const std::vector<kz::graphics::engine::FoliageGrassType>& grassTypes,
                       const std::vector<uint32_t>& objectTypes, uint32_t& low, uint32_t& high);

private:
    // The foliage mask of a record over the terrain's tables.
    void computeMask(const AreaClearRecord& record, uint32_t& low, uint32_t& high) const;
    // The editor as the visualisation reads it: its mode (6 screenshot; 0 without an editor), whether it
    // selected the object, whether its game state is current outside a test drive.
    int32_t editorMode() const;
    bool isEditorSelected(kz::BaseObject* object) const;
    bool editorStateShowsVisuals() const;

    Track& m_track;
    ObjectRecordList<AreaClearRecord> m_records;
    AreaClearGrid m_grid;
};
