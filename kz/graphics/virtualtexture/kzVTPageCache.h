#pragma once

#include "kz/base/kzRef.h"
#include "kz/graphics/virtualtexture/kzVTPageId.h"

#include "kz/graphics/virtualtexture/kzVTLoader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {
class Renderer;
class Shader;
class Texture;
class VertexBuffer;
}

namespace kz::graphics::engine {

class VTBlockRenderer;
class VTPageTable;

// The physical side of the virtual texture: the slots pages are written into and the order in
// which they are given back. Each loader pass rebuilds the slot records from the previous ones:
// the pages requested in the pass keep their slots, the others drift towards the end of the order,
// and the records that wrap to the front are handed to the newly placed pages.
class VTPageCache {
public:
    static constexpr uint32_t kMaxSlots = 4096;
    static constexpr uint16_t kEmptyLevel = 0xFFFF;
    // Flags of a record: the low 24 bits and bits 24, 25 come from the page files.
    static constexpr uint32_t kFlagResident = 0x4000000;
    static constexpr uint32_t kPlacementFlagMask = 0xFF000000;
    // The reload rectangle is in texels of the virtual texture (terrain texels in its terrain
    // quarter).
    static constexpr uint32_t kTextureTexels = 0x40000;
    static constexpr uint32_t kTileColumns = 8;
    static constexpr uint8_t kTileValid = 0xFF;
    // From this feature-level class on the physical textures are block-compressed (BC3).
    static constexpr int32_t kCompressedClass = 2;

    struct Record {
        uint16_t x = 0;
        uint16_t y = 0;
        uint16_t level = kEmptyLevel;
        uint32_t slot = 0;
        uint32_t flags = 0;
        VTPageMapping mapping;

        bool holdsPage() const { return level != kEmptyLevel; }
        VTPageId page() const { return {x, y, level}; }
    };

    // A point of the indirection pass: the page's centre in the tile's clip space and its entry
    // (level << 16 | slot row << 8 | slot column).
    struct IndirectionPoint {
        float x = 0.0f;
        float y = 0.0f;
        uint32_t entry = 0;
    };
    // A tile of one level to rebuild: every entry from its parent level's, then its points.
    // Level L <= 8 is one tile of 2^L pages square; finer levels are 8 x 8 tiles of 2^L / 8.
    struct IndirectionTile {
        uint16_t level = 0;
        uint16_t column = 0;
        uint16_t row = 0;
        uint16_t pages = 0;
        std::vector<IndirectionPoint> points;
    };
    // What one frame's indirection update draws, coarsest level first: the tiles, then (when
    // redirect is set) the window region of levels 4 to 8 and the window tiles of levels 9 to 11
    // (also listed in tiles, after the others).
    struct IndirectionPlan {
        std::vector<IndirectionTile> tiles;
        bool redirect = false;
    };

    // The large cache holds 4096 slots in 64 columns, the small one 1024 in 32.
    explicit VTPageCache(bool large);
    ~VTPageCache();
    VTPageCache(const VTPageCache&) = delete;
    VTPageCache& operator=(const VTPageCache&) = delete;

    // The graphics configuration's choice: large on feature-level class 2 or more with more than
    // 450 MiB of dedicated video memory.
    static bool isLargeConfigured();

    uint32_t getSlotCount() const { return m_slotCount; }
    uint32_t getColumns() const { return m_columns; }
    // Texel origin of a slot in the physical textures.
    void getSlotTexel(uint32_t slot, uint32_t& x, uint32_t& y) const;
    const Record& getRecord(uint32_t index) const { return m_banks[m_bank][index]; }

    // Any thread: grows the rectangle whose pages the next updateCache evicts.
    void reloadArea(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY, int32_t value);
    // Every page is evicted by the next updateCache.
    void reloadAll();
    // Loader thread, at the end of a loader pass: evicts the reload rectangle, places the pages
    // the loader queued, and evicts window pages whose ground the detail focus has left.
    void updateCache(VTPageTable& table, VTLoader& loader);

    // Render thread: turns the pages uploaded this frame (the queue, emptied) and the resident
    // requested records into the tiles to rebuild. False, with an empty plan, when nothing was
    // uploaded: the indirection texture is then left as it is.
    bool planIndirection(std::vector<VTLoader::IndirectionUpdate>& queue, IndirectionPlan& plan);

    // Render thread: plans the frame's indirection update and draws it into the indirection
    // texture (focusX, focusY: the latched detail focus).
    void updateIndirection(std::vector<VTLoader::IndirectionUpdate>& queue, float focusX, float focusY,
        IndirectionPlan& plan);
    // Draws a planned update: each tile from its parent level, then its points, copied into its mip;
    // then the window's region of levels 4 to 8 redirected onto the terrain pages its ground lies
    // on, and the window tiles of levels 9 to 11.
    void drawIndirection(const IndirectionPlan& plan, float focusX, float focusY);

    // Device side, made once the renderer, texture manager and material manager exist (the
    // feature-level class decides the physical textures' format: BC3 from class 2, else RGBA).
    // Without them the cache keeps only its slot records.
    bool createResources(int32_t featureClass);
    void releaseResources();
    bool hasResources() const { return m_indirection != nullptr; }
    int32_t getFeatureClass() const { return m_featureClass; }
    // Layer 0 or 1 ("VT_ATLAS0", "VT_ATLAS1").
    kz::graphics::Texture* getPhysicalTexture(uint32_t layer) const { return layer < 2 ? m_physical[layer] : nullptr; }
    kz::graphics::Texture* getIndirectionTexture() const { return m_indirection; }

    // Render thread: writes an uploaded page into its slot. flags are the record's (bit 24 stored,
    // bit 25 composed); staging is the stored page's pair of layers, samples a composed job's
    // height samples (null for a stored base). Slots at or above the cache's count are skipped.
    void blitPage(const VTPageMapping& mapping, uint32_t flags, kz::graphics::Texture* const staging[2],
        kz::graphics::Texture* samples, uint32_t slot);
    // The terrain's detail materials' first textures, for pages composed from scratch.
    void setDetailTextures(kz::graphics::Texture* materialA, kz::graphics::Texture* materialB);
    // 0 material A's, 1 material B's.
    kz::graphics::Texture* getDetailTexture(uint32_t which) const
    {
        return which < 2 ? m_detail[which].get() : nullptr;
    }
    // Draws the decals of composed pages; the caller keeps it.
    void setBlockRenderer(VTBlockRenderer* renderer) { m_blockRenderer = renderer; }

    // 0 when the tile's indirection must be rebuilt; column = texel x div 32768.
    uint8_t getTileValid(uint32_t column, uint32_t row) const { return m_tileValid[row * kTileColumns + column]; }
    void setAllTiles(uint8_t value);

    enum PassShader : uint32_t {
        ShaderIndirection,
        ShaderUpsample,
        ShaderRedirect,
        ShaderPageBlit,
        ShaderPageBlitBlend,
        ShaderDecalBlend,
        ShaderDecalBlendLinUv,
        ShaderCombine,
        ShaderQuadBlend,
        ShaderCompress,
        ShaderCount
    };
    kz::graphics::Shader* getShader(PassShader which) const { return m_shaders[which].get(); }

private:
    static constexpr uint32_t kScratchTargets = 9;
    static constexpr uint32_t kPointBuffers = 64;

    void drawTile(kz::graphics::Renderer& renderer, const IndirectionTile& tile);
    void drawRedirect(kz::graphics::Renderer& renderer, float focusX, float focusY);
    void drawPass(kz::graphics::Renderer& renderer, PassShader which, kz::graphics::Texture* const* textures,
        uint32_t textureCount, const float* registers, uint32_t registerCount);
    void setTargets(kz::graphics::Renderer& renderer, kz::graphics::Texture* const* targets, uint32_t count, int32_t side);
    void writeSlot(kz::graphics::Renderer& renderer, kz::graphics::Texture* const staging[2], bool stored, uint32_t x,
        uint32_t y);
    bool tileNeedsRebuild(bool fine, uint32_t column, uint32_t row) const;
    void evictArea(VTPageTable& table, VTLoader& loader, const uint32_t rect[4]);

    uint32_t m_slotCount;
    uint32_t m_columns;
    std::unique_ptr<Record[]> m_banks[2];
    uint32_t m_bank = 0;
    std::unique_ptr<kz::thread::Mutex> m_reloadLock;
    // minX, minY, maxX, maxY; empty while a min is not below its max.
    uint32_t m_reload[4] = {kTextureTexels, kTextureTexels, 0, 0};
    int32_t m_reloadValue = 0;
    uint8_t m_tileValid[kTileColumns * kTileColumns];

    int32_t m_featureClass = 0;
    // The device textures from here to the blend copies hold one reference each by hand: the passes
    // take them as plain arrays of textures. They are given back when the device resources go.
    kz::graphics::Texture* m_physical[2] = {};
    kz::graphics::Texture* m_indirection = nullptr;
    // 256, 128, ..., 1 texels square.
    kz::graphics::Texture* m_scratch[kScratchTargets] = {};
    kz::graphics::VertexBuffer* m_points[kPointBuffers] = {};
    uint32_t m_pointCapacity = 0;
    // The page passes' targets: the two finished layers, the three blend layers and their copies.
    kz::graphics::Texture* m_layerTargets[2] = {};
    kz::graphics::Texture* m_blendTargets[3] = {};
    kz::graphics::Texture* m_blendCopies[3] = {};
    kz::Ref<kz::graphics::Shader> m_shaders[ShaderCount];
    kz::Ref<kz::graphics::Texture> m_detail[2];
    VTBlockRenderer* m_blockRenderer = nullptr; // view
};

} // namespace kz::graphics::engine
