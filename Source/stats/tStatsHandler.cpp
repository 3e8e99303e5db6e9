#include "Source/stats/tStatsHandler.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/stats/tMyStatsLoader.h"
#include "Source/stats/tPresenceHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzSessionFollow.h"
#include "kz/online/kzSessionMessages.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

uint64_t StatsHandler::s_comparisonFriend = 0;

// The handler's ears on the statistics session: its transitions (the state reached and the one
// left) and its events, which the handler numbers by their wire type. A session that goes is
// forgotten.
class StatsHandler::SessionEvents : public kz::online::GameSession::EventListener,
                                    public kz::online::GameSession::DeletionListener {
public:
    explicit SessionEvents(StatsHandler& handler) : m_handler(handler) {}
    ~SessionEvents() override { follow(nullptr); }
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    void follow(kz::online::GameSession* session) { kz::online::followSession(m_session, session, this); }

    bool onStateMachineEvent(kz::StateMachine& machine, kz::TransitionEvent& event) override
    {
        if (&machine != m_session || event.m_type != kz::transition_message::EventTypeTransition ||
            event.m_transition == nullptr)
            return true;
        const kz::State* current = machine.getCurrentState();
        m_handler.onStateMachineEvent(event.m_transition->getTargetIndex(),
                                      current != nullptr ? current->getIndex() : -1);
        return true;
    }
    void onGameSessionEvent(kz::online::GameSession& session, const kz::online::GameSession::Event& event) override
    {
        if (&session == m_session)
            m_handler.onGameSessionEvent(kz::online::session_message::kWireBase + event.m_type,
                                         static_cast<uint32_t>(event.m_error));
    }
    void onGameSessionDeleted(kz::online::GameSession& session) override
    {
        if (&session == m_session)
            m_session = nullptr;
    }

private:
    StatsHandler& m_handler;
    kz::online::GameSession* m_session = nullptr;
};

// The handler's ears on the ranking client: the player's experience change after a rated game.
// The ranking client keeps one listener; the handler lets go of it only where it is its own.
class StatsHandler::RankingEvents : public kz::online::RankingClient::EventListener {
public:
    explicit RankingEvents(StatsHandler& handler) : m_handler(handler) {}
    ~RankingEvents() override
    {
        kz::online::RankingClient* client = kz::online::RankingClient::getInstance();
        if (client != nullptr && client->getEventListener() == this)
            client->setEventListener(nullptr);
    }
    RankingEvents(const RankingEvents&) = delete;
    RankingEvents& operator=(const RankingEvents&) = delete;

    void follow()
    {
        if (kz::online::RankingClient* client = kz::online::RankingClient::getInstance())
            client->setEventListener(this);
    }
    void onWritingMemberStats(kz::network::MessagingGroup::Member&, kz::online::GameSession&) override {}
    void onRankingUpdated(double previous, double next) override { m_handler.onRankingUpdated(previous, next); }

private:
    StatsHandler& m_handler;
};

// The local session scores load as they are made.
StatsHandler::StatsHandler()
{
    m_loadedRecord.clear();
    m_newRunRecord.clear();
    m_friendScores.clear();
    createRecordSaveProcessor();
    m_pScoreLoader = new GameStatsLoader(this);
    m_pMyStatsLoader = new MyStatsLoader(this);
    // The session manager makes the statistics session with the online subsystem; a handler made
    // before it follows the session when it first reaches it.
    m_sessionEvents = std::make_unique<SessionEvents>(*this);
    m_rankingEvents = std::make_unique<RankingEvents>(*this);
    followStatsSession();
    m_ghostMode = GhostOwn;
    m_ghostFriend = 0;
}

StatsHandler::~StatsHandler()
{
    m_rankingEvents.reset();
    m_sessionEvents.reset();
    delete m_pMyStatsLoader;
    m_pMyStatsLoader = nullptr;
    delete m_pScoreLoader;
    m_pScoreLoader = nullptr;
    destroyRecordSaveProcessor();
}

void StatsHandler::setComparisonFriend(uint64_t id)
{
    m_comparisonFriend = id;
    s_comparisonFriend = id;
}

// ---- The statistics session ----

void StatsHandler::initSession()
{
    resetLoadedData();
    m_offlineCompetition = false;
    sessionReset();
    if (activeProfileOnline()) {
        m_sessionInited = true;
        sessionStart();
        KZ_LOG_INFO("init session\n");
    } else {
        m_sessionInited = false;
        prepareOfflineCompetition();
        KZ_LOG_INFO("init session failed, no active profile\n");
    }
}

bool StatsHandler::isSessionInited()
{
    const bool started = sessionStarted();
    const bool pending = sessionStartPending();
    KZ_LOG_INFO("Session init status %d %d %d %d\n", m_sessionInited, started, pending, started || pending);
    return m_sessionInited && (started || pending);
}

void StatsHandler::endSession()
{
    sessionEnd();
    m_sessionInited = false;
}

void StatsHandler::resetSession()
{
    sessionReset();
    m_sessionInited = false;
    resetLoadedData();
    clearUserTrackGhosts();
}

void StatsHandler::cancelSaving()
{
    cancelSaveFlow();
    m_sessionInited = false;
    resetLoadedData();
}

// ---- Start and exit of a run ----

void StatsHandler::enterInGame(uint32_t trackRef)
{
    const EnduranceState* endurance = activeEndurance();
    if (endurance == nullptr || endurance->getCompletedLegCount() < 1) {
        resetLoadedData();
        if (Track* track = runningTrack())
            track->disableGhost();
        if (!isUserTrackRef(trackRef)) {
            // The leaderboard of the track being entered, so that an offline reference run is
            // never taken from the track ridden before.
            m_leaderboardId = runningTrackInfo().leaderboardId;
            initSession();
        }
    }
    if (isUserTrackRef(trackRef)) {
        KZ_LOG_INFO("UserTrack enterred\n");
        fetchUserTrackScore();
    }
}

void StatsHandler::startTrack(bool isReplay)
{
    m_countPlaytime = !isReplay;
    const TrackInfoEntry info = runningTrackInfo();
    m_leaderboardId = info.present ? info.leaderboardId : 0;
    KZ_LOG_INFO("UIR Record mode %d\n", inputRecorderMode());
    m_replayMode = isReplay;
    Track* track = runningTrack();
    if (isReplay) {
        resetLoadedData();
        if (track != nullptr)
            track->disableGhost();
        setPresence(10);
        return;
    }
    if (track != nullptr && track->isUserTrack())
        allowUserTrackGhostSend();
    if (m_leaderboardId != 0) {
        if (!isSessionInited())
            initSession();
        return;
    }
    if (info.present)
        startTutorial(info.tutorialId);
}

void StatsHandler::exitInGame()
{
    clearUserTrackGhosts();
    Track* track = runningTrack();
    if (track != nullptr && track->isUserTrack())
        clearUserTrackLeaderboards();
    else if (track != nullptr)
        addTrackLeftTelemetry();
    if (m_countPlaytime) {
        const int64_t clock = track != nullptr ? std::min<int64_t>(track->getRaceTicks(), track->getAllFinishedTick()) : 0;
        const auto ticks = static_cast<uint32_t>(std::max<int64_t>(clock, 0));
        KZ_LOG_INFO("Current playtime on exit %llu ticks", static_cast<unsigned long long>(addPlaytime(ticks)));
        saveProgress();
        m_countPlaytime = false;
    }
    sessionReset();
    m_sessionInited = false;
}

// ---- Events of the online layer's listeners ----

void StatsHandler::onGameSessionEvent(int32_t messageType, uint32_t errorCode)
{
    KZ_LOG_INFO("Game session event '%s' occured\n", sessionMessageTypeName(messageType));
    if (messageType != kSessionErrorMessage)
        return;
    KZ_LOG_INFO("Game session error %u occured\n", errorCode);
    switch (errorCode) {
    case ErrorCreateFailed:
        KZ_LOG_INFO("Session create failed\n");
        [[fallthrough]];
    case ErrorStartFailed:
    case ErrorJoinFailed:
        sessionReset();
        m_sessionInited = false;
        if (saveRunning())
            reportSessionStart(false);
        break;
    case ErrorEndFailed:
        m_sessionInited = false;
        if (saveRunning())
            reportSessionEnd(false);
        break;
    default:
        KZ_LOG_WARNING("Unhandled error (%d) in single player session\n", static_cast<int32_t>(errorCode));
        break;
    }
}

void StatsHandler::onStateMachineEvent(int32_t state, int32_t previousState)
{
    if (saveRunning()) {
        KZ_LOG_INFO("processor saving: %d (from %d)\n", state, previousState);
        if (state == StateGameStarted)
            reportSessionStart(true);
        else if (state == StateGameEnded)
            reportSessionEnd(true);
        return;
    }
    KZ_LOG_INFO("next state %d (from %d)\n", state, previousState);
    if (state == StateGameStarted)
        startScoreLoad();
}

void StatsHandler::onLBLoadStart()
{
    KZ_LOG_INFO("LBLoadStart\n");
    tellMenus("onLBLoadStarted", nullptr);
}

void StatsHandler::onLBCompletion(int32_t result)
{
    KZ_LOG_INFO("LBCompletion %d\n", result);
    tellMenus("onLBCompletion", &result);
}

void StatsHandler::onPreLBRefresh()
{
    KZ_LOG_INFO("PreLBRefresh \n");
    tellMenus("onPreLBRefresh", nullptr);
}

void StatsHandler::onRankingUpdated(double previousExperience, double newExperience)
{
    resetRunMoney();
    // The levels come from the ranking service: a value that is not a level number rewards
    // nothing, and levels start at 1.
    constexpr double kTopLevel = std::numeric_limits<int32_t>::max() - 1;
    if (!std::isfinite(previousExperience) || !std::isfinite(newExperience) || previousExperience > kTopLevel ||
        newExperience > kTopLevel) {
        KZ_LOG_WARNING("Ranking update from %f to %f ignored\n", previousExperience, newExperience);
        return;
    }
    if (newExperience < 1.0)
        return;
    const auto last = static_cast<int32_t>(std::floor(newExperience));
    const int32_t first = previousExperience < 0.0 ? 1 : static_cast<int32_t>(std::floor(previousExperience)) + 1;
    for (int32_t level = first; level <= last; ++level)
        giveLevelReward(level);
}

void StatsHandler::scoreLoadCompleted(bool ok)
{
    if (saveRunning()) {
        reportScoreLoad(ok);
        return;
    }
    if (!ok)
        return;
    KZ_LOG_INFO("old score loaded overall %lld, DLC %lld\n", static_cast<long long>(m_loadedRecord.firstTotal.total),
                static_cast<long long>(m_loadedRecord.secondTotal.total));
    if (EnduranceState* endurance = activeEndurance()) {
        handLoadedRunToEndurance(*endurance);
        return;
    }
    prepareGhost();
    const IGameMode* mode = currentGameMode();
    if (mode != nullptr && mode->getModeId() == IGameMode::SkillGame)
        prepareFriendScores();
}

// The loaded run as the endurance state's comparison: its totals and the split words as the
// results buffer.
void StatsHandler::handLoadedRunToEndurance(EnduranceState& endurance) const
{
    uint8_t buffer[EnduranceState::kBufferSize] = {};
    splitWordsToBytes(m_loadedRecord.splits, buffer, EnduranceState::kBufferSize);
    endurance.uncompressFromLBBuffer(m_loadedRecord.time, m_loadedRecord.faults, buffer,
                                     endurance.getEvent().m_legCount);
}

EnduranceState* StatsHandler::activeEndurance() const
{
    GameBase* game = GameBase::getInstance();
    EnduranceState* endurance = game != nullptr ? game->m_pEnduranceState : nullptr;
    return endurance != nullptr && endurance->isActive() ? endurance : nullptr;
}

bool StatsHandler::activeProfileOnline() const
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr && system->m_profileManager->isProfileOnline();
}

int32_t StatsHandler::inputRecorderMode() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pUserInputRecorder != nullptr ? game->m_pUserInputRecorder->getMode()
                                                                     : UserInputRecorder::ModeIdle;
}

namespace {

// The session manager's statistics session; null without the online subsystem.
kz::online::GameSession* statsSession()
{
    kz::online::OnlineSubSystem* online = kz::online::OnlineSubSystem::getInstance();
    return online != nullptr ? online->getSessionManager().getSession(kz::online::GameSession::TypeStats) : nullptr;
}

} // namespace

void StatsHandler::followStatsSession()
{
    m_sessionEvents->follow(statsSession());
    m_rankingEvents->follow();
}

void StatsHandler::sessionReset()
{
    followStatsSession();
    if (kz::online::GameSession* session = statsSession())
        session->reset(true);
}

// The online subsystem's active user joins the statistics session, which is asked to reach its
// inited state, then its joined state, and then to start.
void StatsHandler::sessionStart()
{
    followStatsSession();
    kz::online::GameSession* session = statsSession();
    if (session == nullptr)
        return;
    if (kz::online::User* user = kz::online::OnlineSubSystem::getInstance()->getActiveUser())
        session->addLocalUser(user);
    session->requestInit();
    session->requestJoin();
    session->startGame();
}

void StatsHandler::sessionEnd()
{
    if (kz::online::GameSession* session = statsSession())
        session->endGame();
}

bool StatsHandler::sessionStarted() const
{
    kz::online::GameSession* session = statsSession();
    return session != nullptr && session->isStateSet(kz::online::GameSession::StateGameStarted) &&
           !session->isStateSet(kz::online::GameSession::StateGameEnded);
}

bool StatsHandler::sessionStartPending() const
{
    kz::online::GameSession* session = statsSession();
    return session != nullptr && session->findRequestForState(kz::online::GameSession::StateGameStarted) != nullptr;
}

// The stored record and the friends' rows of the running track's leaderboard; the loader answers
// with scoreLoadCompleted.
void StatsHandler::startScoreLoad()
{
    if (m_pScoreLoader != nullptr)
        m_pScoreLoader->load();
}

// The handler's events carry the message's wire type, the session's message type plus the wire
// base (the error, 22 there, is 53 here); the session names the type. Numbers outside the
// session's types name themselves "<invalid>".
const char* StatsHandler::sessionMessageTypeName(int32_t messageType)
{
    using kz::online::session_message::kWireBase;
    static_assert(kSessionErrorMessage == kWireBase + kz::online::GameSession::MessageTypeError,
                  "the handler's error event is the session's error message");
    return kz::online::GameSession::getMessageTypeName(messageType < kWireBase ? -1 : messageType - kWireBase);
}

// The track-left record (exit path 0, the statistics): the track id, a checkpoint number, the
// mode's first score value and the first local bike's id. The supercross, skill-game and endurance
// modes report a track with an information entry, with that entry's id and checkpoint 0; the
// standard modes a bike with a current checkpoint, with the track's id and that checkpoint's
// number.
void StatsHandler::addTrackLeftTelemetry()
{
    TelemetryManager* telemetry = TelemetryManager::get();
    const Track* track = runningTrack();
    if (telemetry == nullptr || track == nullptr)
        return;
    const Bike* bike = track->getLocalBike(0);
    const IGameMode* mode = currentGameMode();
    const int32_t modeId = mode != nullptr ? mode->getModeId() : IGameMode::Standard;
    int32_t trackId = track->getTrackId();
    int32_t checkpoint = 0;
    if (modeId == IGameMode::SuperCross || modeId == IGameMode::SkillGame || modeId == IGameMode::Endurance) {
        const TrackInfoEntry info = runningTrackInfo();
        if (!info.present)
            return;
        trackId = info.trackId;
    } else {
        if (bike == nullptr || !bike->hasCheckpoint())
            return;
        checkpoint = bike->getCheckpointIndex();
    }
    telemetry->setStatExitRace(0, trackId, checkpoint, mode != nullptr ? mode->getScoreValue(0) : 0,
                               bike != nullptr ? bike->getBikeId() : -1);
}

// The profile's playtime after the ticks. Without the profile's statistics the playtime is the
// ticks of this run.
uint64_t StatsHandler::addPlaytime(uint32_t ticks)
{
    ProfileStatsHandler* statistics = PlayerProfileData::gameStatistics();
    if (statistics == nullptr)
        return ticks;
    statistics->addTicksToPlaytime(ticks);
    return statistics->m_playtime;
}

void StatsHandler::setPresence(int32_t value)
{
    PresenceHandler::handleNewPresence(static_cast<uint32_t>(value));
}

// The running user track's online id (0 when the user-track manager does not know it) lets the
// leaderboards' ghosts go to the run. Without the sharing services no ghosts arrive.
void StatsHandler::allowUserTrackGhostSend()
{
    GameBase* game = GameBase::getInstance();
    const Track* track = runningTrack();
    if (game == nullptr || game->m_pSharingManager == nullptr || track == nullptr)
        return;
    const UserTrackInfo* info = game->m_pUserTrackManager != nullptr
                                    ? game->m_pUserTrackManager->getUserTrackInfo(track->getTrackId())
                                    : nullptr;
    game->m_pSharingManager->getLeaderboards().allowGhostSend(info != nullptr ? info->onlineId : 0);
}

// The player leaves a run on a user track: its ghosts are held back.
void StatsHandler::clearUserTrackLeaderboards()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pSharingManager != nullptr)
        game->m_pSharingManager->getLeaderboards().disallowGhostSend();
}

// The sharing services fetch the player's stored score of the running user track's online id unless
// they know it. Without them, or for a track not shared: nothing.
void StatsHandler::fetchUserTrackScore()
{
    GameBase* game = GameBase::getInstance();
    SharingManager* sharing = game != nullptr ? game->m_pSharingManager : nullptr;
    UserTrackRun run;
    if (sharing != nullptr && findRunningUserTrack(run) && run.onlineId != 0)
        sharing->requestMyScore(static_cast<uint64_t>(run.onlineId));
}

// A new run of a track without a leaderboard (the tutorial tracks among them) shows none of the
// help messages of the run before. Without the tutorial handler: nothing.
void StatsHandler::startTutorial(uint16_t tutorialId)
{
    (void)tutorialId;
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pTutorialHandler != nullptr)
        game->m_pTutorialHandler->clearCurrentMessage();
}

// "MenuManager.execute.<function>" with the argument when there is one, queued on row 6.
void StatsHandler::tellMenus(const char* function, const int32_t* argument)
{
    kz::StaticString<64> path("MenuManager.execute.");
    path += function;
    if (argument != nullptr)
        queueMenuCall(FlashCallBacks::kMenuRow, path.getData(), static_cast<int>(*argument));
    else
        queueMenuCall(FlashCallBacks::kMenuRow, path.getData());
}

// The level reward of the level from the track information's level-reward list (index level - 1,
// the last entry for higher levels) is given as money with reason 6 and the level. Without the
// list there is no reward.
void StatsHandler::giveLevelReward(int32_t level)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pTrackInfoManager == nullptr || level < 1)
        return;
    const TrackInfoManager& tracks = *game->m_pTrackInfoManager;
    const int32_t count = tracks.getMPPrizeCount();
    if (count == 0)
        return;
    giveMoney(tracks.getMPPrizes()[std::min(level, count) - 1], kLevelRewardReason, level);
}
