/*
 * Stores the meshes of one object in layers of slots and turns them into a draw list sorted by
 * layer and distance band. A slot is one index into several parallel vectors (mesh, overrides,
 * range, enabled flag), so whatever adds, moves or removes a slot must treat them all alike.
 * Changes to meshes or overrides mark the draw list stale; buildDrawList resolves each slot's
 * material and shader and lists it in the bands its range covers, and getBandEntries reads the
 * result. updateBounds derives the visibility distance from box and ranges. The end of the code
 * holds the process-wide hook through which containers are loaded by name.
 */
#include "kz/graphics/engine/kzPolygonMeshContainer.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <iterator>
#include <string>
#include <utility>

#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzMeshContainerOwner.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "kz/graphics/kzCollisionMesh.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventListener.h"

namespace kz::graphics {

namespace {

// Shader names that mark a container as drawing water or post-transparent meshes; a shader's own
// name is the pattern matched against them.
const char* const kWaterShaders[] = {"shaders\\geometryparallaxwaterpc.sd"};
const char* const kPostTransparentShaders[] = {
    "shaders\\geometryposttransparentnolightpc.sd",
    "shaders\\geometryposttransparentpcwindow.sd",
    "shaders\\geometryposttransparentpc_warehouse.sd",
};

// Whole powers of two (or 0) from the range ends a loader gives.
float roundRangeEnd(float value)
{
    // The fraction is cut off before rounding, so an end of 0.9 counts as 0. Ends that are powers
    // of two fall exactly on the band distances of buildDrawList.
    return static_cast<float>(nearestPowerOfTwo(truncateToInt32(value)));
}

bool matchesAny(const std::string& pattern, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (wildcardMatch(names[i], pattern.c_str()))
            return true;
    }
    return false;
}

} // namespace

PolygonMeshContainer::PolygonMeshContainer()
{
    // The box starts inside out, minimum above maximum. Its diagonal still has a positive length,
    // so updateBounds gets a half diagonal of about 7094.5 from it until real bounds are set.
    m_bounds[0] = Vector3<float>(4096.0f, 4096.0f, 4096.0f);
    m_bounds[1] = Vector3<float>(-4096.0f, -4096.0f, -4096.0f);
    // Counts a reference for whoever made the object, so a new container or a clone comes with one
    // already held.
    addRef();
}

PolygonMeshContainer::PolygonMeshContainer(const PolygonMeshContainer& other, bool noRebuild)
    : PolygonMeshContainer()
{
    m_flags = other.m_flags;
    m_colourTable = other.m_colourTable;
    m_baseColour = other.m_baseColour;
    m_name = other.m_name;
    m_visibilityDistance = other.m_visibilityDistance;
    m_halfDiagonal = other.m_halfDiagonal;
    // Brings the distances up to date from the copied slots and box.
    copyFrom(other, noRebuild);
    // The billboards are cloned, while meshes, materials and shaders are shared with the source by
    // reference. adopt takes over the reference the clone comes with instead of adding one.
    if (other.m_billboards != nullptr)
        m_billboards = kz::Ref<BillboardMeshContainer>::adopt(other.m_billboards->clone());
}

// The owner lets go first, while the container still has its contents. clear then sends its event
// as usual, so a listener that dies earlier must have removed itself before.
PolygonMeshContainer::~PolygonMeshContainer()
{
    if (m_owner != nullptr)
        m_owner->removeContainer(this);
    m_billboards.reset();
    clear(false);
}

// Reads count times 4 floats. A count of 0 or less empties the table without reading the pointer.
void PolygonMeshContainer::setColourTable(const float* colours, int32_t count)
{
    m_colourTable.assign(size_t(count > 0 ? count : 0), {0.0f, 0.0f, 0.0f, 0.0f});
    for (size_t i = 0; i < m_colourTable.size(); ++i)
        std::copy(colours + i * 4, colours + i * 4 + 4, m_colourTable[i].begin());
}

void PolygonMeshContainer::setBaseColour(const float* colour)
{
    std::copy(colour, colour + 4, m_baseColour.begin());
}

PolygonMeshContainer* PolygonMeshContainer::clone() const
{
    return new PolygonMeshContainer(*this, false);
}

std::pair<float, float> PolygonMeshContainer::getRenderDistanceRange() const
{
    return {0.0f, m_visibilityDistance};
}

PolygonMeshContainer::LayerSlots& PolygonMeshContainer::layerAt(int32_t layer)
{
    assert(layer >= 0 && layer < kLayerCount);
    return m_layers[layer];
}

const PolygonMeshContainer::LayerSlots& PolygonMeshContainer::layerAt(int32_t layer) const
{
    assert(layer >= 0 && layer < kLayerCount);
    return m_layers[layer];
}

// The arguments are marked as possibly unused because the assert is their one use and disappears
// when NDEBUG is defined; callers must pass a valid slot themselves.
void PolygonMeshContainer::checkSlot([[maybe_unused]] int32_t layer, [[maybe_unused]] int32_t slot) const
{
    assert(slot >= 0 && slot < getSlotCount(layer));
}

// Appends an empty entry to every parallel vector, then fills it through placeMesh. For a batch,
// pass rebuild as false on all but the last call: updateBounds and buildDrawList go over all
// layers, so one run at the end covers every mesh added. The returned slot holds until removeMesh
// closes gaps in the layer.
int32_t PolygonMeshContainer::addMesh(int32_t layer, PolygonMesh* mesh, const VtRecord& record, float nearDistance,
                                      float farDistance, bool rebuild)
{
    LayerSlots& slots = layerAt(layer);
    const int32_t slot = static_cast<int32_t>(slots.m_meshes.size());
    slots.m_meshes.push_back(nullptr);
    slots.m_shaderOverrides.push_back(nullptr);
    slots.m_materialOverrides.push_back(nullptr);
    slots.m_ranges.push_back(Range());
    slots.m_enabled.push_back(0);
    // The records run parallel to the slots of this one layer, so they grow, shrink and shift
    // together with it.
    if (layer == LayerVirtualTexture)
        m_vtRecords.push_back(VtRecord{});
    placeMesh(layer, slot, mesh, record, nearDistance, farDistance);
    if (rebuild)
        updateBounds();
    m_flags |= FlagDrawListStale;
    if (rebuild)
        buildDrawList();
    notify(EventMeshAdded);
    return slot;
}

// Replaces the contents of an existing slot, such as one made by resizeLayer. The draw list is
// marked stale but not rebuilt, and the visibility distance keeps its value until the next
// updateBounds.
void PolygonMeshContainer::setMesh(int32_t layer, int32_t slot, PolygonMesh* mesh, const VtRecord& record,
                                   float nearDistance, float farDistance)
{
    checkSlot(layer, slot);
    placeMesh(layer, slot, mesh, record, nearDistance, farDistance);
    m_flags |= FlagDrawListStale;
    notify(EventMeshAdded);
}

void PolygonMeshContainer::placeMesh(int32_t layer, int32_t slot, PolygonMesh* mesh, const VtRecord& record,
                                     float nearDistance, float farDistance)
{
    LayerSlots& slots = layerAt(layer);
    const size_t at = static_cast<size_t>(slot);
    slots.m_meshes[at] = kz::Ref<PolygonMesh>(mesh);
    // Overrides set for the former mesh do not carry over to the new one, so set them after the
    // mesh.
    slots.m_shaderOverrides[at].reset();
    slots.m_materialOverrides[at].reset();
    slots.m_ranges[at] = Range{roundRangeEnd(nearDistance), roundRangeEnd(farDistance)};
    slots.m_enabled[at] = 1;
    if (layer == LayerVirtualTexture)
        m_vtRecords[at] = record;
}

// Slots gained by growing have no mesh and are disabled until setMesh fills them; buildDrawList
// passes over slots without a mesh. When shrinking, cutLayer first gives back the references of
// the slots about to go.
void PolygonMeshContainer::resizeLayer(int32_t layer, int32_t count)
{
    assert(count >= 0);
    cutLayer(layer, count);
    LayerSlots& slots = layerAt(layer);
    const size_t size = static_cast<size_t>(count);
    slots.m_meshes.resize(size);
    slots.m_shaderOverrides.resize(size);
    slots.m_materialOverrides.resize(size);
    slots.m_ranges.resize(size);
    slots.m_enabled.resize(size, 0);
    if (layer == LayerVirtualTexture)
        m_vtRecords.resize(size);
    m_flags |= FlagDrawListStale;
}

// Gives back the references of the slots from count on but leaves the vectors at their old length;
// the caller shortens or replaces them. A count at or above the current size does nothing.
void PolygonMeshContainer::cutLayer(int32_t layer, int32_t count)
{
    LayerSlots& slots = layerAt(layer);
    for (size_t i = static_cast<size_t>(count); i < slots.m_meshes.size(); ++i) {
        slots.m_meshes[i].reset();
        slots.m_shaderOverrides[i].reset();
        slots.m_materialOverrides[i].reset();
    }
}

// Removes every slot that holds the mesh and closes the gaps in order: removing A from A, B, A, C
// leaves B in slot 0 and C in slot 1. Slot numbers a caller kept may therefore name another mesh
// afterwards. A null mesh removes the empty slots.
bool PolygonMeshContainer::removeMesh(int32_t layer, PolygonMesh* mesh)
{
    LayerSlots& slots = layerAt(layer);
    const size_t count = slots.m_meshes.size();
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        if (slots.m_meshes[i] == mesh) {
            slots.m_meshes[i].reset();
            slots.m_shaderOverrides[i].reset();
            slots.m_materialOverrides[i].reset();
            continue;
        }
        // Until the first match kept equals i and the slot is moved onto itself, so this relies on
        // Ref keeping its object in a self-move.
        slots.m_meshes[kept] = std::move(slots.m_meshes[i]);
        slots.m_shaderOverrides[kept] = std::move(slots.m_shaderOverrides[i]);
        slots.m_materialOverrides[kept] = std::move(slots.m_materialOverrides[i]);
        slots.m_ranges[kept] = slots.m_ranges[i];
        slots.m_enabled[kept] = slots.m_enabled[i];
        if (layer == LayerVirtualTexture)
            m_vtRecords[kept] = m_vtRecords[i];
        ++kept;
    }
    slots.m_meshes.resize(kept);
    slots.m_shaderOverrides.resize(kept);
    slots.m_materialOverrides.resize(kept);
    slots.m_ranges.resize(kept);
    slots.m_enabled.resize(kept);
    if (layer == LayerVirtualTexture)
        m_vtRecords.resize(kept);
    if (kept != count)
        m_flags |= FlagDrawListStale;
    updateBounds();
    // Listeners are told even when no slot matched; the return value says whether one did.
    notify(EventMeshRemoved);
    return kept != count;
}

// Empties the layers, records and collision meshes, but keeps the box and the billboards. With no
// ranges left, updateBounds brings the visibility distance down to the half diagonal.
void PolygonMeshContainer::clear(bool rebuild)
{
    for (int32_t layer = 0; layer < kLayerCount; ++layer) {
        cutLayer(layer, 0);
        m_layers[layer] = LayerSlots();
    }
    m_vtRecords.clear();
    m_collisionMeshes.clear();
    m_flags |= FlagDrawListStale;
    updateBounds();
    notify(EventCleared);
    if (rebuild)
        buildDrawList();
}

// The member pointer picks the vector to write, so shader and material overrides share one path. A
// null object takes the override away, and entryOf falls back to the mesh's own material or that
// material's shader.
template <typename T>
void PolygonMeshContainer::setOverride(std::vector<kz::Ref<T>> LayerSlots::*overrides, int32_t layer, int32_t slot,
                                       T* object, bool rebuild)
{
    checkSlot(layer, slot);
    m_flags |= FlagDrawListStale;
    // The new object gains its reference before the one it replaces gives its own back.
    (layerAt(layer).*overrides)[static_cast<size_t>(slot)] = kz::Ref<T>(object);
    if (rebuild)
        buildDrawList();
}

void PolygonMeshContainer::setShaderOverride(int32_t layer, int32_t slot, Shader* shader, bool rebuild)
{
    setOverride(&LayerSlots::m_shaderOverrides, layer, slot, shader, rebuild);
}

void PolygonMeshContainer::setMaterialOverride(int32_t layer, int32_t slot, Material* material, bool rebuild)
{
    setOverride(&LayerSlots::m_materialOverrides, layer, slot, material, rebuild);
}

// Does not mark the draw list stale, because buildDrawList does not look at this flag: disabled
// slots are listed too, and an entry's m_slot leads back to the flag.
void PolygonMeshContainer::setMeshEnabled(int32_t layer, int32_t slot, uint8_t enabled)
{
    checkSlot(layer, slot);
    layerAt(layer).m_enabled[static_cast<size_t>(slot)] = enabled;
}

void PolygonMeshContainer::addCollisionMesh(physics::CollisionMesh* mesh)
{
    if (mesh == nullptr)
        return;
    m_collisionMeshes.push_back(kz::Ref<physics::CollisionMesh>(mesh));
}

// addCollisionMesh accepts the same mesh more than once, so every entry of it is dropped here; the
// others close up in order.
void PolygonMeshContainer::removeCollisionMesh(physics::CollisionMesh* mesh)
{
    size_t kept = 0;
    for (kz::Ref<physics::CollisionMesh>& held : m_collisionMeshes) {
        if (held == mesh)
            held.reset();
        else
            m_collisionMeshes[kept++] = std::move(held);
    }
    m_collisionMeshes.resize(kept);
}

void PolygonMeshContainer::addBillboardMesh(BillboardMesh* mesh, Material* material, float nearDistance,
                                            float farDistance)
{
    if (m_billboards == nullptr)
        m_billboards = kz::makeRef<BillboardMeshContainer>();
    m_billboards->addLevel(mesh, material, nearDistance, farDistance);
}

// The source must be a different container, since the clear at the start would empty it. Listeners
// hear of that clear. Billboards are left alone; the copy constructor deals with them.
void PolygonMeshContainer::copyFrom(const PolygonMeshContainer& other, bool noRebuild)
{
    clear(false);
    m_bounds[0] = other.m_bounds[0];
    m_bounds[1] = other.m_bounds[1];
    for (const kz::Ref<physics::CollisionMesh>& mesh : other.m_collisionMeshes)
        addCollisionMesh(mesh.get());
    // Copied along with the layers, because a virtual texture slot and its record share an index.
    m_vtRecords = other.m_vtRecords;
    for (int32_t layer = 0; layer < kLayerCount; ++layer) {
        m_layers[layer] = other.m_layers[layer];
    }
    m_flags |= FlagDrawListStale;
    updateBounds();
    if (!noRebuild)
        buildDrawList();
}

// For a box of 6 by 8 by 0 the diagonal is 10 and the half diagonal 5; with a farthest range end
// of 64 the visibility distance becomes 69. Slots without a mesh count with their ranges as well.
void PolygonMeshContainer::updateBounds()
{
    float farthest = 0.0f;
    for (const LayerSlots& slots : m_layers) {
        for (const Range& range : slots.m_ranges)
            farthest = std::max({farthest, range.m_near, range.m_far});
    }
    m_halfDiagonal = (m_bounds[1] - m_bounds[0]).getLength() * 0.5f;
    m_visibilityDistance = farthest + m_halfDiagonal;
}

// Writes the entries layer by layer and, within a layer, band by band, so each band is one
// unbroken run of m_drawList and a mesh appears once for every band it covers.
void PolygonMeshContainer::buildDrawList()
{
    m_flags &= ~FlagDrawListStale;
    m_drawList.clear();
    // Each slot's entry is resolved once and listed in every band its range covers.
    std::vector<DrawEntry> entries;
    std::vector<uint8_t> listed;
    for (int32_t layer = 0; layer < kLayerCount; ++layer) {
        const LayerSlots& slots = m_layers[layer];
        const size_t count = slots.m_meshes.size();
        entries.assign(count, DrawEntry());
        listed.assign(count, 0);
        for (size_t i = 0; i < count; ++i)
            entries[i] = entryOf(slots, i);
        for (int32_t band = 0; band < kBandCount; ++band) {
            const int32_t distance = 1 << band;
            m_bandStarts[layer][band] = static_cast<uint32_t>(m_drawList.size());
            for (size_t i = 0; i < count; ++i) {
                const Range& range = slots.m_ranges[i];
                // Band b stands for distance 2^b, with the near end included and the far end not.
                // A range of 4 to 16 is listed in bands 2 and 3 (distances 4 and 8) but not in
                // band 4. A far end of 1 or less is listed nowhere, as the smallest distance is 1.
                if (entries[i].m_mesh == nullptr || truncateToInt32(range.m_near) > distance ||
                    truncateToInt32(range.m_far) <= distance)
                    continue;
                m_drawList.push_back(entries[i]);
                listed[i] = 1;
            }
        }
        // The extra start closes the last band, so the length of any band is the next start minus
        // its own.
        m_bandStarts[layer][kBandCount] = static_cast<uint32_t>(m_drawList.size());
        // Done after the bands so that a shader name is matched once per slot and not once per
        // band; slots that reached no band are left out.
        for (size_t i = 0; i < count; ++i) {
            if (listed[i] != 0 && entries[i].m_shader != nullptr)
                noteShaderPatterns(entries[i].m_shader);
        }
    }
}

// An override wins over the mesh's own material. The shader comes from the shader override or else
// from the material just chosen, so overriding the material alone changes the shader too. A slot
// without a mesh gives an entry with a null mesh, which buildDrawList skips.
PolygonMeshContainer::DrawEntry PolygonMeshContainer::entryOf(const LayerSlots& slots, size_t slot)
{
    DrawEntry entry;
    entry.m_mesh = slots.m_meshes[slot].get();
    if (entry.m_mesh == nullptr)
        return entry;
    entry.m_material = slots.m_materialOverrides[slot] != nullptr ? slots.m_materialOverrides[slot].get()
                                                                  : entry.m_mesh->getMaterial();
    entry.m_shader = slots.m_shaderOverrides[slot].get();
    if (entry.m_shader == nullptr && entry.m_material != nullptr)
        entry.m_shader = entry.m_material->getShader();
    entry.m_slot = static_cast<int32_t>(slot);
    return entry;
}

// A shader named shaders/geometryparallaxwaterpc.sd, for example, is turned to backslashes,
// matches the water list and sets m_hasWater. Shaders without a name set neither mark.
void PolygonMeshContainer::noteShaderPatterns(const Shader* shader)
{
    if (!shader->getName().hasName())
        return;
    // The names above are written with backslashes; a name written with slashes means the same.
    std::string pattern(shader->getName().getName().getData());
    std::replace(pattern.begin(), pattern.end(), '/', '\\');
    if (matchesAny(pattern, kWaterShaders, std::size(kWaterShaders)))
        m_hasWater = 1;
    if (matchesAny(pattern, kPostTransparentShaders, std::size(kPostTransparentShaders)))
        m_hasPostTransparent = 1;
}

// Null is ignored, and a listener added twice is told twice. The list holds plain pointers, so a
// listener must be removed before it is destroyed.
void PolygonMeshContainer::addListener(event::EventListener* listener)
{
    if (listener != nullptr)
        m_listeners.push_back(listener);
}

void PolygonMeshContainer::removeListener(event::EventListener* listener)
{
    // Takes out every entry of the listener, however often it was added.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void PolygonMeshContainer::notify(uint32_t kind)
{
    if (m_listeners.empty())
        return;
    const event::Event event(kind, nullptr);
    // A listener may remove itself while told.
    const std::vector<event::EventListener*> listeners = m_listeners;
    // Going over the copy means that a listener removed by another one during this round is still
    // told of this event.
    for (event::EventListener* listener : listeners)
        listener->onEvent(event);
}

int32_t PolygonMeshContainer::getSlotCount(int32_t layer) const
{
    return static_cast<int32_t>(layerAt(layer).m_meshes.size());
}

PolygonMesh* PolygonMeshContainer::getMesh(int32_t layer, int32_t slot) const
{
    checkSlot(layer, slot);
    return layerAt(layer).m_meshes[static_cast<size_t>(slot)].get();
}

Shader* PolygonMeshContainer::getShaderOverride(int32_t layer, int32_t slot) const
{
    checkSlot(layer, slot);
    return layerAt(layer).m_shaderOverrides[static_cast<size_t>(slot)].get();
}

Material* PolygonMeshContainer::getMaterialOverride(int32_t layer, int32_t slot) const
{
    checkSlot(layer, slot);
    return layerAt(layer).m_materialOverrides[static_cast<size_t>(slot)].get();
}

PolygonMeshContainer::Range PolygonMeshContainer::getRange(int32_t layer, int32_t slot) const
{
    checkSlot(layer, slot);
    return layerAt(layer).m_ranges[static_cast<size_t>(slot)];
}

uint8_t PolygonMeshContainer::getMeshEnabled(int32_t layer, int32_t slot) const
{
    checkSlot(layer, slot);
    return layerAt(layer).m_enabled[static_cast<size_t>(slot)];
}

const PolygonMeshContainer::VtRecord& PolygonMeshContainer::getVtRecord(int32_t slot) const
{
    checkSlot(LayerVirtualTexture, slot);
    return m_vtRecords[static_cast<size_t>(slot)];
}

// Leaves the draw list valid, as its entries carry no record.
void PolygonMeshContainer::setVtRecord(int32_t slot, const VtRecord& record)
{
    checkSlot(LayerVirtualTexture, slot);
    m_vtRecords[static_cast<size_t>(slot)] = record;
}

// The band may equal kBandCount, which gives the end of the layer's last band. The values are
// those of the latest buildDrawList.
uint32_t PolygonMeshContainer::getBandStart(int32_t layer, int32_t band) const
{
    assert(layer >= 0 && layer < kLayerCount && band >= 0 && band <= kBandCount);
    return m_bandStarts[layer][band];
}

// With starts of 5 and 8 the count is 3 and the pointer leads to entry 5. An empty band gives
// null, since its start may lie at the end of the list. The pointer holds until the list is next
// rebuilt.
const PolygonMeshContainer::DrawEntry* PolygonMeshContainer::getBandEntries(int32_t layer, int32_t band,
                                                                           int32_t& count) const
{
    assert(band >= 0 && band < kBandCount);
    const uint32_t first = getBandStart(layer, band);
    count = static_cast<int32_t>(getBandStart(layer, band + 1) - first);
    return count > 0 ? &m_drawList[first] : nullptr;
}

// The box, with what follows from it and the layers' ranges (half diagonal, visibility distance):
// a container whose distance stayed 0 would be culled everywhere.
void PolygonMeshContainer::setBounds(const Vector3<float>& minimum, const Vector3<float>& maximum)
{
    m_bounds[0] = minimum;
    m_bounds[1] = maximum;
    updateBounds();
}

// Corner 0 is the minimum and 1 the maximum; other values are ignored. When both corners change,
// the distances after the first call mix old and new and are right after the second.
void PolygonMeshContainer::setBoundsCorner(int32_t corner, float x, float y, float z)
{
    if (corner != 0 && corner != 1)
        return;
    m_bounds[corner] = Vector3<float>(x, y, z);
    updateBounds();
}

namespace {

// Set once at start-up by the object library, read by loader threads afterwards.
struct LoaderSlot {
    std::atomic<MeshLoader> m_loader{nullptr};
    std::atomic<void*> m_context{nullptr};
};

// A function-local static exists from its first use, so a loader can be installed even while other
// static objects are being set up.
LoaderSlot& loaderSlot()
{
    static LoaderSlot slot;
    return slot;
}

} // namespace

void setMeshLoader(MeshLoader loader, void* context)
{
    // The context goes in before the release store of the loader, so a thread whose acquire load
    // sees the loader sees its context too. The other way round it could call the loader with the
    // old context.
    loaderSlot().m_context.store(context, std::memory_order_relaxed);
    loaderSlot().m_loader.store(loader, std::memory_order_release);
}

// Hands the name to the installed loader with slashes in place of backslashes, so props\crate and
// props/crate ask for the same path; the category is passed on unchanged. A null or empty name, or
// no loader, gives null.
PolygonMeshContainer* loadMeshContainer(const char* name, const char* category)
{
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    MeshLoader loader = loaderSlot().m_loader.load(std::memory_order_acquire);
    if (loader == nullptr) {
        KZ_LOG_WARNING("No mesh loader for %s\n", name);
        return nullptr;
    }
    std::string path(name);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    // The path text lives only for the duration of this call, so a loader that needs it longer
    // must copy it.
    return loader(path.c_str(), category, loaderSlot().m_context.load(std::memory_order_relaxed));
}

} // namespace kz::graphics
