/*
 * Saves and loads a decal's painted shapes as a tagged byte stream, and keeps the material, shader
 * parameters and centre that go with them. A record opens with the material's name and the draw
 * order, then carries tagged sections up to an end tag. Reading empties the polygon list, looks
 * the material up by name, lets the tag loop fill the rest, then marks the data dirty and
 * recomputes the centre. The material is held back until a parameter section or the end of the
 * loop, because the parameter block takes its size from the material's shader.
 */
#include "kz/graphics/engine/kzDecalPolygonData.h"

#include <algorithm>
#include <cmath>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics::engine {

namespace {

// Tags of the record's stream form.
constexpr uint8_t kTagEnd = 0;
constexpr uint8_t kTagPolygon = 1;
constexpr uint8_t kTagFlags = 2;
constexpr uint8_t kTagId = 3;
constexpr uint8_t kTagShaderParameters = 4;
// Still recognised when reading, where its 8 bytes are skipped; write produces no such section.
constexpr uint8_t kTagObsoletePair = 5;
constexpr uint8_t kTagLayerValues = 6;

constexpr int kMatrixFloats = 16;
// Four floats of 4 bytes each: x, y, widthFactor and opacity.
constexpr int kPointBytes = 16;

void writeMatrix(ByteWriter& out, const Matrix<float>& matrix)
{
    out.f32s(&matrix.m[0][0], kMatrixFloats);
}

// A stored matrix with a NaN is of no use to anything drawn from it.
void readMatrix(ByteReader& in, Matrix<float>& matrix)
{
    in.readF32s(&matrix.m[0][0], kMatrixFloats);
    for (int i = 0; i < kMatrixFloats; ++i) {
        // One NaN replaces the whole matrix, so good values are not mixed with identity ones.
        if (std::isnan((&matrix.m[0][0])[i])) {
            matrix.setIdentity();
            return;
        }
    }
}

// A set flag with a null reference means the record named a material that could not be had, and
// setMaterial(nullptr) still runs. Clearing the flag makes a second call do nothing; otherwise it
// would replace the applied material with the emptied reference.
void applyPending(DecalPolygonData& data, bool& named, Ref<Material>& pending)
{
    if (!named)
        return;
    data.setMaterial(pending.get());
    pending.reset();
    named = false;
}

} // namespace

// ---- DecalPolygon ----

DecalPolygon::DecalPolygon()
{
    m_textureMatrix.setIdentity();
    m_placement.setIdentity();
}

void DecalPolygon::write(ByteWriter& out) const
{
    out.f32(m_edgeScale).f32(m_edgeWidth).f32s(m_colour, 4);
    // The flag is forced on because the two smoothing bytes below are written unconditionally, and
    // read consumes them only when it is set.
    out.u8(static_cast<uint8_t>(m_flags | FlagSmoothingStored));
    writeMatrix(out, m_placement);
    writeMatrix(out, m_textureMatrix);
    out.u8(m_smoothingPasses).u8(0);
    out.u32(static_cast<uint32_t>(m_points.size()));
    for (const DecalPoint& point : m_points)
        out.f32(point.x).f32(point.y).f32(point.widthFactor).f32(point.opacity);
}

bool DecalPolygon::read(ByteReader& in)
{
    m_edgeScale = in.f32();
    m_edgeWidth = in.f32();
    in.readF32s(m_colour, 4);
    m_flags = in.u8();
    readMatrix(in, m_placement);
    readMatrix(in, m_textureMatrix);
    // Older records stored the texture's z translation with the other sign.
    if ((m_flags & FlagTextureSign) == 0) {
        // Setting the flag along with the flip keeps it from happening twice: an old 0.5 becomes
        // -0.5, is saved with the flag, and reads back as -0.5.
        m_textureMatrix.m[3][2] = -m_textureMatrix.m[3][2];
        m_flags |= FlagTextureSign;
    }
    if ((m_flags & FlagSmoothingStored) != 0) {
        m_smoothingPasses = in.u8();
        in.u8();
    }
    m_flags |= FlagSmoothingStored;
    const uint32_t count = in.u32();
    // Checked before reserve, so a damaged count cannot ask for a huge allocation. The product is
    // 64-bit because the largest 32-bit count times 16 would overflow 32 bits. On failure the
    // earlier points stay as they were.
    if (!in.need(static_cast<long long>(count) * kPointBytes))
        return false;
    m_points.clear();
    m_points.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        DecalPoint point;
        point.x = in.f32();
        point.y = in.f32();
        point.widthFactor = in.f32();
        point.opacity = in.f32();
        m_points.push_back(point);
    }
    return in.ok();
}

// ---- DecalPolygonData ----

DecalPolygonData::DecalPolygonData()
{
    // memorySize counts at least two entries for each of these arrays, to match this reserve.
    m_vertices.reserve(2);
    m_triangles.reserve(2);
}

DecalPolygonData::~DecalPolygonData()
{
    // The body runs before members are destroyed, so the parameter block, material and drawable
    // are let go while the polygons still exist.
    releaseShaderParameters();
    m_material.reset();
    dropMesh();
}

void DecalPolygonData::dropMesh()
{
    m_mesh.reset();
}

void DecalPolygonData::setMesh(ReferenceCounted* mesh)
{
    m_mesh = Ref<ReferenceCounted>(mesh);
}

void DecalPolygonData::releaseShaderParameters()
{
    m_shaderParameters.reset();
}

bool DecalPolygonData::write(OutputStream& stream) const
{
    ByteWriter out(stream);
    return write(out);
}

bool DecalPolygonData::read(InputStream& stream)
{
    ByteReader in(stream);
    return read(in);
}

// The field order before the first tag must match read, since the material and draw order carry no
// tag. On false the stream may already hold part of a record without its end tag.
bool DecalPolygonData::write(ByteWriter& out) const
{
    if (m_material != nullptr) {
        out.u8(1);
        m_material->getName().save(out);
    } else {
        out.u8(0);
    }
    out.i32(m_drawOrder);
    for (const auto& polygon : m_polygons) {
        out.u8(kTagPolygon);
        polygon->write(out);
    }
    out.u8(kTagFlags).u32(m_flags);
    out.u8(kTagId).i32(m_id);
    if (m_shaderParameters != nullptr) {
        const int32_t count = m_shaderParameters->getValueCount();
        const float* values = m_shaderParameters->getValues();
        // A block of nothing but 1.0 is left out, as that is what createShaderParameters fills in.
        if (std::any_of(values, values + count, [](float value) { return value != 1.0f; })) {
            if (count > 255) {
                KZ_LOG_ERROR("A decal's shader has %d parameter values; its record holds at most 255\n",
                             static_cast<int>(count));
                return false;
            }
            out.u8(kTagShaderParameters).u8(static_cast<uint8_t>(count)).f32s(values, count);
        }
    }
    const int layers = static_cast<int>(m_layerValues.size());
    // The count fits its byte because setLayerValue stops at 255 entries and read takes its count
    // from one byte. An empty array is still written, with count 0.
    out.u8(kTagLayerValues).u8(static_cast<uint8_t>(layers)).f32s(m_layerValues.data(), layers);
    out.u8(kTagEnd);
    return out.ok();
}

bool DecalPolygonData::read(ByteReader& in)
{
    // This also drops the old material, so setMaterial later sees no previous shader and treats
    // any shader it finds as a change.
    clearPolygons();
    const bool hasMaterial = in.u8() != 0;
    Ref<Material> pending;
    if (hasMaterial) {
        // Four bytes stored ahead of the name's text are passed over; the lookup uses the text
        // alone.
        in.u32();
        String name;
        if (in.string(name, 2, 0xFFFF)) {
            // Names are looked up as text: a stored name ends at its first zero byte.
            if (auto* manager = getService<MaterialManager>())
                pending = Ref<Material>::adopt(manager->getMaterial(String(name.getData())));
        }
    }
    m_drawOrder = in.i32();
    // Run even after a failure, so that the material looked up is applied rather than lost.
    const bool read = readTags(in, hasMaterial, std::move(pending));
    if (!read)
        KZ_LOG_WARNING("A decal polygon record ends inside its data; it holds what arrived\n");
    m_dirty = true;
    // Only the current centre follows the loaded polygons; the reference centre keeps its value.
    updateCentre();
    return read;
}

bool DecalPolygonData::readTags(ByteReader& in, bool named, Ref<Material> pending)
{
    // Kept apart because applyPending clears named, while the end of the method still needs to
    // know whether the record named a material.
    const bool hasMaterial = named;
    bool ok = true;
    // A break in a case leaves only the switch, so failures are passed to the loop through ok.
    for (uint8_t tag = in.u8(); ok && in.ok() && tag != kTagEnd; tag = in.u8()) {
        switch (tag) {
        case kTagPolygon:
            // The polygon joins the list before it is read, so a record cut short keeps its partly
            // filled last polygon.
            ok = addPolygon().read(in);
            break;
        case kTagFlags:
            // FlagLoaded is added whatever was stored: 0x4 becomes 0x14.
            m_flags = in.u32() | FlagLoaded;
            break;
        case kTagId:
            m_id = in.i32();
            break;
        case kTagShaderParameters: {
            // The material must come first: the block is made from its shader, and a later
            // setMaterial with a different shader would release the values just read.
            applyPending(*this, named, pending);
            createShaderParameters();
            const int count = in.u8();
            if (!in.need(4LL * count)) {
                ok = false;
                break;
            }
            // Values are taken only if the shader still has as many as were stored. With 4 stored
            // and 6 expected, 16 bytes are skipped and the new block stays at 1.0.
            if (m_shaderParameters != nullptr && count == m_shaderParameters->getValueCount())
                in.readF32s(m_shaderParameters->getValues(), count);
            else
                in.skip(4 * count);
            break;
        }
        case kTagObsoletePair:
            in.skip(8);
            break;
        case kTagLayerValues: {
            const int count = in.u8();
            // Tested before the resize, so a short record leaves the earlier layer values intact.
            if (!in.need(4LL * count)) {
                ok = false;
                break;
            }
            m_layerValues.resize(static_cast<size_t>(count));
            in.readF32s(m_layerValues.data(), count);
            break;
        }
        default:
            break;
        }
    }
    // The material's bits come from the material, whatever order the stored tags came in.
    if (hasMaterial)
        takeMaterialFlags();
    // Does nothing if a parameter section already applied the material. A record that names no
    // material keeps bits 0x4 and 0x8 as stored.
    applyPending(*this, named, pending);
    return ok && in.ok();
}

void DecalPolygonData::setMaterial(Material* material)
{
    // Taken before m_material is replaced, and later only compared as an address, because
    // releasing the old material may free its shader.
    const Shader* previousShader = m_material != nullptr ? m_material->getShader() : nullptr;
    m_material = Ref<Material>(material);
    dropMesh();
    const Shader* shader = material != nullptr ? material->getShader() : nullptr;
    if (shader != previousShader)
        releaseShaderParameters();
    takeMaterialFlags();
}

void DecalPolygonData::takeMaterialFlags()
{
    // Both bits are cleared first, so a missing material, shader, definition or value leaves them
    // off.
    m_flags &= ~(FlagDecalMaterial | FlagHeightMaterial);
    const Shader* shader = m_material != nullptr ? m_material->getShader() : nullptr;
    const DBNode* definition = shader != nullptr ? shader->getDefinition() : nullptr;
    const DBNode* kind = definition != nullptr ? definition->searchChild(HashKey("shader")) : nullptr;
    if (kind == nullptr)
        return;
    const DBValue* decal = kind->getValue(HashKey("decalMaterial"));
    const DBValue* height = kind->getValue(HashKey("heightMaterial"));
    if (decal != nullptr && decal->getBool())
        m_flags |= FlagDecalMaterial;
    if (height != nullptr && height->getBool())
        m_flags |= FlagHeightMaterial;
}

void DecalPolygonData::createShaderParameters()
{
    releaseShaderParameters();
    const Shader* shader = m_material != nullptr ? m_material->getShader() : nullptr;
    if (shader == nullptr)
        return;
    // Built from the shader's template for the number of values, then overwritten with 1.0; values
    // set in an earlier block are lost.
    m_shaderParameters = makeRef<ShaderData>(shader->getParameterTemplate());
    std::fill_n(m_shaderParameters->getValues(), m_shaderParameters->getValueCount(), 1.0f);
}

// The caller owns the returned object. Polygons and built arrays are duplicated, while the
// material and the parameter block are shared by reference.
DecalPolygonData* DecalPolygonData::clone() const
{
    auto* copy = new DecalPolygonData();
    copy->m_textureScale = m_textureScale;
    std::copy(std::begin(m_centre), std::end(m_centre), copy->m_centre);
    std::copy(std::begin(m_referenceCentre), std::end(m_referenceCentre), copy->m_referenceCentre);
    copy->m_dirty = m_dirty;
    copy->m_material = m_material;
    for (const auto& polygon : m_polygons)
        copy->m_polygons.push_back(std::make_unique<DecalPolygon>(*polygon));
    copy->m_vertices = m_vertices;
    copy->m_triangles = m_triangles;
    std::copy(std::begin(m_bounds), std::end(m_bounds), copy->m_bounds);
    copy->m_drawOrder = m_drawOrder;
    copy->m_layerValues = m_layerValues;
    copy->m_flags = m_flags;
    copy->m_id = m_id;
    copy->m_shaderParameters = m_shaderParameters;
    return copy;
}

void DecalPolygonData::clearPolygons()
{
    m_material.reset();
    m_polygons.clear();
}

DecalPolygon& DecalPolygonData::addPolygon()
{
    // Each polygon has its own allocation, so the returned reference survives later additions,
    // until the polygon is removed. The dirty flag is left to the caller.
    m_polygons.push_back(std::make_unique<DecalPolygon>());
    return *m_polygons.back();
}

void DecalPolygonData::setLayerValue(int32_t index, float value)
{
    // The record counts its layer values in one byte.
    if (index < 0 || index >= kMaxLayerValues) {
        KZ_LOG_WARNING("Decal layer value %d refused: layers run from 0 to %d\n", static_cast<int>(index),
                       static_cast<int>(kMaxLayerValues - 1));
        return;
    }
    // Setting index 3 on an empty array gives four entries, the first three 1.0, which is also
    // what getLayerValue reports for missing ones.
    if (static_cast<size_t>(index) >= m_layerValues.size())
        m_layerValues.resize(static_cast<size_t>(index) + 1, 1.0f);
    m_layerValues[static_cast<size_t>(index)] = value;
}

float DecalPolygonData::getLayerValue(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_layerValues.size())
        return 1.0f;
    return m_layerValues[static_cast<size_t>(index)];
}

void DecalPolygonData::updateCentre()
{
    float sum[2] = {0.0f, 0.0f};
    for (const auto& polygon : m_polygons) {
        // Row 3 of the placement holds the translation. Origins (2, 4) and (6, 8) in x and z give
        // the centre (4, 6).
        sum[0] += polygon->m_placement.m[3][0];
        sum[1] += polygon->m_placement.m[3][2];
    }
    // Without polygons the centre is the origin rather than 0 / 0.
    const float count = m_polygons.empty() ? 1.0f : static_cast<float>(m_polygons.size());
    m_centre[0] = sum[0] / count;
    m_centre[1] = sum[1] / count;
}

void DecalPolygonData::updateCentreAndReference()
{
    updateCentre();
    m_referenceCentre[0] = m_centre[0];
    m_referenceCentre[1] = m_centre[1];
}

// Uses fixed sizes per entry. An empty decal counts 140 + 88 + 48 = 276 bytes, and a polygon of 10
// points adds 172 + 160 = 332. The sum is 64-bit and capped at INT32_MAX.
int32_t DecalPolygonData::memorySize() const
{
    // The arrays keep room for two entries at least.
    int64_t size = 140 + 44 * static_cast<int64_t>(std::max<size_t>(m_vertices.size(), 2)) +
                   24 * static_cast<int64_t>(std::max<size_t>(m_triangles.size(), 2));
    for (const auto& polygon : m_polygons)
        size += 172 + 16 * static_cast<int64_t>(polygon->m_points.size());
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

// Terms are added with unsigned wraparound, so the order of the points does not matter. Placements
// count only through m_centre, so updateCentre must run after a move for the hash to change;
// colours, flags and edge widths are not included.
uint32_t DecalPolygonData::contentHash() const
{
    uint32_t hash = hashWordBytes(m_centre, sizeof(m_centre));
    const uint32_t nameHash = m_material != nullptr ? m_material->getName().getHash() : 0;
    hash += hashWordBytes(&nameHash, sizeof(nameHash));
    for (const auto& polygon : m_polygons) {
        for (const DecalPoint& point : polygon->m_points) {
            const float values[4] = {point.x, point.y, point.widthFactor, point.opacity};
            hash += hashWordBytes(values, sizeof(values));
        }
    }
    return hash;
}

} // namespace kz::graphics::engine
