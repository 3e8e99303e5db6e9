/*
 * Sets up the ground object of a track, saves and restores it, and links its height map,
 * render-side block manager, collision blocks and foliage. A terrain is read in two steps: read()
 * takes size, data path and tagged values from the record, then readAfter() uses that path to load
 * the height map and foliage files. In each frame updateVisibility() drives the block manager,
 * foliage clean-up and physics switch. Modules the terrain does not link are reached through one
 * shared set of hooks, each tested for null before use. Teardown order matters, because the block
 * manager and worker jobs use the height map.
 */
#include "kz/graphics/engine/terrain/kzTerrainObject.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/terrain/kzTerrainHeightMap.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

#include <cmath>
#include <numbers>

namespace kz::graphics::engine {

namespace {

// These numbers are stored in saved records, so changing one would make existing records read back
// wrongly.
constexpr uint8_t kTagEnd = 0;
constexpr uint8_t kTagDetailMaterials = 1;
constexpr uint8_t kTagValue2 = 2;
constexpr uint8_t kTagValue3 = 3;
constexpr uint8_t kTrailerMarker = 0xFF;
// Marks a cell whose height has not been loaded; getCellHeight() also returns it for an index out
// of range.
constexpr float kUnknownCellHeight = -65536.0f;

TerrainHooks g_hooks;

BaseObject* makeTerrain()
{
    return new TerrainObject();
}

// Gives an empty reference when no material manager is registered, so callers test the result
// before using it.
kz::Ref<Material> lookUpMaterial(const kz::String& name)
{
    MaterialManager* manager = getService<MaterialManager>();
    return kz::Ref<Material>::adopt(manager != nullptr ? manager->getMaterial(name) : nullptr);
}

// The caller owns the returned file. Null also covers the case where no file manager exists yet.
kz::file::File* openTerrainFile(const kz::String& path)
{
    if (kz::file::g_fileManager == nullptr)
        return nullptr;
    return kz::file::g_fileManager->openFile(path, kz::file::FILE_MODE_READ | kz::file::FILE_MODE_CONFINED, false);
}

} // namespace

void setTerrainHooks(const TerrainHooks& hooks)
{
    // Replaces the whole set: a field left null in the argument switches that hook off. To add one
    // hook, start from a copy of getTerrainHooks().
    g_hooks = hooks;
}

const TerrainHooks& getTerrainHooks()
{
    return g_hooks;
}

void registerTerrainKinds()
{
    ObjectFactory::registerGraphicsKind(OBJECT_TYPE_TERRAIN, makeTerrain);
}

TerrainObject::TerrainObject()
    : MeshObject(OBJECT_TYPE_TERRAIN),
      m_cellHeight(kFoliageCells, kUnknownCellHeight),
      m_blockBodies(kBlockCount, nullptr),
      m_blockShapes(new std::atomic<uintptr_t>[kBlockCount]),
      m_foliageMap(std::make_unique<FoliageMap>())
{
    // Zero means no collision data. Relaxed stores are enough, as no other thread can know of the
    // object yet.
    for (int32_t index = 0; index < kBlockCount; ++index)
        m_blockShapes[index].store(0, std::memory_order_relaxed);
    for (auto& states : m_cellState) {
        states.reset(new std::atomic<uintptr_t>[kFoliageCells]);
        for (int32_t cell = 0; cell < kFoliageCells; ++cell)
            states[cell].store(kCellNotBuilt, std::memory_order_relaxed);
    }
    setRadius(kDefaultSize);
    setFlags(getFlags() | OBJECT_FLAG_TERRAIN_DECAL);
    setDetailMaterialA(kDefaultDetailMaterialA);
    setDetailMaterialB(kDefaultDetailMaterialB);
    m_materialA = lookUpMaterial("2428867304");
    m_materialB = lookUpMaterial("376717757");
}

TerrainObject::~TerrainObject()
{
    // The block manager was made over the height map and this terrain, so it goes first, while
    // both are still whole.
    m_blockManager.reset();
    // Foliage jobs read the map, the height map and the type table.
    if (auto* workers = getService<kz::thread::WorkManager>())
        workers->waitUntilIdle();
    collectFinishedJobs();
    releaseAllCells();
    m_materialA.reset();
    m_materialB.reset();
    // Waits for every block job still building: they read the height map and write the slots.
    releaseAllBlocks();
    m_heightMap.reset();
}

BaseObject* TerrainObject::clone(bool, uint32_t)
{
    // Copies by writing the record to memory and reading it back, so just what write() stores is
    // carried over. Both parameters are ignored.
    kz::MemoryStream record(kz::BaseStream::FLAG_BINARY);
    ObjectSerializer writer;
    if (!writer.writeFirst(record, this))
        return nullptr;
    // Reads straight from the first stream's buffer without owning it, so that stream has to
    // outlive this one.
    kz::MemoryStream in(record.getData(), record.getSize(), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    ObjectSerializer reader;
    return reader.readFirst(in, nullptr);
}

bool TerrainObject::write(OutputStream& out)
{
    if (!BaseObject::write(out))
        return false;
    ByteWriter writer(out);
    // Size and path have no tag and must stay first, in the order read() expects. The tagged
    // values follow, closed by the end tag.
    writer.f32(getSize());
    HashKey(m_dataPath, true).save(writer);
    writer.u8(kTagDetailMaterials).u32(m_detailMaterialA).u32(m_detailMaterialB);
    writer.u8(kTagValue2).u32(uint32_t(m_value2));
    writer.u8(kTagValue3).u32(uint32_t(m_value3));
    writer.u8(kTagEnd);
    return writer.ok();
}

bool TerrainObject::read(InputStream& in)
{
    if (!BaseObject::read(in))
        return false;
    ByteReader reader(in);
    const float size = reader.f32();
    HashKey path;
    path.load(reader);
    if (!reader.ok()) {
        KZ_LOG_ERROR("A terrain record ends before its size and data path\n");
        return false;
    }
    // Rejects zero, negative, infinite and NaN sizes; the size is later a divisor, for example in
    // getVirtualTexturePick().
    if (!(std::isfinite(size) && size > 0.0f)) {
        KZ_LOG_ERROR("A terrain record gives the size %g; terrains need a positive finite size\n", double(size));
        return false;
    }
    setRadius(size);
    m_dataPath = path.getName();
    // Cell and texel conversions take no account of a position, so the ground has to sit at the
    // origin.
    setPosition(Vector3<float>(0.0f, 0.0f, 0.0f));
    for (;;) {
        const uint8_t tag = reader.u8();
        if (!reader.ok()) {
            KZ_LOG_ERROR("A terrain record ends inside its tagged values\n");
            return false;
        }
        if (tag == kTagEnd)
            return true;
        if (tag == kTagDetailMaterials) {
            const uint32_t a = reader.u32();
            const uint32_t b = reader.u32();
            // Goes back to the tag read, where the reader is tested again, without passing
            // half-read keys to the setters.
            if (!reader.ok())
                continue;
            setDetailMaterialA(a);
            setDetailMaterialB(b);
        } else if (tag == kTagValue2) {
            m_value2 = int32_t(reader.u32());
        } else if (tag == kTagValue3) {
            m_value3 = int32_t(reader.u32());
        }
    }
}

void TerrainObject::loadHeightMap()
{
    // Blocks and block manager go before the height map they use, which makes a repeated load
    // possible.
    releaseAllBlocks();
    m_blockManager.reset();
    m_heightMap.reset();
    // No separator is added, so the data path must end in one: "heightmaps/" and the name "abc"
    // give "heightmaps/abc.game".
    kz::String path = m_dataPath;
    path += getName().getName();
    path += ".game";
    auto* registry = getService<TerrainModificationRegistry>();
    m_heightMap = std::make_unique<TerrainHeightMap>(path, registry);
    if (g_hooks.createBlockManager != nullptr)
        m_blockManager.reset(g_hooks.createBlockManager(*this, *m_heightMap));
    // Covers a reload while already in a scene. When loading comes first, addToScene() hands the
    // table over instead.
    if (m_blockManager != nullptr && m_sceneTable != nullptr)
        m_blockManager->setSceneTable(true, m_sceneTable);
}

bool TerrainObject::readAfter(InputStream& in)
{
    loadHeightMap();
    int next = 0;
    // The marker is only peeked at, so the skip of two bytes covers it and the byte after it.
    if (in.peek(next) && next == kTrailerMarker) {
        ByteReader reader(in);
        reader.skip(2);
    }

    kz::String foliage = m_dataPath;
    foliage += "foliagemap/foliage.raw";
    // A missing foliage map is tolerated, unlike the missing heights below, which make the call
    // fail with the height map already loaded.
    if (std::unique_ptr<kz::file::File> file(openTerrainFile(foliage)); file != nullptr)
        m_foliageMap->load(*file);

    kz::String heights = m_dataPath;
    heights += "foliagemap\\foliage_height.raw";
    std::unique_ptr<kz::file::File> file(openTerrainFile(heights));
    if (file == nullptr) {
        KZ_LOG_ERROR("FOLIAGE HMAP NOT FOUND!\n");
        return false;
    }
    // One 32-bit float per cell: 128 × 128 × 4 = 65536 bytes. The heights are replaced only after
    // a full read, so a short file leaves them as they were.
    std::vector<uint8_t> bytes(size_t(kFoliageCells) * 4);
    if (file->read(bytes.data(), uint32_t(bytes.size())) != bytes.size()) {
        KZ_LOG_ERROR("Foliage heights '%s' hold fewer than %d values\n", heights.getData(), kFoliageCells);
        return false;
    }
    ByteReader reader(bytes.data(), int(bytes.size()));
    for (float& height : m_cellHeight)
        height = reader.f32();
    return true;
}

bool TerrainObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    link.m_property = nameHash;
    link.m_valueType = AnimationValueLink::VALUE_TYPE_FLOAT;
    link.m_owner = this;
    return false;
}

void TerrainObject::setPropertyData(AnimationValueLink&, const void*, int32_t) {}

void TerrainObject::addToScene(OctreeItem* item)
{
    MeshObject::addToScene(item);
    m_sceneTable = item != nullptr ? item->getCurrentOctree() : nullptr;
    if (m_blockManager != nullptr && m_sceneTable != nullptr)
        m_blockManager->setSceneTable(true, m_sceneTable);
}

void TerrainObject::removeFromScene(OctreeItem* item)
{
    // Detaches with the same table that was attached, so this must come before the pointer is
    // cleared.
    if (m_blockManager != nullptr && m_sceneTable != nullptr)
        m_blockManager->setSceneTable(false, m_sceneTable);
    m_sceneTable = nullptr;
    MeshObject::removeFromScene(item);
}

void TerrainObject::setDetailMaterial(uint32_t key, void (*hook)(Material*))
{
    const kz::Ref<Material> material = lookUpMaterial(kz::String(key, false));
    if (material && hook != nullptr)
        hook(material.get());
}

void TerrainObject::setDetailMaterialA(uint32_t key)
{
    // The key is kept even when no such material is found, so write() saves it unchanged.
    m_detailMaterialA = key;
    setDetailMaterial(key, g_hooks.setDetailMaterialA);
}

void TerrainObject::setDetailMaterialB(uint32_t key)
{
    m_detailMaterialB = key;
    setDetailMaterial(key, g_hooks.setDetailMaterialB);
}

void TerrainObject::updateBlockManager()
{
    if (m_blockManager != nullptr)
        m_blockManager->uploadBlocks();
}

// Angle in radians from +x towards +z, from 0 up to 2π. For (1, -1), atan gives -π/4, and adding
// 2π makes 7π/4; for (-1, -1), atan gives π/4, and adding π makes 5π/4.
float TerrainObject::headingOf(float x, float z)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    // Avoids dividing by an x near zero: the answer is π/2 or 3π/2 by the sign of z, and a zero
    // vector gives π/2.
    if (std::fabs(x) < 1e-6f)
        return z >= 0.0f ? kPi * 0.5f : 4.712389f;
    if (x > 0.0f) {
        const float heading = std::atan(z / x);
        return z < 0.0f ? heading + 2.0f * kPi : heading;
    }
    return std::atan(z / x) + kPi;
}

void TerrainObject::updateVisibility(BaseObject* camera)
{
    m_fresh = false;
    // With anything but a Camera, the last heading is kept and the culling below is skipped.
    if (auto* view = dynamic_cast<Camera*>(camera)) {
        const Vector3<float> forward = view->getTarget() - view->getTransformedPosition();
        m_cameraHeading = headingOf(forward.x, forward.z);
    }
    if (m_blockManager != nullptr)
        m_blockManager->update(camera);
    // Runs in every update while foliage is off, so cells built in the meantime are released too.
    if (!m_foliageEnabled)
        releaseAllCells();
    collectFinishedJobs();
    if (auto* view = dynamic_cast<Camera*>(camera))
        cullBuiltCells(*view);
    const bool wanted = (getFlags() & OBJECT_FLAG_HIDE) == 0;
    // Hiding the terrain also turns its physics off; the switch is called only when the wanted
    // state differs from the current one.
    if (wanted != m_physicsEnabled)
        setPhysicsEnabled(wanted);
    ++m_cullCounter;
}

float TerrainObject::getHeightAt(const Vector3<float>& point, bool blocking) const
{
    return m_heightMap != nullptr ? m_heightMap->getHeightAt(point.x, point.z, getSize(), blocking) : 0.0f;
}

float TerrainObject::getSampleHeightAt(const Vector3<float>& point, bool blocking) const
{
    return m_heightMap != nullptr ? m_heightMap->getSampleHeightAt(point.x, point.z, getSize(), blocking) : 0.0f;
}

float TerrainObject::getCellHeight(int32_t cell) const
{
    return cell >= 0 && cell < kFoliageCells ? m_cellHeight[size_t(cell)] : kUnknownCellHeight;
}

Vector3<float> TerrainObject::getCellCentre(int32_t cell) const
{
    // At size 4096 the step is 32. Cell 130 is column 2, row 1, giving x = 32 × (2 - 64) = -1984
    // and z = 32 × (1 - 64) = -2016.
    const float step = getSize() / float(kFoliageCellsPerSide);
    const int32_t cx = cell % kFoliageCellsPerSide;
    const int32_t cz = cell / kFoliageCellsPerSide;
    return Vector3<float>(step * float(cx - 64), getCellHeight(cell), step * float(cz - 64));
}

uint32_t TerrainObject::getVirtualTexturePick(const Vector3<float>& point) const
{
    if (g_hooks.pickMaterial == nullptr)
        return 0;
    // Maps the terrain's width to 65536 texels with the origin at 32768: at size 4096, x = 1024
    // gives 16384 + 32768 = 49152. Nothing is clamped, so points beyond the edge give texels
    // outside that range.
    const int32_t u = int32_t(point.x / getSize() * 65536.0f + 32768.0f);
    const int32_t v = int32_t(point.z / getSize() * 65536.0f + 32768.0f);
    return g_hooks.pickMaterial(u, v);
}

} // namespace kz::graphics::engine
