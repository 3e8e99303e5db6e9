#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/PythonOracle.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_loader_chunks_test {

using kz::BaseObject;
using Bytes = std::vector<unsigned char>;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

constexpr uint32_t kPlain = 0x11223344u;
constexpr uint32_t kGate = 0x201u;

std::string libraryText()
{
    const auto entry = [](const char* name, uint32_t id, const char* attributes) {
        return zvtest::libraryEntry(name, id, "scenes/plain.scn", std::string("<object ") + attributes + "/>");
    };
    const std::string objects =
        entry("Plain", kPlain, "") + entry("Gate", kGate, "") +
        entry("LinePoint", librarytypes::kDrivingLinePoint, "") + entry("Marker", librarytypes::kCheckpointMarker, "") +
        entry("Camera", librarytypes::kPlacedCamera, "") + entry("DefaultCamera", librarytypes::kDefaultCamera, "") +
        entry("CameraTarget", librarytypes::kDefaultCameraTarget, "") +
        entry("Activation", librarytypes::kPhysicsActivation, "") + entry("Volume", librarytypes::kAreaClear, "") +
        entry("Glue", librarytypes::kGlueObject, "") + entry("GlueHandle", librarytypes::kGlueHandle, "") +
        entry("Start", Track::kTypeCheckpointStart, "") + entry("Checkpoint", Track::kTypeCheckpointMiddle, "") +
        entry("Finish", Track::kTypeCheckpointFinish, "") + entry("Vibration", librarytypes::kVibration, "");
    return "<collection><categories><category name=\"Root\"><category name=\"Objects\"><objects>" + objects +
           "</objects></category></category></categories></collection>";
}

// Chunk streams written by the track-file script, each expression's chunks followed by the end
// chunk; one run of the script for all of them.
std::vector<Bytes> scriptChunks(const std::vector<std::string>& expressions)
{
    std::string program = "import sys\nsys.path.insert(0, '" ZV_SOURCE_DIR "/tests/Source/gameplay')\n"
                          "from track_files import *\n";
    for (const std::string& expression : expressions)
        program += "print(hexed(" + expression + " + end()))\n";
    const std::string out = zvtest::runPython(program);
    std::vector<Bytes> streams(1);
    for (size_t i = 0; i < out.size();) {
        if (out[i] == '\n' || out[i] == '\r') {
            if (out[i] == '\n')
                streams.emplace_back();
            ++i;
            continue;
        }
        streams.back().push_back(static_cast<unsigned char>(std::stoi(out.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    streams.resize(expressions.size());
    return streams;
}

// A chunk of the given id and body followed by the end chunk, as the loader reads them.
Bytes managerChunk(const char* id, int size)
{
    Bytes out(id, id + 4);
    const Bytes sizeBytes = {0, 0, static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    out.insert(out.end(), sizeBytes.begin(), sizeBytes.end());
    out.insert(out.end(), static_cast<size_t>(size), 0);
    const char end[] = {'E', 'N', 'D', '0', 0, 0, 0, 0};
    out.insert(out.end(), end, end + 8);
    return out;
}

std::string hexOf(const Bytes& bytes)
{
    std::string out;
    char pair[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        out += pair;
    }
    return out;
}

// A loader that remembers which start objects it was asked to prepare.
class StartRecordingLoader : public TrackLoader {
public:
    using TrackLoader::TrackLoader;
    void acquireStartObject(uint32_t typeId) override { acquired.push_back(typeId); }
    // The object enters the reading-side table as if the object chunk had created it.
    void loaded(BaseObject* object) { rememberLoadedObject(object); }
    std::vector<uint32_t> acquired;
};

// A track over a small library (plain objects, checkpoint gates, driving-line points, markers,
// cameras, the activation types and glue objects) with its default cameras, and a loader that
// adds what it reads to the track.
class TrackChunks : public zvtest::ObjectLibraryFixture {
protected:
    TrackChunks() : ObjectLibraryFixture("trackchunks") {}

    void SetUp() override
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        ObjectLibraryFixture::SetUp();
        writeSceneFile("scenes/plain.scn", new kz::graphics::engine::DummyObject());
        readLibrary(libraryText());
        // What filing the library's categories gives a checkpoint type.
        for (const uint32_t type : {kGate, Track::kTypeCheckpointStart, Track::kTypeCheckpointMiddle, Track::kTypeCheckpointFinish})
            m_library->findEntry(type, false)->gameGroupFlags = Track::kCheckpointGroup;
        m_track = std::make_unique<Track>();
        TrackTestAccess::makeSceneObjectTable(*m_track, 4096.0f);
        cameras().createDefaultCameras();
        m_loader = std::make_unique<StartRecordingLoader>(*m_track);
    }
    void TearDown() override
    {
        m_loader.reset();
        m_track.reset();
        ObjectLibraryFixture::TearDown();
    }

    CameraObjectManager& cameras() { return *m_track->getCameraObjectManager(); }

    // An object of the base world, filed by its id.
    BaseObject* worldObject(Track& track, uint32_t id)
    {
        BaseObject* object = track.createObject(kPlain, 1, false);
        EXPECT_NE(object, nullptr);
        object->setIdentifier(kz::HashKey(id));
        track.fileWorldObject(id, object, 0);
        track.activateObject(object, Track::KindUnfiled, false, true);
        return object;
    }

    // A new object of the library type at the point, handed to the track as the editor adds it.
    BaseObject* place(uint32_t type, const Vec3& at)
    {
        BaseObject* object = m_track->createObject(type, 1, false);
        EXPECT_NE(object, nullptr);
        if (object == nullptr)
            return nullptr;
        object->setPosition(at);
        object->updateTransformMatrix();
        EXPECT_TRUE(m_track->addAndActivateObject(object, nullptr, nullptr, true, false));
        return object;
    }
    // A driving line of the given user points on one lane.
    std::vector<BaseObject*> layLine(std::initializer_list<Vec2> points)
    {
        m_track->getDrivingLines().setLineCount(1);
        std::vector<BaseObject*> made;
        for (const Vec2& point : points)
            made.push_back(place(librarytypes::kDrivingLinePoint, Vec3(point.x, 0.0f, point.y)));
        m_track->getDrivingLines().update();
        return made;
    }

    int load(const Bytes& chunks, bool dryRun)
    {
        kz::ByteReader in(chunks.data(), static_cast<int>(chunks.size()), kz::ByteOrder::Swapped);
        return m_loader->loadChunks(in, dryRun, nullptr);
    }
    int loadBoth(const Bytes& chunks)
    {
        const int dry = load(chunks, true);
        const int real = load(chunks, false);
        EXPECT_EQ(dry, real) << "a dry run reads as the real load does";
        return real;
    }
    // What one of the loader's writers produced.
    template <class Write>
    Bytes written(Write write)
    {
        kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
        stream.setByteSwap(true);
        kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
        write(out);
        out.sync();
        return Bytes(stream.getData(), stream.getData() + stream.getSize());
    }
    TrackLoader::ObjectIndexMap numbered()
    {
        TrackLoader::ObjectIndexMap indices;
        for (BaseObject* object : m_track->getObjects())
            indices.add(object);
        return indices;
    }

    physicstest::PhysicsServices m_physics;
    std::unique_ptr<Track> m_track;
    std::unique_ptr<StartRecordingLoader> m_loader;
};

TEST_F(TrackChunks, SmallChunksAreWrittenInTheirStoredSizes)
{
    // A driving line of its two end points only: count 0 and no point data.
    EXPECT_EQ(hexOf(written([&](kz::ByteWriter& out) { m_loader->writeControlPoints(out); })), "435053310000000200" "00");
    // Nothing near the start view: no start-object chunk at all.
    EXPECT_TRUE(written([&](kz::ByteWriter& out) { m_loader->writeStartObjects(out); }).empty());

    layLine({Vec2(0, 0), Vec2(0, 50), Vec2(0, 100)});
    m_track->getDrivingLines().setLineCount(2);
    place(kGate, Vec3(0, 0, 10));
    const TrackLoader::ObjectIndexMap one = numbered();
    // One checkpoint: its view chunk is empty.
    EXPECT_EQ(hexOf(written([&](kz::ByteWriter& out) { m_loader->writeCheckpointCameras(out, one); })),
              "4350433000000000");

    place(kGate, Vec3(0, 0, 80));
    const TrackLoader::ObjectIndexMap two = numbered();
    const Bytes checkpoints = written([&](kz::ByteWriter& out) { m_loader->writeCheckpoints(out, two); });
    ASSERT_GE(checkpoints.size(), 8u);
    // Per checkpoint without markers: reference, line count, four values per line, marker flag.
    EXPECT_EQ(checkpoints.size() - 8, 2u * (2 + 1 + 16 * 2 + 1));
    EXPECT_EQ(checkpoints.size() - 8, static_cast<size_t>(checkpoints[7]));
}

TEST_F(TrackChunks, TheStartViewListsWhatStandsAheadOfTheCameraButNoCamerasOrVolumes)
{
    CameraObject* camera = cameras().getDefaultCamera(0);
    ASSERT_NE(camera, nullptr);
    Vec3 position;
    Vec3 target;
    camera->getPosition(position, false);
    camera->getTarget(target, false);
    const Vec3 ahead = position + (target - position).getNormalized() * 20.0f;
    place(kPlain, ahead);
    place(kPlain, ahead + Vec3(1, 0, 0));
    place(librarytypes::kPhysicsActivation, ahead);
    place(kPlain, ahead + Vec3(0, 500, 0));
    const Bytes chunk = written([&](kz::ByteWriter& out) { m_loader->writeStartObjects(out); });
    EXPECT_EQ(hexOf(chunk), "5354413000000006" "0001" "11223344") << "each type once; no activation volume";
    // A type placed later but of a lower id comes first: the list is in id order, not in the
    // order the objects entered the scene.
    place(kGate, ahead + Vec3(0, 0, 1));
    const Bytes both = written([&](kz::ByteWriter& out) { m_loader->writeStartObjects(out); });
    EXPECT_EQ(hexOf(both), "535441300000000a"
                           "0002"
                           "00000201"
                           "11223344");

    // A dry run prepares nothing; a real load prepares what the library knows.
    const Bytes listed = scriptChunks({"start_objects([0x11223344, 0x0BADBAD0])"})[0];
    EXPECT_EQ(load(listed, true), 0);
    EXPECT_TRUE(m_loader->acquired.empty());
    EXPECT_EQ(load(listed, false), 0);
    EXPECT_EQ(m_loader->acquired, std::vector<uint32_t>{kPlain});
}

TEST_F(TrackChunks, ReadersApplyTheirValuesAndRefuseWhatDoesNotFitTheTrack)
{
    const std::vector<Bytes> chunks = scriptChunks({
        "control_points([])",
        "control_points([(False, 7.5), (True, 0)], wide=False)",
        "checkpoint_cameras([])",
        "checkpoint_cameras([(0, (1, 2, 3), (0, 0, 1))])",
        "removed_world_objects([4242])",
        "checkpoints([checkpoint_entry(0, [(1, 2, 3, 4)] * 5)])",
    });
    // Control points: count + 2 must be the line's point count.
    EXPECT_EQ(loadBoth(chunks[0]), 0);
    std::vector<BaseObject*> points = layLine({Vec2(0, 0), Vec2(0, 50)});
    {
        zvtest::LogCapture quiet;
        EXPECT_EQ(load(chunks[0], false), TrackLoader::kFormatError);
    }
    EXPECT_EQ(load(chunks[1], false), 0);
    const DrivingLine::PointNode* first = m_track->getDrivingLines().findControlPoint(points[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_value.autoTangent, 0);
    EXPECT_FLOAT_EQ(first->m_value.tangentLength, 7.5f);

    // Checkpoint views without checkpoints: no entry is read, and an entry too many fails.
    EXPECT_EQ(loadBoth(chunks[2]), 0);
    {
        zvtest::LogCapture quiet;
        EXPECT_EQ(load(chunks[3], false), TrackLoader::kFormatError);
    }

    // A removed world object that the world no longer has is skipped with a log line.
    {
        zvtest::LogCapture log;
        EXPECT_EQ(loadBoth(chunks[4]), 0);
        EXPECT_NE(log.finish().find("World does not contain the removed object anymore. Skipping."),
                  std::string::npos);
    }

    // More than four lines in a checkpoint entry fails the chunk.
    place(kGate, Vec3(0, 0, 10));
    {
        zvtest::LogCapture quiet;
        EXPECT_EQ(load(chunks[5], false), TrackLoader::kFormatError);
    }
}

TEST_F(TrackChunks, ManagerChunksAreFramedChecksizedAndRefusedWithoutTheirOwner)
{
    CameraObject* global = cameras().getDefaultCamera(0);
    const float range = global->getRange();
    // A dry run hands nothing to the manager; the real load's manager reads nothing of the five
    // bytes (no camera came from the file) and the size check fails.
    const Bytes cameraChunk = managerChunk("CAM9", 5);
    EXPECT_EQ(load(cameraChunk, true), 0);
    {
        zvtest::LogCapture quiet;
        EXPECT_EQ(load(cameraChunk, false), TrackLoader::kFormatError);
        EXPECT_EQ(load(managerChunk("CAMA", 0), false), TrackLoader::kFormatError) << "unknown version";
        EXPECT_EQ(load(managerChunk("GLU3", 3), false), TrackLoader::kFormatError);
        for (const char* id : {"VIB0", "SOU3", "CONC", "FOR4", "AFO7", "PAR2", "PHYD"})
            EXPECT_EQ(load(managerChunk(id, 2), false), TrackLoader::kFormatError) << id;
    }
    for (const char* id : {"VIB0", "SOU3", "CONC", "FOR4", "AFO7", "PAR2", "PHYD"})
        EXPECT_EQ(load(managerChunk(id, 2), true), 0) << id;
    EXPECT_EQ(global->getRange(), range);
    EXPECT_EQ(load(managerChunk("CAM9", 0), false), 0);
    // The oldest manager form of the glue groups is not size-checked.
    EXPECT_EQ(loadBoth(managerChunk("GLU2", 3)), 0);

    struct Case {
        const char* id;
        const char* owner;
    };
    const Case absent[] = {{"TRIg", "trigger system"}};
    for (const Case& c : absent) {
        const Bytes chunks = managerChunk(c.id, 2);
        for (const bool dryRun : {true, false}) {
            zvtest::LogCapture log;
            EXPECT_EQ(load(chunks, dryRun), TrackLoader::kFormatError) << c.id;
            EXPECT_NE(log.finish().find(c.owner), std::string::npos) << c.id;
        }
    }
}

TEST_F(TrackChunks, TheVibrationChunkSetsTheRecordsOfTheObjectsThisFileCreated)
{
    BaseObject* loadedRumble = place(librarytypes::kVibration, Vec3(0, 0, 0));
    BaseObject* placedRumble = place(librarytypes::kVibration, Vec3(1, 0, 0));
    m_loader->loaded(loadedRumble);
    const std::vector<Bytes> chunks = scriptChunks({
        "chunk('VIB0', vibration_record(0, 0.25, 1.0, 2))",
        "chunk('VIB0', vibration_record() * 2)",
        "chunk('VIB1', vibration_record())",
    });
    EXPECT_EQ(loadBoth(chunks[0]), 0);
    const VibrationObjectManager& manager = *m_track->getVibrationObjectManager();
    const VibrationObjectRecord* read = manager.findVibration(loadedRumble);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->isEnabled());
    EXPECT_EQ(read->getMotorSpeed(VibrationObjectRecord::kMotorLeft), 0.25f);
    EXPECT_EQ(read->getMotorSpeed(VibrationObjectRecord::kMotorRight), 1.0f);
    EXPECT_EQ(read->getControllerIndex(), 2);
    EXPECT_TRUE(manager.findVibration(placedRumble)->isEnabled()) << "not from this file";
    zvtest::LogCapture quiet;
    EXPECT_EQ(load(chunks[1], false), TrackLoader::kFormatError) << "a record without its object";
    EXPECT_EQ(load(chunks[2], false), TrackLoader::kFormatError) << "later versions read nothing";
}

TEST_F(TrackChunks, LinesCheckpointsMarkersRemovedWorldObjectsCamerasAndGlueRoundTripThroughTheirChunks)
{
    std::vector<BaseObject*> line = layLine({Vec2(0, 0), Vec2(0, 60), Vec2(0, 120)});
    ASSERT_TRUE(m_track->getDrivingLines().setControlPointTangent(line[1], 6.0f, false));
    BaseObject* start = place(kGate, Vec3(0, 0, 10));
    place(kGate, Vec3(0, 0, 110));
    Checkpoint* first = m_track->findCheckpoint(start);
    ASSERT_NE(first, nullptr);
    first->m_heightOffset = 1.25f;
    first->m_tilt = 0.5f;
    TrackTestAccess::addLineMarker(*m_track, *first, 0);
    ASSERT_TRUE(first->hasLineMarker(0));
    m_track->applyObjectTransform(first->m_lineMarker[0], Vec3(1, 2, 3), Quat(0, 0.6f, 0, 0.8f), Vec3(1, 1, 1));

    BaseObject* camera = place(librarytypes::kPlacedCamera, Vec3(5, 5, 5));
    ASSERT_NE(cameras().findCamera(camera), nullptr);
    cameras().findCamera(camera)->setRange(55.0f, false);

    BaseObject* glue = place(librarytypes::kGlueObject, Vec3(0, 0, 30));
    BaseObject* member = place(kPlain, Vec3(1, 0, 30));
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->addMembers(&member, 1, true), 1);
    group->setMode(GlueGroup::ModeFixed);

    BaseObject* rumble = place(librarytypes::kVibration, Vec3(0, 0, 40));
    VibrationObjectRecord* vibration = m_track->getVibrationObjectManager()->findVibration(rumble);
    ASSERT_NE(vibration, nullptr);
    vibration->setMotorSpeed(VibrationObjectRecord::kMotorRight, 0.25f);
    vibration->setControllerIndex(3);

    BaseObject* rock = worldObject(*m_track, 77);
    m_track->removeObject(rock, true, false);
    ASSERT_TRUE(m_track->getRemovedWorldObjects().contains(77));

    // The chunks a track save writes after the object chunk, read back over the same objects in
    // the save's numbering (as the object chunk would have created them) after every value changed.
    const TrackLoader::ObjectIndexMap indices = numbered();
    const Bytes chunks = written([&](kz::ByteWriter& out) {
        m_loader->writeControlPoints(out);
        m_loader->writeCheckpoints(out, indices);
        m_loader->writeRemovedWorldObjects(out);
        m_loader->writeManagerChunks(out, indices, false);
        m_loader->writeBuildingBases(out);
        TrackLoader::writeEndChunk(out);
    });
    ASSERT_TRUE(m_track->getDrivingLines().setControlPointTangent(line[1], 2.0f, true));
    first->m_heightOffset = 0.0f;
    first->m_tilt = 0.0f;
    cameras().findCamera(camera)->setRange(20.0f, false);
    group->setMode(GlueGroup::ModeCentreOfMass);
    vibration->setMotorSpeed(VibrationObjectRecord::kMotorRight, 0.5f);
    vibration->setControllerIndex(0);
    m_track->setWorldObjectRemoved(rock, true, true);
    ASSERT_FALSE(m_track->getRemovedWorldObjects().contains(77));
    for (int i = 0; i < indices.getCount(); ++i)
        m_loader->loaded(indices.at(i));
    ASSERT_EQ(load(chunks, true), 0);
    ASSERT_FALSE(m_track->getRemovedWorldObjects().contains(77)) << "a dry run changes nothing";
    ASSERT_EQ(load(chunks, false), 0);

    EXPECT_TRUE(m_track->getRemovedWorldObjects().contains(77));
    // The line's user points with their handles.
    std::vector<const DrivingLineControlPoint*> handles;
    for (const DrivingLineControlPoint& point : m_track->getDrivingLines().getMasterPoints())
        if (point.object != nullptr)
            handles.push_back(&point);
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[1]->autoTangent, 0);
    EXPECT_FLOAT_EQ(handles[1]->tangentLength, 6.0f);
    EXPECT_EQ(handles[0]->autoTangent, 1);
    // Both checkpoints; the first with its marker where it stood.
    ASSERT_EQ(m_track->getCheckpoints().getCount(), 2);
    const Checkpoint* loaded = m_track->getCheckpoints().getHead()->m_value;
    EXPECT_FLOAT_EQ(loaded->m_heightOffset, 1.25f);
    EXPECT_FLOAT_EQ(loaded->m_tilt, 0.5f);
    ASSERT_TRUE(loaded->hasLineMarker(0));
    EXPECT_EQ(loaded->m_lineMarker[0]->getPosition(), Vec3(1, 2, 3));
    EXPECT_FLOAT_EQ(loaded->m_lineMarker[0]->getRotation().y, 0.6f);
    // The placed camera with its range.
    ASSERT_EQ(cameras().getCameraCount(), 1);
    EXPECT_FLOAT_EQ(cameras().getCameras().getHead()->m_value->getRange(), 55.0f);
    // The glue group with its member and mode.
    ASSERT_EQ(m_track->getGlueGroupManager()->getGroups().getCount(), 1);
    const GlueGroup* glued = *m_track->getGlueGroupManager()->getGroups().begin();
    EXPECT_EQ(glued->getMemberCount(), 1);
    EXPECT_EQ(glued->getMode(), GlueGroup::ModeFixed);
    // The vibration object with its motor and controller.
    EXPECT_EQ(vibration->getMotorSpeed(VibrationObjectRecord::kMotorRight), 0.25f);
    EXPECT_EQ(vibration->getControllerIndex(), 3);
    m_track->removeObject(rock, true, true);
}

TEST_F(TrackChunks, TheDefaultCameraItsTargetAndTheActivationObjectAreNamedByRole)
{
    m_track->getPhysicsActivation()->resetToDefaults();
    CameraObjectDefault* global = cameras().getDefaultCamera(0);
    struct Case {
        BaseObject* object;
        const char* bytes;
    };
    const Case cases[] = {{global->getSceneObject(), "fffd"},
                          {global->getTargetObject(), "fffa"},
                          {m_track->getPhysicsActivation()->getObject(), "fffb"}};
    const TrackLoader::ObjectIndexMap none;
    for (const Case& c : cases) {
        ASSERT_NE(c.object, nullptr) << c.bytes;
        const Bytes reference =
            written([&](kz::ByteWriter& out) { m_loader->writeObjectReference(out, none, c.object); });
        EXPECT_EQ(hexOf(reference), c.bytes);
        kz::ByteReader in(reference.data(), static_cast<int>(reference.size()), kz::ByteOrder::Swapped);
        EXPECT_EQ(m_loader->readObjectReference(in, false), c.object) << c.bytes;
    }
}

TEST_F(TrackChunks, AResetMakesTheFallbackCameraActive)
{
    BaseObject* placed = place(librarytypes::kPlacedCamera, Vec3(5, 5, 5));
    cameras().setActiveCamera(cameras().findCamera(placed));
    cameras().selectFallbackCamera(1);
    m_track->reset(0, nullptr);
    EXPECT_EQ(cameras().getActiveCamera(), cameras().getDefaultCamera(1));
}

// A whole track saved by the engine loads back: the object chunk first, then every chunk after it.
TEST_F(TrackChunks, ASavedTrackOfLibraryObjectsLoadsBack)
{
    layLine({Vec2(0, 0), Vec2(0, 60), Vec2(0, 120)});
    place(kGate, Vec3(0, 0, 10));
    place(kGate, Vec3(0, 0, 110));
    place(kPlain, Vec3(3, 0, 40));
    ASSERT_FALSE(m_loader->saveTrackToMemory());
    const int objects = m_track->getObjects().getCount();
    EXPECT_EQ(m_loader->loadTrackFromBuffer(true), TrackLoader::kOk);
    m_track->clearTrack();
    EXPECT_EQ(m_loader->loadTrackFromBuffer(false), TrackLoader::kOk);
    EXPECT_EQ(m_track->getObjects().getCount(), objects);
}

} // namespace track_loader_chunks_test
