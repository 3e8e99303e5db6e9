#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzOctree.h"
#include "kz/base/kzVector3.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics::engine {

class DecalPolygonData;
class TerrainHeightMap;
struct TerrainModificationRecord;

// The two calls the registry makes into the virtual texture's block renderer, which installs
// itself with setBlockRenderer when it is made.
class TerrainDecalRenderer {
public:
    virtual ~TerrainDecalRenderer() = default;
    virtual bool addObjectDecal(const TerrainModificationRecord& record) = 0;
    virtual void removeObjectDecal(const TerrainModificationRecord& record) = 0;
};

struct TerrainModificationRequest {
    DecalPolygonData* object = nullptr;
    // Ground position (x, z) of the modification.
    float x = 0.0f;
    float z = 0.0f;
    float p1 = 0.0f;
    float p2 = 0.0f;
    bool isHeightStamp = false;
    // Signed high half, unsigned low half: compared as one signed 64-bit value.
    int64_t orderKey = 0;
};

// One registered modification. The origin and radius are in level-0 height samples of a terrain of
// size 4096.
struct TerrainModificationRecord {
    DecalPolygonData* object = nullptr;
    int32_t originX = 0;
    int32_t originZ = 0;
    float p1 = 0.0f;
    float p2 = 0.0f;
    int32_t radius = 0;
    int64_t orderKey = 0;
};

// The terrain's modifications: height stamps, burnt into every height tile as it decodes, in
// ascending order key, and ground decals, handed to the virtual texture. Every object is filed in
// an octree for look-ups by position. Changes come from the track's thread; burning runs on the
// decoding thread and reads the stamps under the registry's own lock.
class TerrainModificationRegistry {
public:
    // Stamp flag of a record: set height instead of blending.
    static constexpr uint32_t FlagSetHeight = 0x20;

    TerrainModificationRegistry();
    ~TerrainModificationRegistry();
    TerrainModificationRegistry(const TerrainModificationRegistry&) = delete;
    TerrainModificationRegistry& operator=(const TerrainModificationRegistry&) = delete;

    // Height stamps: false only for a request without an object. Ground decals: the block
    // renderer's answer, false while none is installed.
    bool addOrUpdate(const TerrainModificationRequest& request);
    void remove(DecalPolygonData* object, bool isHeightStamp);
    // Appends every filed object within `radius` of (x, z) on the ground plane (touching its own
    // radius) whose flags share a bit with the mask; mask 0 takes every object.
    void collectInRadius(std::vector<DecalPolygonData*>& result, float x, float z, float radius, uint32_t mask) const;
    void invalidateHeights(int32_t x0, int32_t y0, int32_t size);

    // Burns every height stamp into the tile (tx, ty) of the level: 256 × 256 samples.
    void burnModifications(int32_t tx, int32_t ty, int32_t level, uint16_t* samples);

    // The height map and the block renderer join and leave here.
    void setHeightMap(TerrainHeightMap* map);
    void clearHeightMap(TerrainHeightMap* map);
    TerrainHeightMap* getHeightMap() const { return m_heightMap.load(std::memory_order_acquire); }
    void setBlockRenderer(TerrainDecalRenderer* renderer) { m_blockRenderer = renderer; }

    int32_t getStampCount() const { return int32_t(m_stamps.size()); }
    // The stamp objects in burning order.
    std::vector<DecalPolygonData*> getStampOrder() const;

    // An object filed in the octree, shared by its stamp and decal records.
    struct FiledObject {
        DecalPolygonData* m_object = nullptr;
        kz::Vector3<float> m_position;
        float m_radius = 0.0f;
        Octree<FiledObject>::Node* m_octreeNode = nullptr;
        Octree<FiledObject>* m_octree = nullptr;
        int32_t m_users = 0;
        void enteredOctree() {}
        void leavingOctree() {}
        int32_t getSortKey() const { return 0; }
    };

private:
    TerrainModificationRecord* findOrCreate(kz::HashMap<DecalPolygonData*, TerrainModificationRecord*>& records,
        const TerrainModificationRequest& request, bool& created);
    void fileObject(const TerrainModificationRequest& request);
    void unfileObject(DecalPolygonData* object);
    void burnStamp(const TerrainModificationRecord& stamp, int32_t tx, int32_t ty, int32_t level, uint16_t* samples);

    std::atomic<TerrainHeightMap*> m_heightMap{nullptr};
    TerrainDecalRenderer* m_blockRenderer = nullptr;
    std::vector<TerrainModificationRecord*> m_stamps;
    kz::HashMap<DecalPolygonData*, TerrainModificationRecord*> m_stampRecords;
    kz::HashMap<DecalPolygonData*, TerrainModificationRecord*> m_decalRecords;
    kz::HashMap<DecalPolygonData*, FiledObject*> m_filed;
    Octree<FiledObject> m_octree;
    // Guards the stamp list and records against the decoding threads.
    kz::thread::Mutex* m_lock = nullptr;
};

} // namespace kz::graphics::engine
