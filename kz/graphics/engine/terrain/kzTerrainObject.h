#pragma once

#include "kz/base/kzRef.h"
#include "kz/base/kzSpinCriticalSection.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzMeshObject.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class btCollisionShape;
class btRigidBody;

namespace kz::graphics {
class Material;
}

namespace kz::graphics::engine {

class Camera;
class FoliageMap;
class FoliageBuilderJob;
class TerrainHeightMap;

// A grass type of the foliage type table: type id k + 1 for entry k.
struct FoliageGrassType {
    // The grass entry's model list (its library entry), the key of the model-list index.
    const void* m_modelList = nullptr;
    uint32_t m_libraryId = 0;
    // uMin, vMin, uMax, vMax in the foliage atlas; left at 0 when the texture has no atlas entry.
    float m_rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// Placement parameters of a foliage type, at type id - 1.
struct FoliageTypeParams {
    float m_scaleMin = 1.0f;
    float m_scaleMax = 1.0f;
    uint8_t m_wrapping = 1;
    uint8_t m_shadow = 0;
    float m_multiplier = 1.0f;
};

// The object instances of a built foliage cell (layer 1).
struct FoliageBuiltCell {
    Vector3<float> m_centre;
    float m_radius = 0.0f;
    std::vector<kz::Ref<BaseObject>> m_instances;
};

// Hides foliage instances of a cell being built: sets bits of the 1024-bit mask (instance numbers
// in the cell's iteration order) and may remove instances from the cell. Called on a worker
// under the cell's mutex.
using FoliageInstanceFilter = void (*)(const Vector3<float>& reference, int32_t cellX, int32_t cellZ, FoliageMap& map,
                                       const std::vector<uint32_t>& objectTypes,
                                       const std::vector<FoliageGrassType>& grassTypes, uint32_t* hideMask);

// The render-side block manager of a terrain, made by the block-manager module through the hook
// below; the terrain only drives it.
class TerrainBlockManager {
public:
    virtual ~TerrainBlockManager() = default;
    virtual void update(BaseObject* camera) = 0;
    virtual void uploadBlocks() = 0;
    virtual void setVisible(bool visible) = 0;
    // The next update recomputes every ring, moved or not.
    virtual void forceRebuild() = 0;
    // table: the Octree<OctreeItem> of the scene the terrain is in.
    virtual void setSceneTable(bool attach, void* table) = 0;
};

// The calls the terrain makes into modules it does not link, installed by those modules at
// start-up; until then each does nothing (or makes nothing).
struct TerrainHooks {
    // A new block manager for the terrain over its height map.
    TerrainBlockManager* (*createBlockManager)(class TerrainObject& terrain, TerrainHeightMap& map) = nullptr;
    // The virtual texture's two detail materials.
    void (*setDetailMaterialA)(Material* material) = nullptr;
    void (*setDetailMaterialB)(Material* material) = nullptr;
    // The block renderer's material at a virtual-texture texel.
    uint32_t (*pickMaterial)(int32_t u, int32_t v) = nullptr;
    // The foliage atlas's rectangle (uMin, vMin, uMax, vMax) of a texture, after bringing the
    // atlas up to date; false when the texture has no atlas entry.
    bool (*foliageAtlasRect)(const kz::String& texture, float* rect) = nullptr;
};
void setTerrainHooks(const TerrainHooks& hooks);
const TerrainHooks& getTerrainHooks();

// Registers the terrain (kind 18) with the object factory.
void registerTerrainKinds();

// The ground of a track: a square height field of edge `size` (the object's radius) centred on the
// origin in the x-z plane, its collision blocks near the riders, and its foliage data.
class TerrainObject : public MeshObject {
public:
    static constexpr int32_t kBlocksPerSide = 256;
    static constexpr int32_t kBlockCount = kBlocksPerSide * kBlocksPerSide;
    static constexpr int32_t kFoliageCellsPerSide = 128;
    static constexpr int32_t kFoliageCells = kFoliageCellsPerSide * kFoliageCellsPerSide;
    static constexpr float kDefaultSize = 4096.0f;
    static constexpr uint32_t kDefaultDetailMaterialA = 3370744282u;
    static constexpr uint32_t kDefaultDetailMaterialB = 17597876u;
    // Collision filter of the block bodies: their own group, and every group but it.
    static constexpr int32_t kBlockGroup = 0x4000;
    static constexpr int32_t kBlockMask = int32_t(0xFFFFBFFF);

    TerrainObject();
    ~TerrainObject() override;

    // A new terrain read back from this one's record (without its height map: readAfter loads it).
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // Loads the height map and the foliage heights; false (logged) when "foliage_height.raw" is
    // missing or short.
    bool readAfter(InputStream& in) override;
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;
    void setPropertyData(AnimationValueLink& link, const void* source, int32_t byteCount) override;
    // Entering and leaving a scene hand the scene's octree to the block manager.
    void addToScene(OctreeItem* item) override;
    void removeFromScene(OctreeItem* item) override;
    // The octree of the scene the terrain is in, or null.
    void* getSceneTable() const { return m_sceneTable; }

    float getSize() const { return getRadius(); }
    kz::String getDataPath() const { return m_dataPath; }
    // The folder prefix of the terrain's files (read from its record; the next loadHeightMap uses it).
    void setDataPath(const kz::String& path) { m_dataPath = path; }
    TerrainHeightMap* getHeightMap() const { return m_heightMap.get(); }
    TerrainBlockManager* getBlockManager() const { return m_blockManager.get(); }
    void loadHeightMap();

    void setDetailMaterialA(uint32_t key);
    void setDetailMaterialB(uint32_t key);
    uint32_t getDetailMaterialA() const { return m_detailMaterialA; }
    uint32_t getDetailMaterialB() const { return m_detailMaterialB; }
    int32_t getValue2() const { return m_value2; }
    int32_t getValue3() const { return m_value3; }

    void latchDrawList() { m_renderList = m_drawList; }
    void updateBlockManager();
    // Once per frame with the renderer's camera: heading, block manager, physics switch.
    void updateVisibility(BaseObject* camera);
    float getCameraHeading() const { return m_cameraHeading; }
    static float headingOf(float x, float z);
    bool isPhysicsEnabled() const { return m_physicsEnabled; }
    bool isFresh() const { return m_fresh; }
    int32_t getCullCounter() const { return m_cullCounter; }

    float getHeightAt(const Vector3<float>& point, bool blocking) const;
    float getSampleHeightAt(const Vector3<float>& point, bool blocking) const;
    float getCellSize() const { return getSize() / float(kFoliageCellsPerSide); }
    int32_t getCellsPerSide() const { return kFoliageCellsPerSide; }
    float getCellHeight(int32_t cell) const;
    Vector3<float> getCellCentre(int32_t cell) const;
    uint32_t getVirtualTexturePick(const Vector3<float>& point) const;

    // Collision blocks (kzTerrainCollisionBlocks.cpp).
    void activateBlocksInRadius(bool deactivate, const Vector3<float>& point, float radius, bool wait);
    void releaseAllBlocks();
    // The block window back to empty, as before the first activation.
    void resetBlockWindow();
    btRigidBody* getBlockBody(int32_t bx, int32_t bz) const { return m_blockBodies[size_t(bz) * kBlocksPerSide + bx]; }
    btCollisionShape* getBlockShape(int32_t bx, int32_t bz) const;
    // Blocks with collision data or a pending job, process-wide.
    static int32_t getActiveBlockCount();

    // Foliage (kzFoliageTypes.cpp, kzFoliageBuilder.cpp).
    static constexpr int32_t kFoliageLayers = 2;
    static constexpr uintptr_t kCellNotBuilt = 0;
    static constexpr uintptr_t kCellRequested = 1;
    static constexpr uintptr_t kCellBuiltEmpty = 2;
    static constexpr int32_t kHideMaskWords = 32;
    static constexpr int32_t kMaxPlacedObjectTypes = 32;

    struct BuildRequest {
        int32_t m_layer = 0;
        int32_t m_x = 0;
        int32_t m_z = 0;
        bool m_releaseFirst = false;
        bool m_build = true;
        bool m_force = false;
        bool m_inline = false;
    };

    // Rebuilds the foliage type table from the object library (variation 255: every entry).
    void buildFoliageMappingTexture(uint32_t variation);
    const std::vector<FoliageGrassType>& getGrassTypes() const { return m_grassTypes; }
    const std::vector<uint32_t>& getObjectTypeIds() const { return m_objectTypeIds; }
    const FoliageTypeParams& getTypeParams(int32_t index) const { return m_typeParams[size_t(index & 0xFF)]; }
    // The (type, weight) byte pairs of a painting library entry; null when it has none.
    const std::vector<uint8_t>* getFoliageList(uint32_t libraryId) const;
    int32_t getGrassTypeOfModelList(const void* modelList) const;

    FoliageMap& getFoliageMap() { return *m_foliageMap; }
    void setInstanceFilter(FoliageInstanceFilter filter) { m_instanceFilter = filter; }
    bool requestCellBuild(const BuildRequest& request);
    void releaseCell(int32_t layer, int32_t x, int32_t z);
    FoliageBuiltCell* buildCell(int32_t layer, int32_t x, int32_t z);
    void updateFoliage(const Camera& camera);
    void collectFinishedJobs();
    void releaseAllBuiltCells();
    // Cells of the rectangle given in virtual-texture texels.
    void releaseCellsInRect(const Vector3<float>& min, const Vector3<float>& max);
    void releaseAllCells();
    // Marks the foliage map dirty, enables foliage and releases every cell of both layers.
    void resetFoliage();
    uintptr_t getCellState(int32_t layer, int32_t x, int32_t z) const;
    int32_t getQueuedJobCount(int32_t layer) const { return int32_t(m_jobQueues[size_t(layer & 1)].size()); }
    const std::vector<FoliageBuiltCell*>& getBuiltCells(int32_t layer) const { return m_builtCells[size_t(layer & 1)]; }
    bool isFoliageEnabled() const { return m_foliageEnabled; }
    void setFoliageEnabled(bool enabled) { m_foliageEnabled = enabled; }
    bool isFoliagePaused() const { return m_foliagePaused; }
    void setFoliagePaused(bool paused) { m_foliagePaused = paused; }
    int32_t getFoliageScanCounter() const { return m_foliageScanCounter; }
    // The grass cells to draw (x, z) and their distances, of list 0-2.
    const std::vector<std::pair<int32_t, int32_t>>& getVisibleCells(int32_t list) const { return m_visibleCells[size_t(list)]; }
    const std::vector<float>& getVisibleDistances(int32_t list) const { return m_visibleDistances[size_t(list)]; }
    int32_t getDrawList() const { return m_drawList; }
    int32_t getRenderList() const { return m_renderList; }

    struct BlockBox {
        int32_t minX = 65536;
        int32_t minZ = 65536;
        int32_t maxX = 0;
        int32_t maxZ = 0;
    };
    const BlockBox& getBlockBox() const { return m_blockBox; }

private:
    void setDetailMaterial(uint32_t key, void (*hook)(Material*));
    void addBlockBody(int32_t index, int32_t bx, int32_t bz);
    void removeBlockBody(int32_t index, bool destroy);
    void releaseBlockShape(int32_t index);
    void waitForBlockJob(int32_t index);
    void setPhysicsEnabled(bool enabled);
    void cullBuiltCells(const Camera& camera);
    void destroyBuiltCell(FoliageBuiltCell* record);
    // Releases the record's cell when the record is still its state, else the record alone.
    void releaseBuiltRecord(int32_t layer, FoliageBuiltCell* record);
    const void* objectTemplate(size_t index);
    void publishFillLists();
    std::atomic<uintptr_t>& cellState(int32_t layer, int32_t x, int32_t z);

    std::unique_ptr<TerrainHeightMap> m_heightMap;
    kz::String m_dataPath = "heightmaps/";
    std::vector<float> m_cellHeight;
    int32_t m_drawList = 0;
    int32_t m_renderList = 0;
    float m_cameraHeading = 0.0f;
    bool m_physicsEnabled = true;
    std::unique_ptr<TerrainBlockManager> m_blockManager;
    void* m_sceneTable = nullptr;
    std::vector<btRigidBody*> m_blockBodies;
    // Slot words: 0 no collision data, 1 a job is building it, else the block's shape. A job
    // stores its shape with release order; the activating thread loads with acquire order.
    std::unique_ptr<std::atomic<uintptr_t>[]> m_blockShapes;
    bool m_fresh = true;
    int32_t m_cullCounter = 0;
    BlockBox m_blockBox;
    uint32_t m_detailMaterialA = 0;
    uint32_t m_detailMaterialB = 0;
    int32_t m_value2 = 0;
    int32_t m_value3 = 0;
    kz::Ref<Material> m_materialA;
    kz::Ref<Material> m_materialB;

    // Per layer and foliage cell: kCellNotBuilt, kCellRequested, kCellBuiltEmpty or the
    // FoliageBuiltCell. Written by the requesting and the collecting thread, never by jobs.
    std::unique_ptr<std::atomic<uintptr_t>[]> m_cellState[kFoliageLayers];
    std::vector<std::pair<int32_t, int32_t>> m_visibleCells[3];
    std::vector<float> m_visibleDistances[3];
    // Not the draw list: the renderer may latch that one before the first publication.
    int32_t m_fillList = 1;
    std::vector<FoliageGrassType> m_grassTypes;
    std::map<const void*, int32_t> m_modelListIndex;
    std::vector<uint32_t> m_objectTypeIds;
    // Library entries resolved by the jobs on first use, under the template lock.
    std::vector<const void*> m_objectTemplates;
    kz::thread::SpinCriticalSection m_templateLock;
    std::array<FoliageTypeParams, 256> m_typeParams;
    std::map<uint32_t, std::vector<uint8_t>> m_foliageLists;
    std::vector<FoliageBuilderJob*> m_jobQueues[kFoliageLayers];
    std::vector<FoliageBuiltCell*> m_builtCells[kFoliageLayers];
    std::unique_ptr<FoliageMap> m_foliageMap;
    bool m_foliageEnabled = true;
    bool m_foliagePaused = false;
    int32_t m_foliageScanCounter = 0;
    FoliageInstanceFilter m_instanceFilter = nullptr;
};

} // namespace kz::graphics::engine
