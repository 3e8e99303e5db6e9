// A terrain object's record on arbitrary bytes, as a world's object records carry it: the target
// writes the base record of a terrain named "terrain" and the input follows as the terrain's own
// (size, data path and tagged values). A record the terrain takes must write, read back into a new
// terrain and write the same bytes again, keep a positive finite size, and give a clone of the
// same record. Seeds (fuzz/seeds.py): the record of the height script and cuts and variants of it.

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using kz::graphics::engine::TerrainObject;

void quietTerrainObject(int, int, int, const char*, const char*, int, const char*, va_list) {}

void checkTerrainObject(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> writtenTerrain(TerrainObject& terrain)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    checkTerrainObject(terrain.write(out));
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

// A new terrain read from the bytes; null when it refuses them.
TerrainObject* readTerrain(std::vector<uint8_t>& bytes)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    auto* terrain = new TerrainObject();
    if (terrain->read(in))
        return terrain;
    terrain->release();
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kz::ServiceRegistry* services = [] {
        kz::setLogSink(quietTerrainObject);
        kz::graphics::engine::registerSceneObjectKinds();
        // The clone goes through the object serializer, which makes terrains by their kind.
        kz::graphics::engine::registerTerrainKinds();
        return new kz::ServiceRegistry();
    }();
    (void)services;
    std::vector<uint8_t> record;
    {
        auto* named = new TerrainObject();
        named->setName(kz::HashKey("terrain", true));
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        checkTerrainObject(named->kz::BaseObject::write(out));
        named->release();
        record.assign(out.getData(), out.getData() + out.getSize());
    }
    record.insert(record.end(), data, data + size);
    TerrainObject* terrain = readTerrain(record);
    if (terrain == nullptr)
        return 0;
    checkTerrainObject(std::isfinite(terrain->getSize()) && terrain->getSize() > 0.0f);
    std::vector<uint8_t> first = writtenTerrain(*terrain);
    TerrainObject* again = readTerrain(first);
    checkTerrainObject(again != nullptr);
    checkTerrainObject(writtenTerrain(*again) == first);
    again->release();
    kz::BaseObject* clone = terrain->clone(false, 0);
    checkTerrainObject(clone != nullptr);
    checkTerrainObject(writtenTerrain(*static_cast<TerrainObject*>(clone)) == first);
    clone->release();
    terrain->release();
    return 0;
}
