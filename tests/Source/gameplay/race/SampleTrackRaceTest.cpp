// The packed sample data end to end: the build's data pack (ZV_DATA_PAK) mounted as the game
// mounts it, its object library read, and the first catalogue track loaded, counted down and
// raced on a hand-driven clock; the packed track files listed chunk by chunk and put through the
// loader's dry run; a race recorded as a ghost.

#include "Source/gameplay/track/tTrack.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeControls.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PackedSampleData.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/TrackChunkList.h"
#include "tests/support/TrackFileScript.h"

#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sample_track_race_test {

using kz::BaseObject;

constexpr uint32_t kTypeCrate = 1012;
// Magic, version, the header's size and the 28 bytes of the saving header come before the body.
constexpr size_t kTrackHeaderSize = 4 + 1 + 4 + 28;

// Whether the object or one of its descendants is filed as a dynamic body.
bool holdsDynamicBody(const Track& track, BaseObject* object)
{
    if (track.getDynamicObjects().contains(object))
        return true;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        if (holdsDynamicBody(track, object->getChild(i)))
            return true;
    }
    return false;
}

uint32_t typeOf(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
}

// The data pack mounted with every drive searched, the library services and the library read
// from the pack, and a track started headless as trackgen starts it.
class SampleTrackRace : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_data.open(ZV_DATA_PAK));
        m_track->setTrackLoader(m_loader.get());
        m_track->setRandomSource([] { return 7; });
        ASSERT_TRUE(m_track->initWorld(nullptr));
    }
    void TearDown() override
    {
        m_loader.reset();
        m_track.reset();
        m_data.close();
    }
    // A file of the pack, whole; empty when it does not open.
    zvtest::TrackBytes packed(const char* name)
    {
        std::unique_ptr<kz::file::File> file(m_data.files().openFile(kz::String(name), kz::file::FILE_MODE_READ, false));
        if (file == nullptr)
            return {};
        zvtest::TrackBytes bytes(file->getSize());
        bytes.resize(file->read(bytes.data(), static_cast<uint32_t>(bytes.size())));
        return bytes;
    }
    // The running track saved in full, as a file would hold it.
    zvtest::TrackBytes saved()
    {
        kz::MemoryStream stream(4096, true, kz::BaseStream::FLAG_BINARY);
        EXPECT_EQ(m_loader->saveTrack(stream, true), TrackLoader::kOk);
        int size = 0;
        const unsigned char* bytes = stream.getReadWindow(size);
        return zvtest::TrackBytes(bytes, bytes + size);
    }
    void tick(int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            m_track->runTickLogic();
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    zvtest::FakeClock m_clock{1000000};
    zvtest::PackedSampleData m_data;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(*m_track);
};

TEST_F(SampleTrackRace, TrackOneLoadsCountsDownAndRaces)
{
    ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
    EXPECT_EQ(m_track->getState(), Track::StateLoadingGraphics);

    // The checkpoints in line order, typed by their place; the lanes; the crates dynamic.
    std::vector<uint32_t> types;
    float previous = -1.0e9f;
    for (const Checkpoint* checkpoint : m_track->getCheckpoints()) {
        types.push_back(typeOf(checkpoint->m_object));
        EXPECT_GT(checkpoint->m_object->getPosition().x, previous) << "along the line";
        previous = checkpoint->m_object->getPosition().x;
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{Track::kTypeCheckpointStart, Track::kTypeCheckpointMiddle,
                                            Track::kTypeCheckpointFinish}));
    EXPECT_EQ(m_track->getDrivingLines().getLineCount(), 2);
    int crates = 0;
    for (BaseObject* object : m_loader->getLoadedObjects()) {
        if (typeOf(object) != kTypeCrate)
            continue;
        ++crates;
        EXPECT_TRUE(holdsDynamicBody(*m_track, object)) << "crate " << crates;
    }
    EXPECT_EQ(crates, 3);
    EXPECT_EQ(m_track->getDynamicObjects().getCount(), 3) << "only the crates move";

    // Saved again right away, the track gives the file's chunks byte for byte.
    const zvtest::TrackBytes file = packed("tracks/track1.trk");
    const zvtest::TrackBytes chunks = zvtest::decodeTrackBody(file, kTrackHeaderSize);
    const zvtest::TrackBytes again = zvtest::decodeTrackBody(saved(), kTrackHeaderSize);
    ASSERT_FALSE(chunks.empty());
    if (chunks != again) {
        bool whole = false;
        const std::vector<zvtest::TrackChunk> mine = zvtest::listTrackChunks(chunks, whole);
        const std::vector<zvtest::TrackChunk> theirs = zvtest::listTrackChunks(again, whole);
        size_t at = 0;
        while (at < chunks.size() && at < again.size() && chunks[at] == again[at])
            ++at;
        ADD_FAILURE() << "the resave differs from byte " << at << " on; file chunks "
                      << testing::PrintToString(zvtest::trackChunkIds(mine)) << ", resave chunks "
                      << testing::PrintToString(zvtest::trackChunkIds(theirs));
    }

    // Ticks at 60 a second: the load is done at 3000 ms.
    int ticks = 0;
    while (m_track->getState() == Track::StateLoadingGraphics && ticks < 400) {
        m_clock.advance(ticks % 3 == 2 ? 16 : 17);
        tick(1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 180);
    ASSERT_EQ(m_track->getState(), Track::StateLoaded);
    m_track->resetToStart(0);
    ASSERT_EQ(m_track->getState(), Track::StateStarting);
    tick(Track::kCountdownPolls);
    ASSERT_EQ(m_track->getState(), Track::StateStarted);
    tick(600);
    EXPECT_EQ(m_track->getRaceTicks(), 600u);
    EXPECT_EQ(m_track->getState(), Track::StateStarted);
}

// What the track reads from the pack while its world starts: the categories the library's entries
// are filed under, the music, the base world's water and limits, the bounds of the world marker,
// and the environment presets a track names.
TEST_F(SampleTrackRace, TheWorldStartsFromThePackedLibraryFilesAndBaseWorld)
{
    const struct {
        uint32_t type;
        const char* subcategory;
    } filed[] = {{1010, "Surfaces"},
                 {1011, "Ramps"},
                 {kTypeCrate, "Crates"},
                 {Track::kTypeCheckpointStart, "Checkpoints"},
                 {Track::kTypeCheckpointFinish, "Checkpoints"},
                 {librarytypes::kDrivingLinePoint, "Driving line"}};
    for (const auto& entry : filed) {
        const TrackObjectCategory* subcategory = m_track->getObjectSubcategory(m_data.library().findEntry(entry.type, false));
        ASSERT_NE(subcategory, nullptr) << entry.type;
        EXPECT_STREQ(subcategory->name.getData(), entry.subcategory) << entry.type;
        ASSERT_NE(subcategory->parent, nullptr) << entry.type;
    }
    for (const int32_t music : {1, 2})
        EXPECT_NE(m_track->getSettings().findMusicEntry(music), nullptr) << music;

    std::set<uint32_t> worldNames;
    for (auto it = m_track->getWorldObjectsById().begin(); it.isValid(); it.next())
        worldNames.insert(it.getValue()->getName().getHash());
    for (const char* name : {"water_box", "world_limit_soft", "world_limit_hard"})
        EXPECT_EQ(worldNames.count(kz::hashString(name)), 1u) << name;
    // The world marker's edge bodies, at +-975 with 5 of half thickness, bound the world inside its limits.
    for (const int axis : {0, 2}) {
        EXPECT_FLOAT_EQ(m_track->getWorldBoundsMin()[axis], -970.0f) << axis;
        EXPECT_FLOAT_EQ(m_track->getWorldBoundsMax()[axis], 970.0f) << axis;
    }

    // track1 names the day's time of day (its sun high enough for short shadows) and the first weather.
    ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
    EXPECT_EQ(m_track->getSettings().getTimeOfDayPreset(), 1);
    EXPECT_EQ(m_track->getSettings().getWeatherPreset(), 1);
}

// Each packed track carries the saving header trackgen gives it, decodes into a whole run of chunks
// and passes the loader's dry run; track1
// holds the chunks a full save of a track without bikes writes, in the writer's order: no bike
// settings, and of the manager chunks only the building seeds' (which an empty track writes too),
// as it has no glue group and no placed camera.
TEST_F(SampleTrackRace, PackedTracksListTheirChunksAndPassTheDryRun)
{
    for (const char* name : {"tracks/track1.trk", "tracks/track65000.trk", "tracks/track_empty.trk"}) {
        SCOPED_TRACE(name);
        const zvtest::TrackBytes file = packed(name);
        ASSERT_GT(file.size(), kTrackHeaderSize);
        bool whole = false;
        const std::vector<zvtest::TrackChunk> chunks =
            zvtest::listTrackChunks(zvtest::decodeTrackBody(file, kTrackHeaderSize), whole);
        EXPECT_TRUE(whole) << testing::PrintToString(zvtest::trackChunkIds(chunks));
        // Saved under no profile, at the description's instant (2026-01-01 00:00 UTC) in game seconds.
        kz::ByteReader header(file.data() + 9, 12, kz::ByteOrder::Swapped);
        EXPECT_EQ(header.u64(), 0u);
        GameUtils::SystemTime savedAt;
        ASSERT_TRUE(GameUtils::gameSecondsToSystemTime(header.u32(), savedAt));
        EXPECT_EQ(std::vector<int>({savedAt.year, savedAt.month, savedAt.day, savedAt.hour, savedAt.minute}),
                  (std::vector<int>{2026, 1, 1, 0, 0}));
        EXPECT_EQ(m_loader->loadTrackFromFile(kz::String(name), true), TrackLoader::kOk);
        if (std::string(name) != "tracks/track1.trk")
            continue;
        EXPECT_EQ(zvtest::trackChunkIds(chunks),
                  (std::vector<std::string>{"MET2", "DLC0", "STA0", "OBJX", "CPS1", "CHE1", "CPC0", "WOR1", "SEE7",
                                            "GRP0", "BAS1", "SETX", "ENVB", "END0"}));
    }
}

// The first sample track raced with the sample bike at full throttle: it rides from the start; a
// body that goes wrong (a NaN velocity on "Spine1") takes the bike out of the step, its reset runs
// between frames, and the bike stands at its checkpoint without the fault and rides on.
TEST_F(SampleTrackRace, ABikeRidesTrackOneAndRidesOnAfterAPhysicsFault)
{
    zvtest::StartedGame game(*m_track);
    BikeInfoManager catalogue;
    ASSERT_TRUE(catalogue.readBikes(0, "pack0/bikes.xml"));
    game.game->m_pBikeInfoManager = &catalogue;
    ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
    for (int i = 0; i < 400 && m_track->getState() == Track::StateLoadingGraphics; ++i) {
        m_clock.advance(i % 3 == 2 ? 16 : 17);
        tick(1);
    }
    ASSERT_EQ(m_track->getState(), Track::StateLoaded);
    Bike* bike = m_track->addLocalBike(0);
    ASSERT_NE(bike, nullptr);
    bike->setBikeSettings(4, BikeGear());
    zvtest::LogCapture quiet;
    m_track->resetToStart(0);
    tick(Track::kCountdownPolls);
    ASSERT_EQ(m_track->getState(), Track::StateStarted);
    quiet.finish();

    BikeControls full;
    full.throttle = 224;
    // The race processor's tick: the rider's input, the track's tick and its world step; the
    // delayed operations run between frames.
    const auto raceTick = [&](bool throttle) {
        if (throttle)
            m_track->feedControllerInput(0, full);
        tick(1);
        m_track->updateWorld();
        game.queue().processAll();
    };
    // Ticks at full throttle; the line positions after each.
    const auto ride = [&](int ticks) {
        std::vector<float> positions;
        for (int i = 0; i < ticks; ++i) {
            raceTick(true);
            positions.push_back(bike->getLinePosition());
        }
        return positions;
    };
    const std::vector<float> first = ride(180);
    EXPECT_GT(first.back(), first[60] + 5.0f) << "the bike rides away from the start";
    EXPECT_FALSE(bike->hasFlag(Bike::FlagRiderDetached));

    kz::BaseObject* spine = bike->findPart("Spine1");
    ASSERT_TRUE(kz::BulletObject::isBulletObject(spine));
    static_cast<kz::BulletObject*>(spine)->setLinearVelocity(
        kz::Vector3<float>(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f));
    tick(1);
    EXPECT_TRUE(bike->hasPhysicsFault()) << "the step takes the faulted bike out";
    m_track->updateWorld();
    // The reset runs between frames (in the next pass or two).
    for (int i = 0; i < 3 && bike->hasPhysicsFault(); ++i) {
        game.queue().processAll();
        raceTick(false);
    }
    EXPECT_FALSE(bike->hasPhysicsFault()) << "the reset clears the fault";
    EXPECT_FALSE(bike->hasFlag(Bike::FlagResetPending));

    const std::vector<float> after = ride(180);
    EXPECT_LT(after.front(), first.back()) << "the bike starts again from the checkpoint behind it";
    EXPECT_FALSE(bike->hasPhysicsFault());
    EXPECT_GT(after.back(), after.front() + 5.0f) << "and rides on";
    game.game->m_pBikeInfoManager = nullptr;
}

// The ghost recorder in a race: started by the track's reset, sampled by the race tick, told of
// the checkpoint passes by the bike, rewound by a checkpoint reset, stopped by the finish; the run
// then goes through the 240-byte ghost and rides again as a ghost.
TEST_F(SampleTrackRace, ARaceIsRecordedFromTheResetToTheFinishAndRidesAgainAsAGhost)
{
    zvtest::StartedGame game(*m_track);
    BikeInfoManager catalogue;
    ASSERT_TRUE(catalogue.readBikes(0, "pack0/bikes.xml"));
    game.game->m_pBikeInfoManager = &catalogue;
    BikeMovementRecorder recorder;
    game.game->m_pBikeMovementRecorder = &recorder;
    ASSERT_EQ(m_track->loadFile(kz::String("tracks/track1.trk"), true), TrackLoader::kOk);
    for (int i = 0; i < 400 && m_track->getState() == Track::StateLoadingGraphics; ++i) {
        m_clock.advance(i % 3 == 2 ? 16 : 17);
        m_track->runTickLogic();
    }
    ASSERT_EQ(m_track->getState(), Track::StateLoaded);
    Bike* bike = m_track->addLocalBike(0);
    ASSERT_NE(bike, nullptr);
    bike->setBikeSettings(4, BikeGear());
    GameProcessor processor(*m_track);
    zvtest::LogCapture quiet;

    m_track->resetToStart(0);
    EXPECT_FALSE(recorder.isRecording()) << "a reset without the recording flag";
    m_track->resetToStart(Track::ResetStartRecording);
    ASSERT_TRUE(recorder.isRecording());
    ASSERT_EQ(recorder.getChannelCount(), 1u);
    const BikeMovementRecorder::BikeRecordChannel& channel = recorder.getChannel(0);
    EXPECT_EQ(channel.m_passedCount, 1);
    for (int i = 0; i < Track::kCountdownPolls; ++i)
        processor.runTickLogic();
    ASSERT_EQ(m_track->getState(), Track::StateStarted);
    EXPECT_EQ(channel.m_sampleCount, 0) << "nothing sampled during the countdown";

    BikeControls full;
    full.throttle = 224;
    // The bike's line distance that each sample was taken of: the race tick samples before the
    // track's own tick moves the bike.
    std::vector<float> bySample(200, 0.0f);
    const auto ride = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            const float before = bike->getLineDistance();
            m_track->feedControllerInput(0, full);
            processor.runTickLogic();
            game.queue().processAll();
            if (channel.m_sampleCount > 0 && channel.m_sampleCount <= 200)
                bySample[static_cast<size_t>(channel.m_sampleCount) - 1] = before;
        }
    };
    ride(120);
    EXPECT_EQ(channel.m_sampleCount, 120);
    EXPECT_GT(bySample[119], bySample[0] + 2.0f) << "the bike rode";
    EXPECT_NEAR(channel.m_lastDistance, bySample[119], 0.02f);

    using Node = kz::List<Checkpoint*>::Node;
    auto* middle = const_cast<Node*>(m_track->getCheckpoints().getHead()->m_next);
    bike->checkpointFinished(middle, 0.0f);
    EXPECT_EQ(channel.m_lastCheckpoint, 1);
    EXPECT_EQ(channel.m_checkpointSample[1], 120);
    EXPECT_EQ(channel.m_passedCount, 2);
    const float atMiddle = channel.m_lastDistance;
    ride(30);
    EXPECT_EQ(channel.m_sampleCount, 150);

    // Back to the middle checkpoint: the samples since it are dropped.
    m_track->reset(Track::ResetFast, middle->m_value);
    game.queue().processAll();
    EXPECT_EQ(channel.m_sampleCount, 120);
    EXPECT_EQ(channel.m_lastDistance, atMiddle);
    for (int i = 0; i < 400 && m_track->getState() != Track::StateStarted; ++i)
        processor.runTickLogic();
    ASSERT_EQ(m_track->getState(), Track::StateStarted);
    ride(40);
    const int32_t ridden = channel.m_sampleCount;
    EXPECT_GT(ridden, 120);

    bike->checkpointFinished(const_cast<Node*>(m_track->getCheckpoints().getTail()), 0.0f);
    EXPECT_EQ(channel.m_lastCheckpoint, 2);
    for (int i = 0; i < 10 && recorder.isRecording(); ++i)
        ride(1);
    quiet.finish();
    EXPECT_FALSE(recorder.isRecording()) << "the finish stops the recording";
    EXPECT_EQ(channel.m_passedCount, 3) << "start, checkpoint 1 and the finish";

    BikeMovementRecord record;
    BikeMovementDataPacker::createRecord(record, recorder, 0, m_track->getCheckpoints());
    ASSERT_EQ(record.m_intervals.size(), 2u);
    EXPECT_EQ(record.m_intervals[0].m_endTime, 2000);
    EXPECT_EQ(record.m_intervals[1].m_endTime, ridden * 1000 / 60);
    uint8_t buffer[BikeMovementDataPacker::kBufferSize] = {};
    buffer[BikeMovementDataPacker::kBlobOffset] = 2000 & 0xFF;
    buffer[BikeMovementDataPacker::kBlobOffset + 1] = 2000 >> 8;
    BikeMovementDataPacker::packRecordToLB(buffer, m_track->getCheckpoints().getCount(), record);
    BikeMovementRecord ghost;
    ASSERT_TRUE(BikeMovementDataPacker::unpackRecordFromLB(ghost, record.m_intervals[1].m_endTime, buffer + BikeMovementDataPacker::kBlobOffset,
                                           BikeMovementDataPacker::kBlobSize, m_track->getCheckpoints(),
                                           *m_track->getDrivingLines().getLine(0), 0));
    // Before the middle checkpoint the ghost rides where the bike rode, in the share of the way
    // between the two checkpoints (the ghost measures the way on the line, the bike rode less).
    const float recorded = record.m_intervals[0].m_endDistance - record.m_intervals[0].m_startDistance;
    const float onLine = ghost.m_intervals[0].m_endDistance - ghost.m_intervals[0].m_startDistance;
    ASSERT_GT(recorded, 1.0f);
    for (int32_t sample = 10; sample < 120; sample += 10) {
        const kz::Vector2<float> at = BikeMovementDataPacker::getGhostLinePoint(ghost, sample * 1000 / 60);
        EXPECT_NEAR(at.x / onLine, bySample[static_cast<size_t>(sample) - 1] / recorded, 0.02f) << sample;
    }
    game.game->m_pBikeMovementRecorder = nullptr;
    game.game->m_pBikeInfoManager = nullptr;
}

} // namespace sample_track_race_test

namespace sample_track_race_test {

// The bundled tracks pass the editor's own check of the driving line: each lane usable and without
// a bend sharper than the check allows, so that a test drive of each may start.
TEST_F(SampleTrackRace, EveryBundledTrackPassesTheEditorsLineCheck)
{
    for (const char* name : {"tracks/track1.trk", "tracks/track1000.trk"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m_track->loadFile(kz::String(name), true), TrackLoader::kOk);
        DrivingLineSet& lines = m_track->getDrivingLines();
        lines.update();
        EXPECT_EQ(lines.getLaneStatus(), DrivingLine::StatusUsable);
        EXPECT_TRUE(lines.allLanesSmooth());
        for (int lane = 0; lane < lines.getLineCount(); ++lane) {
            int index = 0;
            for (const DrivingLineControlPoint& point : lines.getLine(lane)->getControlPoints()) {
                EXPECT_NE(point.smooth, 0) << "lane " << lane << " point " << index << " at " << point.position.x << " "
                                           << point.position.y;
                ++index;
            }
        }
    }
}

} // namespace sample_track_race_test
