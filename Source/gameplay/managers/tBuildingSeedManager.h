#pragma once

#include "Source/gameplay/managers/tBuildingDefinition.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class BuildingWorld;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
class DBNode;
} // namespace kz

// The track's procedural buildings: the definitions read from "seedcollection.xml" and every
// building (seed) of the track, base buildings of the loaded world first. Answers which building a
// block belongs to and writes and reads the SEE chunk. Main thread only.
class BuildingSeedManager {
public:
    static constexpr const char* kFileName = "seedcollection.xml";
    // The SEE version the writer writes.
    static constexpr int32_t kWrittenVersion = 7;
    using SeedMap = kz::OrderedMap<BuildingSeed*, BuildingSeed*>;
    using ObjectSet = BuildingSeed::ObjectSet;

    // The track's manager: its world is the track, its definitions the collection file.
    explicit BuildingSeedManager(Track& track);
    // A manager over another world with the definitions of a loaded collection tree (null: none).
    BuildingSeedManager(std::unique_ptr<BuildingWorld> world, const kz::DBNode* collection);
    // Deletes what reset left; the blocks are the track's.
    ~BuildingSeedManager();
    BuildingSeedManager(const BuildingSeedManager&) = delete;
    BuildingSeedManager& operator=(const BuildingSeedManager&) = delete;

    // ---- Definitions ----
    void loadCollection();
    // Appends the definitions of a loaded collection tree (null adds none).
    void addDefinitions(const kz::DBNode* collection);
    const BuildingDefinition* getDefinition(int32_t index) const;
    int32_t getDefinitionCount() const { return static_cast<int32_t>(m_definitions.size()); }
    // The definition's position in the collection; -1 when it is not there.
    int32_t definitionIndexOf(const BuildingDefinition* definition) const;
    const BuildingDefinition* findDefinitionBySeedObject(uint32_t typeId) const;
    bool isColorizableType(uint32_t typeId) const;

    // ---- Lifecycle and track hooks ----
    // Deletes every building (all) or every building but the base ones, which are shown again.
    void reset(bool all);
    // The bake scheduler of every building that is not hidden, on the row of the track's tick.
    void updateBaking();
    // Between frames, while no row runs: what the schedulers decided enters or leaves the scene.
    void applyBakeChanges();
    void unbakeAll();
    void applyGameVisibility(int32_t mode);
    const SeedMap& getSeeds() const { return m_seeds; }
    // A new empty building appended to the list.
    BuildingSeed* addSeed(const BuildingDefinition* definition, bool base);
    // Deletes the building whose move marker the object is.
    void removeSeedOfMarker(kz::BaseObject* object);
    // The track took a user-defined block away: its face keeps its wall type and no block.
    void forgetUserBlock(kz::BaseObject* object);

    // ---- Editor operations (main thread) ----
    using Objects = std::vector<kz::BaseObject*>;
    using SeedGroups = std::vector<std::pair<BuildingSeed*, Objects>>;
    // A one-cell building where a seed object stands; null when its type is no definition's seed
    // object. The caller removes the seed object from the track.
    BuildingSeed* createSeedFromObject(kz::BaseObject* object);
    // The objects that belong to a building, by building in the order first met; others dropped.
    void groupBySeed(const Objects& objects, SeedGroups& out) const;
    // Every building of the selection gets a copy (only base buildings, then hidden, with
    // baseOnly); out blocks gets the copy's block for each selected block, out ids the selected
    // block it stands for.
    void copyBuildings(const Objects& selection, Objects& outBlocks, Objects& outIds, bool baseOnly);
    // Grows each building through the selected faces; out gets the new outer faces' blocks.
    void extendBuildings(const Objects& selection, ObjectSet& out);
    // Removes the cells of the selected faces; out gets the faces that show behind them. A
    // building left without blocks is deleted.
    void shrinkBuildings(const Objects& selection, ObjectSet& out);
    // Buildings refer to the clones of the replaced objects (blocks and move markers), in the
    // same cell and face: clones[i] stands for replaced[i].
    void replaceSeedObjects(const Objects& clones, const Objects& replaced);

    // ---- Membership ----
    BuildingSeed* findSeedOfObject(kz::BaseObject* object) const;
    bool isObjectInAnySeed(kz::BaseObject* object) const;
    // Whether any building's object set (its blocks in creation order) holds the object.
    bool isObjectInAnySeedSecondSet(kz::BaseObject* object) const;
    // A seed object no building holds yet: dropped, it grows into a building.
    bool isSeedSource(kz::BaseObject* object) const;
    bool isMoveMarker(kz::BaseObject* object) const;
    bool isSeedObject(kz::BaseObject* object) const;
    void recolourBlock(kz::BaseObject* block);
    bool isEmptyBlock(kz::BaseObject* block) const;

    // ---- The SEE chunk ----
    void writeSeeds(kz::ByteWriter& out, const BuildingSeed::ObjectIndexOf& indexOf) const;
    // 0 or 1025; a failed record stays in the list and the load fails.
    int readSeeds(kz::ByteReader& in, kz::BaseObject* const* objects, int32_t objectCount, int32_t version, bool base);

    BuildingWorld& getWorld() { return *m_world; }

private:
    void deleteSeed(BuildingSeed* seed);

    std::unique_ptr<BuildingWorld> m_world;
    SeedMap m_seeds;
    BuildingDefinitions m_definitions;
};
