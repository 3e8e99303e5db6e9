/*
 * Draws a terrain's grass in two steps per frame. render builds the geometry that grass types
 * still lack, then sends the visible cells, one type after another, through the export pass, which
 * writes their instances into one shared stream output. drawTypes then draws a type's geometry
 * once for each instance in that type's stretch of the output. m_starts holds where the stretches
 * begin and ties the two steps together. Cell instances sit in pooled vertex buffers that stay
 * with their cell between frames, so a cell is not uploaded each time it is drawn.
 */
#include "kz/graphics/engine/world/kzFoliageRenderer.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzRenderLight.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/engine/world/kzFoliageModels.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>

namespace kz::graphics::engine {

namespace {

constexpr const char* kExportPassName = "shaders/foliageLightExport.sd";
constexpr const char* kRenderPassName = "shaders/foliageRender.sd";
// Their order is the order of words 39 to 42 in fillTypeWords.
constexpr uint32_t kMaterialHashes[4] = {0x7036a104u, 0x297d602bu, 0x9c7585bbu, 0x3bceda8eu};
constexpr int32_t kSourceVertexBytes = 16;
// The render pass's instances come on its second stream.
constexpr uint32_t kInstanceStream = 1;

// The first float of the material's parameter, or the fallback.
float materialValue(const Material* material, uint32_t hash, float fallback)
{
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    const float* value = parameters != nullptr ? parameters->findParameterValue(hash) : nullptr;
    return value != nullptr ? *value : fallback;
}

void copyMatrix(const Matrix<float>& matrix, float* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = matrix.m[r][c];
}

uint16_t read16(const uint8_t* bytes)
{
    return ByteReader(bytes, 2).u16();
}

// A cell's entries as the renderer reads them: count, and for type i its count and first index.
struct CellEntries {
    int32_t m_entries = 0;
    uint32_t m_total = 0;
    uint32_t m_count = 0;
    uint32_t m_first = 0;
    bool m_found = false;
};

// Instances of all types lie one after another in the order of the entries, so a type's first
// index is the sum of the counts before it. Entries for types 2, 4 and 1 with counts 5, 3 and 7
// give type 1 a first index of 8, a count of 7 and a total of 15. If a type is listed twice, its
// first entry is the one reported, though both add to the total.
CellEntries readEntries(const FoliageCellRecord& record, int32_t type)
{
    CellEntries result;
    // The stored entry count is capped at what fits behind the header, so a larger number cannot
    // lead the loop past the end of m_data.
    const int32_t room = (FoliageCellRecord::kDataBytes - FoliageMap::kHeaderBytes) / 2;
    result.m_entries = std::min<int32_t>(read16(record.m_data), room);
    for (int32_t e = 0; e < result.m_entries; ++e) {
        const uint16_t word = read16(record.m_data + FoliageMap::kHeaderBytes + 2 * e);
        const uint32_t count = word & 0x3FFu;
        if (!result.m_found && FoliageMap::typeIdOfEntry(word) == type) {
            result.m_found = true;
            result.m_count = count;
            result.m_first = result.m_total;
        }
        result.m_total += count;
    }
    return result;
}

bool readRange(kz::file::File& file, uint32_t offset, uint32_t bytes, std::vector<uint8_t>& out)
{
    const uint32_t size = file.getSize();
    // The offset is tested first so that size - offset cannot wrap below zero. Comparing against
    // the difference also avoids an overflow in offset + bytes: with a size of 100, offset 90 and
    // 20 bytes, 20 > 10 and the range is refused.
    if (offset > size || bytes > size - offset)
        return false;
    out.resize(bytes);
    return file.seek(int64_t(offset), kz::file::SeekBegin) && file.read(out.data(), bytes) == bytes;
}

} // namespace

FoliageRenderer::FoliageRenderer()
{
    // Without the manager both passes stay null and the pool stays empty, and render returns
    // before it touches either.
    auto* manager = getService<MaterialManager>();
    if (manager == nullptr) {
        KZ_LOG_ERROR("The foliage renderer needs the material manager; no foliage is drawn\n");
        return;
    }
    m_exportPass = kz::Ref<Shader>::adopt(manager->getShader(kz::String(kExportPassName)));
    m_renderPass = kz::Ref<Shader>::adopt(manager->getShader(kz::String(kRenderPassName)));
    m_streamOutput = manager->createVertexBuffer();
    if (m_streamOutput != nullptr)
        m_streamOutput->createStreamOutput(m_renderPass.get(), kMaxInstances, kInstanceStream);
    // The array never grows or moves, because the pool and the cell records keep raw pointers into
    // it and slotOf recognises a slot by its address.
    m_slots = std::make_unique<CellSlot[]>(size_t(kPoolSize));
    m_pool.reserve(kPoolSize);
    for (int32_t i = 0; i < kPoolSize; ++i) {
        VertexBuffer* buffer = manager->createVertexBuffer();
        // A failed buffer ends the pool early. m_slotCount then covers just the slots that own a
        // buffer, and slotOf and render accept no address beyond them.
        if (buffer == nullptr)
            break;
        buffer->allocate(m_exportPass.get(), kCellInstances, 0);
        m_slots[size_t(i)].m_buffer = buffer;
        m_pool.push_back(&m_slots[size_t(i)]);
        ++m_slotCount;
    }
}

// A record's m_renderObject may be stale or belong to another renderer, so it is not dereferenced
// until its address is known to lie in this array. std::less is used because a plain < between
// pointers into different arrays has no specified result. The slot must also point back at the
// record, which rules out one that has since been given to another cell.
FoliageRenderer::CellSlot* FoliageRenderer::slotOf(const FoliageCellRecord& record) const
{
    const auto* object = static_cast<const CellSlot*>(record.m_renderObject);
    const std::less<const CellSlot*> before;
    if (object == nullptr || m_slots == nullptr || before(object, m_slots.get()) || !before(object, m_slots.get() + m_slotCount))
        return nullptr;
    CellSlot* slot = &m_slots[size_t(object - m_slots.get())];
    return slot->m_record == &record ? slot : nullptr;
}

VertexBuffer* FoliageRenderer::getCellBuffer(const FoliageCellRecord& record) const
{
    const CellSlot* slot = slotOf(record);
    return slot != nullptr ? slot->m_buffer : nullptr;
}

FoliageRenderer::~FoliageRenderer()
{
    releaseTypes();
    delete m_streamOutput;
    // Cell records may still point at the slots: they are recognised as not this renderer's.
    for (int32_t i = 0; i < m_slotCount; ++i)
        delete m_slots[size_t(i)].m_buffer;
    m_exportPass.reset();
    m_renderPass.reset();
    m_atlas.reset();
    m_cloudTexture.reset();
}

// Resetting the whole struct clears the pointer as well, so a second call deletes nothing twice
// and buildType sees the type as not yet built.
void FoliageRenderer::releaseTypes()
{
    for (TypeGeometry& type : m_types) {
        delete type.m_geometry;
        type = TypeGeometry();
    }
}

void FoliageRenderer::setAtlasTexture(Texture* texture)
{
    m_atlas = kz::Ref<Texture>(texture);
}

void FoliageRenderer::setLight(LightObject* light, const Matrix<float>& matrix)
{
    if (light == nullptr) {
        m_light.reset();
        return;
    }
    // The block is allocated once and then overwritten; its existence is what tells fillTypeWords
    // that there is a light. The values are copied now, so later changes to the light show only
    // after another call.
    if (m_light == nullptr)
        m_light = std::make_unique<FrameLight>();
    m_light->m_id = light;
    RenderLight exported;
    light->fillRenderLight(exported);
    m_light->m_kind = exported.m_type;
    m_light->m_colour[0] = exported.m_colors[0].r;
    m_light->m_colour[1] = exported.m_colors[0].g;
    m_light->m_colour[2] = exported.m_colors[0].b;
    m_light->m_radius = exported.m_radius;
    m_light->m_world = exported.m_worldMatrix;
    const Vector3<float> view = matrix.transformVector(exported.m_position);
    m_light->m_viewPosition[0] = view.x;
    m_light->m_viewPosition[1] = view.y;
    m_light->m_viewPosition[2] = view.z;
}

// offset is either null, which stands for no offset, or points to at least two floats.
void FoliageRenderer::setCloudParameters(const Matrix<float>& inverseView, float density, float uvMultiplier,
                                         float offsetMultiplier, const float* offset, Texture* texture)
{
    m_inverseView = inverseView;
    m_cloudDensity = density;
    m_cloudUvMultiplier = uvMultiplier;
    m_cloudOffsetMultiplier = offsetMultiplier;
    m_cloudOffset[0] = offset != nullptr ? offset[0] : 0.0f;
    m_cloudOffset[1] = offset != nullptr ? offset[1] : 0.0f;
    m_cloudTexture = kz::Ref<Texture>(texture);
}

void FoliageRenderer::setFrameShadow(Texture* map, const float* matrix)
{
    m_shadowMap = map;
    if (matrix != nullptr)
        std::copy_n(matrix, 16, m_shadowMatrix);
    else
        std::fill_n(m_shadowMatrix, 16, 0.0f);
}

void FoliageRenderer::renderSource(SceneRenderer* frame, void* source)
{
    if (source != nullptr)
        render(frame, *static_cast<TerrainObject*>(source));
}

// Types count from 1 and the arrays from 0. The size check matters because geometry can remain
// from a terrain with more grass types than this one.
bool FoliageRenderer::drawableType(const TerrainObject& terrain, int32_t type) const
{
    const auto& grass = terrain.getGrassTypes();
    return m_types[size_t(type - 1)].m_geometry != nullptr && size_t(type) <= grass.size() &&
        grass[size_t(type - 1)].m_modelList != nullptr;
}

void FoliageRenderer::buildGeometry(const TerrainObject& terrain)
{
    const int32_t count = std::min<int32_t>(int32_t(terrain.getGrassTypes().size()), kTypes);
    for (int32_t type = 1; type <= count; ++type)
        buildType(terrain, type);
}

// Runs for each type on every render. A type that no longer lists models loses its geometry here,
// while geometry that already exists is kept as it is, so the files are read only for types that
// have none.
void FoliageRenderer::buildType(const TerrainObject& terrain, int32_t type)
{
    TypeGeometry& geometry = m_types[size_t(type - 1)];
    const FoliageGrassType& grass = terrain.getGrassTypes()[size_t(type - 1)];
    std::vector<FoliageModel> models;
    const FoliageModelResolver resolver = getFoliageModelResolver();
    const bool listed = grass.m_modelList != nullptr && resolver != nullptr && resolver(grass, models);
    if (!listed || models.empty()) {
        delete geometry.m_geometry;
        geometry = TypeGeometry();
        return;
    }
    if (geometry.m_geometry != nullptr)
        return;

    std::vector<uint8_t> out;
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> indices;
    // The type travels inside each vertex as a half float, counted from 0.
    const uint16_t typeHalf = floatToIeeeHalf(float(type - 1));
    for (const FoliageModel& model : models) {
        std::unique_ptr<kz::file::File> file(
            kz::file::g_fileManager != nullptr
                ? kz::file::g_fileManager->openFile(model.m_file, kz::file::FILE_MODE_READ | kz::file::FILE_MODE_CONFINED, false)
                : nullptr);
        if (file == nullptr)
            continue;
        if (!readRange(*file, model.m_vertexOffset, model.m_vertexBytes, vertices) ||
            !readRange(*file, model.m_indexOffset, model.m_indexBytes, indices)) {
            KZ_LOG_WARNING("Grass model '%s' names byte ranges beyond its file; it is left out\n", model.m_file.getData());
            continue;
        }
        const uint32_t vertexCount = uint32_t(vertices.size()) / kSourceVertexBytes;
        // Indices are resolved here: each valid one appends a full vertex, so the result is drawn
        // without an index buffer. Four vertices with six indices become six vertices, or 96
        // bytes. A trailing odd byte is ignored.
        for (size_t i = 0; i + 1 < indices.size(); i += 2) {
            const uint16_t index = read16(indices.data() + i);
            if (index >= vertexCount) {
                if (!m_loggedIndex)
                    KZ_LOG_WARNING("Grass model '%s' indexes past its vertices; those indices are skipped\n",
                                   model.m_file.getData());
                m_loggedIndex = true;
                continue;
            }
            // The limit covers all models of the type together. The break leaves only this model's
            // loop, but later models meet the same limit at their first valid index.
            if (out.size() / kSourceVertexBytes >= kMaxTypeVertices) {
                if (!m_loggedGeometry)
                    KZ_LOG_WARNING("Grass type %d has more than %u vertices; the rest are left out\n", type, kMaxTypeVertices);
                m_loggedGeometry = true;
                break;
            }
            // Bytes 0 to 11 are kept, 12 and 13 take the type with its low byte first, and 14 and
            // 15 repeat source bytes 2 and 3. For type 3 the value is 2.0, which is 0x4000 as a
            // half, so bytes 12 and 13 become 00 and 40.
            const uint8_t* source = vertices.data() + size_t(index) * kSourceVertexBytes;
            uint8_t vertex[kSourceVertexBytes];
            std::memcpy(vertex, source, 12);
            vertex[12] = uint8_t(typeHalf & 0xFF);
            vertex[13] = uint8_t(typeHalf >> 8);
            std::memcpy(vertex + 14, source + 2, 2);
            out.insert(out.end(), vertex, vertex + kSourceVertexBytes);
        }
    }
    // Nothing could be gathered, so the type stays without geometry, is not drawn, and is tried
    // again on the next render.
    if (out.empty())
        return;
    auto* manager = getService<MaterialManager>();
    geometry.m_geometry = manager != nullptr ? manager->createVertexBuffer() : nullptr;
    if (geometry.m_geometry == nullptr)
        return;
    geometry.m_geometry->createFromMemory(m_renderPass.get(), 0, out.data(), uint32_t(out.size()));
    geometry.m_vertexCount = uint32_t(out.size()) / kSourceVertexBytes;
    const FoliageTypeParams& params = terrain.getTypeParams(type - 1);
    geometry.m_scale[0] = params.m_scaleMin;
    geometry.m_scale[1] = params.m_scaleMax;
    // One draw covers all models of the type, so the first model's material stands for the whole
    // type.
    geometry.m_material = models.front().m_material;
}

void FoliageRenderer::render(SceneRenderer* frame, TerrainObject& terrain)
{
    auto* context = getService<Renderer>();
    if (context == nullptr || m_exportPass == nullptr || m_renderPass == nullptr)
        return;
    buildGeometry(terrain);
    for (Shader* pass : {m_exportPass.get(), m_renderPass.get()}) {
        if (ShaderRenderer* renderer = pass->getRenderer())
            renderer->setupObject(frame, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    }
    // Slots of deleted cells are taken back before the export, so that cells seen for the first
    // time in this frame can use them.
    std::vector<void*> returned;
    terrain.getFoliageMap().takeDeletedRenderObjects(returned);
    for (void* object : returned) {
        // Only this renderer's slots in use come back; anything else is not ours to pool.
        auto* slot = static_cast<CellSlot*>(object);
        const std::less<const CellSlot*> before;
        if (slot == nullptr || m_slots == nullptr || before(slot, m_slots.get()) || !before(slot, m_slots.get() + m_slotCount) ||
            slot->m_record == nullptr)
            continue;
        // A null record marks a slot as pooled. The check above skips such slots, so one that is
        // returned twice does not enter the pool twice.
        slot->m_record = nullptr;
        m_pool.push_back(slot);
    }
    // Must be set before the export, since fillTypeWords and exportCell scale by it.
    m_terrainSize = terrain.getSize();

    context->beginStreamOutput(m_streamOutput);
    uint32_t total = 0;
    // The starts are running totals. If type 1 exports 30 instances, type 2 none and type 3 12,
    // the starts are 0, 30, 30 and 42, and type 2 has an empty stretch.
    for (int32_t type = 1; type <= kTypes; ++type) {
        m_starts[size_t(type)] = total;
        if (drawableType(terrain, type))
            total += exportType(*context, terrain, type, total);
    }
    context->endStreamOutput();
    // One element past the last type, so that drawTypes can find the end of any stretch in the
    // following element.
    m_starts[kTypes + 1] = total;
    if (m_streamOutput != nullptr)
        m_streamOutput->setUsedCount(total);
    drawTypes(*context, terrain);
}

// Fills the words that are the same for all cells of a type. Words 8 to 13 and 15 to 80 are
// cleared first, word 14 is left as it was, and words 81 to 83 are assigned below. exportCell
// writes words 8, 9, 12 and 13 afterwards, so it has to run after this.
void FoliageRenderer::fillTypeWords(const TerrainObject& terrain, int32_t type)
{
    float* words = m_export.m_words;
    std::fill(words + 8, words + 14, 0.0f);
    std::fill(words + 15, words + 81, 0.0f);
    words[10] = words[11] = m_terrainSize / 128.0f;
    m_export.m_shadowMap = m_shadowMap;
    if (m_light != nullptr) {
        std::copy_n(m_light->m_colour, 3, words + 15);
        words[18] = 1.0f;
        std::copy_n(m_light->m_viewPosition, 3, words + 19);
        words[22] = m_light->m_radius;
    } else {
        // Without a light, the colour, word 18 and the position stay 0 and the radius gets a small
        // value other than zero.
        words[22] = 0.01f;
    }
    std::copy_n(m_shadowMatrix, 16, words + 23);
    const Material* material = m_types[size_t(type - 1)].m_material;
    for (int32_t k = 0; k < 4; ++k)
        words[39 + k] = materialValue(material, kMaterialHashes[k], 1.0f);
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    const float* colour = parameters != nullptr ? parameters->findParameterValue(HashKey("color").getHash()) : nullptr;
    for (int32_t k = 0; k < 4; ++k)
        words[43 + k] = colour != nullptr ? colour[k] : 1.0f;
    // Both directions are passed on: first the inverse of the stored inverse view, which is the
    // view matrix itself, then the stored one.
    copyMatrix(m_inverseView.getInverseAffine(), words + 47);
    copyMatrix(m_inverseView, words + 63);
    words[79] = m_cloudOffset[0];
    words[80] = m_cloudOffset[1];
    words[81] = m_cloudUvMultiplier;
    words[82] = m_cloudOffsetMultiplier;
    words[83] = m_cloudDensity;
    m_export.m_lightingTexture = m_cloudTexture.get();
    (void)terrain;
}

uint32_t FoliageRenderer::exportType(Renderer& context, TerrainObject& terrain, int32_t type, uint32_t start)
{
    FoliageMap& map = terrain.getFoliageMap();
    const auto& cells = terrain.getVisibleCells(terrain.getRenderList());
    // A first pass over the cells stops at the first one that holds the type, so the words are not
    // filled for a type that is absent from view. A cell found here may still export nothing, for
    // example while its heights are pending.
    bool any = false;
    for (const auto& [x, z] : cells) {
        kz::thread::SpinCriticalSection& mutex = map.getCellMutex(x, z);
        mutex.enter();
        const FoliageCellRecord* record = map.getRecord(x, z);
        any = record != nullptr && readEntries(*record, type).m_count > 0;
        mutex.leave();
        if (any)
            break;
    }
    if (!any)
        return 0;
    fillTypeWords(terrain, type);
    // The per-type registers go up with the type's first exported cell: a list whose first cells
    // lack the type would otherwise draw it with the previous type's constants.
    uint32_t exported = 0;
    for (const auto& [x, z] : cells)
        exported += exportCell(context, map, x, z, type, start + exported, exported == 0);
    return exported;
}

// Returns how many instances it added, and 0 when the cell is skipped. The cell's mutex is held
// from the second lookup of the record until after the draw, because the record's data is read
// throughout; every early return has to leave it.
uint32_t FoliageRenderer::exportCell(Renderer& context, FoliageMap& map, int32_t x, int32_t z, int32_t type,
                                     uint32_t start, bool first)
{
    if (map.getRecord(x, z) == nullptr)
        return 0;
    kz::thread::SpinCriticalSection& mutex = map.getCellMutex(x, z);
    mutex.enter();
    FoliageCellRecord* record = map.getRecord(x, z);
    const CellEntries entries = record != nullptr ? readEntries(*record, type) : CellEntries();
    if (record == nullptr || entries.m_count == 0 || record->m_heightsPending) {
        mutex.leave();
        return 0;
    }
    CellSlot* slot = slotOf(*record);
    if (slot == nullptr) {
        // With the pool empty the cell is left out of this frame. It is tried again in later
        // frames and appears once a slot has come back.
        if (m_pool.empty()) {
            mutex.leave();
            return 0;
        }
        slot = m_pool.back();
        m_pool.pop_back();
        slot->m_record = record;
        record->m_renderObject = slot;
        // The new slot's buffer may still hold another cell's instances, so an upload is forced.
        record->m_uploadCount = 0;
    }
    VertexBuffer* buffer = slot->m_buffer;
    // The whole cell is uploaded, with all its types, so its other types and later frames draw
    // from the same buffer. An m_uploadCount of 0 is what asks for a new upload.
    if (record->m_uploadCount < 1) {
        // Instances take 4 bytes each and follow the 2-byte entry words, so the number of entries
        // decides where they start and how many can fit. With 3 entries they start 6 bytes after
        // the header.
        const uint32_t room = (FoliageCellRecord::kDataBytes - FoliageMap::kHeaderBytes - 2 * uint32_t(entries.m_entries)) / 4;
        uint32_t instances = std::min(entries.m_total, room);
        if (instances > kCellInstances) {
            if (!m_loggedCell)
                KZ_LOG_WARNING("Foliage cell (%d, %d) holds %u instances; %u are drawn\n", x, z, instances, kCellInstances);
            m_loggedCell = true;
            instances = kCellInstances;
        }
        // A device buffer holds no more than its vertices' bytes (an export program without its
        // vertex format sizes it smaller than a cell's instances).
        if (buffer->getStride() > 0)
            instances = std::min(instances, uint32_t(uint64_t(buffer->getStride()) * buffer->getCount() / 4));
        if (void* target = buffer->map(0)) {
            std::memcpy(target, record->m_data + FoliageMap::kHeaderBytes + 2 * entries.m_entries, size_t(instances) * 4);
            buffer->unmap();
        }
        buffer->setUsedCount(instances);
        record->m_uploadCount = 1;
    }
    // The type's instances past the buffer are not drawn, nor those past the frame's room.
    uint32_t count = entries.m_first < buffer->getUsedCount() ? std::min(entries.m_count, buffer->getUsedCount() - entries.m_first) : 0;
    // The output is shared by all types, so the cap applies to the running position: if the limit
    // were 100, a start of 90 and a count of 20 would leave 10. From the limit onwards the count
    // is 0.
    if (start + count > kMaxInstances) {
        if (!m_loggedFrame)
            KZ_LOG_WARNING("More than %u foliage instances in a frame; the rest are not drawn\n", kMaxInstances);
        m_loggedFrame = true;
        count = start < kMaxInstances ? kMaxInstances - start : 0;
    }
    if (count == 0) {
        mutex.leave();
        return 0;
    }
    m_export.m_words[12] = ieeeHalfToFloat(read16(record->m_data + 2));
    m_export.m_words[13] = ieeeHalfToFloat(read16(record->m_data + 4));
    // The terrain is 128 cells across and centred on cell 64. With a terrain size of 2048 a cell
    // measures 16, so x = 60 gives -64 and x = 0 gives -1024.
    m_export.m_words[8] = m_terrainSize / 128.0f * float(x - 64);
    m_export.m_words[9] = m_terrainSize / 128.0f * float(z - 64);
    // The draw begins at vertex m_first, while the output position is start, so the difference is
    // passed. With start 100 and first 8 it is 92, and vertex 8 lands at 100. It is signed because
    // it falls below zero when start is smaller than first.
    m_export.setInstanceStart(int32_t(start) - int32_t(entries.m_first));
    context.bindShader(m_exportPass.get());
    if (ShaderRenderer* pass = m_exportPass->getRenderer())
        pass->setupPass(&m_export, first ? 0 : 1);
    context.draw(buffer, PrimitivePointList, entries.m_first, int32_t(count));
    mutex.leave();
    return count;
}

// Reads the stream output as instance data, so it must run after endStreamOutput and after all of
// m_starts is written.
void FoliageRenderer::drawTypes(Renderer& context, const TerrainObject& terrain)
{
    const auto& grass = terrain.getGrassTypes();
    for (int32_t type = 1; type <= kTypes; ++type) {
        const uint32_t first = m_starts[size_t(type)];
        const uint32_t next = m_starts[size_t(type + 1)];
        // An empty stretch means that no cell exported the type in this frame.
        if (next <= first || !drawableType(terrain, type))
            continue;
        const TypeGeometry& geometry = m_types[size_t(type - 1)];
        FoliageRenderRecord record;
        record.m_atlas = m_atlas.get();
        // The integer's bits are stored unchanged in the float word, not converted to a float
        // value.
        record.m_words[1] = std::bit_cast<float>(int32_t(geometry.m_vertexCount));
        std::copy_n(grass[size_t(type - 1)].m_rect, 4, record.m_words + 2);
        record.m_words[6] = geometry.m_scale[0];
        record.m_words[7] = geometry.m_scale[1];
        // A material without this parameter gets 0.1, not the 1 that the export words fall back
        // to.
        record.m_words[8] = materialValue(geometry.m_material, HashKey("mask").getHash(), 0.1f);
        context.bindShader(m_renderPass.get());
        if (ShaderRenderer* pass = m_renderPass->getRenderer())
            pass->setupPass(&record, 0);
        // The instances begin at the type's start in the shared output, and next - first is their
        // number: starts of 30 and 42 draw 12 instances from position 30.
        context.drawInstanced(geometry.m_geometry, PrimitiveTriangleList, first, geometry.m_vertexCount, next - first,
                              m_streamOutput);
    }
}

} // namespace kz::graphics::engine
