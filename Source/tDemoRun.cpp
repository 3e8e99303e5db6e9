/*
 * Plays a recorded run of one track without a player and ends the program with its result.
 * onFrameEnd drives it through three phases: it waits for the menus, loads the record and queues
 * the replay, then checks the race once per frame. The run ends on a load error, a finished race
 * or too many race ticks. Success and failure both report on standard output and stop the program,
 * and failure also sets exit status 1. Steps that can fail write their reason into m_reason before
 * the run is given up.
 */
#include "Source/tDemoRun.h"

#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "Source/tRaceResultLine.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"

#include <cstdio>
#include <vector>

DemoRun::DemoRun(uint32_t trackId, const char* recordPath) : m_trackId(trackId), m_recordPath(recordPath) {}

DemoRun::~DemoRun() = default;

void DemoRun::onFrameEnd(Program& program)
{
    GameBase* game = GameBase::getInstance();
    // Done is final: if more frames follow stop(), this return keeps the result from being
    // reported twice.
    if (m_phase == Phase::Done || game == nullptr)
        return;
    if (m_phase == Phase::WaitingForMenus) {
        if (!hasReachedMenus(*game))
            return;
        // Tried only once: success moves to Racing and fail() moves to Done, so the record is
        // never queued twice.
        if (!start(*game)) {
            fail(program, m_reason);
            return;
        }
        m_phase = Phase::Racing;
        // The start is only queued at this point, so the first look at the race waits for the next
        // frame.
        return;
    }
    watch(*game, program);
}

bool DemoRun::hasReachedMenus(const GameBase& game)
{
    // The null test has to come before getTypeId(), as there may be no game state yet.
    return game.isStartupJobDone() && game.m_pGameState != nullptr &&
           game.m_pGameState->getTypeId() == GameState::TypeMenus;
}

bool DemoRun::start(GameBase& game)
{
    // The record is read before anything else, so a bad file ends the run without touching the pad
    // or the queue.
    if (!loadRecord(game))
        return false;
    if (game.m_pDelayedOperationQueue == nullptr) {
        std::snprintf(m_reason, sizeof(m_reason), "no operation queue");
        return false;
    }
    // Playback drives a pad's input user; a machine without pads gets one lying still.
    m_pad.installWhenMissing();
    // As the menus start a replay: the first local player on pad 0, the play state in replay mode.
    TrackReference track;
    track.m_trackId = static_cast<uint16_t>(m_trackId);
    const uint8_t controller = 0;
    game.m_pDelayedOperationQueue->queueOperation(
        new DOStartGame(track, 0, &controller, 1, GameStatePlay::kReplayRun), 0, 0);
    // True means queued, not loaded; a track that fails to load shows up later, in watch().
    return true;
}

bool DemoRun::loadRecord(GameBase& game)
{
    UserInputRecorder* recorder = game.m_pUserInputRecorder;
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (recorder == nullptr || files == nullptr) {
        std::snprintf(m_reason, sizeof(m_reason), "no input recorder");
        return false;
    }
    if (!readRecord(*files, m_recordPath, *recorder, m_reason, sizeof(m_reason)))
        return false;
    // Must follow readRecord, which puts the record into the recorder. A record of 3000 ticks
    // gives a limit of 4800.
    m_tickLimit = static_cast<uint32_t>(recorder->getRecordLength()) + kFinishGraceTicks;
    return true;
}

// Each step returns at the first failure with its reason written. The recorder's compressed buffer
// may already have been overwritten when a later step fails.
bool DemoRun::readRecord(kz::file::FileManager& files, const kz::String& path, UserInputRecorder& recorder,
                         char* reason, size_t reasonSize)
{
    std::unique_ptr<kz::file::File> file(files.openFile(path, kz::file::FILE_MODE_READ, false));
    if (file == nullptr) {
        std::snprintf(reason, reasonSize, "record '%s' not found", path.getData());
        return false;
    }
    const uint32_t fileSize = file->getSize();
    // Tested before the buffer is allocated, which bounds the memory used; a file of exactly 65536
    // bytes still passes.
    if (fileSize > kMaxRecordFileSize) {
        std::snprintf(reason, reasonSize, "record '%s' too large (%u bytes)", path.getData(), fileSize);
        return false;
    }
    std::vector<uint8_t> bytes(fileSize);
    // An empty file skips the read, since an empty vector's data() may be null, and goes on to
    // loadReplay with size 0. A short read counts as a failure.
    if (fileSize != 0 && file->read(bytes.data(), fileSize) != fileSize) {
        std::snprintf(reason, reasonSize, "record '%s' could not be read", path.getData());
        return false;
    }
    // The vector keeps ownership of the bytes, so it has to outlive the stream; declaring it first
    // ensures that.
    kz::MemoryStream stream(bytes.data(), static_cast<int>(fileSize), kz::BaseStream::FLAG_NOT_OWNER);
    uint32_t size = 0;
    const int result =
        TrackLoader::loadReplay(stream, recorder.getCompressed(), UserInputRecorder::kCompressedCapacity, size);
    if (result != TrackLoader::kOk) {
        std::snprintf(reason, reasonSize, "record '%s' refused (%d)", path.getData(), result);
        return false;
    }
    // The decoder works on the buffer just filled, so its size is set before decompressRecord() is
    // called.
    recorder.setCompressedSize(static_cast<int32_t>(size));
    if (!recorder.decompressRecord()) {
        std::snprintf(reason, reasonSize, "record '%s' does not decode", path.getData());
        return false;
    }
    return true;
}

void DemoRun::watch(GameBase& game, Program& program)
{
    // Gives null while another state is current, such as the menus before the queued start has
    // run; the load error is then not looked at.
    const auto* play = dynamic_cast<const GameStatePlay*>(game.m_pGameState);
    if (play != nullptr && play->getLoadError() != 0) {
        std::snprintf(m_reason, sizeof(m_reason), "track %u did not load (error %d)", m_trackId, play->getLoadError());
        fail(program, m_reason);
        return;
    }
    Track* track = game.m_pTrack;
    if (track == nullptr)
        return;
    // Tested before the tick limit, so a race found finished counts as a finish even if it also
    // passed the limit.
    if (track->getState() == Track::StateRaceFinished) {
        succeed(game, program);
        return;
    }
    if (track->getRaceTicks() > m_tickLimit) {
        // The bike serves only the message; without a local bike the position reads 0.0.
        const Bike* bike = track->getLocalBike(0);
        std::snprintf(m_reason, sizeof(m_reason), "no finish within %u race ticks, the bike at %.1f m of the line",
                      m_tickLimit, bike != nullptr ? static_cast<double>(bike->getLinePosition()) : 0.0);
        fail(program, m_reason);
    }
}

void DemoRun::succeed(GameBase& game, Program& program)
{
    kz::String line;
    // A finished race whose line cannot be formatted still ends as a failure, with exit status 1.
    if (!RaceResultLine::format(game, m_trackId, line)) {
        fail(program, "no game mode");
        return;
    }
    RaceResultLine::print(line);
    m_phase = Phase::Done;
    program.stop();
}

void DemoRun::fail(Program& program, const char* reason)
{
    KZ_LOG_ERROR("Automated run stopped: %s\n", reason);
    std::fputs(RaceResultLine::formatNone(reason).getData(), stdout);
    // Flushed at once so that the line does not wait in the output buffer while the program shuts
    // down.
    std::fflush(stdout);
    m_phase = Phase::Done;
    program.setExitStatus(1);
    program.stop();
}
