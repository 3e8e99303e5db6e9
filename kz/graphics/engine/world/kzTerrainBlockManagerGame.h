#pragma once

#include "kz/base/kzRef.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/thread/kzJob.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kz {
class OctreeItem;
}
namespace kz::graphics {
class Material;
class PolygonMesh;
class Shader;
} // namespace kz::graphics

namespace kz::graphics::engine {

class TerrainHeightSource;

// The terrain drawn as 33 square grid meshes around the viewer: a fine centre block and four rings
// of eight blocks, each ring three times coarser than the one inside. As the camera moves each
// ring snaps to its own grid; a worker job recomputes the heights of the rings that moved, update
// then moves the blocks and the render thread uploads their vertices and constants.
//
// Threads: update on the thread that updates the terrain's visibility, run on a worker, uploadBlocks
// on the Render thread. The state hands the blocks from one to the next: the job writes vertex data
// only in state 1, update moves blocks only in state 2, uploadBlocks reads only in state 3.
class TerrainBlockManagerGame : public TerrainBlockManager, public kz::thread::Job {
public:
    static constexpr int32_t kBlockCount = 33;
    static constexpr int32_t kLevelCount = 5;
    static constexpr int32_t kCentreBlock = 4;
    static constexpr int32_t kCentreSide = 103;
    static constexpr int32_t kRingSide = 37;
    static constexpr int32_t kWindowSide = kCentreSide + 1;
    static constexpr float kBaseSize = 49.5f;
    static constexpr float kGridOffset = 43.25f;
    static constexpr float kFarRange = 655360.0f;

    enum State : int32_t { StateIdle = 0, StateQueued = 1, StateReady = 2, StateMoved = 3 };

    struct Block {
        MeshObject* m_object = nullptr;      // one reference
        kz::OctreeItem* m_group = nullptr;   // owned
        PolygonMesh* m_mesh = nullptr;       // one reference
        float m_offsetX = 0.0f;
        float m_offsetZ = 0.0f;
        float m_scale = 1.0f;
        float m_step = 1.0f;
        int32_t m_level = 0;
        int32_t m_side = kRingSide;
        uint8_t m_edges = 0;
        std::vector<uint8_t> m_vertexData;

        float size() const { return m_scale * kBaseSize; }
    };

    struct Level {
        int32_t m_storedOrigin[2] = {INT32_MIN, INT32_MIN};
        float m_sampleOrigin[2] = {0.0f, 0.0f};
        float m_normalisedOffset[2] = {0.0f, 0.0f};
        float m_snapped[2] = {0.0f, 0.0f};
        uint8_t m_changed = 0;
    };

    // The table (an Octree<OctreeItem>, or null) is only stored: setSceneTable adds the blocks.
    TerrainBlockManagerGame(TerrainObject* terrain, void* sceneTable, std::unique_ptr<TerrainHeightSource> heights);
    ~TerrainBlockManagerGame() override;

    void update(BaseObject* camera) override;
    void uploadBlocks() override;
    void setVisible(bool visible) override;
    void forceRebuild() override { m_force = 1; }
    void setSceneTable(bool attach, void* table) override;
    int32_t run() override;

    int32_t getState() const { return m_state.load(std::memory_order_acquire); }
    const Block& getBlock(int32_t index) const { return m_blocks[size_t(index)]; }
    const Level& getLevel(int32_t level) const { return m_levels[size_t(level)]; }
    bool isAttached() const { return m_attached != 0; }
    void* getSceneTable() const { return m_sceneTable; }
    Material* getDummyMaterial() const { return m_material.get(); }
    // 0-5: high and low geometry, high and low page request, high and low shadow.
    Shader* getShader(int32_t index) const { return m_shaders[size_t(index)].get(); }

    // The 16-bit triangle list of an n × n block whose edges (flags 1 top, 2 bottom, 4 left,
    // 8 right) snap to every third vertex; degenerate triangles are left out.
    static std::vector<uint16_t> buildIndices(int32_t n, uint8_t edges);
    // Four bytes a vertex from a height window of (n + 1) × (n + 1) samples.
    static void fillVertexData(const uint16_t* window, int32_t n, float step, uint8_t* out);
    // The eight per-block constants for a level's normalised offset.
    static void blockConstants(const Block& block, const float* normalisedOffset, float* out);

private:
    void buildBlock(int32_t index);
    void moveBlocks();
    void computeBlock(Block& block);

    void* m_sceneTable = nullptr;
    std::array<Block, kBlockCount> m_blocks;
    std::array<Ref<Shader>, 6> m_shaders;
    TerrainObject* m_terrain;
    std::unique_ptr<TerrainHeightSource> m_heights;
    std::vector<uint16_t> m_window;
    std::array<Level, kLevelCount> m_levels;
    float m_focus[2] = {0.0f, 0.0f};
    uint8_t m_force = 0;
    std::atomic<int32_t> m_state{StateIdle};
    uint8_t m_attached = 0;
    Ref<Material> m_material;
};

} // namespace kz::graphics::engine
