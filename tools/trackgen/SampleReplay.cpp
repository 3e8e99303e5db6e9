/*
 * Rides a generated track with the automatic pilot and stores the recorded input as a replay, with
 * a short text of faults and time beside it. recordSampleReplay() calls ride() with one pilot
 * tuning after another until a ride reaches the finish. Each ride mounts its folders and library
 * through FolderData, builds its own fixture, steps the race and packs the recorder's data, so
 * nothing carries over from a failed attempt but the error text.
 */
#include "tools/trackgen/SampleReplay.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "tools/racefixture/AutoPilot.h"
#include "tools/racefixture/RaceFixture.h"
#include "tools/trackgen/Library.h"
#include "tools/trackgen/SceneFiles.h"

#include <cstdio>
#include <memory>

namespace fs = std::filesystem;

namespace trackgen {
namespace {

// Race steps the ride may take (a minute and a half), and steps ridden on after the finish so
// that its delayed work has run.
constexpr int32_t kStepLimit = 5400;
constexpr int32_t kStepsAfterFinish = 30;

// The data folder and the output folder mounted as the game finds the pack's files, with the
// library read from them.
struct FolderData {
    kz::file::FileManager* savedFiles = nullptr;
    kz::file::FileManager* files = nullptr;
    std::unique_ptr<Library> library;

    bool mount(const fs::path& data, const fs::path& output, const fs::path& libraryFile, std::string& error)
    {
        // Remembered before the new manager is created, since unmount() puts g_fileManager back to
        // it.
        savedFiles = kz::file::g_fileManager;
        files = kz::file::createFileManager();
        if (!files->mountDirectory(kz::String(data.string().c_str()), kz::String("data")) ||
            !files->mountDirectory(kz::String(output.string().c_str()), kz::String("generated"))) {
            error = "cannot mount the data and output folders for the sample ride";
            return false;
        }
        // Set before the library is read, because its prototypes are loaded through the file
        // manager.
        files->addFlag(kz::file::FileManager::SearchAllDrives);
        library = std::make_unique<Library>();
        return library->read(libraryFile, error);
    }

    void unmount()
    {
        // The library goes before the file manager it was loaded through. After a mount that
        // failed early it is still null, and the reset does nothing.
        library.reset();
        delete files;
        files = nullptr;
        kz::file::g_fileManager = savedFiles;
    }
};

} // namespace

namespace {

// One ride in a fresh world; true when it reached the finish, with the record and the summary.
bool ride(const fs::path& output, const fs::path& libraryFile, const std::string& trackFile,
          const racefixture::AutoPilot::Tuning& tuning, std::string& record, std::string& summary, std::string& error)
{
    FolderData data;
    std::string mountError;
    // Declared after "data" and "mountError", which its callbacks hold by reference, so that it is
    // destroyed before them.
    racefixture::RaceFixture fixture(racefixture::RaceFixture::DataSource{
        [&] { return data.mount(libraryFile.parent_path(), output, libraryFile, mountError); },
        [&] { data.unmount(); }});
    if (!fixture.isMounted()) {
        error = mountError;
        return false;
    }
    if (!fixture.readBikes("pack0/bikes.xml") || !fixture.load(trackFile.c_str())) {
        error = "the sample ride cannot load " + trackFile;
        return false;
    }
    Bike* bike = fixture.initSinglePlayer(racefixture::RaceFixture::kSampleBikeId);
    if (bike == nullptr) {
        error = "the sample ride has no bike";
        return false;
    }
    // Recording is requested with the reset, ahead of the first step, so that the record begins at
    // the start.
    fixture.resetToStart(Track::ResetStartRecording);
    racefixture::AutoPilot pilot(fixture.pads(), 0, tuning);
    // Stays -1 until the finish, then counts the steps since.
    int32_t after = -1;
    for (int32_t i = 0; i < kStepLimit && after < kStepsAfterFinish; ++i) {
        // The pilot sets the pads before the step that reads them.
        pilot.drive(fixture.track(), *bike);
        fixture.step();
        // A finish near the limit gets fewer extra steps: seen at i = 5390 it leaves 9, and the
        // ride still counts as finished.
        if (after >= 0)
            ++after;
        else if (fixture.track().getState() >= Track::StateLocallyFinished)
            after = 0;
    }
    if (after < 0) {
        error = "the sample ride of " + trackFile + " did not finish";
        return false;
    }
    UserInputRecorder& recorder = fixture.inputRecorder();
    // Recording may have ended during the ride; if not, it is closed before the compressed size is
    // asked for.
    if (recorder.isRecording())
        recorder.finishRecording();
    const int32_t size = recorder.getCompressedSize();
    if (size <= 0 || size > UserInputRecorder::kCompressedCapacity) {
        error = "the sample ride's record does not fit (" + std::to_string(size) + " bytes)";
        return false;
    }
    kz::MemoryStream stream;
    if (TrackLoader::saveReplay(stream, recorder.getCompressed(), static_cast<uint32_t>(size)) != TrackLoader::kOk) {
        error = "the sample ride's record cannot be written";
        return false;
    }
    int available = 0;
    const unsigned char* bytes = stream.getReadBuffer(available);
    // Copied with its length, as the stream is local and the bytes may include zeros.
    record.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(available));
    // The run's faults and its time: the finish checkpoint's split on the bike's line.
    const Checkpoint* finish = fixture.track().getCheckpoints().getTail()->m_value;
    // 2 faults and a split of 3600 give the line "2 3600".
    summary = std::to_string(bike->getFaults()) + " " + std::to_string(finish->m_splitTime[bike->getDrivingLine()]) + "\n";
    return true;
}

} // namespace

bool recordSampleReplay(const fs::path& output, const fs::path& libraryFile, const std::string& trackFile,
                        const std::string& replayFile, std::string& error)
{
    std::string record;
    std::string summary;
    const std::vector<racefixture::AutoPilot::Tuning>& tunings = racefixture::AutoPilot::tunings();
    for (const racefixture::AutoPilot::Tuning& tuning : tunings) {
        // Drops the message of the previous tuning's ride.
        error.clear();
        if (ride(output, libraryFile, trackFile, tuning, record, summary, error)) {
            return writeBytes(output, replayFile, record, error) &&
                   writeBytes(output, fs::path(replayFile).replace_extension(".txt").string(), summary, error);
        }
        // Only an unfinished ride is worth another tuning; other errors end the search. The test
        // relies on the wording in ride(), so both must change together.
        if (error.find("did not finish") == std::string::npos)
            return false;
    }
    // No tuning finished; "error" holds the last ride's message.
    return false;
}

} // namespace trackgen
