// Writes the sample track files from their descriptions with the game's own track writer:
// trackgen <output folder> <objectcollection.xml> <description.xml>...
// First the scene-object files of the library's sample entries and the base world are written below
// the folder; then the library is read with them (every such entry must get its file's object).
// Each description names the file ("file", below the output folder), the game mode and the
// save time ("timestamp", Unix seconds, the wall clock's own count): the wall clock is held at that
// second while the track is saved, so the header gets that instant in the game's seconds as any
// save does, and no profile is signed in (user id 0), so every run writes the same bytes.
// The track is cleared as a load clears it and its objects take the game flags a load gives them,
// so that loading a written file and saving it again gives the same chunks.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/drivingline/tDrivingLineControlPoint.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/gameplay/trackfile/tTrackLoaderObjectParts.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/os/osTime.h"
#include "tools/bikegen/SampleBike.h"
#include "tools/bikegen/SampleEffects.h"
#include "tools/bikegen/SampleGarage.h"
#include "tools/trackgen/BaseWorld.h"
#include "tools/trackgen/Course.h"
#include "tools/trackgen/Library.h"
#include "tools/trackgen/Logic.h"
#include "tools/trackgen/Prototypes.h"
#include "tools/trackgen/SampleReplay.h"
#include "tools/trackgen/SceneFiles.h"

#include "tools/ToolEngineLog.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

platform::os::WallTime s_savedAt{0, 0};

platform::os::WallTime savedAt()
{
    return s_savedAt;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "trackgen: %s\n", message.c_str());
    return 1;
}

using trackgen::PlacedObject;

struct Description {
    std::string file;
    // Where the autopilot's recorded ride of the track goes ("replay", below the output folder);
    // empty: no ride.
    std::string replay;
    int64_t timestamp = 0;
    int32_t gameMode = 0;
    int32_t laneCount = 1;
    float laneGap = 0.0f;
    int32_t difficulty = 0;
    std::string text;
    // The environment presets ("timeOfDay", "weather"); absent ones keep the cleared track's.
    int32_t timeOfDayPreset = -1;
    int32_t weatherPreset = -1;
    // The sun's longitude in degrees ("sunLongitude"; the time-of-day preset gives its height);
    // absent: the cleared track's.
    int32_t sunLongitude = -1;
    // Per medal (1 silver, 2 gold, 3 platinum): the medal, the fault count and the time.
    std::vector<std::array<int32_t, 3>> medals;
    std::vector<PlacedObject> objects;
    // The trigger-system links and settings, applied once every object is placed.
    std::vector<trackgen::LogicObject> logic;
};

// A number of the node: decimal or, with "0x", hexadecimal; the fallback when absent or not a number.
uint32_t numberOf(const kz::DBNode& node, const char* key, uint32_t fallback)
{
    const kz::DBValue* value = node.getValue(kz::HashKey(key));
    if (value == nullptr)
        return fallback;
    const std::string text = value->toString().getData();
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 0);
    return end != text.c_str() && *end == '\0' ? static_cast<uint32_t>(number) : fallback;
}

// Up to four numbers of the node separated by spaces; the missing ones stay as given.
void numbersOf(const kz::DBNode& node, const char* key, float* numbers, int count)
{
    const kz::DBValue* value = node.getValue(kz::HashKey(key));
    std::istringstream text(value != nullptr ? value->toString().getData() : "");
    for (int i = 0; i < count && (text >> numbers[i]); ++i) {
    }
}

bool readContent(const kz::DBNode& track, Description& description, std::string& error)
{
    description.laneCount = static_cast<int32_t>(numberOf(track, "laneCount", 1));
    float gap[1] = {0.0f};
    numbersOf(track, "laneGap", gap, 1);
    description.laneGap = gap[0];
    description.difficulty = static_cast<int32_t>(numberOf(track, "difficulty", 0));
    if (const kz::DBValue* text = track.getValue(kz::HashKey("description")))
        description.text = text->toString().getData();
    if (track.getValue(kz::HashKey("timeOfDay")) != nullptr)
        description.timeOfDayPreset = static_cast<int32_t>(numberOf(track, "timeOfDay", 0) & 0xFFFF);
    if (track.getValue(kz::HashKey("weather")) != nullptr)
        description.weatherPreset = static_cast<int32_t>(numberOf(track, "weather", 0) & 0xFFFF);
    if (track.getValue(kz::HashKey("sunLongitude")) != nullptr)
        description.sunLongitude = static_cast<int32_t>(numberOf(track, "sunLongitude", 0)) % 360;
    for (const kz::DBNode* child = track.getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getKey() == kz::HashKey("medal")) {
            description.medals.push_back({static_cast<int32_t>(numberOf(*child, "medal", 0)),
                                          static_cast<int32_t>(numberOf(*child, "faults", 0)),
                                          static_cast<int32_t>(numberOf(*child, "time", 0))});
        } else if (child->getKey() == kz::HashKey("object")) {
            PlacedObject object;
            object.type = numberOf(*child, "type", 0);
            object.variation = numberOf(*child, "variation", 1);
            float position[3] = {0.0f, 0.0f, 0.0f};
            numbersOf(*child, "position", position, 3);
            object.position = kz::Vector3<float>(position[0], position[1], position[2]);
            float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            numbersOf(*child, "rotation", rotation, 4);
            object.rotation = kz::Quaternion<float>(rotation[0], rotation[1], rotation[2], rotation[3]);
            object.flags = static_cast<uint16_t>(numberOf(*child, "flags", 0));
            if (const kz::DBValue* name = child->getValue(kz::HashKey("name")))
                object.name = name->toString().getData();
            description.objects.push_back(object);
        } else if (child->getKey() == kz::HashKey("course")) {
            if (!trackgen::expandCourse(*child, description.objects, error))
                return false;
        } else if (child->getKey() == kz::HashKey("row")) {
            if (!trackgen::expandRow(*child, description.objects, error))
                return false;
        } else if (child->getKey() == kz::HashKey("logic")) {
            trackgen::LogicObject logic;
            if (!trackgen::readLogic(*child, logic, error))
                return false;
            description.logic.push_back(logic);
        }
    }
    return true;
}

bool readDescription(const fs::path& path, Description& description, std::string& error)
{
    std::string bytes;
    if (!trackgen::readFile(path, bytes, error))
        return false;
    kz::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()),
                            kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    std::unique_ptr<kz::DBNode> root(loader.load(&stream));
    const kz::DBNode* track = root != nullptr ? root->findDescendant(kz::HashKey("track")) : nullptr;
    if (root != nullptr && track == nullptr && root->getKey() == kz::HashKey("track"))
        track = root.get();
    const kz::DBValue* file = track != nullptr ? track->getValue(kz::HashKey("file")) : nullptr;
    const kz::DBValue* timestamp = track != nullptr ? track->getValue(kz::HashKey("timestamp")) : nullptr;
    if (file == nullptr || timestamp == nullptr) {
        error = path.string() + ": a <track> with \"file\" and \"timestamp\" is needed";
        return false;
    }
    description.file = file->getStringValue().getData();
    if (const kz::DBValue* replay = track->getValue(kz::HashKey("replay")))
        description.replay = replay->getStringValue().getData();
    for (const std::string* name : {&description.file, &description.replay}) {
        const fs::path relative(*name);
        const bool below = !name->empty() && !relative.is_absolute() &&
                           relative.lexically_normal().string().rfind("..", 0) != 0;
        if (!below && (name == &description.file || !name->empty())) {
            error = path.string() + ": \"file\" and \"replay\" must stay below the output folder";
            return false;
        }
    }
    description.timestamp = timestamp->getInt();
    if (const kz::DBValue* mode = track->getValue(kz::HashKey("gameMode")))
        description.gameMode = mode->getInt();
    if (!readContent(*track, description, error)) {
        error = path.string() + ": " + error;
        return false;
    }
    // A limit the file cannot carry would be lost without a word.
    for (const auto& medal : description.medals) {
        if (medal[0] < 1 || medal[0] > 3) {
            error = path.string() + ": medal " + std::to_string(medal[0]) +
                    ": track files keep the silver (1), gold (2) and platinum (3) limits only";
            return false;
        }
    }
    return true;
}

// The track's view of the library: the checkpoint types are filed in the checkpoint group.
bool checkRoles(kz::graphics::engine::ObjectCollection& collection, std::string& error)
{
    GameUtils::initObjectKeys();
    Track track;
    track.loadObjectCategories(0);
    track.loadObjectsFromObjectCollectionCategory(collection.getRootCategory());
    for (const uint32_t id : {Track::kTypeCheckpointStart, Track::kTypeCheckpointMiddle, Track::kTypeCheckpointFinish}) {
        const kz::graphics::engine::ObjectCollection::ObjectInfo* entry = collection.findEntry(id, false);
        if (entry == nullptr || (entry->gameGroupFlags & Track::kCheckpointGroup) == 0) {
            error = "the library has no checkpoint entry " + std::to_string(id);
            return false;
        }
    }
    for (const uint32_t id : {librarytypes::kDrivingLinePoint, librarytypes::kCheckpointMarker}) {
        if (collection.findEntry(id, false) == nullptr) {
            error = "the library has no entry " + std::to_string(id);
            return false;
        }
    }
    return true;
}

// The objects as a track load adds them, then the lanes, the checkpoints, the logic and the
// settings.
bool build(Track& track, TriggerSystemManager* triggers, const Description& description)
{
    trackgen::NamedObjects named;
    DrivingLineSet& lines = track.getDrivingLines();
    lines.setLineCount(description.laneCount);
    lines.setLineGap(description.laneGap);
    for (const PlacedObject& placed : description.objects) {
        kz::BaseObject* object = track.createObject(placed.type, placed.variation, false);
        if (object == nullptr) {
            std::fprintf(stderr, "trackgen: the library cannot make object %u\n", placed.type);
            return false;
        }
        object->setPosition(placed.position);
        object->setRotation(placed.rotation);
        // The flags the editor gives a placed object: the default visibility mode, which
        // switches the physics of an object whose body takes no contacts (an area's volume) off.
        TrackObjectData* data = TrackObjectData::of(object);
        data->flags = placed.flags;
        GameUtils::setObjectVisibilityMode(object, GameUtils::kVisibilityModeDefault, false, false);
        track_loader_objects::applyStoredFlags(track, object, data->flags,
                                                    track_loader_objects::kCurrentObjectVersion);
        if (!track.addAndActivateObject(object, nullptr, nullptr, true, false)) {
            std::fprintf(stderr, "trackgen: the track refuses object %u\n", placed.type);
            return false;
        }
        if (!placed.name.empty() && !named.emplace(placed.name, object).second) {
            std::fprintf(stderr, "trackgen: two objects are named \"%s\"\n", placed.name.c_str());
            return false;
        }
    }
    lines.update();
    track.refreshCheckpoints(false);
    // Every line point and checkpoint of the description must have become one of the track's.
    int32_t points = 0;
    int32_t checkpoints = 0;
    for (const PlacedObject& placed : description.objects) {
        points += placed.type == librarytypes::kDrivingLinePoint ? 1 : 0;
        checkpoints += placed.type >= Track::kTypeCheckpointStart && placed.type <= Track::kTypeCheckpointFinish ? 1 : 0;
    }
    int32_t carried = 0;
    for (const DrivingLineControlPoint& point : lines.getMasterPoints())
        carried += point.object != nullptr ? 1 : 0;
    if (carried != points || track.getCheckpoints().getCount() != checkpoints) {
        std::fprintf(stderr, "trackgen: %d of %d line points and %d of %d checkpoints placed\n", carried, points,
                     track.getCheckpoints().getCount(), checkpoints);
        return false;
    }
    std::string error;
    if (triggers != nullptr && !trackgen::applyLogic(*triggers, named, description.logic, error)) {
        std::fprintf(stderr, "trackgen: %s\n", error.c_str());
        return false;
    }
    TrackSettings& settings = track.getSettings();
    // The settings carry the mode into the file (and on to the track).
    settings.setGameMode(description.gameMode);
    settings.setDifficulty(description.difficulty);
    settings.setDescription(kz::String(description.text.c_str()));
    for (const auto& medal : description.medals) {
        settings.setMedalLimit(medal[0], TrackSettings::ScorePrimary, medal[1]);
        settings.setMedalLimit(medal[0], TrackSettings::ScoreSecondary, medal[2]);
    }
    settings.validateMedalLimits();
    if (description.sunLongitude >= 0)
        settings.setLongitude(static_cast<uint16_t>(description.sunLongitude));
    if (description.timeOfDayPreset >= 0)
        settings.applyTimeOfDayPreset(static_cast<uint16_t>(description.timeOfDayPreset));
    if (description.weatherPreset >= 0)
        settings.applyWeatherPreset(static_cast<uint16_t>(description.weatherPreset));
    return true;
}

int saveTrack(Track& track, TrackLoader& loader, TriggerSystemManager* triggers, const Description& description,
              const fs::path& target);

int writeTrack(const Description& description, const fs::path& output)
{
    const fs::path target = output / description.file;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return fail("cannot create " + target.parent_path().string());
    Track track;
    TrackLoader loader(track);
    track.setTrackLoader(&loader);
    if (description.logic.empty())
        return saveTrack(track, loader, nullptr, description, target);
    // A track with logic: the game object holds the trigger system the track gives its logic
    // objects to. Tracks without it are written without one, as they were before logic existed.
    GameBase game;
    GameBase::setInstance(&game);
    game.m_pTrack = &track;
    TriggerSystemManager triggers(track);
    game.m_pTriggerSystemManager = &triggers;
    const int result = saveTrack(track, loader, &triggers, description, target);
    game.m_pTriggerSystemManager = nullptr;
    game.m_pTrack = nullptr;
    GameBase::setInstance(nullptr);
    return result;
}

int saveTrack(Track& track, TrackLoader& loader, TriggerSystemManager* triggers, const Description& description,
              const fs::path& target)
{
    if (!track.initWorld(nullptr))
        return fail("cannot start the track's world");
    // Emptied as a load empties it: the default cameras the start view and checkpoint views are
    // taken from stand where a load's do.
    track.clearTrack();
    track.setGameMode(description.gameMode);
    if (!build(track, triggers, description))
        return fail("cannot place the objects of " + description.file);
    // The default cameras as the track's mode and driving lines set them (the clear above reset
    // them for no mode): a supercross track's file keeps its same-screen camera, which a clear in
    // another mode leaves without its offsets, so that it stood at the point it looked at.
    if (CameraObjectManager* cameras = track.getCameraObjectManager())
        cameras->createDefaultCameras();
    s_savedAt = platform::os::WallTime{description.timestamp, 0};
    const platform::os::WallClockSource previous = platform::os::setWallClockSource(&savedAt);
    const int result = loader.saveTrackToFile(kz::String(target.string().c_str()), true, true);
    platform::os::setWallClockSource(previous);
    if (result != TrackLoader::kOk)
        return fail("cannot save " + target.string() + " (" + std::to_string(result) + ")");
    return 0;
}

// The base game's ready-made object group 1: two crates glued to one glue object, written about
// the group's pivot by the engine's own group writer, as the editor saves a selection.
constexpr uint32_t kSampleCrate = 1012;
constexpr const char* kBuiltInGroupFile = "objectgroups/objectgroup1.grp";

int writeBuiltInGroup(const fs::path& output)
{
    const fs::path target = output / kBuiltInGroupFile;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return fail("cannot create " + target.parent_path().string());
    Track track;
    TrackLoader loader(track);
    track.setTrackLoader(&loader);
    if (!track.initWorld(nullptr))
        return fail("cannot start the group's world");
    track.clearTrack();
    const auto place = [&track](uint32_t type, const kz::Vector3<float>& at) -> kz::BaseObject* {
        kz::BaseObject* object = track.createObject(type, 1, false);
        if (object == nullptr)
            return nullptr;
        object->setPosition(at);
        // The track keeps the creation's reference.
        if (track.addAndActivateObject(object, nullptr, nullptr, true, false))
            return object;
        object->release();
        return nullptr;
    };
    // The crates first: a new object rebuilds the glue groups.
    kz::BaseObject* crates[2] = {place(kSampleCrate, kz::Vector3<float>(-0.75f, 0.5f, 0.0f)),
                                 place(kSampleCrate, kz::Vector3<float>(0.75f, 0.5f, 0.0f))};
    kz::BaseObject* glue = place(librarytypes::kGlueObject, kz::Vector3<float>(0.0f, 0.5f, 0.0f));
    GlueGroupManager* glueGroups = track.getGlueGroupManager();
    if (glue == nullptr || glueGroups == nullptr || glueGroups->findGroup(glue) == nullptr)
        return fail("the library cannot make the glue object of the built-in group");
    for (kz::BaseObject* crate : crates) {
        GlueGroup* group = glueGroups->findGroup(glue);
        if (crate == nullptr || group == nullptr || !group->addMember(crate))
            return fail("cannot glue the built-in group's crates");
    }
    ObjectGroup selection;
    selection.addObject(glue);
    selection.updateDerivedData();
    loader.setSelection(&selection);
    const bool failed = loader.saveObjectGroupToBuffer();
    loader.setSelection(nullptr);
    if (failed)
        return fail(std::string("cannot write ") + kBuiltInGroupFile);
    if (loader.writeObjectGroupBufferToFile(kz::String(target.string().c_str()), true) != TrackLoader::kOk)
        return fail("cannot save " + target.string());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: trackgen <output folder> <objectcollection.xml> <description.xml>...\n");
        return 2;
    }
    // The engine's own lines: errors only, and they fail the run.
    toollog::install(toollog::kError);
    const fs::path output = fs::absolute(argv[1]);
    const fs::path libraryFile = fs::absolute(argv[2]);
    std::vector<fs::path> descriptions;
    for (int i = 3; i < argc; ++i)
        descriptions.push_back(fs::absolute(argv[i]));
    kz::ServiceRegistry services;
    kz::graphics::engine::registerSceneObjectKinds();
    kz::registerPhysicsObjectKinds();
    std::unique_ptr<kz::PhysicsSetup> physics(kz::PhysicsSetup::create());
    if (physics == nullptr)
        return fail("no physics world");
    kz::registerService<kz::BulletWorld>(physics->getWorld());
    kz::registerService<kz::BulletShapeCache>(physics->getShapeCache());
    kz::file::FileManager* files = kz::file::createFileManager();
    std::string error;
    std::vector<std::pair<std::string, std::string>> rides;
    int result =
        trackgen::writePrototypes(output, error) && trackgen::writeSurfaceImage(output, error) ? 0 : fail(error);
    // The sample bike's model and the object files of its meshes; the library reads its
    // constraints back.
    kz::registerConstraintKinds();
    for (const bikegen::SolidFile& file : bikegen::sampleBikeMeshFiles()) {
        if (result == 0 && !trackgen::writeSolidFile(output, file, error))
            result = fail(error);
    }
    if (result == 0) {
        kz::BaseObject* bike = bikegen::buildSampleBike();
        std::string bytes;
        const bool serialized = trackgen::appendScene(bike, bytes);
        bike->release();
        if (!serialized || !trackgen::writeBytes(output, bikegen::kSampleBikeFile, bytes, error))
            result = fail(serialized ? error : std::string("cannot write the sample bike's scene object"));
    }
    // The sample effects the bike shows.
    for (const bikegen::EffectSpec& effect : bikegen::sampleEffects()) {
        if (result != 0)
            break;
        kz::BaseObject* scene = bikegen::buildSampleEffect(effect);
        std::string bytes;
        const bool serialized = trackgen::appendScene(scene, bytes);
        scene->release();
        if (!serialized || !trackgen::writeBytes(output, effect.file, bytes, error))
            result = fail(serialized ? error : std::string("cannot write a sample effect's scene object"));
    }
    // The sample garage: its scene, rider and locked-bike placeholder with their meshes.
    for (const bikegen::SolidFile& file : bikegen::sampleGarageMeshFiles()) {
        if (result == 0 && !trackgen::writeSolidFile(output, file, error))
            result = fail(error);
    }
    for (const bikegen::GarageObjectSpec& object : bikegen::sampleGarageObjects()) {
        if (result != 0)
            break;
        kz::BaseObject* scene = object.build();
        std::string bytes;
        const bool serialized = trackgen::appendScene(scene, bytes);
        scene->release();
        if (!serialized || !trackgen::writeBytes(output, object.file, bytes, error))
            result = fail(serialized ? error : std::string("cannot write a garage object's scene object"));
    }
    // The library opens its object files in the data folder (the library file's) and the output.
    const bool mounted = files->mountDirectory(kz::String(libraryFile.parent_path().string().c_str()),
                                               kz::String("data")) &&
                         files->mountDirectory(kz::String(output.string().c_str()), kz::String("generated"));
    files->addFlag(kz::file::FileManager::SearchAllDrives);
    if (result == 0 && !mounted)
        result = fail("cannot mount the data and output folders");
    // The base world every track is started on.
    if (result == 0 && !trackgen::writeBaseWorld(output, error))
        result = fail(error);
    {
        trackgen::Library library;
        if (result == 0)
            result = library.read(libraryFile, error) && checkRoles(library.collection(), error) ? 0 : fail(error);
        for (size_t i = 0; i < descriptions.size() && result == 0; ++i) {
            Description description;
            result = readDescription(descriptions[i], description, error) ? writeTrack(description, output)
                                                                          : fail(error);
            if (result == 0 && !description.replay.empty())
                rides.push_back({description.file, description.replay});
        }
        if (result == 0)
            result = writeBuiltInGroup(output);
    }
    delete files;
    kz::unregisterService<kz::BulletShapeCache>();
    kz::unregisterService<kz::BulletWorld>();
    physics.reset();
    // The recorded rides, each in a race world of its own over the written files.
    for (size_t i = 0; i < rides.size() && result == 0; ++i) {
        if (!trackgen::recordSampleReplay(output, libraryFile, rides[i].first, rides[i].second, error))
            result = fail(error);
    }
    if (result == 0 && toollog::errors() > 0)
        result = fail(std::to_string(toollog::errors()) + " engine errors (above)");
    if (result == 0)
        std::printf("trackgen: %zu sample tracks, %zu recorded rides, their objects and the built-in object group "
                    "written into %s\n",
                    descriptions.size(), rides.size(), output.string().c_str());
    return result;
}
