#pragma once

#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzMeshObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class btCollisionShape;
class btRigidBody;

namespace kz::graphics {
class Material;
}

namespace kz::graphics::engine {

class TerrainHeightMap;

// The render-side block manager of a terrain, made by the block-manager module through the hook
// below; the terrain only drives it.
class TerrainBlockManager {
public:
    virtual ~TerrainBlockManager() = default;
    virtual void update(BaseObject* camera) = 0;
    virtual void uploadBlocks() = 0;
    virtual void setVisible(bool visible) = 0;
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

    std::unique_ptr<TerrainHeightMap> m_heightMap;
    kz::String m_dataPath = "heightmaps/";
    std::vector<float> m_cellHeight;
    int32_t m_drawList = 0;
    int32_t m_renderList = 0;
    float m_cameraHeading = 0.0f;
    bool m_physicsEnabled = true;
    std::unique_ptr<TerrainBlockManager> m_blockManager;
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
    Material* m_materialA = nullptr;
    Material* m_materialB = nullptr;
};

} // namespace kz::graphics::engine
