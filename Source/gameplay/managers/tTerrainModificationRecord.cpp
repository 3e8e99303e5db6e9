/*
 * Turns a stamp object's decal polygons into terrain modification requests and re-renders the
 * terrain blocks they touch. Most setters change a setting or a polygon flag, then go through
 * apply, which refreshes the polygons, submits them to the registry with a sort key and hands the
 * touched blocks to finishApply. Requests are only added or updated there, so a change that alters
 * which requests exist calls withdraw first. Several settings live in the polygons themselves
 * (foliage flag, colour and alpha parameters), so setStamp has to carry them over to the new
 * type's polygons.
 */
#include "Source/gameplay/managers/tTerrainModificationRecord.h"

#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMathDefs.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/kzShaderData.h"

#include <algorithm>
#include <limits>

namespace terrain_modification_record {

using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalPolygonObject;
using kz::graphics::engine::TerrainModificationRequest;
using StampDecals = std::vector<DecalPolygonObject*>;

// Used when the stamp's type has no "decalMaxHeight" or "decalMaxScale" of its own.
constexpr float kStampDefaultMaxHeight = 4.0f;
constexpr float kStampDefaultMaxScale = 4.0f;
constexpr float kStampMinScale = 0.25f;
// Version 2 files keep stacked stamps of equal height apart by this much.
constexpr float kStampStackStep = 0.1f;

// Walks the tree depth first, a child before its own children. Polygons without decal data are
// left out, which is why the callers use getDecal() without a null check.
void collectStampDecals(kz::BaseObject* object, StampDecals& out)
{
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        kz::BaseObject* child = object->getChild(i);
        if (auto* decal = dynamic_cast<DecalPolygonObject*>(child); decal != nullptr && decal->getDecal() != nullptr)
            out.push_back(decal);
        collectStampDecals(child, out);
    }
}

void setStampDecalFlag(DecalPolygonData& data, uint32_t flag, bool on)
{
    data.setFlags(on ? data.getFlags() | flag : data.getFlags() & ~flag);
}

// Sets a parameter of the decal's own parameter block, when it has that parameter.
void setStampParameter(DecalPolygonData& data, const char* name, const float* values, int32_t count)
{
    // The parameter is found by the hash of its name and written in place, so it must hold at
    // least count floats. A decal without the block or the parameter is left as it is.
    kz::graphics::ShaderData* parameters = data.getShaderParameters();
    float* stored = parameters != nullptr ? parameters->findParameterValue(kz::HashKey(name).getHash()) : nullptr;
    if (stored != nullptr)
        std::copy(values, values + count, stored);
}

} // namespace terrain_modification_record
using namespace terrain_modification_record;

// Starting from empty(), {128, 128, 0, 0}, the first call replaces both ends: block (5, 7) gives
// 5..5 and 7..7. This relies on block numbers staying within 0..127.
void TerrainBlockBounds::extend(int32_t x, int32_t z)
{
    minX = std::min(minX, x);
    minZ = std::min(minZ, z);
    maxX = std::max(maxX, x);
    maxZ = std::max(maxZ, z);
}

int64_t TerrainModificationRecord::sortKey(float worldY, int32_t listPosition, int32_t i)
{
    // Clamping to 32 bits keeps the product below within 64 bits. A height of 1.5 becomes
    // 10001500, so stamps a thousandth apart still sort by height.
    const int64_t height = std::clamp<int64_t>(kz::truncateToInt64((double(worldY) + 10000.0) * 1000.0), INT32_MIN,
                                               INT32_MAX);
    // The low half breaks ties between equal heights, first by list position and then by polygon:
    // position 2 and polygon 3 give 2 × 65536 + 3 = 131075. It stays unsigned so that adding it
    // never lowers the height part.
    const uint32_t low = uint32_t(listPosition) * 65536u + uint32_t(i);
    return height * (int64_t(1) << 32) + int64_t(low);
}

StampDecals TerrainModificationRecord::decalsInCollectionOrder() const
{
    StampDecals decals;
    collectStampDecals(m_object, decals);
    return decals;
}

// The index in this list becomes the i of the sort key in apply, and its first polygon answers
// isClearFoliage.
StampDecals TerrainModificationRecord::decalsInLayerOrder() const
{
    StampDecals decals = decalsInCollectionOrder();
    std::sort(decals.begin(), decals.end(),
              [](const DecalPolygonObject* a, const DecalPolygonObject* b) { return a->orderLess(*b); });
    return decals;
}

float TerrainModificationRecord::definitionValue(const char* key, float fallback) const
{
    const kz::DBValue* value = ObjectProperty::getValueForObject(m_object, kz::HashKey(key));
    return value != nullptr ? value->getFloat() : fallback;
}

uint32_t TerrainModificationRecord::getStampId() const
{
    return TrackLoader::typeIdOf(m_object);
}

// Caches what the collection says about the current stamp id, so it has to run again whenever the
// object's type changes.
void TerrainModificationRecord::takeDefinition()
{
    m_definition = m_manager.getCollection().findStamp(getStampId());
    m_colorUVTile = m_manager.getCollection().getColorUVTile(getStampId());
    m_heightUVTile = m_manager.getCollection().getHeightUVTile(getStampId());
}

bool TerrainModificationRecord::isColorizable() const
{
    return StampCollection::flag(m_definition, "colorizable");
}

bool TerrainModificationRecord::hasAlpha() const
{
    return StampCollection::flag(m_definition, "alpha");
}

bool TerrainModificationRecord::getDefaultClearFoliage() const
{
    return StampCollection::flag(m_definition, "clearFoliage");
}

// Remembers the polygons' own colours as the base that setColor multiplies. It must run before
// setColor overwrites those parameters, otherwise the tint would become part of the base.
void TerrainModificationRecord::captureBaseColors()
{
    m_baseColors.clear();
    static const uint32_t kColor = kz::HashKey("color").getHash();
    for (const DecalPolygonObject* decal : decalsInCollectionOrder()) {
        const kz::graphics::ShaderData* parameters = decal->getDecal()->getShaderParameters();
        const float* colour = parameters != nullptr ? parameters->findParameterValue(kColor) : nullptr;
        // A polygon without a colour still gets an entry, because setColor pairs colours and
        // polygons by index.
        m_baseColors.push_back(colour != nullptr ? kz::Color(colour[0], colour[1], colour[2], colour[3])
                                                 : kz::Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

// The flag sits on the polygon objects, not on the record, so it is set again after a type change.
void TerrainModificationRecord::markBaked(bool baked)
{
    for (DecalPolygonObject* decal : decalsInCollectionOrder()) {
        if (baked)
            decal->addFlag(kz::OBJECT_FLAG_TERRAIN_DECAL);
        else
            decal->removeFlag(kz::OBJECT_FLAG_TERRAIN_DECAL);
    }
}

void TerrainModificationRecord::initDefault()
{
    takeDefinition();
    captureBaseColors();
    m_alpha = 1.0f;
    m_color = kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    m_colorEnabled = true;
    m_heightType = HeightAdd;
    m_heightAmount = 1.0f;
    m_heightBase = 0.0f;
    m_lastBounds = TerrainBlockBounds::empty();
    // Only sets the flag and submits nothing: the stamp reaches the terrain with the first apply.
    setClearFoliage(getDefaultClearFoliage(), false);
}

// Takes over the source's settings and transform but not its definition or base colours, which
// come from this record's own object. The transform is set before apply because the sort key, the
// height base and the touched blocks are derived from it.
void TerrainModificationRecord::initCopy(const TerrainModificationRecord& source)
{
    takeDefinition();
    captureBaseColors();
    m_colorEnabled = source.m_colorEnabled;
    m_heightType = source.m_heightType;
    m_heightAmount = source.m_heightAmount;
    m_heightBase = source.m_heightBase;
    setAlpha(source.m_alpha, false);
    setColor(source.m_color, false);
    setClearFoliage(source.isClearFoliage(), false);
    kz::BaseObject* from = source.m_object;
    m_object->setPosition(from->getPosition());
    m_object->setRotation(from->getRotation());
    m_object->setScale(from->getScale());
    m_object->updateTransformMatrix();
    markBaked(true);
    apply(kPartsAll);
}

TerrainBlockBounds TerrainModificationRecord::boundsOfDecals() const
{
    TerrainBlockBounds bounds = TerrainBlockBounds::empty();
    for (const DecalPolygonObject* decal : decalsInCollectionOrder())
        for (const kz::graphics::engine::DecalVertex& vertex : decal->getDecal()->getVertices())
            bounds.extend(m_manager.blockOf(vertex.x), m_manager.blockOf(vertex.z));
    return bounds;
}

// Can be repeated without withdraw as long as the same requests stay wanted. Without a terrain or
// registry only the height base is updated, and the last bounds remain as they were.
void TerrainModificationRecord::apply(uint32_t parts)
{
    const kz::Vector3<float> position = m_object->getTransformedPosition();
    // Height 4 maps to 0 and each unit above it adds 128: at y = 12 this is 8 / 512 × 65536 =
    // 1024.
    m_heightBase = (position.y - 4.0f) / 512.0f * 65536.0f;
    kz::graphics::engine::TerrainModificationRegistry* registry = m_manager.getRegistry();
    if (m_manager.getTerrain() == nullptr || registry == nullptr)
        return;
    TerrainBlockBounds bounds = TerrainBlockBounds::empty();
    {
        // This Change spans the polygon updates and the registry calls. Its scope closes before
        // finishApply, so the re-rendering runs outside it.
        TerrainDecalGate::Change change(m_manager.getGate());
        if ((parts & kPartColour) != 0) {
            // The flag normally keeps the children out of the object's transform updates. It is
            // lifted for this one update so that the polygons follow the object, then set again.
            m_object->removeFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
            m_object->updateTransformMatrix();
            m_object->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
        }
        const StampDecals decals = decalsInLayerOrder();
        const int32_t listPosition = m_manager.indexOf(m_object);
        for (int32_t i = int32_t(decals.size()) - 1; i >= 0; --i) {
            DecalPolygonData& data = *decals[size_t(i)]->getDecal();
            // Derived from the height type on every apply, so setHeightType and read need not
            // touch the polygons.
            setStampDecalFlag(data, kDecalFlatten, m_heightType == HeightFlatten);
            TerrainModificationRequest request;
            request.object = &data;
            request.x = position.x;
            request.z = position.z;
            request.orderKey = sortKey(position.y, listPosition, i);
            // The height type decides the kind of request. Add and flatten submit height stamps,
            // and only if the height part is asked for; with HeightNone a colour request goes out
            // if colour is enabled. So apply(kPartHeight) on a HeightNone stamp submits nothing.
            if (m_heightType != HeightNone) {
                if ((parts & kPartHeight) != 0) {
                    request.p1 = m_heightAmount;
                    request.p2 = m_heightBase;
                    request.isHeightStamp = true;
                    registry->addOrUpdate(request);
                }
            } else if (m_colorEnabled && (parts & kPartColour) != 0) {
                registry->addOrUpdate(request);
            }
            // Collected for every polygon, submitted or not, so that blocks are also re-rendered
            // when a setting has just switched the stamp off.
            for (const kz::graphics::engine::DecalVertex& vertex : data.getVertices())
                bounds.extend(m_manager.blockOf(vertex.x), m_manager.blockOf(vertex.z));
        }
    }
    finishApply(bounds);
}

// Renders the new blocks first, then only those old ones outside the new bounds, so no block is
// done twice. With one row of blocks, moving from x 10..12 to 12..14 renders 12, 13 and 14, then
// 10 and 11.
void TerrainModificationRecord::finishApply(const TerrainBlockBounds& bounds)
{
    m_manager.rerenderBlocks(bounds, TerrainBlockBounds::empty());
    m_manager.rerenderBlocks(m_lastBounds, bounds);
    m_lastBounds = bounds;
}

// Leaves the last bounds alone, so the next apply still re-renders the blocks the stamp has left.
void TerrainModificationRecord::withdraw()
{
    kz::graphics::engine::TerrainModificationRegistry* registry = m_manager.getRegistry();
    if (registry == nullptr)
        return;
    TerrainDecalGate::Change change(m_manager.getGate());
    for (DecalPolygonObject* decal : decalsInLayerOrder()) {
        // Removes with both values of the flag, so the caller need not know which kind of request
        // the polygon had when it was submitted.
        registry->remove(decal->getDecal(), true);
        registry->remove(decal->getDecal(), false);
    }
}

void TerrainModificationRecord::release()
{
    // The requests have to be gone before the blocks are re-rendered, or the stamp would still
    // show in them.
    withdraw();
    TerrainBlockBounds bounds;
    {
        TerrainDecalGate::Change change(m_manager.getGate());
        bounds = boundsOfDecals();
    }
    if (m_manager.getTerrain() != nullptr)
        finishApply(bounds);
    m_baseColors.clear();
}

void TerrainModificationRecord::setColorEnabled(bool enabled)
{
    // Needed because apply adds nothing for a HeightNone stamp with colour disabled and would
    // leave the earlier request standing. setHeightType withdraws for the same reason: the new
    // type may submit another kind of request, or none.
    withdraw();
    m_colorEnabled = enabled;
    apply(kPartsAll);
}

void TerrainModificationRecord::setHeightType(int32_t type)
{
    withdraw();
    m_heightType = type;
    apply(kPartsAll);
}

void TerrainModificationRecord::setHeightAmount(float amount)
{
    const float most = definitionValue("decalMaxHeight", kStampDefaultMaxHeight);
    m_heightAmount = kz::clampScalar(amount, -most, most);
    // The height part is enough, since the amount only enters height requests. The polygons are
    // therefore not transformed again here.
    apply(kPartHeight);
    kz::Vector3<float> position = m_object->getPosition();
    if (m_manager.getTrack().clampToWorldLimits(position, false, -std::numeric_limits<float>::max(), 0.0f))
        m_manager.getTrack().applyObjectTransform(m_object, position, m_object->getRotation(), m_object->getScale());
}

// The value goes into both importance parameters of each polygon that is not a height decal. With
// applyNow false the terrain stays unchanged until the caller applies.
void TerrainModificationRecord::setAlpha(float alpha, bool applyNow)
{
    m_alpha = alpha;
    for (DecalPolygonObject* decal : decalsInCollectionOrder()) {
        if ((decal->getDecal()->getFlags() & kDecalHeight) != 0)
            continue;
        setStampParameter(*decal->getDecal(), "importanceadd", &alpha, 1);
        setStampParameter(*decal->getDecal(), "importancemul", &alpha, 1);
    }
    if (applyNow)
        apply(kPartsAll);
}

void TerrainModificationRecord::setColor(const kz::Color& color, bool applyNow)
{
    m_color = color;
    const StampDecals decals = decalsInCollectionOrder();
    for (size_t i = 0; i < decals.size(); ++i) {
        if ((decals[i]->getDecal()->getFlags() & kDecalHeight) != 0)
            continue;
        // Multiplying the captured base, not the stored value, keeps repeated calls from
        // compounding. A base of 0.5 tinted by 0.5 gives 0.25, and a later tint of 1 brings back
        // 0.5.
        const kz::Color base = i < m_baseColors.size() ? m_baseColors[i] : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
        const float values[4] = {base.r * color.r, base.g * color.g, base.b * color.b, base.a * color.a};
        setStampParameter(*decals[i]->getDecal(), "color", values, 4);
    }
    if (applyNow)
        apply(kPartsAll);
}

// Reads the first polygon in layer order as the answer for the whole stamp, which suffices because
// setClearFoliage writes the flag to all of them. A stamp without polygons answers false.
bool TerrainModificationRecord::isClearFoliage() const
{
    const StampDecals decals = decalsInLayerOrder();
    return !decals.empty() && (decals.front()->getDecal()->getFlags() & kDecalClearFoliage) != 0;
}

// Withdraws even when applyNow is false, so a caller passing false must apply later or the stamp
// stays out of the terrain.
void TerrainModificationRecord::setClearFoliage(bool clear, bool applyNow)
{
    withdraw();
    for (DecalPolygonObject* decal : decalsInCollectionOrder())
        setStampDecalFlag(*decal->getDecal(), kDecalClearFoliage, clear);
    if (applyNow)
        apply(kPartsAll);
}

void TerrainModificationRecord::setStamp(uint32_t id)
{
    // A stamp of either section keeps its id (a colour stamp stays a colour stamp); only an id
    // the collection does not hold becomes the fallback stamp.
    if (m_manager.getCollection().findDecal(id) == nullptr)
        id = StampCollection::kFallbackStamp;
    // Read before the type change, because this setting exists only as a flag on the old polygons.
    const bool clear = isClearFoliage();
    withdraw();
    m_object->removeFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
    m_manager.getTrack().changeObjectType(m_object, id, 1, false);
    m_object->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM_CHILDREN);
    takeDefinition();
    // Looked up after the type change, so the limit is the new type's. With the default limit of
    // 4, a scale of (6, 1, 0.1) becomes (4, 1, 0.25).
    const float most = definitionValue("decalMaxScale", kStampDefaultMaxScale);
    const kz::Vector3<float> scale = m_object->getScale();
    const kz::Vector3<float> clamped(kz::clampScalar(scale.x, kStampMinScale, most), kz::clampScalar(scale.y, kStampMinScale, most),
                                     kz::clampScalar(scale.z, kStampMinScale, most));
    m_manager.getTrack().applyObjectTransform(m_object, m_object->getPosition(), m_object->getRotation(), clamped);
    // The order matters from here: the new polygons' own colours are captured, then alpha, tint
    // and foliage flag are put on them, and a single apply submits the result.
    captureBaseColors();
    setAlpha(m_alpha, false);
    setColor(m_color, false);
    setClearFoliage(clear, false);
    markBaked(true);
    apply(kPartsAll);
}

// Picks the first stamp listed for the category; an empty category changes nothing.
void TerrainModificationRecord::setCategory(int32_t category)
{
    std::vector<uint32_t> ids;
    m_manager.getCollection().listStamps(category, ids);
    if (!ids.empty())
        setStamp(ids.front());
}

// The field order must match what read expects for the newest version. Position and rotation are
// not part of the record, and the tint is stored without its alpha.
void TerrainModificationRecord::write(kz::ByteWriter& out) const
{
    const kz::Vector3<float>& scale = m_object->getScale();
    out.boolean(m_colorEnabled).boolean(isClearFoliage()).u8(static_cast<uint8_t>(m_heightType));
    out.f32(m_heightAmount).f32(scale.x).f32(scale.y).f32(scale.z).f32(m_alpha);
    TrackLoader::writeColorRGB(out, m_color);
}

void TerrainModificationRecord::read(kz::ByteReader& in, int32_t version, kz::BaseObject* previous)
{
    markBaked(false);
    bool colorEnabled = m_colorEnabled;
    bool clear = false;
    int32_t heightType = m_heightType;
    if (version == 0) {
        const uint8_t flags = in.u8();
        colorEnabled = (flags & 0x1) != 0;
        // With both bits set flatten wins, as it is tested last; with neither the record keeps its
        // current height type.
        if ((flags & 0x2) != 0)
            heightType = HeightAdd;
        if ((flags & 0x4) != 0)
            heightType = HeightFlatten;
    } else {
        colorEnabled = in.boolean();
        // The clear-foliage byte exists from version 2 and alpha and tint from version 4. Reading
        // one in an older record would shift every field after it.
        if (version >= 2)
            clear = in.boolean();
        heightType = in.u8();
    }
    const float amount = in.f32();
    kz::Vector3<float> scale;
    scale.x = in.f32();
    scale.y = in.f32();
    scale.z = in.f32();
    float alpha = m_alpha;
    kz::Color colour = m_color;
    if (version >= 4) {
        alpha = in.f32();
        colour = TrackLoader::readColorRGB(in);
        colour.a = 1.0f;
    }
    // A record cut short changes nothing; the chunk then fails as a whole.
    if (!in.ok())
        return;
    m_colorEnabled = colorEnabled;
    m_heightType = heightType;
    m_heightAmount = amount;
    if (version >= 2)
        setClearFoliage(clear, false);
    if (version >= 4) {
        setAlpha(alpha, false);
        setColor(colour, false);
    }
    kz::Vector3<float> position = m_object->getPosition();
    // Lifts the stamp to at least 0.1 above the previous one: with that at y = 10, a stamp at 10
    // moves to 10.1 while one at 12 stays. Flatten stamps are exempt.
    if (version == 2 && heightType != HeightFlatten && previous != nullptr)
        position.y = std::max(position.y, previous->getPosition().y + kStampStackStep);
    m_manager.getTrack().applyObjectTransform(m_object, position, m_object->getRotation(), scale);
    withdraw();
    markBaked(true);
    apply(kPartsAll);
}
