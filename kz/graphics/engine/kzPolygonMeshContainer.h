#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzObjectColourTable.h"

namespace kz::event {
class EventListener;
}

namespace kz::physics {
class CollisionMesh;
}

namespace kz::graphics {

class BillboardMesh;
class BillboardMeshContainer;
class Material;
class PolygonMesh;
class Shader;

namespace engine {
class MeshContainerOwner;
}

// The loaded form of one object file, shared by every scene object that shows it: the meshes
// sorted into five layers, each mesh in a slot with a visibility range and optional material and
// shader overrides; the collision meshes; the billboards. For drawing it keeps a draw list that
// answers, per layer and power-of-two distance band, which meshes to draw with which material and
// shader, so that the renderer reads one run of entries with no per-mesh test.
//
// Layer indices run from 0 to kLayerCount - 1 and slot indices lie inside their layer: callers
// keep them in range (checked by assertions). The container takes no lock.
class PolygonMeshContainer : public ReferenceCounted, public ObjectColourTable {
public:
    static constexpr int32_t kLayerCount = 5;
    static constexpr int32_t kBandCount = 16;
    enum Layer : int32_t { LayerVisible = 0, LayerShadow = 1, LayerMisc = 2, LayerVirtualTexture = 3, LayerPost = 4 };

    // Bit of getFlags: the object colour of the meshes is an entry of the colour table plus the
    // base colour (the terrain's blocks set it).
    static constexpr uint32_t FlagColourTable = 1;
    // Bit of getFlags: the draw list no longer matches the slots.
    static constexpr uint32_t FlagDrawListStale = 4;
    // Bit of getFlags kept for the game: see-through copies of the meshes are in LayerPost.
    static constexpr uint32_t FlagGhostCopies = 8;

    // Kinds of the events the listeners receive.
    enum EventKind : uint32_t { EventCleared = 0, EventMeshAdded = 1, EventMeshRemoved = 2 };

    // Four words a caller stores with each slot of the virtual-texture layer; the container only
    // keeps them.
    using VtRecord = std::array<uint32_t, 4>;

    // Near and far end of a slot's visibility range, each 0 or a power of two.
    struct Range {
        float m_near = 0.0f;
        float m_far = 0.0f;
    };

    // One mesh to draw: the slot's material override or the mesh's material, the slot's shader
    // override or that material's shader, and the slot it comes from. Holds no references.
    struct DrawEntry {
        PolygonMesh* m_mesh = nullptr;
        Material* m_material = nullptr;
        Shader* m_shader = nullptr;
        int32_t m_slot = 0;
    };

    // Empty, with its creator's reference; the box is empty (minimum 4096, maximum -4096).
    PolygonMeshContainer();
    // A copy of other's slots, collision meshes, box, name, flags and distances, with its own copy
    // of the billboards and no owner. The draw list is built unless noRebuild.
    PolygonMeshContainer(const PolygonMeshContainer& other, bool noRebuild);
    // Tells the owner, then releases everything held.
    ~PolygonMeshContainer() override;
    PolygonMeshContainer(const PolygonMeshContainer&) = delete;
    PolygonMeshContainer& operator=(const PolygonMeshContainer&) = delete;

    // A new container copied from this one, draw list built.
    PolygonMeshContainer* clone() const;

    // (0, visibility distance).
    virtual std::pair<float, float> getRenderDistanceRange() const;

    // Appends a slot holding the mesh (one reference taken) with the range rounded to powers of
    // two; record is kept for the virtual-texture layer. With rebuild, bounds and draw list are
    // brought up to date. Returns the slot's index.
    int32_t addMesh(int32_t layer, PolygonMesh* mesh, const VtRecord& record, float nearDistance, float farDistance,
                    bool rebuild);
    // Fills an empty slot made by resizeLayer, as addMesh does without updating bounds or draw list.
    void setMesh(int32_t layer, int32_t slot, PolygonMesh* mesh, const VtRecord& record, float nearDistance,
                 float farDistance);
    // Sets the layer's slot count, keeping the leading slots. New slots are empty and must be
    // filled with setMesh (or cut off again) before the layer is drawn; slots cut off give back
    // what they held.
    void resizeLayer(int32_t layer, int32_t count);
    // Removes every slot of the layer holding the mesh, keeping the others in order; whether any
    // did. Bounds are updated, the draw list is left for the caller to rebuild.
    bool removeMesh(int32_t layer, PolygonMesh* mesh);
    // Empties every layer and the collision meshes.
    void clear(bool rebuild);

    // Store the new object with a reference and release the one replaced; null removes the override.
    void setShaderOverride(int32_t layer, int32_t slot, Shader* shader, bool rebuild);
    void setMaterialOverride(int32_t layer, int32_t slot, Material* material, bool rebuild);
    // Recorded for the slot's users; the draw list does not read it.
    void setMeshEnabled(int32_t layer, int32_t slot, uint8_t enabled);

    // Takes a reference; null is ignored.
    void addCollisionMesh(physics::CollisionMesh* mesh);
    // Removes every occurrence, releasing one reference each.
    void removeCollisionMesh(physics::CollisionMesh* mesh);
    int32_t getCollisionMeshCount() const { return static_cast<int32_t>(m_collisionMeshes.size()); }
    physics::CollisionMesh* getCollisionMesh(int32_t index) const
    {
        return m_collisionMeshes[static_cast<size_t>(index)].get();
    }

    // Adds a distance level to the billboards, made on first use.
    void addBillboardMesh(BillboardMesh* mesh, Material* material, float nearDistance, float farDistance);
    BillboardMeshContainer* getBillboards() const { return m_billboards.get(); }

    // Replaces everything but the name, owner, flags, listeners and billboards with a copy of
    // other's slots, collision meshes and box.
    void copyFrom(const PolygonMeshContainer& other, bool noRebuild);

    // Visibility distance: the farthest range end of any slot plus half the box's diagonal.
    void updateBounds();
    // Lists, for each layer and band k (distances 2^k), the filled slots whose range holds 2^k:
    // near end at most 2^k, far end above it.
    void buildDrawList();

    // Told with an event of kind EventMeshAdded, EventMeshRemoved or EventCleared; not owned.
    void addListener(event::EventListener* listener);
    void removeListener(event::EventListener* listener);

    int32_t getSlotCount(int32_t layer) const;
    PolygonMesh* getMesh(int32_t layer, int32_t slot) const;
    Shader* getShaderOverride(int32_t layer, int32_t slot) const;
    Material* getMaterialOverride(int32_t layer, int32_t slot) const;
    Range getRange(int32_t layer, int32_t slot) const;
    uint8_t getMeshEnabled(int32_t layer, int32_t slot) const;
    const VtRecord& getVtRecord(int32_t slot) const;
    void setVtRecord(int32_t slot, const VtRecord& record);

    const std::vector<DrawEntry>& getDrawList() const { return m_drawList; }
    // Index of the first draw entry of a band of a layer; band kBandCount is the layer's end.
    uint32_t getBandStart(int32_t layer, int32_t band) const;
    // The run of draw entries of one band of a layer: its first entry (null when empty) and count.
    const DrawEntry* getBandEntries(int32_t layer, int32_t band, int32_t& count) const;
    bool hasWater() const { return m_hasWater != 0; }
    bool hasPostTransparent() const { return m_hasPostTransparent != 0; }

    const HashKey& getName() const { return m_name; }
    void setName(const HashKey& name) { m_name = name; }
    const Vector3<float>& getMinimum() const { return m_bounds[0]; }
    const Vector3<float>& getMaximum() const { return m_bounds[1]; }
    void setBounds(const Vector3<float>& minimum, const Vector3<float>& maximum);
    // Sets the minimum (corner 0) or maximum (corner 1) of the box and updates the bounds; other
    // corners change nothing.
    void setBoundsCorner(int32_t corner, float x, float y, float z);
    float getVisibilityDistance() const { return m_visibilityDistance; }
    float getHalfDiagonal() const { return m_halfDiagonal; }
    uint32_t getFlags() const { return m_flags; }
    void setFlag(uint32_t bits, bool set) { m_flags = set ? (m_flags | bits) : (m_flags & ~bits); }

    // The colour table: four floats per entry, and the base colour added to an entry (zero until
    // set). Copies of the container keep both.
    bool usesColourTable() const override { return (m_flags & FlagColourTable) != 0; }
    int32_t getColourCount() const override { return static_cast<int32_t>(m_colourTable.size()); }
    const float* getColour(int32_t index) const override { return m_colourTable[size_t(index)].data(); }
    const float* getBaseColour() const override { return m_baseColour.data(); }
    // count entries of four floats each; a count of 0 empties the table.
    void setColourTable(const float* colours, int32_t count);
    void setBaseColour(const float* colour);

    // x, y of the container's place in its atlas and two words the object library clears.
    const float* getAtlasOrigin() const { return m_atlasOrigin; }
    void setAtlasOrigin(float x, float y) { m_atlasOrigin[0] = x, m_atlasOrigin[1] = y; }
    const uint32_t* getAtlasWords() const { return m_atlasWords; }
    void setAtlasWords(uint32_t first, uint32_t second) { m_atlasWords[0] = first, m_atlasWords[1] = second; }

    engine::MeshContainerOwner* getOwner() const { return m_owner; }
    void setOwner(engine::MeshContainerOwner* owner) { m_owner = owner; }
    // The object library entry the container belongs to; never read here.
    void* getOwnerEntry() const { return m_ownerEntry; }
    void setOwnerEntry(void* entry) { m_ownerEntry = entry; }

private:
    struct LayerSlots {
        std::vector<kz::Ref<PolygonMesh>> m_meshes; // null for an empty slot
        std::vector<kz::Ref<Shader>> m_shaderOverrides;
        std::vector<kz::Ref<Material>> m_materialOverrides;
        std::vector<Range> m_ranges;
        std::vector<uint8_t> m_enabled;
    };

    LayerSlots& layerAt(int32_t layer);
    const LayerSlots& layerAt(int32_t layer) const;
    void checkSlot(int32_t layer, int32_t slot) const;
    // Empties the layer's slots from index count on, giving back what they held.
    void cutLayer(int32_t layer, int32_t count);
    void placeMesh(int32_t layer, int32_t slot, PolygonMesh* mesh, const VtRecord& record, float nearDistance,
                   float farDistance);
    template <typename T>
    void setOverride(std::vector<kz::Ref<T>> LayerSlots::*overrides, int32_t layer, int32_t slot, T* object,
                     bool rebuild);
    void notify(uint32_t kind);
    // The draw entry of a filled slot; an empty slot gives an entry without mesh.
    static DrawEntry entryOf(const LayerSlots& slots, size_t slot);
    void noteShaderPatterns(const Shader* shader);

    kz::Ref<BillboardMeshContainer> m_billboards;
    HashKey m_name;
    Vector3<float> m_bounds[2];
    float m_atlasOrigin[2] = {0.0f, 0.0f};
    uint32_t m_atlasWords[2] = {0, 0};
    LayerSlots m_layers[kLayerCount];
    std::vector<kz::Ref<physics::CollisionMesh>> m_collisionMeshes;
    float m_visibilityDistance = 0.0f;
    float m_halfDiagonal = 0.0f;
    engine::MeshContainerOwner* m_owner = nullptr; // view
    void* m_ownerEntry = nullptr;
    uint32_t m_flags = 0;
    std::vector<std::array<float, 4>> m_colourTable;
    std::array<float, 4> m_baseColour = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<event::EventListener*> m_listeners;
    std::vector<VtRecord> m_vtRecords; // one per slot of the virtual-texture layer
    std::vector<DrawEntry> m_drawList;
    // 32-bit: a layer with many slots listed in many bands runs past 65535 entries.
    uint32_t m_bandStarts[kLayerCount][kBandCount + 1] = {};
    uint8_t m_hasWater = 0;
    uint8_t m_hasPostTransparent = 0;
};

// How a name in a record becomes a mesh container: the object library installs a loader that
// returns a container with one reference for the caller (name key set and kept), or null when the
// file cannot be opened. Without a loader every name resolves to null.
using MeshLoader = PolygonMeshContainer* (*)(const char* name, const char* category, void* context);

void setMeshLoader(MeshLoader loader, void* context);
// Normalises '\\' to '/' and asks the installed loader.
PolygonMeshContainer* loadMeshContainer(const char* name, const char* category);

} // namespace kz::graphics
