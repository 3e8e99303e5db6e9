/*
 * Takes a user track through the game's sharing steps without a player, one phase at a time.
 * onFrameEnd runs the current phase's handler once a frame, and the handler looks for the answer
 * to the step before, then starts the next step, waits, or ends the run through finish or fail.
 * Answers come as menu calls, which menuCalled queues and takeHeard picks out by path, or as state
 * polled from the game's managers. An upload run captures, saves, lists, uploads, selects, rides,
 * scores and reads the board; a fetch run downloads, selects, reads the board, fetches a replay
 * and plays it.
 */
#include "Source/tSharingDemoRun.h"

#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/UserInterface/tUserTrackMenuSteps.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/content/tUserTrackSaveInfo.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/sharing/tUserTrackLeaderboards.h"
#include "Source/tDemoRun.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "Source/tRaceResultLine.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzTexture.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The menu calls the phases wait for. takeHeard compares the whole path, so each must match the
// game's text exactly.
constexpr const char* kLoginCompletePath = "MenuManager.execute.OnLoginComplete";
constexpr const char* kEnumeratedPath = "MenuManager.execute.userTrackEnumerationCompleted";
constexpr const char* kUploadedPath = "MenuManager.execute.uploadCompleted";
constexpr const char* kDownloadedPath = "MenuManager.execute.userTrackDownloadCompleted";
constexpr const char* kBoardPath = "MenuManager.execute.sendUserTrackLeaderboards";
constexpr const char* kBoardFailedPath = "MenuManager.execute.getUserTrackLeaderboardFailed";
constexpr const char* kReplayPath = "MenuManager.execute.userTrackLeaderboardReplayDownloadCompleted";
// A message the menus show, with its title and text.
constexpr const char* kMessagePath = "MenuManager.AddMessageA";
// The upload's choices as the menus' upload dialog gives them: type, difficulty, tags, visibility.
constexpr int32_t kSharedType = 0;
constexpr int32_t kSharedDifficulty = -2;
constexpr int32_t kSharedTags[4] = {1, -1, -1, -1};
constexpr int32_t kSharedVisibility = 0;

// Turns a menu value into text that can be kept after the call. A boolean becomes "1" or "0", the
// form the handlers compare the first value of an answer with.
std::string sharedRunValueText(const FlashCallBacks::Value& value)
{
    if (value.is_bool())
        return value.to_bool() ? "1" : "0";
    return value.to_string();
}

// A member the object lacks gives an empty text, which the callers read as type 0, rank -1 or no
// replay.
std::string sharedRunMember(gameswf::as_object& object, const char* name)
{
    gameswf::as_value value;
    if (!object.get_member(name, &value))
        return std::string();
    return sharedRunValueText(value);
}

// Null when the system, its profile manager or an active profile is missing; the callers check for
// it.
kz::system::Profile* sharedRunProfile()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr ? system->m_profileManager->getActiveProfile()
                                                                    : nullptr;
}

// The board's row of the player, else null.
const kz::online::UGCLeaderboardRow* sharedRunBoardRow(UserTrackLeaderboards& boards, int32_t kind, uint64_t playerId)
{
    // Any kind other than BoardFriends is looked up in the global board.
    const bool friends = kind == UserTrackLeaderboards::BoardFriends;
    const UserTrackLeaderboardEntry* rows = friends ? boards.getFriendsBoard() : boards.getGlobalBoard();
    const int32_t count = friends ? boards.getFriendCount() : boards.getGlobalCount();
    for (int32_t i = 0; rows != nullptr && i < count; ++i)
        if (rows[i].playerId == playerId)
            return &rows[i];
    // The player's own result is tried last, for when the board's rows do not include that player.
    const UserTrackLeaderboardEntry* local = boards.getLocalResult();
    return local != nullptr && local->playerId == playerId ? local : nullptr;
}

} // namespace

SharingDemoRun::SharingDemoRun(const CommandLine::SharedTrack& shared, uint32_t trackId, const char* recordPath)
    : m_shared(shared), m_trackId(trackId), m_recordPath(recordPath)
{
    // Done in the body, once the members are built, because menuCalled can be reached from here on
    // and uses the queue and its mutex.
    FlashCallBacks::setCallListener(this);
}

SharingDemoRun::~SharingDemoRun()
{
    // The destructor's body runs before the members are destroyed, so the listener is taken away
    // while the queue still exists.
    FlashCallBacks::setCallListener(nullptr);
}

// The line a failed run leaves on standard output: the reason "not logged in" gives "Shared
// result: none (not logged in)".
std::string SharingDemoRun::formatNone(const std::string& reason)
{
    return "Shared result: none (" + reason + ")\n";
}

// Keeps a copy of each menu call of interest: those under "MenuManager.execute.", whose 20
// characters the comparison covers, and the message call. Other calls are dropped. Values are
// turned into text at once, so that nothing in the queue refers to the menus' own objects.
void SharingDemoRun::menuCalled(const char* path, const FlashCallBacks::Value* values, int count)
{
    if (path == nullptr ||
        (std::strncmp(path, "MenuManager.execute.", 20) != 0 && std::strcmp(path, kMessagePath) != 0))
        return;
    HeardCall call;
    call.path = path;
    for (int i = 0; i < count; ++i)
        call.values.push_back(sharedRunValueText(values[i]));
    // A leaderboard's rows and its header, read while the menus own them.
    if (call.path == kBoardPath && count >= 3) {
        // The header's type says which board the rows belong to; watchLeaderboard needs it to find
        // the scores and to ask for a replay.
        if (gameswf::as_object* header = values[2].to_object())
            call.boardKind = std::atoi(sharedRunMember(*header, "type").c_str());
        // A value that is no array makes this null, and the loop below then does nothing.
        auto* rows = dynamic_cast<gameswf::as_array*>(values[1].to_object());
        for (int i = 0; rows != nullptr && i < rows->size(); ++i) {
            gameswf::as_object* object = rows->at(i).to_object();
            if (object == nullptr)
                continue;
            HeardCall::Row row;
            row.rank = sharedRunMember(*object, "rank");
            row.name = sharedRunMember(*object, "gamertag");
            row.playerId = sharedRunMember(*object, "playerId");
            row.hasReplay = sharedRunMember(*object, "hasReplay") == "1";
            call.rows.push_back(row);
        }
    }
    // The call is built before the lock is taken, so the mutex is held only for the push.
    std::lock_guard<std::mutex> hold(m_heardMutex);
    m_heard.push_back(std::move(call));
}

// Removes and returns the oldest call with this path. Calls with other paths stay queued for a
// later phase, so an answer that arrives early is not lost. When none matches, the result is false
// and call is left as it was.
bool SharingDemoRun::takeHeard(const char* path, HeardCall& call)
{
    std::lock_guard<std::mutex> hold(m_heardMutex);
    for (auto it = m_heard.begin(); it != m_heard.end(); ++it) {
        if (it->path == path) {
            call = std::move(*it);
            // Erasing invalidates the iterator, which is why the loop is left at once.
            m_heard.erase(it);
            return true;
        }
    }
    return false;
}

// Notes the frame at which the phase begins, so that the wait of the new step is counted from here
// and not from the step before.
void SharingDemoRun::nextPhase(Phase phase)
{
    m_phase = phase;
    m_stepStart = m_frame;
}

void SharingDemoRun::onFrameEnd(Program& program, uint32_t frameIndex)
{
    // Set before any handler runs, because nextPhase copies it as the start of the step.
    m_frame = frameIndex;
    GameBase* game = GameBase::getInstance();
    // Once Done the run ignores further frames, which can still come after the program was told to
    // stop. The game itself may not exist yet in early frames.
    if (m_phase == Phase::Done || game == nullptr)
        return;
    // One handler runs per frame: a phase entered here is first handled at the end of the next
    // frame.
    switch (m_phase) {
    case Phase::WaitingForMenus:
        // No frame limit is checked in this phase; it lasts until the menus are reached.
        if (DemoRun::hasReachedMenus(*game))
            nextPhase(Phase::LoggingIn);
        return;
    case Phase::LoggingIn:
        logIn(*game, program);
        return;
    case Phase::Capturing:
        watchCapture(*game, program);
        return;
    case Phase::Saving:
        watchSave(*game, program);
        return;
    case Phase::Listing:
        watchListing(*game, program);
        return;
    case Phase::Uploading:
        watchUpload(program);
        return;
    case Phase::Riding:
        ride(*game, program);
        return;
    case Phase::Scoring:
        watchScore(*game, program);
        return;
    case Phase::ReadingBoard:
        watchLeaderboard(*game, program);
        return;
    case Phase::Downloading:
        watchDownload(*game, program);
        return;
    case Phase::Selecting:
        watchSelection(*game, program);
        return;
    case Phase::FetchingReplay:
        watchReplayDownload(*game, program);
        return;
    case Phase::Replaying:
        watchReplay(*game, program);
        return;
    default:
        return;
    }
}

// The log-in the loader thread completes: the menus hear its outcome. A game without an online
// configuration, or told to run its platform offline, never logs in.
void SharingDemoRun::logIn(GameBase& game, Program& program)
{
    Vexmar::Zor_GMVOnline* online = Vexmar::Zor_GMVOnline::getInstance();
    if (program.isOfflineMode() || online == nullptr || online->configId().isEmpty()) {
        fail(program, "not logged in");
        return;
    }
    HeardCall call;
    // The answer is taken once; until it comes, the frame limit at the end of the method applies.
    if (takeHeard(kLoginCompletePath, call)) {
        // Both must agree: the menus were told of success, and the service itself says it is
        // logged in.
        if (call.values.empty() || call.values[0] != "1" || !online->isLoggedIn()) {
            KZ_LOG_INFO("Shared track: the log-in ended as %s\n", online->getLoginStateName());
            fail(program, "not logged in");
            return;
        }
        // Wanted only for the log line, so a missing profile is no failure here.
        const kz::system::Profile* profile = sharedRunProfile();
        KZ_LOG_INFO("Shared track: logged in as '%s', online id %" PRIu64 "\n",
                    profile != nullptr ? profile->getName().getData() : "",
                    profile != nullptr ? profile->getOnlineId() : 0);
        // The two kinds of run part here and share the Selecting and ReadingBoard phases later.
        if (m_shared.m_upload) {
            // As the editor's "Save as new" does: a screenshot of the current frame first.
            if (game.m_pEditor == nullptr) {
                fail(program, "no editor to take the track's screenshot");
                return;
            }
            // The grab comes with a later frame, so the track is saved only after Capturing has
            // seen it.
            game.m_pEditor->requestScreenshot();
            nextPhase(Phase::Capturing);
        } else {
            KZ_LOG_INFO("Shared track: downloading online id %" PRIu64 "\n", m_shared.m_fetchId);
            userTrackMenuSteps().downloadTrack(m_shared.m_fetchId);
            nextPhase(Phase::Downloading);
        }
        return;
    }
    if (overStepLimit())
        fail(program, "not logged in");
}

// The frame grabbed after the request becomes the editor's screenshot, which the upload carries.
void SharingDemoRun::watchCapture(GameBase& game, Program& program)
{
    // The editor can take its picture only once the game holds a grabbed frame. That the editor
    // exists was checked before this phase was entered.
    if (!game.hasScreenshot()) {
        if (overStepLimit())
            fail(program, "no frame was grabbed within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    game.m_pEditor->takeScreenshot();
    const kz::graphics::Texture* shot = game.m_pEditor->getScreenshot();
    if (shot == nullptr) {
        fail(program, "the editor's screenshot could not be made");
        return;
    }
    KZ_LOG_INFO("Shared track: the editor's screenshot of the current frame, %d x %d\n", shot->getWidth(),
                shot->getHeight());
    // On false saveSampleTrack has already called fail; moving on regardless would overwrite the
    // Done phase and keep the run going.
    if (saveSampleTrack(game, program))
        nextPhase(Phase::Saving);
}

// As the editor saves a new track: the track in the loader's buffer, the author's id in it, then
// the user-track manager's save-new job.
bool SharingDemoRun::saveSampleTrack(GameBase& game, Program& program)
{
    TrackLoader* loader = game.m_pTrackLoader;
    UserTrackManager* tracks = game.m_pUserTrackManager;
    kz::file::FileManager* files = kz::file::g_fileManager;
    const kz::system::Profile* profile = sharedRunProfile();
    if (loader == nullptr || tracks == nullptr || files == nullptr || profile == nullptr) {
        fail(program, "no user-track storage");
        return false;
    }
    std::unique_ptr<kz::file::File> file(
        files->openFile(kz::String(kSampleTrackPath), kz::file::FILE_MODE_READ, false));
    // A file that did not open counts as size 0, and the check below treats both alike.
    const uint32_t size = file != nullptr ? file->getSize() : 0;
    // The tests run from left to right: the size is held against the buffer before the read fills
    // it, and a read shorter than the file is refused.
    if (file == nullptr || size == 0 || size > static_cast<uint32_t>(TrackLoader::kTrackBufferSize) ||
        file->read(loader->getTrackBuffer(), size) != size) {
        fail(program, std::string("the sample track '") + kSampleTrackPath + "' could not be read");
        return false;
    }
    loader->setTrackBufferLength(static_cast<int>(size));
    // The author's id goes both to the loader and, through writeTrackIds, into the track bytes
    // themselves.
    loader->setUserId(profile->getOnlineId());
    loader->setParentId(0);
    SharingManager::writeTrackIds(loader->getTrackBuffer(), size, profile->getOnlineId(), 0, 0);
    if (tracks->getOperation() != UserTrackManager::OperationNone) {
        fail(program, "the user-track storage is busy");
        return false;
    }
    // Emptied before the job starts, so that no details of an earlier save are left in it.
    tracks->getSaveInfo().clear();
    if (!tracks->startSaveNew(kz::String(kSharedName))) {
        fail(program, "the user-track storage refused the save");
        return false;
    }
    KZ_LOG_INFO("Shared track: saving '%s' (%u bytes) as a new user track\n", kSampleTrackPath, size);
    return true;
}

void SharingDemoRun::watchSave(GameBase& game, Program& program)
{
    UserTrackManager* tracks = game.m_pUserTrackManager;
    // The save runs as a job of the manager; it has ended when no operation is left.
    if (tracks->getOperation() != UserTrackManager::OperationNone) {
        if (overStepLimit())
            fail(program, "the save did not end within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    // 0 means that no track was saved. The id serves here only as that test, since watchListing
    // looks it up anew.
    m_runningId = tracks->getLastHandledRunningId();
    if (m_runningId == 0) {
        fail(program, "the save failed");
        return;
    }
    // As the menus list the player's tracks after a save.
    tracks->requestEnumeration();
    nextPhase(Phase::Listing);
}

void SharingDemoRun::watchListing(GameBase& game, Program& program)
{
    HeardCall call;
    if (!takeHeard(kEnumeratedPath, call)) {
        if (overStepLimit())
            fail(program, "the user tracks were not listed within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    // The listing gives the tracks their running ids again: the saved one is found by its name.
    UserTrackManager* tracks = game.m_pUserTrackManager;
    // Cleared first, so that 0 after the loop means the track was not found.
    m_runningId = 0;
    for (int i = 0; i < tracks->getUserTrackCount(); ++i) {
        const UserTrackInfo* info = tracks->getUserTrackInfoAt(i);
        // An online id of 0 marks a track not yet uploaded, which keeps out tracks of the same
        // name that earlier runs have shared. Should several still match, the last one listed is
        // taken.
        if (info != nullptr && info->onlineId == 0 && info->getDisplayName() == kz::String(kSharedName))
            m_runningId = info->runningId;
    }
    if (m_runningId == 0) {
        fail(program, std::string("the saved track '") + kSharedName + "' is not listed");
        return;
    }
    KZ_LOG_INFO("Shared track: saved as running id %u; uploading it\n", static_cast<unsigned>(m_runningId));
    // Made the active track before the upload is asked for.
    userTrackMenuSteps().setActiveTrackByRunningId(m_runningId);
    userTrackMenuSteps().uploadTrack(m_runningId, kSharedName, kSharedType, kSharedDifficulty, kSharedTags,
                                     kSharedVisibility);
    nextPhase(Phase::Uploading);
}

void SharingDemoRun::watchUpload(Program& program)
{
    HeardCall call;
    if (!takeHeard(kUploadedPath, call)) {
        if (overStepLimit())
            fail(program, "the upload did not end within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    // The answer holds a success flag and two values that are used only to explain a failure: "0",
    // "5", "refused" gives "the upload failed (5, refused)". A shorter answer fails too, with
    // empty brackets.
    if (call.values.size() < 3 || call.values[0] != "1") {
        fail(program,
             "the upload failed (" + (call.values.size() >= 3 ? call.values[1] + ", " + call.values[2] : "") + ")");
        return;
    }
    // Selected again, as the menus do after the upload: its details, saved again with the online
    // ids, are loaded before the run.
    userTrackMenuSteps().setActiveTrackByRunningId(m_runningId);
    // Selecting waits until the track's details are loaded, and from there an upload run goes on
    // to its scored run.
    nextPhase(Phase::Selecting);
}

// As the menus start a scored run of a user track: the sharing manager told, then the play state
// on the track, the first local player on pad 0.
bool SharingDemoRun::startScoredRun(GameBase& game, Program& program)
{
    if (game.m_pDelayedOperationQueue == nullptr || game.m_pUserInputRecorder == nullptr) {
        fail(program, "no operation queue or input recorder");
        return false;
    }
    // The start below gives the player controller 0, so a pad has to be there before it is queued.
    m_pad.installWhenMissing();
    const SharingManager* sharing = game.m_pSharingManager;
    // The count so far lets watchScore tell this run's score from those sent before. With 2 noted
    // here, it waits until the count is no longer 2.
    m_scoresSentBefore = sharing != nullptr ? sharing->getSentScores().completed : 0;
    userTrackMenuSteps().startPlayingTrack(m_runningId, m_onlineId, 0, false, 0, 0);
    // A user track is named by its running id on this storage, not by its online id.
    TrackReference track;
    track.m_userTrack = 1;
    track.m_trackId = m_runningId;
    const uint8_t controller = 0;
    game.m_pDelayedOperationQueue->queueOperation(
        new DOStartGame(track, GameStatePlay::kSinglePlayer, &controller, 1, GameStatePlay::kNormalRun), 0, 0);
    // Makes ride begin with its waiting part, since the queued start has not yet brought up the
    // play state.
    m_playbackStarted = false;
    return true;
}

// Once the play state's reset has set the recorder recording the local player and before the race
// runs, the record is played back in that player's place, as the online race rides its riders.
void SharingDemoRun::ride(GameBase& game, Program& program)
{
    // Null while another state is current, as it is until the queued start has run.
    const auto* play = dynamic_cast<const GameStatePlay*>(game.m_pGameState);
    if (play != nullptr && play->getLoadError() != 0) {
        fail(program, "the shared track did not load (error " + std::to_string(play->getLoadError()) + ")");
        return;
    }
    Track* track = game.m_pTrack;
    UserInputRecorder* recorder = game.m_pUserInputRecorder;
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (!m_playbackStarted) {
        // The record may only be read in once the recorder is recording for this run; reading it
        // sooner would let the play state's own reset of the recorder come after it.
        if (play == nullptr || track == nullptr || files == nullptr || !recorder->isRecording() ||
            track->getState() < Track::StateLoadingGraphics) {
            if (overStepLimit())
                fail(program, "the scored run did not start within " + std::to_string(kStepFrameLimit) + " frames");
            return;
        }
        // The record has to drive the bike from the first tick, so a race already under way cannot
        // be used.
        if (track->getState() >= Track::StateStarted || track->getRaceTicks() != 0) {
            fail(program, "the race started before the record could ride it");
            return;
        }
        char reason[160] = {};
        // Loads the record into the game's own recorder, or fills reason, which then becomes the
        // run's failure text.
        if (!DemoRun::readRecord(*files, m_recordPath, *recorder, reason, sizeof(reason))) {
            fail(program, reason);
            return;
        }
        recorder->startPlayback();
        m_playbackStarted = true;
        // The race gets the record's own length plus a grace: a record of 3000 ticks may take 3000
        // + kFinishGraceTicks.
        m_tickLimit = static_cast<uint32_t>(recorder->getRecordLength()) + kFinishGraceTicks;
        KZ_LOG_INFO("Shared track: '%s' rides the local player (%d ticks)\n", m_recordPath.getData(),
                    recorder->getRecordLength());
        return;
    }
    if (track == nullptr)
        return;
    // Looked at before the tick limit, so a race that has finished counts even if its ticks are
    // past the limit.
    if (track->getState() == Track::StateRaceFinished) {
        kz::String result;
        // This result goes only to the log; on standard output the run reports the score that was
        // sent.
        if (RaceResultLine::format(game, m_runningId, result))
            KZ_LOG_INFO("Shared track: the scored run: %s", result.getData());
        nextPhase(Phase::Scoring);
        return;
    }
    // Measured in race ticks and not in frames, so time in which the race does not advance is not
    // held against the run.
    if (track->getRaceTicks() > m_tickLimit) {
        // The bike's position only enriches the message; without a bike it reads 0.0.
        const Bike* bike = track->getLocalBike(0);
        char reason[160];
        std::snprintf(reason, sizeof(reason), "no finish within %u race ticks, the bike at %.1f m of the line",
                      m_tickLimit, bike != nullptr ? static_cast<double>(bike->getLinePosition()) : 0.0);
        fail(program, reason);
    }
}

// The statistics handler sends the run's score at the finish; its completion is awaited.
void SharingDemoRun::watchScore(GameBase& game, Program& program)
{
    const SharingManager* sharing = game.m_pSharingManager;
    const SharingManager::SentScores& sent = sharing->getSentScores();
    // An unchanged count means that the score's sending has not completed yet.
    if (sent.completed == m_scoresSentBefore) {
        if (overStepLimit())
            fail(program, "no score was sent within " + std::to_string(kStepFrameLimit) + " frames of the finish");
        return;
    }
    // A completed sending may still have been turned down, which is told apart here.
    if (sent.succeeded == 0) {
        fail(program, "the score was refused");
        return;
    }
    char line[160];
    std::snprintf(line, sizeof(line), "Score sent: 0x%016llX, replay %u bytes\n",
                  static_cast<unsigned long long>(sent.packedScore), sent.replayBytes);
    printLine(line);
    askLeaderboard(game);
}

// As the leaderboard screen asks for the active track's board: the upload's own run reads the
// friends' board, the fetch the full global one.
void SharingDemoRun::askLeaderboard(GameBase& game)
{
    (void)game;
    // Reached from watchScore after an upload's ride and from watchSelection in a fetch; both then
    // wait in ReadingBoard.
    if (m_shared.m_upload)
        userTrackMenuSteps().downloadLeaderboardForActiveTrack(UserTrackLeaderboards::BoardFriends, 0, 0, 0);
    else
        userTrackMenuSteps().downloadLeaderboardForActiveTrack(UserTrackLeaderboards::BoardGlobal, 1, 0, 0);
    nextPhase(Phase::ReadingBoard);
}

void SharingDemoRun::watchLeaderboard(GameBase& game, Program& program)
{
    HeardCall call;
    // The failure has a path of its own and is looked for first, so the run ends at once instead
    // of waiting out the frame limit.
    if (takeHeard(kBoardFailedPath, call)) {
        fail(program, "the leaderboard could not be read");
        return;
    }
    if (!takeHeard(kBoardPath, call)) {
        if (overStepLimit())
            fail(program, "no leaderboard within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    UserTrackLeaderboards& boards = game.m_pSharingManager->getLeaderboards();
    // -1 stands for no row with a replay; a row's index starts at 0.
    int32_t replayRow = -1;
    for (size_t i = 0; i < call.rows.size(); ++i) {
        const HeardCall::Row& row = call.rows[i];
        const uint64_t playerId = std::strtoull(row.playerId.c_str(), nullptr, 10);
        // The rows heard from the menus carry no score, so it is looked up by player id in the
        // boards the sharing manager holds. A player not found there is printed with score 0.
        const kz::online::UGCLeaderboardRow* held = sharedRunBoardRow(boards, call.boardKind, playerId);
        char* end = nullptr;
        // When no number could be read, end stays at the start of the text and the line shows -1:
        // "12" gives 12, an empty rank gives -1.
        const long rank = std::strtol(row.rank.c_str(), &end, 10);
        char line[320];
        std::snprintf(line, sizeof(line), "Leaderboard %d: rank %d '%s' score 0x%016llX replay %d\n", call.boardKind,
                      end != row.rank.c_str() ? static_cast<int>(rank) : -1, row.name.c_str(),
                      static_cast<unsigned long long>(held != nullptr ? held->score : 0), row.hasReplay ? 1 : 0);
        printLine(line);
        // The first row with a replay is kept, the highest in the order the board was given.
        if (replayRow < 0 && row.hasReplay)
            replayRow = static_cast<int32_t>(i);
    }
    // An upload run ends here with success, whatever number of rows the board had.
    if (m_shared.m_upload) {
        finish(program);
        return;
    }
    if (replayRow < 0) {
        fail(program, "no row of the leaderboard has a full replay");
        return;
    }
    KZ_LOG_INFO("Shared track: downloading the full replay of row %d\n", replayRow);
    // The replay is asked for by board kind and row index, not by player id or rank.
    userTrackMenuSteps().downloadFullReplayForActiveTrack(call.boardKind, replayRow);
    nextPhase(Phase::FetchingReplay);
}

void SharingDemoRun::watchDownload(GameBase& game, Program& program)
{
    HeardCall call;
    if (!takeHeard(kDownloadedPath, call)) {
        if (overStepLimit())
            fail(program, "the download did not end within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    // The values are a success flag, the running id the track was stored under and, for a failure,
    // the text shown in brackets.
    if (call.values.size() < 3 || call.values[0] != "1") {
        fail(program, "the download failed (" + (call.values.size() >= 3 ? call.values[2] : std::string()) + ")");
        return;
    }
    // A text that is no number gives 0, which the check below refuses.
    m_runningId = static_cast<uint16_t>(std::atoi(call.values[1].c_str()));
    m_onlineId = m_shared.m_fetchId;
    const UserTrackInfo* info =
        game.m_pUserTrackManager != nullptr ? game.m_pUserTrackManager->getUserTrackInfo(m_runningId) : nullptr;
    // The answer alone is not enough: the track must also be known to the user-track manager,
    // since the later steps use it by running id.
    if (m_runningId == 0 || info == nullptr) {
        fail(program, "the downloaded track is not on storage");
        return;
    }
    KZ_LOG_INFO("Shared track: downloaded as running id %u\n", static_cast<unsigned>(m_runningId));
    userTrackMenuSteps().setActiveTrackByRunningId(m_runningId);
    nextPhase(Phase::Selecting);
}

// The selected track's local metadata, which names its leaderboard, is loaded by the details
// loader before its leaderboard is asked for (a fetch) or its scored run starts (an upload).
void SharingDemoRun::watchSelection(GameBase& game, Program& program)
{
    const UserContentState* state = game.m_pUserContentState;
    // The active id is compared as well, so that details loaded for a track selected earlier are
    // not taken for this one's.
    if (state == nullptr || state->activeRunningId() != m_runningId || !state->isLocalMetadataLoaded()) {
        if (overStepLimit())
            fail(program,
                 "the selected track's details were not loaded within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    const UserTrackInfo* info =
        game.m_pUserTrackManager != nullptr ? game.m_pUserTrackManager->getUserTrackInfo(m_runningId) : nullptr;
    char line[160];
    std::snprintf(line, sizeof(line), "Shared track: online id %llu, leaderboard %llu\n",
                  static_cast<unsigned long long>(info != nullptr ? info->onlineId : 0),
                  static_cast<unsigned long long>(state->getLocalMetadata().leaderboardId));
    printLine(line);
    // A fetch run does not race: it goes straight to the board to find a replay.
    if (!m_shared.m_upload) {
        askLeaderboard(game);
        return;
    }
    // The scored run is started with this id, and 0 would mean a track that was never shared.
    m_onlineId = info != nullptr ? info->onlineId : 0;
    if (m_onlineId == 0) {
        fail(program, "the uploaded track has no online id");
        return;
    }
    // When it returns false the run has already been ended by fail, so the phase must not change.
    if (startScoredRun(game, program))
        nextPhase(Phase::Riding);
}

void SharingDemoRun::watchReplayDownload(GameBase& game, Program& program)
{
    // Three outcomes are told apart below: a message from the menus, an answer that reports
    // failure, and the replay itself.
    HeardCall call;
    // A refused download is told as a message, not as the download's answer.
    if (takeHeard(kMessagePath, call) && call.values.size() >= 2) {
        // The first value is the message's title and the second its text, which becomes the
        // reason.
        fail(program, "the menus' message: " + call.values[1]);
        return;
    }
    if (!takeHeard(kReplayPath, call)) {
        if (overStepLimit())
            fail(program, "the full replay did not arrive within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    if (call.values.empty() || call.values[0] != "1") {
        fail(program, "the full replay could not be downloaded");
        return;
    }
    UserInputRecorder* recorder = game.m_pUserInputRecorder;
    // The downloaded replay is expected in the game's own input recorder; with a length of 0 there
    // would be nothing to play.
    if (game.m_pDelayedOperationQueue == nullptr || recorder == nullptr || recorder->getRecordLength() <= 0) {
        fail(program, "the downloaded replay holds no record");
        return;
    }
    // Taken from the record before the start is queued, with the same grace as in ride.
    m_tickLimit = static_cast<uint32_t>(recorder->getRecordLength()) + kFinishGraceTicks;
    m_pad.installWhenMissing();
    // As the menus play a leaderboard row's replay: the play state on the track in replay mode.
    TrackReference track;
    track.m_userTrack = 1;
    track.m_trackId = m_runningId;
    const uint8_t controller = 0;
    // Queued like the scored run but in replay mode, so the recorder's contents drive the race and
    // ride's handover is not needed.
    game.m_pDelayedOperationQueue->queueOperation(
        new DOStartGame(track, GameStatePlay::kSinglePlayer, &controller, 1, GameStatePlay::kReplayRun), 0, 0);
    KZ_LOG_INFO("Shared track: playing the full replay (%d ticks)\n", recorder->getRecordLength());
    nextPhase(Phase::Replaying);
}

void SharingDemoRun::watchReplay(GameBase& game, Program& program)
{
    const auto* play = dynamic_cast<const GameStatePlay*>(game.m_pGameState);
    if (play != nullptr && play->getLoadError() != 0) {
        fail(program, "the shared track did not load (error " + std::to_string(play->getLoadError()) + ")");
        return;
    }
    Track* track = game.m_pTrack;
    // The frame limit covers only the wait for the play state and its track; after that the race
    // ticks below bound the run.
    if (track == nullptr || play == nullptr) {
        if (overStepLimit())
            fail(program, "the replay did not start within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    if (track->getState() == Track::StateRaceFinished) {
        kz::String line;
        // For a fetch run this line is the result itself, so failing to format it fails the run,
        // whereas ride merely leaves out a log line.
        if (!RaceResultLine::format(game, m_runningId, line)) {
            fail(program, "no game mode");
            return;
        }
        RaceResultLine::print(line);
        finish(program);
        return;
    }
    // The limit was set from the replay's length when its start was queued, so a replay that
    // strays from its record cannot run on without end.
    if (track->getRaceTicks() > m_tickLimit)
        fail(program, "the replay did not finish within " + std::to_string(m_tickLimit) + " race ticks");
}

// Lines bring their own newline. They pass through "%s" because they can hold player names, in
// which a percent sign would otherwise be read as a format. The flush lets a program reading the
// output see each line at once.
void SharingDemoRun::printLine(const std::string& line)
{
    KZ_LOG_INFO("%s", line.c_str());
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void SharingDemoRun::finish(Program& program)
{
    // Done keeps onFrameEnd idle in frames that still follow the stop. The exit status is left as
    // it was, which sets this ending apart from fail.
    m_phase = Phase::Done;
    program.stop();
}

// Ends the run with a reason in the log and on standard output, and with exit status 1. It returns
// to its caller like any other call, so a handler must leave right after it: a later nextPhase
// would undo Done.
void SharingDemoRun::fail(Program& program, const std::string& reason)
{
    KZ_LOG_ERROR("Shared track run stopped: %s\n", reason.c_str());
    std::fputs(formatNone(reason).c_str(), stdout);
    std::fflush(stdout);
    m_phase = Phase::Done;
    program.setExitStatus(1);
    program.stop();
}
