#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/virtualtexture/kzVTBlockRenderer.h"
#include "kz/graphics/virtualtexture/kzVTDecalArena.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzMutex.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {
class ByteReader;
class InputStream;
} // namespace kz

namespace kz::graphics {
class Material;
class MaterialManager;
class PolygonMesh;
class Renderer;
class RenderStateCache;
class ShaderConstantBuffer;
class ShaderData;
} // namespace kz::graphics

namespace kz::graphics::engine {

// The game's block renderer: the terrain texel space cut into a square grid of blocks, each with
// the terrain decal batches of the decal lists and the object decals the terrain modification
// registry hands over. Draws the decals of composed pages and answers which decal material lies
// under a point. Also the job that loads the decal lists (kzVTDecalLists.cpp).
class VTBlockRendererGame : public VTBlockRenderer, public TerrainDecalRenderer, public kz::thread::Job {
public:
    static constexpr uint32_t kRingVertices = 2730;
    static constexpr uint32_t kRingIndices = 0x3FFF;
    static constexpr uint32_t kMaxBatchesPerPage = 4096;
    static constexpr uint32_t kMaxBatchBytes = 65536;
    // Constant block of the decal passes, in floats.
    static constexpr uint32_t kPixelFloats = 20;
    static constexpr uint32_t kVertexFloats = 12;
    // Page texels across a page with its border.
    static constexpr float kPageTexels = 128.0f;

    enum BatchKind : uint8_t { KindTerrain = 0, KindObject = 1 };

    struct Batch {
        kz::Ref<kz::graphics::Material> material;
        // Multipliers of the material's parameter values; null: all 1.
        kz::Ref<kz::graphics::ShaderData> parameters;
        // Object batches: the linear map from position to texture coordinates, as halves.
        uint16_t transform[6] = {0, 0, 0, 0, 0, 0};
        // Terrain: x, y, u, v halves and a float weight (12 bytes); object: x, y halves and a weight.
        const uint8_t* vertices = nullptr;
        const uint16_t* indices = nullptr;
        uint16_t vertexCount = 0;
        uint16_t indexCount = 0;
        // Texels from the block centre.
        int16_t minX = 0;
        int16_t maxX = 0;
        int16_t minY = 0;
        int16_t maxY = 0;
        uint8_t kind = KindTerrain;
        uint8_t drawn = 0;
    };

    struct Block {
        int32_t filePosition = 0;
        std::vector<Batch> batches;
        // Held while the block is read or changed.
        std::unique_ptr<kz::thread::Mutex> lock{kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal)};
        // Sorted ascending by order key.
        std::vector<TerrainModificationRecord> objects;
    };

    // The columns and rows [first, last) an object decal covers.
    struct BlockRange {
        int32_t firstColumn = 0;
        int32_t lastColumn = 0;
        int32_t firstRow = 0;
        int32_t lastRow = 0;
    };

    // Loads the two decal passes through the material manager (service 15), makes the meshes and
    // the constant buffer, and becomes the block renderer of the terrain modification registry
    // (service 47) and the terrain's pick hook. Draws in atlas mode when the object library
    // (service 17) has its decal atlases, material input textures 3 to 5: decals then take their
    // texels from those at their material's atlas rectangle.
    VTBlockRendererGame();
    // Waits for a load in progress, then lets go of everything.
    ~VTBlockRendererGame() override;
    VTBlockRendererGame(const VTBlockRendererGame&) = delete;
    VTBlockRendererGame& operator=(const VTBlockRendererGame&) = delete;

    // Waits while a load runs, then loads the decal lists of world w on the work manager (service
    // 28), or here without one. Not ready until it has finished.
    void load(int32_t world);
    // Waits while a load runs; at once when none does (a renderer no world has loaded draws no decals).
    void waitReady();
    bool isReady();
    // Frees every block's batches and the shared parameter blocks.
    void clear();

    // TerrainDecalRenderer
    bool addObjectDecal(const TerrainModificationRecord& record) override;
    void removeObjectDecal(const TerrainModificationRecord& record) override;

    // VTBlockRenderer
    void renderBlock(uint32_t x, uint32_t y, float scale, int32_t pageSize, kz::graphics::Shader* terrainPass,
        kz::graphics::Shader* objectPass, kz::graphics::Shader* quadBlendPass) override;

    // The decal material at a point in terrain texels, or null. The caller gets no reference.
    kz::graphics::Material* pickMaterial(float x, float y);

    // Job
    int32_t run() override;
    void onDone() override;

    // Reads one block record at the block's file position; false when the stream ends the load
    // (a stored size past its end).
    bool loadTriangles(kz::InputStream& stream, bool skip, Block& block);

    BlockRange blockRange(const TerrainModificationRecord& record) const;
    // The reload of the texel rectangle (minX, minY, maxX, maxY) an object decal asks for; the
    // virtual texture's page cache (service 44) by default.
    void setReloadArea(std::function<void(const uint32_t (&rect)[4])> reload) { m_reloadArea = std::move(reload); }

    int32_t getBlockCount() const { return m_blockCount; }
    int32_t getBlockSize() const { return m_blockSize; }
    Block& getBlock(int32_t column, int32_t row) { return m_blocks[size_t(row) * size_t(m_blockCount) + size_t(column)]; }
    int32_t getRegisteredParameterCount() const { return m_sharedParameters.getCount(); }
    uint32_t getArenaBlockCount() const { return m_arena.getBlockCount(); }
    uint32_t getSkippedObjectDecals() const { return m_skippedObjectDecals; }
    bool isAtlasMode() const { return m_atlasMode; }
    kz::graphics::ShaderConstantBuffer* getConstantBuffer() const { return m_constants; }
    const float* getPixelConstants() const { return m_pixel; }
    const float* getVertexConstants() const { return m_vertex; }

    // The LOD of a decal's texture: floor(max(0, log2 d) + 0.5), d the texture's footprint.
    static int32_t decalLod(float d);
    // The texture rectangle of an atlas entry (its 16-bit values 0, 1, 4 and 5) at a LOD.
    static void atlasRectangle(const uint16_t (&entry)[7], int32_t lod, float (&rect)[4]);

private:
    struct Ring {
        kz::graphics::PolygonMesh* mesh = nullptr;
        uint32_t vertexAt = 0;
        uint32_t indexAt = 0;
    };

    void waitUntilReady(std::unique_lock<std::mutex>& hold);
    void freeBatches(Block& block);
    void releaseSharedParameters();
    bool readLists();
    // Reads one batch into `batch`; false when the block's bytes are not to be trusted past it.
    bool readBatch(kz::ByteReader& in, Batch& batch);
    kz::Ref<kz::graphics::ShaderData> readParameters(kz::ByteReader& in, kz::graphics::Material* material);
    kz::Ref<kz::graphics::ShaderData> shareParameters(kz::Ref<kz::graphics::ShaderData> copy, int32_t materialCount);
    void reloadRange(const TerrainModificationRecord& record);
    // Writes and binds the constants of a decal (and, without the atlas, its material's textures).
    // d and dV: the texture footprints along u and v before the material's scales.
    void writeConstants(kz::graphics::Material* material, const kz::graphics::ShaderData* parameters, float relX,
        float relY, float inv, float d, float dV, float extent);
    void bindMaterialTextures(kz::graphics::Material* material);
    // Binds the library's material input textures 3, 4 and 5 to pixel slots 0, 1 and 2.
    void bindAtlasTextures();
    void drawBatch(kz::graphics::Renderer& renderer, Batch& batch, float relX, float relY, float inv, float extent,
        kz::graphics::Shader* terrainPass, kz::graphics::Shader* objectPass);
    void drawObjectDecal(kz::graphics::Renderer& renderer, const TerrainModificationRecord& object, float ox, float oy,
        float inv, float extent, kz::graphics::Shader* terrainPass);
    // Maps `count` bytes-wide elements at the ring's write position, restarting it when past the ring.
    uint8_t* mapVertices(Ring& ring, uint32_t count, uint32_t stride);
    uint16_t* mapIndices(Ring& ring, uint32_t count);

    // Decided once, when made.
    bool m_atlasMode = false;
    Ring m_rings[2];
    float m_pixel[kPixelFloats] = {};
    float m_vertex[kVertexFloats] = {};
    kz::graphics::ShaderConstantBuffer* m_constants = nullptr;
    kz::Ref<kz::graphics::Shader> m_passes[2];

    std::vector<Block> m_blocks;
    int32_t m_blockCount = 0;
    int32_t m_blockSize = 0;
    VTDecalArena m_arena;
    kz::HashMap<uint64_t, kz::Ref<kz::graphics::ShaderData>> m_sharedParameters;
    std::vector<uint8_t> m_inflated;
    uint32_t m_skippedObjectDecals = 0;

    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    bool m_ready = false;
    bool m_busy = false;
    int32_t m_world = 0;
    TerrainModificationRegistry* m_registry = nullptr;
    std::function<void(const uint32_t (&rect)[4])> m_reloadArea;
};

} // namespace kz::graphics::engine
