#include "Source/tOnlineDemoRun.h"

#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/tDemoRun.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "Source/tRaceResultLine.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/mp/session/kzTransitionMessages.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionFollow.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using OnlineRunGS = kz::online::GameSession;
using OnlineRunSettings = kz::online::GameSessionSettings;

// The virtual port of a joined party's host address, as an accepted invitation has it.
constexpr uint16_t kOnlineRunHostVirtualPort = 2;
// The summary file holds "<faults> <time ms>".
constexpr uint32_t kOnlineRunSummaryMaxBytes = 256;

void onlineRunQueue(GameBase& game, DelayedOperation* operation, int32_t row)
{
    game.m_pDelayedOperationQueue->queueOperation(operation, row, 0);
}

void onlineRunQueueRequest(GameBase& game, uint32_t kind, int32_t value = 0)
{
    KZ_LOG_INFO("Online race: menu request %u (value %d)\n", kind, value);
    onlineRunQueue(game, new DOMPMenuRequest(kind, 0, value), DOMPMenuRequest::kRow);
}

} // namespace

OnlineDemoRun::OnlineDemoRun(const CommandLine::OnlineRace& race, uint32_t trackId, const char* recordPath)
    : m_race(race), m_trackId(trackId), m_recordPath(recordPath)
{
}

OnlineDemoRun::~OnlineDemoRun()
{
    follow(nullptr);
}

void OnlineDemoRun::follow(OnlineRunGS* session)
{
    kz::online::followSession(m_party, session, this);
}

void OnlineDemoRun::onGameSessionDeleted(OnlineRunGS& session)
{
    if (m_party == &session)
        m_party = nullptr;
}

void OnlineDemoRun::nextPhase(Phase phase)
{
    m_phase = phase;
    m_stepStart = m_frame;
}

void OnlineDemoRun::onFrameEnd(Program& program, uint32_t frameIndex)
{
    m_frame = frameIndex;
    GameBase* game = GameBase::getInstance();
    if (m_phase == Phase::Done || game == nullptr)
        return;
    if (m_phase == Phase::WaitingForMenus) {
        if (!DemoRun::hasReachedMenus(*game))
            return;
        nextPhase(Phase::Joining);
        if (!start(*game, program))
            return;
        return;
    }
    if (!m_sessionFailure.empty()) {
        fail(program, m_sessionFailure);
        return;
    }
    if (!m_table.empty()) {
        if (othersStillInRound() && m_frame - m_tableFrame <= kRoundEndFrameLimit)
            return;
        finish(program);
        return;
    }
    LiveGameProcessor* live = LiveGameProcessor::getInstance();
    kz::online::SessionManager* sessions = live != nullptr ? live->getSessionManager() : nullptr;
    if (sessions == nullptr || m_party == nullptr) {
        fail(program, "the party session is gone");
        return;
    }
    switch (m_phase) {
    case Phase::Joining:
        if (sessions->isSessionJoined(m_party) && m_party->isStateSet(OnlineRunGS::StateJoined)) {
            KZ_LOG_INFO("Online race: the party is joined as %s\n", m_party->isHost() ? "host" : "client");
            // The joining machine's processor follows the party it has joined.
            if (!m_race.isHost())
                onlineRunQueueRequest(*game, DOMPMenuRequest::KindInitLive);
            nextPhase(Phase::Lobby);
        } else if (overStepLimit()) {
            fail(program, "the party was not joined within " + std::to_string(kStepFrameLimit) + " frames");
        }
        return;
    case Phase::Lobby:
        watchLobby(*sessions);
        if (m_phase == Phase::Lobby && overStepLimit())
            fail(program, "no second member joined within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    case Phase::Racing:
        ride(*game, program);
        return;
    default:
        return;
    }
}

bool OnlineDemoRun::start(GameBase& game, Program& program)
{
    UserInputRecorder* recorder = game.m_pUserInputRecorder;
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (recorder == nullptr || files == nullptr || game.m_pDelayedOperationQueue == nullptr) {
        fail(program, "no input recorder or operation queue");
        return false;
    }
    if (!readRecord(*files, *recorder, program))
        return false;
    m_tickLimit = static_cast<uint32_t>(recorder->getRecordLength()) + kFinishGraceTicks;
    // The start carries a bike type in a byte.
    m_recordBike = recorder->getRecordBikeId();
    if (m_recordBike < 0 || m_recordBike > 0xFF) {
        fail(program, "record '" + std::string(m_recordPath.getData()) + "' names no bike a race can start with");
        return false;
    }
    readRecordSummary();
    // Playback drives a pad's input user; a machine without pads gets one lying still.
    m_pad.installWhenMissing();
    // A party on the local network has no back-end log-in: the active profile plays online as it is.
    kz::system::System* system = kz::system::System::getInstance();
    if (system == nullptr || system->m_profileManager == nullptr ||
        system->m_profileManager->getActiveProfile() == nullptr) {
        fail(program, "no active profile");
        return false;
    }
    system->m_profileManager->setProfileOnline();
    LiveGameProcessor* live = LiveGameProcessor::getInstance();
    kz::online::SessionManager* sessions = live != nullptr ? live->getSessionManager() : nullptr;
    kz::online::SessionClient* client = live != nullptr ? live->getBackEndSessionClient() : nullptr;
    if (sessions == nullptr || client == nullptr || sessions->getPartySession() == nullptr) {
        fail(program, "no online session client");
        return false;
    }
    follow(sessions->getPartySession());
    const bool started = m_race.isHost() ? hostParty(*client) : joinParty(*client, *sessions);
    if (!started) {
        fail(program, "the party session could not be " + std::string(m_race.isHost() ? "hosted" : "joined"));
        return false;
    }
    return true;
}

bool OnlineDemoRun::readRecord(kz::file::FileManager& files, UserInputRecorder& recorder, Program& program)
{
    char reason[160] = {};
    if (DemoRun::readRecord(files, m_recordPath, recorder, reason, sizeof(reason)))
        return true;
    fail(program, reason);
    return false;
}

bool OnlineDemoRun::readRecordSummary()
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    std::unique_ptr<kz::file::File> file(
        files != nullptr ? files->openFile(kz::String(kRecordSummaryPath), kz::file::FILE_MODE_READ, false) : nullptr);
    if (file == nullptr || file->getSize() == 0 || file->getSize() > kOnlineRunSummaryMaxBytes) {
        KZ_LOG_WARNING("Online race: no record summary '%s' to compare with\n", kRecordSummaryPath);
        return false;
    }
    char text[kOnlineRunSummaryMaxBytes + 1] = {};
    const uint32_t size = file->getSize();
    if (file->read(text, size) != size || std::sscanf(text, "%d %d", &m_recordFaults, &m_recordTimeMs) != 2) {
        m_recordFaults = -1;
        m_recordTimeMs = -1;
        KZ_LOG_WARNING("Online race: the record summary '%s' does not read\n", kRecordSummaryPath);
        return false;
    }
    return true;
}

bool OnlineDemoRun::hostParty(kz::online::SessionClient& client)
{
    // The party listens at the virtual port an invitation's host address names, so that a joiner
    // that describes the party as an accepted invitation does reaches it; left at 0, the socket
    // would take a virtual port of its own that no joiner knows.
    const std::string address = "rudp://" + m_race.m_host + ":" + std::to_string(kOnlineRunHostVirtualPort);
    client.getGameSettings(OnlineRunGS::TypePrivate).m_parameters.at(OnlineRunSettings::ParameterListeningAddress) =
        address.c_str();
    KZ_LOG_INFO("Online race: hosting the party at %s\n", address.c_str());
    // As the multiplayer menu's "initLive": the online processor hosts the party session.
    GameBase* game = GameBase::getInstance();
    onlineRunQueueRequest(*game, DOMPMenuRequest::KindInitLive);
    m_liveInitQueued = true;
    return true;
}

bool OnlineDemoRun::joinParty(kz::online::SessionClient& client, kz::online::SessionManager& sessions)
{
    // As an accepted invitation describes the party: the private template listening at our
    // address, the host's address, room 0.
    kz::online::SessionDescription description;
    description.m_settings = client.getGameSettings(OnlineRunGS::TypePrivate);
    const std::string listening = "rudp://" + m_race.m_listen;
    description.m_settings.m_parameters.at(OnlineRunSettings::ParameterListeningAddress) = listening.c_str();
    const kz::network::SocketAddress listenAddress(listening.c_str());
    kz::network::SocketAddress host(("rudp://" + m_race.m_join).c_str());
    host.setVirtualPort(kOnlineRunHostVirtualPort);
    description.m_hostAddress = host;
    description.m_sessionId = 0;
    KZ_LOG_INFO("Online race: joining the party of %s, listening at %s\n", m_race.m_join.c_str(), listening.c_str());
    return sessions.joinSession(description) != nullptr;
}

void OnlineDemoRun::watchLobby(kz::online::SessionManager& sessions)
{
    (void)sessions;
    if (!m_race.isHost()) {
        // The client's part of the lobby is its vote in the game room, when the host opens it.
        nextPhase(Phase::Racing);
        return;
    }
    if (m_party->countJoinedMembers() < 2 || !m_party->hasMinNumPlayers()) {
        m_bothJoinedFrame = 0;
        return;
    }
    // As a person in the lobby would, the host waits a moment once the second member shows: the
    // member's own machine finishes its join on the messages that follow the host's admission.
    if (m_bothJoinedFrame == 0) {
        m_bothJoinedFrame = m_frame;
        KZ_LOG_INFO("Online race: both joined (%u members)\n", m_party->countJoinedMembers());
    }
    if (m_frame - m_bothJoinedFrame < kLobbyDwellFrames)
        return;
    queueRaceSetup();
    nextPhase(Phase::Racing);
}

void OnlineDemoRun::queueRaceSetup()
{
    GameBase* game = GameBase::getInstance();
    // The party host's heat list: the sample track, one round.
    auto* tracks = new DOMPMenuRequest(DOMPMenuRequest::KindTrackListChanged, 0, 0);
    kz::online::TrackSettings& heat = tracks->m_settings.m_tracks.append();
    heat.m_id.set(static_cast<int32_t>(m_trackId));
    heat.m_numRounds.set(1);
    KZ_LOG_INFO("Online race: menu request %u (track %u, one heat of one round)\n",
                DOMPMenuRequest::KindTrackListChanged, m_trackId);
    onlineRunQueue(*game, tracks, DOMPMenuRequest::kRow);
    onlineRunQueueRequest(*game, DOMPMenuRequest::KindCreatePrivateRace);
    onlineRunQueueRequest(*game, DOMPMenuRequest::KindStartPrivateRace);
    m_raceSetupQueued = true;
}

bool OnlineDemoRun::onStateMachineEvent(kz::StateMachine& machine, kz::TransitionEvent& event)
{
    if (&machine != m_party || event.m_transition == nullptr)
        return true;
    const int32_t target = event.m_transition->getTargetIndex();
    GameBase* game = GameBase::getInstance();
    switch (event.m_type) {
    case kz::transition_message::EventTypeTransition:
        KZ_LOG_INFO("Online race: state %s\n", OnlineRunGS::getStateName(target));
        if (target == OnlineRunGS::StateRoundStarted)
            m_roundStarted = true;
        if (target == OnlineRunGS::StateGameEnded && m_table.empty()) {
            m_table = RaceResultLine::formatTable(*m_party, m_trackId, "Online");
            m_tableFrame = m_frame;
        }
        break;
    case kz::transition_message::EventTypeTransitionRequested:
        if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
            break;
        if (target == OnlineRunGS::StateSettingsConfigured &&
            (m_party->isStateSet(OnlineRunGS::StateGameStarted) || !m_race.isHost())) {
            // The heat's vote, and the client's in the game room the host has opened (the host
            // readies the room by starting the race): the first entry of the list.
            onlineRunQueueRequest(*game, DOMPMenuRequest::KindVoteTrack, 0);
        } else if (target == OnlineRunGS::StateSettingsConfigured2) {
            // The bike selection: the bike the record was made with.
            onlineRunQueueRequest(*game, DOMPMenuRequest::KindSelectBike, m_recordBike);
        } else if (target == OnlineRunGS::StateGameLoaded) {
            // As the menus' "changeGameState" to play: the heat's track, an online race, one rider.
            const kz::online::TrackSettings* heat = m_party->getCurrentTrack();
            TrackReference track;
            track.m_trackId =
                static_cast<uint16_t>(heat != nullptr ? heat->m_id.value : static_cast<int32_t>(m_trackId));
            const uint8_t bike = static_cast<uint8_t>(m_recordBike);
            KZ_LOG_INFO("Online race: starting the load of track %u\n", static_cast<unsigned>(track.m_trackId));
            onlineRunQueue(*game, new DOStartGame(track, kOnlineGameType, &bike, 1, GameStatePlay::kNormalRun), 0);
        }
        break;
    default:
        break;
    }
    return true;
}

void OnlineDemoRun::onGameSessionEvent(OnlineRunGS& session, const OnlineRunGS::Event& event)
{
    if (&session != m_party || event.m_type != OnlineRunGS::MessageTypeError || m_phase == Phase::Done)
        return;
    if (m_sessionFailure.empty() && m_table.empty())
        m_sessionFailure = describeError(event.m_error, event.m_reason);
}

bool OnlineDemoRun::othersStillInRound()
{
    kz::network::MessagingGroup* group = m_party != nullptr ? m_party->getGroup() : nullptr;
    if (group == nullptr)
        return false;
    for (int32_t i = 0; i < kz::network::MessagingGroup::kMaxMembers; ++i) {
        if (i == group->getLocalIndex() || group->getSlot(i).m_state < kz::network::MessagingGroup::Member::StateJoined)
            continue;
        const int32_t state = m_party->getMemberState(i);
        if (state == OnlineRunGS::StateRoundStarted || state == OnlineRunGS::StateRoundEnded)
            return true;
    }
    return false;
}

std::string OnlineDemoRun::describeError(int32_t error, int32_t reason)
{
    return std::string(OnlineRunGS::getErrorName(error)) + " (" + OnlineRunGS::getReasonName(reason) + ")";
}

void OnlineDemoRun::ride(GameBase& game, Program& program)
{
    const auto* play = dynamic_cast<const GameStatePlay*>(game.m_pGameState);
    if (play != nullptr && play->getLoadError() != 0) {
        fail(program, "track " + std::to_string(m_trackId) + " did not load (error " +
                          std::to_string(play->getLoadError()) + ")");
        return;
    }
    Track* track = game.m_pTrack;
    Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    if (!m_playbackStarted && !startPlayback(game, program) && m_phase == Phase::Done)
        return;
    if (!m_roundStarted) {
        if (overStepLimit())
            fail(program, "the round did not start within " + std::to_string(kStepFrameLimit) + " frames");
        return;
    }
    if (track == nullptr || bike == nullptr || !m_playbackStarted)
        return;
    if (track->getRaceTicks() > m_tickLimit) {
        const UserInputRecorder* recorder = game.m_pUserInputRecorder;
        char reason[200];
        std::snprintf(reason, sizeof(reason),
                      "no game end within %u race ticks, the bike at %.1f m of the line, the record %s", m_tickLimit,
                      static_cast<double>(bike->getLinePosition()),
                      recorder != nullptr && recorder->isPlayingBack() ? "playing" : "no longer playing");
        fail(program, reason);
        return;
    }
    if (track->getState() == Track::StateRaceFinished || bike->hasFlag(Bike::FlagFinishReached))
        logOwnRider(game);
}

// Once the play state's reset at the end of the load has set the recorder recording the local
// player, and before the race runs: the record is read again (the recording may have written the
// countdown's tick) and played back in that player's place, so that race tick n gets the
// record's word n, as in a replay.
bool OnlineDemoRun::startPlayback(GameBase& game, Program& program)
{
    Track* track = game.m_pTrack;
    UserInputRecorder* recorder = game.m_pUserInputRecorder;
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (dynamic_cast<const GameStatePlay*>(game.m_pGameState) == nullptr || track == nullptr || recorder == nullptr ||
        files == nullptr || !recorder->isRecording() || track->getState() < Track::StateLoadingGraphics)
        return false;
    if (track->getState() >= Track::StateStarted || track->getRaceTicks() != 0) {
        fail(program, "the race started before the record could ride it");
        return false;
    }
    if (!readRecord(*files, *recorder, program))
        return false;
    recorder->startPlayback();
    m_playbackStarted = true;
    KZ_LOG_INFO("Online race: '%s' rides the local player (bike type %d, %d ticks) from the round's start\n",
                m_recordPath.getData(), m_recordBike, recorder->getRecordLength());
    return true;
}

void OnlineDemoRun::logOwnRider(GameBase& game)
{
    (void)game;
    if (m_ownRiderLogged || m_party == nullptr)
        return;
    kz::network::MessagingGroup::Member* own = m_party->getMemberByLocalIndex(0);
    const kz::online::RankingSession::Entry* entry =
        own != nullptr ? m_party->getRanking().getEntry(static_cast<uint32_t>(own->m_index)) : nullptr;
    if (entry == nullptr || !entry->isPosted())
        return;
    m_ownRiderLogged = true;
    // A rider the round's end cut off (too far behind the first to finish) is out with the time it
    // had ridden.
    KZ_LOG_INFO("Online race: own rider %s, time %u ms, faults %d; the record: time %d ms, faults %d\n",
                entry->isFinished() ? "finished" : "did not finish", entry->m_time, entry->m_faults, m_recordTimeMs,
                m_recordFaults);
}

void OnlineDemoRun::finish(Program& program)
{
    if (GameBase* game = GameBase::getInstance())
        logOwnRider(*game);
    KZ_LOG_INFO("%s", m_table.c_str());
    std::fputs(m_table.c_str(), stdout);
    std::fflush(stdout);
    follow(nullptr);
    m_phase = Phase::Done;
    program.stop();
}

void OnlineDemoRun::fail(Program& program, const std::string& reason)
{
    KZ_LOG_ERROR("Online race stopped: %s\n", reason.c_str());
    std::printf("Online result: none (%s)\n", reason.c_str());
    std::fflush(stdout);
    follow(nullptr);
    m_phase = Phase::Done;
    program.setExitStatus(1);
    program.stop();
}
