#pragma once

#include "Source/gameplay/managers/tBuildingDefinition.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class BakerJob;
class BuildingWorld;

namespace kz {
class OctreeItem;
class BaseObject;
class ByteReader;
class ByteWriter;
class Random;
} // namespace kz

// What a face of a cell shows.
namespace WallType {
enum : int32_t { Auto = 0, Solid = 1, Broken = 2, Empty = 3, UserDefined = 4 };
}

// One cell of a building's grid: a block per outer face, the grid coordinates, and whether the
// next generation must look at it again.
struct BuildingCell {
    struct Face {
        kz::BaseObject* block = nullptr;
        int32_t wallType = WallType::Auto;
    };

    std::array<Face, BuildingSide::kCount> faces{};
    int8_t x = 0;
    int8_t y = 0;
    int8_t z = 0;
    uint8_t dirty = 1;
    // The 4 x 4 x 4 bake group the cell is filed under; 0 for none.
    int32_t bakeGroup = 0;
};

// One aligned 4 x 4 x 4 block of cells, whose blocks are merged into two meshes while it is far
// from the viewer. The flag word is written by the bake scheduler's row and by the changes applied
// between frames, never by the job.
struct BuildingBakeGroup {
    static constexpr uint32_t kJobStarted = 0x200;
    static constexpr uint32_t kBaked = 0x400;
    static constexpr uint32_t kShown = 0x800;
    // The viewer came within the margin: the meshes go between frames.
    static constexpr uint32_t kDropQueued = 0x1000;
    // The viewer's margin around the group's sphere, squared (120 units).
    static constexpr float kMarginSquared = 14400.0f;

    int32_t id = 0;
    int32_t cells = 0;
    uint32_t flags = 0;
    kz::Vector3<float> centre;
    float radius = 0.0f;
    BakerJob* job = nullptr;
    // The scene group of the two meshes while they are shown.
    kz::OctreeItem* holder = nullptr;
    // The scene group the blocks of the group's cells stand in (every block's object data names
    // it), and whether a block was activated into it: from then on the world's tables hold it and
    // a track clear deletes it with the blocks.
    kz::OctreeItem* scene = nullptr;
    bool filed = false;
};

// A procedural building: a box-shaped grid of cells in the building's own frame, whose outer faces
// carry block objects chosen from its definition. Everything runs on the main thread.
class BuildingSeed {
public:
    using Position = std::array<int32_t, 3>;
    using Positions = std::vector<Position>;
    using CellMap = kz::OrderedMap<int32_t, BuildingCell*>;
    using ObjectCells = kz::OrderedMap<kz::BaseObject*, BuildingCell*>;
    using ObjectSet = kz::OrderedMap<kz::BaseObject*, kz::BaseObject*>;
    // The object table index a block is saved under; -1 when it is not saved.
    using ObjectIndexOf = std::function<int32_t(kz::BaseObject*)>;

    // generate's flags: every cell, repositioned, recoloured and physics re-applied.
    static constexpr uint32_t kGenerateAll = 0x0FFFFFFFu;
    // The broken-matrix value of a fully open (empty) face.
    static constexpr uint32_t kOpenPattern = 11111;
    // Definition flags of building blocks; the second marks a broken piece.
    static constexpr uint32_t kBlockFlags = 0xC0;
    static constexpr uint32_t kBrokenPieceFlag = 0x80;
    // The track file's error code.
    static constexpr int kReadError = 1025;

    BuildingSeed(BuildingWorld& world, const BuildingDefinition* definition, bool base);
    // Deletes the cells; blocks stay with the track (clear removes them first when asked).
    ~BuildingSeed();
    BuildingSeed(const BuildingSeed&) = delete;
    BuildingSeed& operator=(const BuildingSeed&) = delete;

    // ---- The grid ----
    BuildingExtents gridExtents() const;
    int32_t cellKey(int32_t x, int32_t y, int32_t z) const;
    bool isValidCell(int32_t x, int32_t y, int32_t z) const;
    BuildingCell* findCell(int32_t x, int32_t y, int32_t z) const;
    void markNeighboursDirty(const BuildingCell& cell);
    // The position must be free; an occupied one gives the cell already there, unchanged. Null
    // outside the grid.
    BuildingCell* addCell(int32_t x, int32_t y, int32_t z, bool quiet);
    // Hands the cell to the next generation; nothing for a free position.
    void removeCell(int32_t x, int32_t y, int32_t z);
    bool canGrowThrough(const BuildingCell& cell, int32_t side) const;
    void addCellBeyond(const BuildingCell& cell, int32_t side);
    void removeCellAndNormalise(const BuildingCell& cell);
    void shiftGrid(int32_t dx, int32_t dy, int32_t dz);
    // From an occupied position the outermost occupied cell in the side's direction; from a free
    // one the next cell across removed positions (none given: across nothing).
    BuildingCell* walkToCell(int32_t x, int32_t y, int32_t z, int32_t side, const Positions* removed) const;
    void collectWall(BuildingCell* cell, int32_t side, const BuildingSide::Step& a, const BuildingSide::Step& b,
                     ObjectSet& out) const;
    // The blocks of the flat wall the block belongs to.
    void selectWall(kz::BaseObject* block, ObjectSet& out) const;
    kz::Vector3<float> cellWorldPosition(const BuildingCell& cell) const;
    void updateBounds();
    uint32_t cellRandomId(const BuildingCell& cell, int32_t side) const;

    // ---- Generation ----
    void generate(uint32_t flags, bool deferActivation);
    // False, with the outputs untouched, for an empty choice list.
    bool chooseBlock(const BuildingBlockChoices& choices, uint32_t id, bool broken, uint32_t& objectId,
                     uint32_t& variation) const;
    bool isFaceBroken(const BuildingCell& cell, int32_t side) const;
    int32_t brokenPattern(const BuildingCell& cell, int32_t side) const;
    uint32_t variationForPattern(uint32_t objectId, uint32_t pattern) const;
    // The choices of the cell's level for a side; null when the floor has no level or the side no
    // choice.
    const BuildingBlockChoices* choicesFor(const BuildingCell& cell, int32_t side) const;

    // ---- The building as a whole ----
    // Removes every cell; with removeBlocks their blocks leave the track.
    void clear(bool removeBlocks);
    // One cell at floor 0 in the middle of the grid's height, a new random seed, generated.
    void resetToSingleCell();
    void setHidden(bool hidden);
    bool isMember(kz::BaseObject* object) const;
    bool holdsBlock(kz::BaseObject* object) const { return m_objectCells.contains(object); }
    bool isMoveMarker(kz::BaseObject* object) const { return m_moveMarkers.contains(object); }
    // The cell of a block and the face that holds it (0 when no face does); null when it is not
    // one of the building's blocks.
    BuildingCell* findCellOf(kz::BaseObject* block, int32_t& side) const;
    void recolourBlock(kz::BaseObject* block);
    // A user-defined face lets go of a block the track took away; false when none held it.
    bool forgetUserBlock(kz::BaseObject* block);
    bool isEmptyBlock(const kz::BaseObject* block) const;
    // The wall type of the face that holds the block (face 0's when none does); auto for an
    // object that is not a block of the building.
    int32_t getWallType(kz::BaseObject* block) const;
    // Whether the choice drawn for the block's face has a broken piece.
    bool hasBrokenChoice(kz::BaseObject* block) const;
    void applyVisibility(int32_t mode);
    void colourBlock(kz::BaseObject* block) const;

    // ---- Editor operations (main thread) ----
    // The face that holds the block takes the wall type; user defined (4) makes the block a
    // track object of its own, any other type the building's alone. Regenerating is the caller's.
    void setWallType(kz::BaseObject* block, int32_t type);
    // The block becomes the whole or broken piece its face's choice gives; the next generation
    // rebuilds a face that is not user defined from its wall type.
    void setBlockBroken(kz::BaseObject* block, bool broken);
    // A new random seed from the world's clock, then everything regenerated.
    void rerandomize();
    // A move starts: a marker per block, in the block's place; the building is hidden and not
    // baked until the move ends.
    void beginMove(const std::vector<kz::BaseObject*>& blocks, std::vector<kz::BaseObject*>& markers);
    // The building follows its first marker; the blocks the markers stood for are handed back and
    // the markers leave the track.
    void endMove(const std::vector<kz::BaseObject*>& markers, std::vector<kz::BaseObject*>& blocks);
    bool isMoving() const { return !m_moveMarkers.isEmpty(); }
    // The cell and face a move marker stands for; null for another object.
    BuildingCell* findCellOfMarker(kz::BaseObject* marker, int32_t& side) const;
    // Every face and marker that holds the object holds the clone instead, in the same cell.
    bool replaceObject(kz::BaseObject* object, kz::BaseObject* clone);
    // A copy of the other building's grid, wall types, user blocks (cloned into the track) and
    // settings, generated once; never a base building.
    void copyFrom(const BuildingSeed& other);

    // ---- The SEE chunk ----
    void writeSeed(kz::ByteWriter& out, int32_t definitionIndex, const ObjectIndexOf& indexOf) const;
    // 0 or kReadError. The definition is chosen by the manager before. Objects for which the
    // check answers true (already on a face of a building, or handed out before) are not taken as
    // user blocks; a false answer is the object's only hand-out.
    void setObjectTakenCheck(std::function<bool(kz::BaseObject*)> check) { m_objectTaken = std::move(check); }
    int readSeed(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount, int32_t version);

    // ---- Fields ----
    const BuildingDefinition* getDefinition() const { return m_definition; }
    const CellMap& getCells() const { return m_cells; }
    const ObjectCells& getObjectCells() const { return m_objectCells; }
    const ObjectSet& getObjects() const { return m_objects; }
    const std::array<int16_t, 3>& getOrigin() const { return m_origin; }
    void setOrigin(int16_t x, int16_t y, int16_t z) { m_origin = {x, y, z}; }
    // Largest x, y, z and smallest y.
    const std::array<int8_t, 4>& getExtents() const { return m_extents; }
    const kz::Vector3<float>& getPosition() const { return m_position; }
    void setPosition(const kz::Vector3<float>& position) { m_position = position; }
    const kz::Quaternion<float>& getOrientation() const { return m_orientation; }
    void setOrientation(const kz::Quaternion<float>& orientation);
    const kz::Color& getColour1() const { return m_colour1; }
    const kz::Color& getColour2() const { return m_colour2; }
    // Stores the colours and recolours every face block.
    void setColour(const kz::Color& first);
    void setColours(const kz::Color& first, const kz::Color& second);
    uint32_t getRandomSeed() const { return m_randomSeed; }
    void setRandomSeed(uint32_t seed) { m_randomSeed = seed; }
    float getBrokenProbability() const { return m_brokenProbability; }
    // Stores the probability and regenerates every cell.
    void setBrokenProbability(float p);
    int32_t getPhysicsType() const { return m_physicsType; }
    // Stores the type and applies it to every face block.
    void setPhysicsType(int32_t type);
    bool isBase() const { return m_base; }
    bool isHidden() const { return m_hidden; }
    bool isGridShifted() const { return m_gridShifted; }
    const kz::Vector3<float>& getBoundingCentre() const { return m_boundingCentre; }
    float getBoundingRadiusSquared() const { return m_boundingRadiusSquared; }
    // The bake groups, in the scheduler's order.
    const kz::OrderedMap<int32_t, BuildingBakeGroup*>& getBakeGroups() const { return m_bakeGroups; }
    // How often the building was generated and its face blocks recoloured: an editor change is
    // meant to cost one of each per building, however many of its blocks are selected.
    int32_t getGenerationCount() const { return m_generationCount; }
    int32_t getRecolourCount() const { return m_recolourCount; }
    const BuildingBakeGroup* findBakeGroup(int32_t id) const { return m_bakeGroups.findValue(id); }

    // ---- Bake groups ----
    int32_t assignBakeGroup(BuildingCell& cell);
    void releaseCellGroup(BuildingCell& cell);
    void regroupCells();
    // Waits for the group's job, drops its meshes and shows its blocks again.
    void unbakeGroup(int32_t group);
    void unbakeAll();
    // The bake scheduler, once per logic tick: a sixteenth of the groups, in staggered order.
    void updateBaking();
    // Between frames, while no row runs: the meshes the scheduler showed or dropped enter or leave
    // the scene together with their blocks' opposite change.
    void applyBakeChanges();
    int32_t getBakeTick() const { return m_bakeTick; }

private:
    void recomputeExtents();
    void extendExtents(const BuildingCell& cell);
    // A block made for a face and filed; null when the library lacks the type.
    kz::BaseObject* createBlock(BuildingCell& cell, int32_t side, uint32_t objectId, uint32_t variation,
                                bool activate);
    kz::BaseObject* moveUserBlock(BuildingCell& target, int32_t side, kz::BaseObject* source);
    // The face's block leaves the track and the maps; the face keeps its wall type.
    void dropFaceBlock(BuildingCell& cell, int32_t side);
    void fileBlock(kz::BaseObject* block, BuildingCell& cell);
    // Carries a face's wall type (and a user block) from one cell to another.
    void carryFace(const BuildingCell& from, BuildingCell& to, int32_t side);
    void generateRemovedCells();
    void generateHiddenFaces(BuildingCell& cell);
    void generateOuterFaces(BuildingCell& cell, uint32_t flags, bool deferActivation);
    void generateFace(BuildingCell& cell, int32_t side, bool deferActivation);
    bool hasFaceBeyond(const BuildingCell& cell, int32_t side) const;
    // The choice the first draw of the generator takes: the first whose running weight reaches
    // the draw, else the first. Null for an empty list.
    static const BuildingBlock* drawChoice(const BuildingBlockChoices& choices, kz::Random& random);
    int readCell(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount, int32_t version,
                 int32_t yShift);
    void takeUserBlock(BuildingCell& cell, int32_t side, kz::BaseObject* const* objects, int32_t objectCount,
                       uint32_t index);
    bool readsWithShift(int32_t version) const;
    void recolourFaceBlocks();
    void scheduleGroup(BuildingBakeGroup& group, const kz::Vector3<float>& viewer);
    void updateGroupSphere(BuildingBakeGroup& group) const;
    void startBakeJob(BuildingBakeGroup& group);
    void showBaked(BuildingBakeGroup& group);
    // The job waited for and deleted, the meshes out of the scene; touchMembers shows the blocks
    // again (not while the track tears its objects down).
    void dropBaked(BuildingBakeGroup& group, bool touchMembers);
    // The blocks of the group's cells; withOpen includes fully open (11111) blocks.
    std::vector<kz::BaseObject*> groupMembers(int32_t id, bool withOpen) const;
    void setMembersDrawn(int32_t id, bool drawn) const;
    // Flag 2 on the bake groups of the blocks (hidden base building, or a move in progress).
    void hideBlockGroups(bool hidden);
    // The block's object data names its cell's bake group; a scene group the block came with (a
    // user block read with the track, or a clone) is deleted.
    void fileInBakeGroup(kz::BaseObject* block, const BuildingCell& cell);
    // The cell's blocks leave its bake group when no block was ever activated into it.
    void leaveUnfiledGroup(const BuildingCell& cell);
    // Activates a block into its bake group.
    void activateBlock(kz::BaseObject* block);
    // The group's scene group is deleted, or only forgotten when the world deleted it with the
    // blocks (a clear that leaves the blocks to the track).
    void deleteBakeGroup(BuildingBakeGroup* group, bool blocksRemoved);

    BuildingWorld& m_world;
    CellMap m_cells;
    ObjectCells m_objectCells;
    ObjectSet m_objects;
    const BuildingDefinition* m_definition = nullptr;
    std::array<int16_t, 3> m_origin{};
    std::array<int8_t, 4> m_extents{0, 0, 0, 127};
    kz::Vector3<float> m_position;
    kz::Quaternion<float> m_orientation;
    kz::Quaternion<float> m_inverseOrientation;
    kz::Color m_colour1{1.0f, 1.0f, 1.0f, 1.0f};
    kz::Color m_colour2{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_randomSeed = 0;
    std::vector<BuildingCell*> m_removedCells;
    Positions m_removedPositions;
    float m_brokenProbability = 0.0f;
    bool m_base = false;
    bool m_hidden = false;
    kz::Vector3<float> m_boundingCentre;
    float m_boundingRadiusSquared = 0.0f;
    bool m_gridShifted = false;
    int32_t m_generationCount = 0;
    int32_t m_recolourCount = 0;
    int32_t m_physicsType = 0;
    kz::OrderedMap<int32_t, BuildingBakeGroup*> m_bakeGroups;
    int32_t m_bakeTick = 0;
    int32_t m_nextBakeGroup = 1;
    kz::OrderedMap<kz::BaseObject*, std::pair<BuildingCell*, int32_t>> m_moveMarkers;
    std::function<bool(kz::BaseObject*)> m_objectTaken;
};
