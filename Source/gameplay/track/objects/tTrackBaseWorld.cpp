// The base world: the static scenery every track is built on, read from a ".world" descriptor
// and a grid of ".gfx" block files, and the switch between the worlds of the content packages.

#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/content/tDLCHandler.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzRandom.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"
#include "kz/graphics/virtualtexture/kzVTSystem.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <memory>

using kz::BaseObject;
using kz::graphics::engine::ObjectCollection;

namespace {

constexpr unsigned char kBlockMagic[4] = {'G', 'F', 'X', '2'};

ObjectCollection* baseWorldLibrary()
{
    return kz::getService<ObjectCollection>();
}

// The whole file in memory, or null when it does not open. Blocks and descriptors are small
// enough that one read replaces a read-ahead buffer.
std::unique_ptr<kz::MemoryStream> readWholeFile(const kz::String& name)
{
    const std::unique_ptr<kz::file::File> file = trackdata::openFile(name);
    if (!file)
        return nullptr;
    const uint32_t size = file->getSize();
    if (size == 0 || size > 0x7FFFFFFFu)
        return std::make_unique<kz::MemoryStream>(kz::BaseStream::FLAG_BINARY);
    auto* bytes = new unsigned char[size];
    const uint32_t got = file->read(bytes, size);
    return std::make_unique<kz::MemoryStream>(bytes, static_cast<int>(got), kz::BaseStream::FLAG_BINARY);
}

// One byte of the block's own framing; false at the end of the data.
bool readFramingByte(kz::InputStream& in, uint8_t& value)
{
    kz::ByteReader reader(in);
    value = reader.u8();
    return reader.ok();
}

bool hasBlockMagic(kz::InputStream& in)
{
    kz::ByteReader reader(in);
    unsigned char magic[4];
    for (unsigned char& byte : magic)
        byte = reader.u8();
    return reader.ok() && std::equal(magic, magic + 4, kBlockMagic);
}

// Blocks per axis of the descriptor: ceil(size / blocksize), 0 when a value is missing or the
// ratio is not a positive number, at most the cap.
int32_t blocksPerAxis(const kz::DBNode* descriptor, const char* path)
{
    static const kz::HashKey worldKey("world");
    static const kz::HashKey sizeKey("size");
    static const kz::HashKey blockSizeKey("blocksize");
    const kz::DBNode* world = descriptor != nullptr ? descriptor->searchNode(worldKey) : nullptr;
    const kz::DBValue* size = world != nullptr ? world->getValue(sizeKey) : nullptr;
    const kz::DBValue* blockSize = world != nullptr ? world->getValue(blockSizeKey) : nullptr;
    if (size == nullptr || blockSize == nullptr) {
        KZ_LOG_WARNING("World %s: the descriptor has no world size or block size; no blocks loaded.\n", path);
        return 0;
    }
    const float n = size->getFloatValue() / blockSize->getFloatValue();
    if (!(n > 0.0f))
        return 0;
    if (n > static_cast<float>(Track::kMaxWorldBlocksPerAxis)) {
        KZ_LOG_WARNING("World %s: %g blocks per side asked for, %d loaded.\n", path, static_cast<double>(n),
                       Track::kMaxWorldBlocksPerAxis);
        return Track::kMaxWorldBlocksPerAxis;
    }
    return static_cast<int32_t>(std::ceil(n));
}

} // namespace

kz::DynamicArray<int32_t> Track::contentPackages()
{
    kz::DynamicArray<int32_t> packages(2);
    const GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pDLCHandler != nullptr)
        game->m_pDLCHandler->getPackIds(packages);
    else
        packages.pushBack(0);
    return packages;
}

kz::String Track::baseWorldPath(int32_t package)
{
    if (package == 0)
        return kz::String("world/main");
    kz::String path("world-dlc");
    path += kz::String(package);
    path += "/main";
    return path;
}

bool Track::loadDlcWorld(int32_t package)
{
    // The object library packs the package's materials into its atlases: a package's own
    // materials join the shared ones, another package's leave. The virtual texture's page files
    // are closed and reopened for the package below (openWorld).
    if (ObjectCollection* objects = baseWorldLibrary())
        objects->buildAtlases(std::max(package, 0), nullptr, -1, false);
    auto* texture = kz::getService<kz::graphics::engine::VirtualTexture>();
    // The decal lists of the previous world go before the world changes; the new world's load
    // starts before the page files open.
    auto* decals = texture != nullptr
        ? dynamic_cast<kz::graphics::engine::VTBlockRendererGame*>(texture->getSystem().getBlockRenderer())
        : nullptr;
    if (decals != nullptr) {
        decals->waitReady();
        decals->clear();
    }
    loadBaseWorld(baseWorldPath(package).getData(), package);
    if (decals != nullptr)
        decals->load(std::max(package, 0));
    if (texture != nullptr) {
        texture->openWorld(uint32_t(std::max(package, 0)));
        texture->reloadAll();
    }
    return true;
}

void Track::loadBaseWorld(const char* path, int32_t package)
{
    removeBaseWorldObjects();
    clearObjectLookups();
    // The package-dependent part of the settings: the music collection is read again below from
    // the packages now mounted (the playlist, which points into it, goes with it).
    m_settings.clearMusicCollection();
    m_worldPackage = package;
    const kz::DynamicArray<int32_t> packages = contentPackages();
    for (int32_t pack : packages)
        loadObjectCategories(pack);
    if (ObjectCollection* objects = baseWorldLibrary())
        loadObjectsFromObjectCollectionCategory(objects->getRootCategory());
    for (int32_t pack : packages) {
        loadObjectGroups(pack);
        m_settings.loadMusicCollection(static_cast<uint32_t>(pack));
    }
    computeWorldBounds();
    if (Editor* editor = Editor::current())
        editor->loadWorldData(package);
    m_settings.loadEnvironmentPresets(static_cast<uint32_t>(package));
    loadWorldBlocks(path);
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->buildFoliageMappingTexture(static_cast<uint32_t>(package));
    installFoliageFilter();
    m_firstTrackGroupSerial = m_groupSerial;
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->isMenuManagerReady())
        worldNotices().worldLoadFinished();
}

void Track::removeBaseWorldObjects()
{
    kz::DynamicArray<BaseObject*> objects(m_worldObjectsById.getCount() > 0 ? m_worldObjectsById.getCount() : 1);
    // The track holds its reference to a world object through the object's scene group; one filed
    // without a group is only forgotten.
    for (ObjectsById::Iterator it = m_worldObjectsById.begin(); it.isValid(); it.next()) {
        if (sceneGroupOf(it.getValue()) != nullptr)
            objects.pushBack(it.getValue());
    }
    for (BaseObject* object : objects)
        removeObject(object, true, true);
    m_worldObjectsById.reset();
    m_flaggedWorldObjects.reset();
}

void Track::computeWorldBounds()
{
    for (int axis = 0; axis < 3; ++axis) {
        m_worldBoundsMin[axis] = 10000.0f;
        m_worldBoundsMax[axis] = -10000.0f;
    }
    ObjectCollection* objects = baseWorldLibrary();
    const TrackObjectData::Entry* marker =
        objects != nullptr ? objects->findEntry(librarytypes::kWorldBounds, false) : nullptr;
    m_worldMarkerObject = marker != nullptr ? marker->getPrototypeObject() : nullptr;
    if (m_worldMarkerObject == nullptr)
        return;
    objectkinds::forEachInTree(m_worldMarkerObject, [this](BaseObject* object) {
        if (!objectkinds::isRigidBody(object))
            return;
        auto* body = static_cast<kz::BulletObject*>(object);
        body->syncBodyTransform(false, true);
        const kz::BulletObject::ShapeDesc& shape = body->getBulletData()->m_shapeDesc;
        const float halfWidth = shape.m_size.x * shape.m_scale.x;
        const float halfDepth = shape.m_size.z * shape.m_scale.z;
        // Where the body stands in the world: a prototype's bodies are in no physics world (their
        // physics position reads as the origin), so the world matrix answers; for a body that is
        // in one, the synchronisation above brought it up to date.
        const kz::Vector3<float> position = body->getTransformedPosition();
        m_worldBoundsMin[0] = std::min(m_worldBoundsMin[0], position.x + halfWidth);
        m_worldBoundsMin[2] = std::min(m_worldBoundsMin[2], position.z + halfDepth);
        m_worldBoundsMax[0] = std::max(m_worldBoundsMax[0], position.x - halfWidth);
        m_worldBoundsMax[2] = std::max(m_worldBoundsMax[2], position.z - halfDepth);
    });
}

void Track::loadWorldBlocks(const char* path)
{
    kz::String descriptorName(path);
    descriptorName += ".world";
    const std::unique_ptr<kz::DBNode> descriptor = trackdata::loadFile(descriptorName);
    if (!descriptor)
        return;
    const int32_t n = blocksPerAxis(descriptor.get(), path);
    for (int32_t b = 0; b < n; ++b) {
        for (int32_t a = 0; a < n; ++a) {
            kz::String name(path);
            name += kz::String(a);
            name += "x";
            name += kz::String(b);
            name += ".gfx";
            loadWorldBlock(name);
        }
    }
}

void Track::loadWorldBlock(const kz::String& name)
{
    const std::unique_ptr<kz::MemoryStream> stream = readWholeFile(name);
    if (!stream || !hasBlockMagic(*stream))
        return;
    uint8_t more = 0;
    if (!readFramingByte(*stream, more))
        return;
    while (more != 0) {
        kz::graphics::engine::ObjectSerializer serializer;
        BaseObject* object = serializer.read(*stream, nullptr);
        if (object == nullptr) {
            KZ_LOG_WARNING("World block %s: an object record does not read; the rest of the block is skipped.\n",
                           name.getData());
            return;
        }
        if (!readFramingByte(*stream, more))
            more = 0;
        fileBlockObject(object);
    }
}

void Track::fileBlockObject(BaseObject* object)
{
    object->updateTransformMatrix();
    object->setGameData(nullptr);
    ObjectCollection* objects = baseWorldLibrary();
    const TrackObjectData::Entry* entry = nullptr;
    if (objectkinds::isSerialized(object) && objects != nullptr) {
        entry = objects->findEntry(static_cast<kz::graphics::engine::SerializedObject*>(object)->getObjectId(), false);
        if (entry != nullptr) {
            TrackObjectData* data = newObjectData(entry, object->getVariation(), false);
            if (static_cast<int32_t>(object->getVariation()) < 0)
                data->flags |= TrackObjectData::FlagDynamic;
            object->setGameData(data);
        }
    }
    activateObject(object, KindBaseWorld, false, true);
    if (!makeWorldIdUnique(object)) {
        removeObject(object, true, true);
        return;
    }
    fileWorldObject(object->getIdentifier().getHash(), object, entry != nullptr ? entry->gameGroupFlags : 0u);
}

bool Track::makeWorldIdUnique(BaseObject* object)
{
    kz::Random random;
    for (int32_t draw = 0; draw < kMaxWorldIdDraws; ++draw) {
        const uint32_t id = object->getIdentifier().getHash();
        if (!m_worldObjectsById.contains(id))
            return true;
        random.seed(id);
        object->setIdentifier(kz::HashKey(random.nextInt(4294967295u)));
    }
    if (!m_worldObjectsById.contains(object->getIdentifier().getHash()))
        return true;
    KZ_LOG_WARNING("World object without a free id after %d draws; it is dropped.\n", kMaxWorldIdDraws);
    return false;
}
