/*
 * Checks how a track loader reads and writes the chunks for track settings, environment and bike
 * settings, against bytes built by a Python script. Expressions go to the script through
 * generated(); the fixture appends an end chunk and feeds the result to the loader, either as a
 * dry run or as a real read that fills the track. Savers run the other way, and their bytes are
 * compared with the script's. Track, loader and score configurations last for one whole test, so a
 * later read sees what earlier reads and setters left behind, and several tests reset a value
 * first for that reason.
 */
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/gameplay/bike/tBikeSettingsRecord.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tObjectReferenceCodec.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoaderCameraObjects.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/file/kzFileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TrackChunkList.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace settings_chunks_test {

using Bytes = std::vector<unsigned char>;
using Setting = BikeSettingsRecord::Setting;

// The bytes of each expression of the track-file script, in one run of it.
std::vector<Bytes> generated(const std::vector<std::string>& expressions)
{
    std::string program = "import sys\nsys.path.insert(0, '" ZV_SOURCE_DIR "/tests/Source/gameplay')\n"
                          "from track_files import *\n";
    // Each expression prints one line of decimal numbers, so output line i belongs to expression
    // i; bytes([69, 78]) comes back as "69 78".
    for (const std::string& expression : expressions)
        program += "print(' '.join(str(b) for b in (" + expression + ")))\n";
    std::istringstream lines(zvtest::runPython(program));
    std::vector<Bytes> out;
    // Empty bytes print an empty line, which still adds an empty entry and keeps the later results
    // at their places.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream values(line);
        Bytes bytes;
        // Extracts into an int because extracting into an unsigned char would take single
        // characters: "69" would become '6' and '9'.
        for (int value = 0; values >> value;)
            bytes.push_back(static_cast<unsigned char>(value));
        out.push_back(std::move(bytes));
    }
    // EXPECT and not ASSERT, since ASSERT needs a function returning void. The resize after it
    // lets callers index by expression even when the script printed too little; the absent results
    // are then empty.
    EXPECT_EQ(out.size(), expressions.size());
    out.resize(expressions.size());
    return out;
}
Bytes generatedOne(const std::string& expression) { return generated(std::vector<std::string>{expression})[0]; }

// A python bytes literal of the bytes.
std::string literal(const Bytes& bytes)
{
    // The comma after the last number is valid Python, so {1, 2} gives "bytes([1,2,])" and no
    // bytes give "bytes([])".
    std::string out = "bytes([";
    for (unsigned char b : bytes)
        out += std::to_string(b) + ",";
    return out + "])";
}

// The setters a bike receives, in order.
class RecordingBike : public BikeSettingsRecord::Target {
public:
    void applyBikeSetting(Setting setting, float value) override { calls.emplace_back(setting, value); }
    void applyHeadlightColor(const kz::Color& colour) override
    {
        // The colour has no single float, so a 0 stands in for it in the call list. That keeps its
        // place in the order check, while the real colour goes to headlight.
        calls.emplace_back(BikeSettingsRecord::HeadlightColor, 0.0f);
        headlight = colour;
    }
    // The value passed to the setter, or NaN when it was not called.
    float valueOf(Setting setting) const
    {
        // The first matching call wins. NaN equals nothing, itself included, so an EXPECT_EQ on
        // the result also fails when the setter never ran.
        for (const auto& [called, value] : calls)
            if (called == setting)
                return value;
        return std::nanf("");
    }
    bool called(Setting setting) const
    {
        for (const auto& call : calls)
            if (call.first == setting)
                return true;
        return false;
    }

    std::vector<std::pair<Setting, float>> calls;
    kz::Color headlight;
};

class TrackSettingsChunks : public testing::Test {
protected:
    // Reads a chunk stream of these chunks and an end chunk.
    int read(const Bytes& chunks, bool dryRun)
    {
        // A chunk header is eight bytes: three letters, a version character and a four-byte size,
        // high byte first. The end chunk has size 0 and so no body.
        static const unsigned char kEnd[8] = {'E', 'N', 'D', '0', 0, 0, 0, 0};
        Bytes stream = chunks;
        stream.insert(stream.end(), kEnd, kEnd + 8);
        kz::ByteReader in(stream.data(), static_cast<int>(stream.size()), kz::ByteOrder::Swapped);
        return m_loader.loadChunks(in, dryRun, nullptr);
    }
    // What a writer of the loader puts out.
    template <typename Write>
    Bytes written(Write&& write)
    {
        return zvtest::writtenTrackBytes(std::forward<Write>(write));
    }
    // Drops the eight header bytes to match the script functions that build a body alone. The size
    // test keeps begin() + 8 inside the vector when a chunk came out empty.
    static Bytes bodyOf(const Bytes& chunk) { return chunk.size() >= 8 ? Bytes(chunk.begin() + 8, chunk.end()) : Bytes(); }
    Bytes savedSettings() { return written([this](kz::ByteWriter& out) { m_loader.saveTrackSettings(out, m_indices); }); }
    // The records this track's default camera and activation object write.
    Bytes cameraRecord(int32_t index)
    {
        // Uses the same loader and index map as savedSettings(), so object references in this
        // record are written the same way as in the saved chunk it is compared with.
        const TrackLoaderCameraObjects objects(m_loader, &m_indices);
        return written([&](kz::ByteWriter& out) { cameras().getDefaultCamera(index)->writeDefaultRecord(out, objects); });
    }
    // Defined further down because it needs the complete NoReferences type.
    Bytes activationRecord();
    CameraObjectManager& cameras() { return *m_track.getCameraObjectManager(); }
    TrackSettings& settings() { return m_track.getSettings(); }

    // Members are built in this order and destroyed in reverse: the service registry outlives the
    // track, and the track exists before the loader that is constructed from it.
    kz::ServiceRegistry m_services;
    Track m_track;
    TrackLoader m_loader{m_track};
    TrackLoader::ObjectIndexMap m_indices;
};

// The activation record goes through the loader's references: none here.
class NoReferences : public IObjectReferenceCodec {
public:
    // Writes -1 as two bytes, and readReference() consumes two bytes, so both directions move the
    // stream by the same amount.
    void writeReference(kz::ByteWriter& out, kz::BaseObject*) override { out.i16(-1); }
    kz::BaseObject* readReference(kz::ByteReader& in, bool) override
    {
        in.i16();
        return nullptr;
    }
};

Bytes TrackSettingsChunks::activationRecord()
{
    NoReferences references;
    return written([&](kz::ByteWriter& out) { m_track.getPhysicsActivation()->save(out, references); });
}

// ---- Track settings ----

TEST_F(TrackSettingsChunks, SupercrossStoresTwoCamerasOtherModesOneWithUserCameraAndActivation)
{
    // The local camera takes its defaults in supercross only.
    settings().setGameMode(2);
    // Must come before the records are taken, as cameraRecord() dereferences the default camera.
    cameras().createDefaultCameras();
    m_track.getDrivingLines().setLineCount(2);
    m_track.getDrivingLines().setLineGap(2.55f);
    // The expected records are taken once, before the loop. Later passes save cameras that have
    // been read back in the meantime, so a read that changed a camera would show up as a mismatch
    // in the next mode.
    const std::string camera = literal(cameraRecord(0));
    const std::string second = literal(cameraRecord(1));
    const std::string activation = literal(activationRecord());
    for (const int32_t mode : {2, 0, 4}) {
        SCOPED_TRACE(mode);
        settings().setGameMode(mode);
        const Bytes saved = savedSettings();
        // Guards the iterator arithmetic on the next line, and shows that there is a body behind
        // the header.
        ASSERT_GT(saved.size(), 8u);
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "SETX");
        // Mode 2 carries two camera records and no activation record; modes 0 and 4 carry one
        // camera followed by the activation record.
        const std::string records =
            mode == 2 ? "cameras=[" + camera + "," + second + "]" : "cameras=[" + camera + "], activation=" + activation;
        const Bytes expected = generatedOne("settings_body('X', mode=" + std::to_string(mode) + ", count=2, gap=25, " + records + ")");
        EXPECT_EQ(bodyOf(saved), expected) << "gap 2.55 is stored as 25";

        // Clears the gap so that the value checked below must come from the chunk.
        m_track.getDrivingLines().setLineGap(0.0f);
        EXPECT_EQ(read(saved, true), 0);
        EXPECT_EQ(read(saved, false), 0);
        EXPECT_EQ(m_track.getDrivingLines().getLineCount(), 2);
        // 2.55 is cut to 25 tenths on saving, so it comes back as 2.5.
        EXPECT_FLOAT_EQ(m_track.getDrivingLines().getLineGap(), 2.5f);
        // The read left 2.5 in the track. Without this the next mode would start from a gap that
        // loses nothing, and would no longer exercise the truncation.
        m_track.getDrivingLines().setLineGap(2.55f);
    }
}

// The local default camera is made outside supercross (its reset leaves it alone there); a track
// switched to supercross afterwards stores both cameras and reads them back.
TEST_F(TrackSettingsChunks, ATrackSwitchedToSupercrossAfterItsCamerasWereMadeReadsBack)
{
    settings().setGameMode(0);
    cameras().createDefaultCameras();
    settings().setGameMode(2);
    const Bytes saved = savedSettings();
    ASSERT_GT(saved.size(), 8u);
    EXPECT_EQ(read(saved, true), 0);
    EXPECT_EQ(read(saved, false), 0);
}

TEST_F(TrackSettingsChunks, TheGapIsTheLowByteOfTenthsAndTheLineCountIsClampedOrRefused)
{
    cameras().createDefaultCameras();
    m_track.getDrivingLines().setLineGap(25.6f);
    // 25.6 is 256 tenths, or 0x100, whose low byte is 0. In this body byte 1 is the line count and
    // byte 2 the gap.
    EXPECT_EQ(bodyOf(savedSettings())[2], 0) << "256 tenths keep their low byte";
    // A track without driving lines is saved with one, which is what loading it would make of it;
    // a stored 0 would fail every dry run of the saved track.
    m_track.getDrivingLines().setLineCount(0);
    EXPECT_EQ(bodyOf(savedSettings())[1], 1);

    const std::string records = "cameras=[default_camera_record()], activation=activation_record()";
    const std::vector<Bytes> chunks = generated({"settings('X', count=0, " + records + ")",
                                                 "settings('X', count=9, " + records + ")",
                                                 "settings('7', count=-3)"});
    // Expected line counts after a real read, which clamps to 1 through 4: a stored 0 becomes 1, 9
    // becomes 4 and -3 becomes 1.
    const struct {
        int index;
        int32_t lines;
    } cases[] = {{0, 1}, {1, 4}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // The two kinds of read differ on purpose here: the dry run rejects a count out of range,
        // while the real read accepts the chunk and clamps it.
        EXPECT_EQ(read(chunks[c.index], true), TrackLoader::kFormatError) << "the dry run refuses the count";
        EXPECT_EQ(read(chunks[c.index], false), 0);
        EXPECT_EQ(m_track.getDrivingLines().getLineCount(), c.lines);
    }
}

TEST_F(TrackSettingsChunks, PlaylistsKeepKnownEntriesInOrderAndOldVersionsForgetTheListType)
{
    zvtest::ScratchFolder scratch("settings-chunks");
    scratch.write("ingamemusiccollection.xml", "<music><track id=\"3\" event=\"a\"/><track id=\"7\" event=\"b\"/></music>");
    // The file manager has to exist and point at the scratch folder before the music collection is
    // loaded from there.
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    files->setWorkingDirectory(kz::String(scratch.path().c_str()));
    settings().loadMusicCollection(0);
    cameras().createDefaultCameras();

    // The collection knows tracks 3 and 7 only, so 99 is dropped. 7 stays ahead of 3, which is the
    // order of the playlist and not of the collection.
    const std::string rest = ", playlist_type=2, music_on=0, shuffle=0, playlist=(7, 99, 3)";
    const std::vector<Bytes> chunks = generated(
        {"settings('X', cameras=[default_camera_record()], activation=activation_record()" + rest + ")",
         "settings('W', cameras=[default_camera_record()], activation=activation_record()" + rest + ")",
         "settings('U', cameras=[default_camera_record()], activation=activation_record()" + rest + ")",
         "settings('Q', cameras=[default_camera_record(6)], activation=activation_record(2)" + rest + ")"});
    // Only version X brings its list type of 2 through; W, U and Q end with 0 although the script
    // is given the same value for them.
    const int32_t types[] = {2, 0, 0, 0};
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        // Starts from 1, a value none of the chunks should produce, so that a 0 below was set by
        // the read and is no leftover.
        settings().setPlaylistType(1);
        ASSERT_EQ(read(chunks[i], false), 0);
        EXPECT_EQ(settings().getPlaylistType(), types[i]);
        EXPECT_EQ(settings().getMusicOn(), 0);
        EXPECT_EQ(settings().getShuffleOn(), 0);
        // All four chunks are read into the same settings, so a count of 2 on the later passes
        // also shows that a read replaces the playlist and does not append to it.
        ASSERT_EQ(settings().getPlaylist().getCount(), 2);
        EXPECT_EQ(settings().getPlaylist()[0]->id, 7);
        EXPECT_EQ(settings().getPlaylist()[1]->id, 3);
    }
}

TEST_F(TrackSettingsChunks, SkillGameTargetsFollowTheConfigurationsOfTypeThree)
{
    cameras().createDefaultCameras();
    settings().setGameMode(3);
    // The script call below names neither count nor gap, so the track must hold the values the
    // script uses by default for the bodies to match.
    m_track.getDrivingLines().setLineCount(1);
    m_track.getDrivingLines().setLineGap(1.0f);
    const Bytes plain = generatedOne("settings_body('X', mode=3, cameras=[" + literal(cameraRecord(0)) +
                                  "], activation=" + literal(activationRecord()) + ")");
    EXPECT_EQ(bodyOf(savedSettings()), plain) << "no configuration of type 3: no target bytes";

    // Two configurations of type 3 add one target byte each, hence the size of plain plus 2. These
    // bytes sit at offsets 1 and 2, where the line count and gap were without targets.
    m_loader.getScoreConfig(1).setType(3);
    m_loader.getScoreConfig(4).setType(3);
    const Bytes body = bodyOf(savedSettings());
    ASSERT_EQ(body.size(), plain.size() + 2);
    EXPECT_EQ(body[1], 0) << "no trigger system yet: no target";
    EXPECT_EQ(body[2], 0);

    // Stored targets are read (an index out of the object table gives none) and the rest follows.
    const Bytes chunk = generatedOne("settings('X', mode=3, targets=(5, None), cameras=[default_camera_record()], "
                                  "activation=activation_record())");
    // The chunk holds two targets because configurations 1 and 4 still have type 3 from above; the
    // loader needs that number to find where the following fields start.
    EXPECT_EQ(read(chunk, true), 0);
    EXPECT_EQ(read(chunk, false), 0);
    EXPECT_EQ(m_loader.getScoreConfig(1).dataSource, nullptr);
}

TEST_F(TrackSettingsChunks, OldScoreConfigurationsShiftTheirTypeAndApplyCompanions)
{
    // Capturing starts before the reads, as the text taken by finish() further down must contain
    // what they log.
    zvtest::LogCapture log;
    const std::vector<Bytes> chunks = generated(
        {"settings('A', mode=3, camera_block=20, cameras=[bytes(20)], configs=[score_config('A', 0), "
         "score_config('A', 4, placement=2, format_byte=3, low=-7, high=70, target=1), score_config('A', 2), "
         "score_config('A', 3), score_config('A', 1)])",
         "settings('M', mode=3, detailed='long', description='short', difficulty=2, bikes=(4, 9), medals_changed=1, "
         "cameras=[default_camera_record(4)], activation=activation_record(0), configs=[score_config('M', 3, "
         "format_byte=6, label=5), score_config('M', 1), score_config('M', 0), score_config('M', 2), "
         "score_config('M', 0)])"});
    // The dry run stores the configurations.
    ASSERT_EQ(read(chunks[0], true), 0);
    EXPECT_EQ(m_loader.getScoreConfig(0).type, 255) << "byte 0 is type 255 and nothing more";
    // Refers to the loader's own configuration, so the checks on it must come before the next read
    // fills the same slots.
    const ScoreValueConfig& third = m_loader.getScoreConfig(1);
    // Version A stores the type plus one: the file's 4 is type 3, and the file's 0 wraps round to
    // 255 in a byte.
    EXPECT_EQ(third.type, 3);
    EXPECT_EQ(third.placement, 2);
    EXPECT_EQ(third.format, 2);
    EXPECT_EQ(third.sortAscending, 1);
    EXPECT_EQ(third.min, -7);
    EXPECT_EQ(third.max, 70);
    EXPECT_EQ(m_loader.getScoreConfig(2).type, 1);
    EXPECT_EQ(m_loader.getScoreConfig(2).label, 1) << "type 1 shows label 1 in format 1";
    EXPECT_EQ(m_loader.getScoreConfig(2).format, 1);
    EXPECT_EQ(m_loader.getScoreConfig(3).type, 2);
    EXPECT_EQ(m_loader.getScoreConfig(3).label, 2);
    // The last configuration has 1 in the file and so becomes type 0, the lowest type the shift
    // can give without wrapping.
    EXPECT_EQ(m_loader.getScoreConfig(4).type, 0);

    // Version M logs its types, formats and labels; texts, limits and bikes are stored.
    ASSERT_EQ(read(chunks[1], false), 0);
    const std::string text = log.finish();
    // Version M stores the type unshifted: the 3 given to the script is logged as 3 for
    // configuration 0, where version A would have made it 2.
    EXPECT_NE(text.find("loaded score type 0 3"), std::string::npos);
    EXPECT_NE(text.find("loaded score format 0 6"), std::string::npos);
    EXPECT_NE(text.find("loaded score label 0 5"), std::string::npos);
    EXPECT_NE(text.find("loaded score type 3 2"), std::string::npos);
    // The fourth configuration has type 2; its type is logged but no format line follows for it.
    EXPECT_EQ(text.find("loaded score format 3"), std::string::npos);
    EXPECT_EQ(std::string(settings().getDetailedDescription().getData()), "long");
    EXPECT_EQ(std::string(settings().getDescription().getData()), "short");
    EXPECT_EQ(settings().getDifficulty(), 2);
    EXPECT_EQ(settings().getAllowedBikes().getCount(), 2);

    // An empty text leaves the one stored before.
    const Bytes empty = generatedOne("settings('M', mode=3, cameras=[default_camera_record(4)], activation=activation_record(0), "
                                  "configs=[score_config('M', 0)] * 5)");
    ASSERT_EQ(read(empty, false), 0);
    EXPECT_EQ(std::string(settings().getDescription().getData()), "short");
    EXPECT_EQ(std::string(settings().getDetailedDescription().getData()), "long");
}

TEST_F(TrackSettingsChunks, VersionFiveColoursHaveFourBytesAndVersionSixThree)
{
    const std::vector<Bytes> chunks = generated(
        {"settings('5', count=2, environment=oldest_environment())",
         "settings('6', count=3, environment=environment_body('0', ambient=(1, 2, 3), sun_light=(4, 5, 6), "
         "fog=(7, 8, 9), fog_far=10))"});
    for (const Bytes& chunk : chunks) {
        // Ambient and fog colours are blanked before each read, so the second chunk cannot pass on
        // values left by the first.
        const uint8_t blank[3] = {0, 0, 0};
        settings().setAmbientColor(blank);
        settings().setFogColor(blank);
        ASSERT_EQ(read(chunk, false), 0);
        // Reading a four-byte colour as three bytes, or the reverse, would shift whatever follows
        // it, so components from both ends of the colours are checked.
        EXPECT_EQ(settings().getAmbientColor()[2], 3);
        EXPECT_EQ(settings().getSunLightColor()[0], 4);
        EXPECT_EQ(settings().getFogColor()[0], 7);
        EXPECT_EQ(settings().getFogColor()[2], 9);
        EXPECT_EQ(settings().getFogFarDensity(), 10);
        EXPECT_EQ(settings().getLongitude(), 90);
        EXPECT_EQ(settings().getSunAngle(), 180);
    }
    // The chunks store 2 and then 3 lines, so 3 is the count of the version 6 chunk, read last.
    EXPECT_EQ(m_track.getDrivingLines().getLineCount(), 3);
}

TEST_F(TrackSettingsChunks, VersionSTakesItsLayoutFromTheMetadataMode)
{
    const Bytes chunk = generatedOne("settings('S', mode=2, cameras=[default_camera_record(7)] * 2)");
    // Has to be set before the read: it makes the loader expect two camera records and no
    // activation record, which is how this chunk is built.
    m_loader.setMetadataGameMode(2);
    EXPECT_EQ(read(chunk, true), 0);
    EXPECT_EQ(read(chunk, false), 0);
    // The same bytes, still holding mode 2 in their body, now fail, which shows that the stored
    // mode does not choose the layout.
    m_loader.setMetadataGameMode(0);
    EXPECT_EQ(read(chunk, false), TrackLoader::kFormatError) << "one record and an activation record expected";
}

TEST_F(TrackSettingsChunks, DryRunsSkipTheOldestCameraRecordsUnread)
{
    // The records are plain zero bytes, so their length is what counts: 39 for version 8, 63 for
    // version 9, and for version B the 21 passed as camera_block. The last chunk is one byte too
    // long for version 8.
    const std::vector<Bytes> chunks = generated(
        {"settings('8', cameras=[bytes(39)])", "settings('9', cameras=[bytes(63)])",
         "settings('B', camera_block=21, cameras=[bytes(21)])", "settings('8', cameras=[bytes(40)])"});
    EXPECT_EQ(read(chunks[0], true), 0);
    EXPECT_EQ(read(chunks[1], true), 0);
    EXPECT_EQ(read(chunks[2], true), 0);
    EXPECT_EQ(read(chunks[3], true), TrackLoader::kFormatError) << "the byte after 39 is taken for the next chunk";
}

TEST_F(TrackSettingsChunks, ATrailingByteFailsAtTheChunksEnd)
{
    Bytes body = generatedOne("settings_body('X', cameras=[default_camera_record()], activation=activation_record())");
    // For a body of n bytes the buffer grows to n + 2 while the chunk is said to end at n + 1. So
    // 0x5A is the trailing byte inside the chunk, and 0x77 lies beyond it.
    body.push_back(0x5A);
    body.push_back(0x77);
    kz::ByteReader in(body.data(), static_cast<int>(body.size()), kz::ByteOrder::Swapped);
    EXPECT_EQ(m_loader.loadTrackSettings('X', in, static_cast<int32_t>(body.size() - 1), false),
              TrackLoader::kFormatError);
    // After the failure the reader stands at the chunk's stated end, past 0x5A but not past 0x77.
    EXPECT_EQ(in.position(), static_cast<int>(body.size() - 1));
}

TEST_F(TrackSettingsChunks, TheGameCharacterObjectComesFromTheObjectTable)
{
    // The default cameras must exist before the read, as the last check expects them to have taken
    // over the character type.
    cameras().createDefaultCameras();
    const Bytes chunk = generatedOne("settings('X', character=2, character_ref=-5, cameras=[default_camera_record()], "
                                  "activation=activation_record())");
    ASSERT_EQ(read(chunk, false), 0);
    EXPECT_EQ(m_track.getGameCharacterType(), 2);
    // The stored reference of -5 resolves to the object held by the track's physics activation.
    EXPECT_EQ(m_track.getGameCharacterObject(), m_track.getPhysicsActivation()->getObject());
    EXPECT_EQ(cameras().gameCharacter(), 2) << "the default cameras follow the track's game character";
}

// ---- Environment ----

TEST_F(TrackSettingsChunks, TheEnvironmentRoundTripsEveryStoredValue)
{
    // A longitude of 300 does not fit in one byte, and 2500.5 and 700.25 are exact as floats, so
    // they can be compared without a tolerance.
    const Bytes chunk = generatedOne("environment('B', time_preset=0, weather_preset=0, longitude=300, view=2500.5, "
                                  "object_view=700.25, day=0, sun_intensity=81)");
    ASSERT_EQ(chunk.size(), 8u + 74u);
    EXPECT_EQ(read(chunk, true), 0);
    ASSERT_EQ(read(chunk, false), 0);
    EXPECT_EQ(settings().getLongitude(), 300);
    EXPECT_EQ(settings().getMaxViewDistance(), 2500.5f);
    EXPECT_EQ(settings().isDay(), 0);
    EXPECT_EQ(settings().getWindDirection(), 270);
    EXPECT_EQ(settings().getWaterWaveHeight(), 51);
    // Comparing the whole chunk also covers the stored values that have no check of their own
    // above.
    EXPECT_EQ(written([this](kz::ByteWriter& out) { m_loader.saveEnvironment(out); }), chunk);

    Bytes longer = chunk;
    // Byte 7 is the low byte of the size. Raising it from 74 to 75 along with the added byte keeps
    // the stream well framed, so the refusal comes from the body's length and not from a broken
    // next header.
    longer[7] = 75;
    longer.push_back(0);
    EXPECT_EQ(read(longer, false), TrackLoader::kFormatError);
}

TEST_F(TrackSettingsChunks, OldEnvironmentsReadTheirOwnLayouts)
{
    // The tests below pick these by position: 0 for the missing time group, 1 to 4 for the day
    // flag, 5 to 7 for the sun intensity, 8 for the oldest layout, 9 and 10 for the view distance.
    const std::vector<Bytes> chunks = generated(
        {"environment('4', time_custom=0)", "environment('2', day=1)", "environment('3', day=1)",
         "environment('4', day=1)", "environment('5', day=1)", "environment('6', sun_intensity=81)",
         "environment('8', sun_intensity=81)", "environment('9', sun_intensity=81)", "environment('0')",
         "environment('7', weather_custom=0)", "environment('7', view=2500.0)"});
    // A value the chunk does not supply, so finding it again proves that the read left the angle
    // alone.
    settings().setSunAngle(11);
    ASSERT_EQ(read(chunks[0], false), 0);
    EXPECT_EQ(settings().getSunAngle(), 11) << "no time-of-day group";
    EXPECT_EQ(settings().getFogColor()[0], 29) << "the weather group follows the flag";

    // Versions 2 to 5 in turn, all built with day=1: the flag arrives only from version 5 on.
    const uint8_t days[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(read(chunks[1 + i], false), 0);
        EXPECT_EQ(settings().isDay(), days[i]) << "version " << 2 + i;
    }
    // Versions 6, 8 and 9 in turn, all built with 81: the first two give 40 and only version 9
    // gives the value itself.
    const uint8_t intensities[] = {40, 40, 81};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(read(chunks[5 + i], false), 0);
        EXPECT_EQ(settings().getSunIntensity(), intensities[i]);
    }
    ASSERT_EQ(read(chunks[8], true), 0);
    EXPECT_EQ(settings().getLongitude(), 0) << "the dry run stores nothing";
    ASSERT_EQ(read(chunks[8], false), 0);
    EXPECT_EQ(settings().getLongitude(), 90);
    EXPECT_EQ(settings().getSunAngle(), 180);

    // Puts the view distance in a known state, as the reads above may have changed it.
    settings().setMaxViewDistance(TrackSettings::kDefaultMaxViewDistance);
    ASSERT_EQ(read(chunks[9], false), 0);
    EXPECT_EQ(settings().getMaxViewDistance(), 6000.0f);
    ASSERT_EQ(read(chunks[10], false), 0);
    EXPECT_EQ(settings().getMaxViewDistance(), 2500.0f);
}

TEST_F(TrackSettingsChunks, EnvironmentDryRunsSkipAnyBody)
{
    for (const char version : std::string("23456789AB")) {
        // A body of three 0xFF bytes is far shorter than the 74 of a version B environment. It
        // passes only if the dry run goes by the size in the header, and the end chunk is then
        // found right behind it.
        const Bytes chunk = {'E', 'N', 'V', static_cast<unsigned char>(version), 0, 0, 0, 3, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(read(chunk, true), 0) << version;
    }
}

// ---- Bike settings ----

TEST_F(TrackSettingsChunks, BikeSettingsRoundTripWithTheirOptionalGravities)
{
    EXPECT_TRUE(written([this](kz::ByteWriter& out) { m_loader.saveBikeSettings(out); }).empty())
        << "nothing read: no chunk";
    const std::vector<Bytes> chunks =
        generated({"bike('D', power=2.0, rider_sounds=0)", "bike('D', bike_gravity_off=1, bike_gravity=-3.5)",
                   "bike('D', bike_gravity_off=1, bike_gravity=-3.5, rider_gravity_off=1, rider_gravity=2.0)"});
    // The body takes 101 bytes without gravities, and each gravity switched on adds a four-byte
    // float: 105 with one, 109 with both.
    const size_t sizes[] = {101, 105, 109};
    for (size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_EQ(chunks[i].size(), 8 + sizes[i]);
        EXPECT_EQ(read(chunks[i], true), 0);
        // Has to be checked between the two reads, since the real read marks the record as read.
        EXPECT_FALSE(m_track.getBikeSettingsRecord().isRead()) << "the dry run skips the body";
        ASSERT_EQ(read(chunks[i], false), 0);
        EXPECT_EQ(written([this](kz::ByteWriter& out) { m_loader.saveBikeSettings(out); }), chunks[i])
            << "a save without bikes writes the record read";
        // Forgets the record, so that the check after the next dry run starts from an unread one.
        m_track.getBikeSettingsRecord().clear();
    }
    // The loop ended with a cleared record, so the chunk with only the bike gravity is read again.
    ASSERT_EQ(read(chunks[1], false), 0);
    EXPECT_EQ(m_track.getBikeSettingsRecord().value(BikeSettingsRecord::BikeObjectGravity), -3.5f);
    m_track.clearTrack();
    EXPECT_FALSE(m_track.getBikeSettingsRecord().isRead()) << "clearing the track forgets the settings";
}

TEST_F(TrackSettingsChunks, OldBikeVersionsPassDefaultsOrSkipSetters)
{
    const std::vector<Bytes> chunks = generated({"bike('0', power=2.0)", "bike('5', power=2.0, bike_mass=3.0)",
                                                 "bike('9', power=2.0, bike_mass=3.0)",
                                                 "bike('A', power=2.0, bike_mass=3.0)"});
    // Power per version 0, 5, 9 and A: the 2.0 given to the script reaches the setter only from
    // version A, and the older ones pass 1.0.
    const float powers[] = {1.0f, 1.0f, 1.0f, 2.0f};
    for (size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(read(chunks[i], false), 0);
        RecordingBike bike;
        m_track.getBikeSettingsRecord().applyTo(bike);
        EXPECT_EQ(bike.valueOf(BikeSettingsRecord::Power), powers[i]);
        // Version 0 is left out of the mass check; versions 5 and 9 pass 1.0 and version A the
        // given 3.0.
        if (i >= 1) {
            EXPECT_EQ(bike.valueOf(BikeSettingsRecord::BikeMass), i == 3 ? 3.0f : 1.0f);
        }
        // Compares neighbouring calls. The strict comparison also rules out a setter running
        // twice.
        for (size_t c = 1; c < bike.calls.size(); ++c)
            EXPECT_LT(bike.calls[c - 1].first, bike.calls[c].first) << "setters run in their fixed order";
    }

    // The loop left the version A record in the track, so the oldest version is read again.
    ASSERT_EQ(read(chunks[0], false), 0);
    RecordingBike oldest;
    m_track.getBikeSettingsRecord().applyTo(oldest);
    EXPECT_FALSE(oldest.called(BikeSettingsRecord::RiderHidden));
    EXPECT_FALSE(oldest.called(BikeSettingsRecord::BikeFreeze));
    EXPECT_FALSE(oldest.called(BikeSettingsRecord::RiderToughness));
    // Unlike the three setters above, which are skipped, this one and the intensity run with a
    // default; valueOf() would give NaN had they not been called.
    EXPECT_EQ(oldest.valueOf(BikeSettingsRecord::RiderInvulnerability), 0.0f);
    EXPECT_EQ(oldest.valueOf(BikeSettingsRecord::HeadlightIntensity), 1.0f);
    EXPECT_TRUE(oldest.called(BikeSettingsRecord::HeadlightColor));
    EXPECT_EQ(oldest.headlight.g, 1.0f);
}

TEST_F(TrackSettingsChunks, HeadlightColoursAreTruncatedBytes)
{
    BikeSettingsRecord& record = m_track.getBikeSettingsRecord();
    record.storeHeadlightColor(kz::Color(1.0f, 0.5f, 0.0f, 0.3f));
    // Without the read mark the saver would write no chunk at all, since this record was filled by
    // hand and not by a read.
    record.setRead(true);
    const Bytes chunk = written([this](kz::ByteWriter& out) { m_loader.saveBikeSettings(out); });
    ASSERT_EQ(chunk.size(), 8u + 101u);
    // The colour is the last three bytes of the body. 0.5 times 255 is 127.5, which is cut to 127,
    // not rounded to 128.
    EXPECT_EQ(Bytes(chunk.end() - 3, chunk.end()), (Bytes{255, 127, 0}));
    record.clear();
    ASSERT_EQ(read(chunk, false), 0);
    const kz::Color& colour = m_track.getBikeSettingsRecord().headlightColor();
    EXPECT_EQ(colour.r, 1.0f);
    // 127 / 255 is about 0.498, so a half does not survive the round trip exactly.
    EXPECT_NEAR(colour.g, 0.498f, 0.0005f);
    EXPECT_EQ(colour.b, 0.0f);
    // Alpha is not stored: the 0.3 set above comes back as 1.
    EXPECT_EQ(colour.a, 1.0f);
}

TEST_F(TrackSettingsChunks, ABikeBodyShorterThanItsSizeFailsAtTheClaimedEnd)
{
    Bytes body = generatedOne("bike_body('D')");
    // For a body of n bytes the claimed end is n + 2 and the buffer holds n + 4, so the loader can
    // reach the claimed end without running out of data.
    const int32_t claimed = static_cast<int32_t>(body.size()) + 2;
    body.resize(body.size() + 4, 0);
    kz::ByteReader in(body.data(), static_cast<int>(body.size()), kz::ByteOrder::Swapped);
    EXPECT_EQ(m_loader.loadBikeSettings('D', in, claimed, false), TrackLoader::kFormatError);
    // The reader is moved on to the claimed end, and not left at n where the values stopped.
    EXPECT_EQ(in.position(), claimed);
    EXPECT_TRUE(m_track.getBikeSettingsRecord().isRead()) << "the values read stay";
}

} // namespace settings_chunks_test
