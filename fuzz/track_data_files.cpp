// The track's data files from the data packs on arbitrary bytes, each written into a folder of the
// target's own that the file manager works in and read by the game's own reader, as the game reads
// them when a world or a content pack loads. Byte 0 (modulo 8) picks the file, byte 1 is a number
// the look-ups use (a world, a preset or music id, a placement), the rest is the file:
//   0 "objectcategory.xml": the object categories through a base-world load and a second read of the
//     package on top; every category must be found under its key and own its subcategories.
//   1 "pack0/objectgroups.xml": the object-group entries; each look-up by a category key must give
//     the same entries twice.
//   2 a base world: a little-endian u16 length and that many bytes of the descriptor
//     ("world/fuzz.world"), then the block file written for blocks 0x0 and 1x1; every object filed
//     by id must be there.
//   3 "environment_presets.xml": the water values, then the time-of-day and weather presets of the
//     number and of every id the file names; an applied preset id is one the group holds.
//   4 "ingamemusiccollection.xml": the music entries; each must be found by its id.
//   5 "visualizationcollection.xml": the skill games' visualizations, listed by placement and
//     looked up by their identifiers.
//   6 "config.xml": the game's configuration read as the program reads it and its physics and gravity
//     values applied to a physics world.
//   7 the bike catalogue: a little-endian u16 length and that many bytes of "pack0/bikes.xml", then
//     the bike configuration "bikes/sample.xml"; a bike whose configuration counts as valid has
//     finite values and gear divisors above 0 that the physics can divide by.
// Nothing read may crash. With ZV_FUZZ_SEEDS=<folder> it first writes base-world seeds there (a
// descriptor with blocks of two serialised objects).

#include "fuzz_folder.h"

#include "Source/GameModeSupport/tVisualizationCollection.h"
#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "Source/tProgram.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

void quietTrackData(int, int, int, const char*, const char*, int, const char*, va_list) {}

void checkTrackData(bool condition)
{
    if (!condition)
        std::abort();
}

void writeTrackDataFile(const fs::path& path, const uint8_t* data, size_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    checkTrackData(out.good());
}

struct TrackDataWorld {
    fs::path folder;
    kz::ServiceRegistry services;
    kz::graphics::MaterialManager materials{0, nullptr};
    kz::graphics::engine::ObjectManager objects;
    kz::graphics::engine::ObjectCollection library;
    kz::file::FileManager* files = nullptr;
    Track* track = nullptr;

    TrackDataWorld()
    {
        kz::setLogSink(quietTrackData);
        folder = fuzzfolder::makeFolder("track_data_files");
        files = kz::file::createFileManager();
        files->setWorkingDirectory(kz::String(folder.c_str()));
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        kz::registerService(&materials, kz::ServiceMaterialManager);
        kz::registerService(&objects, kz::ServiceObjectManager);
        kz::graphics::engine::ObjectManager::installHooks(&objects);
        kz::registerService(&library, kz::ServiceObjectCollection);
        track = new Track();
    }
    // Every input starts from an empty folder, so that no file of an earlier input is read.
    void clearFolder()
    {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            fs::remove_all(entry.path(), error);
    }
};

void readCategories(TrackDataWorld& world, uint8_t number)
{
    world.track->loadBaseWorld("world/none", number % 4);
    world.track->loadObjectCategories(0);
    for (TrackObjectCategory* category : world.track->getObjectCategories()) {
        checkTrackData(world.track->getObjectCategories().findValue(category->key) == category);
        for (TrackObjectCategory* subcategory : category->m_subcategories) {
            checkTrackData(subcategory->parent == category);
            checkTrackData(category->m_subcategories.findValue(subcategory->key) == subcategory);
        }
    }
}

void readObjectGroups(TrackDataWorld& world, uint8_t number)
{
    world.track->loadBaseWorld("world/none", 0);
    world.track->loadObjectGroups(0);
    std::vector<int32_t> keys = {static_cast<int32_t>(number) * 1000, static_cast<int32_t>(number) * 1000 + 3};
    for (TrackObjectCategory* category : world.track->getObjectCategories())
        keys.push_back(category->key);
    for (const int32_t key : keys) {
        Track::ObjectGroupArray first;
        Track::ObjectGroupArray second;
        world.track->getObjectGroupsInCategory(static_cast<uint32_t>(key), first);
        world.track->getObjectGroupsInCategory(static_cast<uint32_t>(key), second);
        checkTrackData(first.getCount() == second.getCount());
        for (int32_t i = 0; i < first.getCount(); ++i)
            checkTrackData(first[i].id == second[i].id && first[i].package == second[i].package);
    }
}

// Two files of one input: a little-endian u16 length and that many bytes (cut at the input's end)
// for the first, the rest for the second.
void writeTrackDataPair(const uint8_t* data, size_t size, const fs::path& first, const std::vector<fs::path>& second)
{
    size_t length = size >= 2 ? static_cast<size_t>(data[0] | (data[1] << 8)) : 0;
    const size_t head = std::min<size_t>(size, 2);
    length = std::min(length, size - head);
    writeTrackDataFile(first, data + head, length);
    for (const fs::path& path : second)
        writeTrackDataFile(path, data + head + length, size - head - length);
}

void readBaseWorld(TrackDataWorld& world, const uint8_t* data, size_t size)
{
    writeTrackDataPair(data, size, world.folder / "world/fuzz.world",
                       {world.folder / "world/fuzz0x0.gfx", world.folder / "world/fuzz1x1.gfx"});
    world.track->loadBaseWorld("world/fuzz", 0);
    // Every id files an object of the blocks (a repeated id is drawn anew, never doubled).
    for (auto it = world.track->getWorldObjectsById().begin(); it.isValid(); it.next())
        checkTrackData(it.getValue() != nullptr);
}

void applyPresetsOfGroup(TrackSettings& settings, const kz::DBNode* group, bool timeOfDay)
{
    static const kz::HashKey idKey("id");
    for (const kz::DBNode* preset = trackdata::firstElement(group); preset != nullptr;
         preset = trackdata::nextElement(preset)) {
        const kz::DBValue* value = preset->findValue(idKey);
        const uint16_t id = value != nullptr ? static_cast<uint16_t>(value->getUInt()) : 0;
        if (timeOfDay)
            settings.applyTimeOfDayPreset(id);
        else
            settings.applyWeatherPreset(id);
        // A named id is applied as itself (the first preset of that id answers).
        if (value != nullptr)
            checkTrackData((timeOfDay ? settings.getTimeOfDayPreset() : settings.getWeatherPreset()) == id);
    }
}

void readEnvironmentPresets(TrackDataWorld& world, uint8_t number)
{
    TrackSettings& settings = world.track->getSettings();
    settings.loadEnvironmentPresets(0);
    settings.applyTimeOfDayPreset(number);
    settings.applyWeatherPreset(number);
    const kz::DBNode* timeOfDay = trackdata::firstElement(trackdata::firstElement(settings.getEnvironmentPresets()));
    applyPresetsOfGroup(settings, timeOfDay, true);
    // A tree without the time-of-day group has no weather group either.
    applyPresetsOfGroup(settings, timeOfDay != nullptr ? trackdata::nextElement(timeOfDay) : nullptr, false);
}

void readMusicCollection(TrackDataWorld& world, uint8_t number)
{
    TrackSettings& settings = world.track->getSettings();
    settings.clearMusicCollection();
    settings.loadMusicCollection(0);
    for (const TrackSettings::MusicEntry& entry : settings.getMusicEntries()) {
        const TrackSettings::MusicEntry* found = settings.findMusicEntry(entry.id);
        checkTrackData(found != nullptr && found->id == entry.id);
    }
    const TrackSettings::MusicEntry* numbered = settings.findMusicEntry(number);
    checkTrackData(numbered == nullptr || numbered->id == number);
    // The custom playlist of a cleared track holds the whole collection.
    settings.resetTrackOptions();
    checkTrackData(settings.getPlaylist().getCount() == static_cast<int32_t>(settings.getMusicEntries().getCount()));
    (void)settings.getMusicEventName();
}

void readVisualizations(uint8_t number)
{
    VisualizationCollection collection;
    collection.load();
    for (int32_t placement : {static_cast<int32_t>(number), 0, 1, -1}) {
        kz::DynamicArray<uint32_t> ids;
        kz::DynamicArray<kz::String> names;
        kz::DynamicArray<kz::String> files;
        collection.list(placement, ids, names, files);
        checkTrackData(ids.getCount() == names.getCount() && ids.getCount() == files.getCount());
        for (int32_t i = 0; i < ids.getCount(); ++i) {
            checkTrackData(collection.getIndex(ids[i]) >= 0);
            (void)collection.getFile(ids[i]);
        }
    }
    (void)collection.getFile(number * VisualizationCollection::kGroupFactor + number);
}

void readGameConfiguration(TrackDataWorld& world)
{
    const std::unique_ptr<kz::DBNode> tree(Program::readConfigXml(world.files));
    // The physics world is there for this file alone, so that the other files load as without one.
    static kz::PhysicsSetup* physics = kz::PhysicsSetup::create();
    kz::registerService(physics->getWorld(), kz::ServicePhysicsWorld);
    world.track->applyPhysicsSettings(tree.get());
    kz::unregisterService(kz::ServicePhysicsWorld);
}

bool finiteTrackDataList(const kz::Array<float>& values, bool positive)
{
    for (int32_t i = 0; i < values.getCount(); ++i)
        if (!std::isfinite(values[i]) || (positive && !(values[i] > 0.0f)))
            return false;
    return values.getCount() > 0;
}

void readBikeCatalogue(TrackDataWorld& world, const uint8_t* data, size_t size)
{
    writeTrackDataPair(data, size, world.folder / "pack0/bikes.xml", {world.folder / "bikes/sample.xml"});
    BikeInfoManager catalogue;
    catalogue.readBikes(0, kz::String("pack0/bikes.xml"));
    kz::DynamicArray<BikeInfo*> bikes;
    catalogue.getSortedBikeInfos(bikes);
    checkTrackData(bikes.getCount() == catalogue.getBikeCount());
    for (int32_t i = 0; i < bikes.getCount(); ++i) {
        const BikeInfo& bike = *bikes[i];
        checkTrackData(catalogue.getBikeInfo(bike.m_id) == bikes[i]);
        if (!bike.isConfigValid())
            continue;
        checkTrackData(finiteTrackDataList(bike.m_bike.rpmGearDiv, true));
        checkTrackData(finiteTrackDataList(bike.m_bike.rpmShiftDown, false));
        for (const BikeInfo::BikeFloatKey& key : BikeInfo::kBikeFloatKeys)
            checkTrackData(std::isfinite(bike.m_bike.*key.field));
        for (const BikeInfo::RiderFloatKey& key : BikeInfo::kRiderFloatKeys)
            checkTrackData(std::isfinite(bike.m_rider.*key.field));
    }
}

// Seeds of the base world: a descriptor of two blocks a side and a block of two dummy objects of
// one id, so that the second block's objects draw new ids.
void writeTrackDataSeeds(const char* folder)
{
    kz::graphics::engine::registerSceneObjectKinds();
    std::string block("GFX2", 4);
    for (const char* name : {"first", "second"}) {
        kz::BaseObject* object = new kz::graphics::engine::DummyObject();
        object->setIdentifier(kz::HashKey(77u));
        object->setName(kz::HashKey(name));
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        kz::graphics::engine::ObjectSerializer serializer;
        checkTrackData(serializer.write(out, object));
        object->release();
        int written = 0;
        const unsigned char* bytes = out.getReadWindow(written);
        block += '\1';
        block.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(written));
    }
    block += '\0';
    for (const auto& [name, descriptor] :
         {std::pair<const char*, std::string>{"world_two", "<root><world size=\"2\" blocksize=\"1\"/></root>"},
          {"world_one", "<root><world size=\"0.5\" blocksize=\"1\"/></root>"}}) {
        std::string input(1, '\2');
        input += '\0';
        input += static_cast<char>(descriptor.size() & 0xFF);
        input += static_cast<char>(descriptor.size() >> 8);
        input += descriptor + block;
        std::ofstream(fs::path(folder) / name, std::ios::binary) << input;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZV_FUZZ_SEEDS"))
        writeTrackDataSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TrackDataWorld* world = new TrackDataWorld();
    if (size < 2)
        return 0;
    world->clearFolder();
    const uint8_t number = data[1];
    const uint8_t* file = data + 2;
    const size_t fileSize = size - 2;
    switch (data[0] % 8) {
    case 0:
        writeTrackDataFile(world->folder / "objectcategory.xml", file, fileSize);
        readCategories(*world, number);
        break;
    case 1:
        writeTrackDataFile(world->folder / "pack0/objectgroups.xml", file, fileSize);
        readObjectGroups(*world, number);
        break;
    case 2:
        readBaseWorld(*world, file, fileSize);
        break;
    case 3:
        writeTrackDataFile(world->folder / "environment_presets.xml", file, fileSize);
        readEnvironmentPresets(*world, number);
        break;
    case 4:
        writeTrackDataFile(world->folder / "ingamemusiccollection.xml", file, fileSize);
        readMusicCollection(*world, number);
        break;
    case 5:
        writeTrackDataFile(world->folder / "visualizationcollection.xml", file, fileSize);
        readVisualizations(number);
        break;
    case 6:
        writeTrackDataFile(world->folder / "config.xml", file, fileSize);
        readGameConfiguration(*world);
        break;
    default:
        readBikeCatalogue(*world, file, fileSize);
        break;
    }
    return 0;
}
