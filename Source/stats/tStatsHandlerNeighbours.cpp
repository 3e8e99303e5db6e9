// What the statistics handler asks of the game and of the services around it. Each answer of a
// neighbour that is not part of the game yet is the one it gives while absent.

#include "Source/stats/tStatsHandler.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/tGameBase.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>

Track* StatsHandler::runningTrack() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

IGameMode* StatsHandler::currentGameMode() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameModeSupport != nullptr ? game->m_pGameModeSupport->getCurrentGameMode()
                                                                   : nullptr;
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

StatsHandler::TrackInfoEntry StatsHandler::runningTrackInfo() const
{
    const TrackInfo* info = runningTrackDescription();
    if (info == nullptr)
        return {};
    TrackInfoEntry entry;
    entry.present = true;
    entry.trackId = info->id;
    entry.leaderboardId = info->leaderboardId;
    entry.tutorialId = info->tutorialId;
    return entry;
}

// None for a user track; during an endurance run the description of the running leg's track (the
// last leg's past the end); otherwise the track id's.
const TrackInfo* StatsHandler::runningTrackDescription() const
{
    GameBase* game = GameBase::getInstance();
    const Track* track = runningTrack();
    if (game == nullptr || game->m_pTrackInfoManager == nullptr || track == nullptr || track->isUserTrack())
        return nullptr;
    const TrackInfoManager& tracks = *game->m_pTrackInfoManager;
    if (const EnduranceState* endurance = activeEndurance()) {
        // The run's endurance track lists the legs' tracks.
        const TrackInfo* run = tracks.getTrackInfo(endurance->getEvent().m_id);
        if (run == nullptr || run->trackList.isEmpty())
            return nullptr;
        const int32_t leg = std::min(endurance->getCompletedLegCount(), run->trackList.getCount() - 1);
        return tracks.getTrackInfo(run->trackList[leg]);
    }
    return tracks.getTrackInfo(track->getTrackId());
}

// [call site] The game information's game type. Without it: 0.
int32_t StatsHandler::gameType() const
{
    return 0;
}

int32_t StatsHandler::inputRecorderMode() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pUserInputRecorder != nullptr ? game->m_pUserInputRecorder->getMode()
                                                                     : UserInputRecorder::ModeIdle;
}

// ---- The statistics session and the score loader ----

namespace {

// The session manager's statistics session; null without the online subsystem.
kz::online::GameSession* statsSession()
{
    kz::online::OnlineSubSystem* online = kz::online::OnlineSubSystem::getInstance();
    return online != nullptr ? online->getSessionManager().getSession(kz::online::GameSession::TypeStats) : nullptr;
}

} // namespace

void StatsHandler::sessionReset()
{
    if (kz::online::GameSession* session = statsSession())
        session->reset(true);
}

// The online subsystem's active user joins the statistics session, which is asked to reach its
// inited state, then its joined state, and then to start.
void StatsHandler::sessionStart()
{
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

// [call site] kz::online::GameSession::getMessageTypeName, once the handler's message numbers are
// the session's (its error is 53 here, MessageTypeError is 22 there). Until then only the error
// message has a name.
const char* StatsHandler::sessionMessageTypeName(int32_t messageType)
{
    return messageType == kSessionErrorMessage ? "Error" : "Unknown";
}

// ---- Named steps of services that are not part of the game yet ----

// [call site] TelemetryManager: the stat of kind 5 (track left) with the track id, a checkpoint
// number, IGameMode::getScoreValue (0) and the first local bike's kind: for the supercross,
// skill-game and endurance modes only when the track has an information entry, with that entry's
// track id and checkpoint 0; for the standard modes only when the player's bike has a current
// checkpoint, with the track's id and that checkpoint's number. Without telemetry: nothing.
void StatsHandler::addTrackLeftTelemetry() {}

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

// Without the profile: nothing.
void StatsHandler::saveProgress()
{
    if (PlayerProfileData* profile = PlayerProfileData::gameProfile())
        profile->saveProgress();
}

// [call site] PresenceHandler::handleNewPresence (value). Without presence: nothing.
void StatsHandler::setPresence(int32_t value)
{
    (void)value;
}

// [call site] SharingManager::getLeaderboards ().allowGhostSend with the running user track's
// online id. Without the sharing services no ghosts arrive.
void StatsHandler::allowUserTrackGhostSend() {}

// [call site] The sharing services' user-track leaderboards are cleared. Without them: nothing.
void StatsHandler::clearUserTrackLeaderboards() {}

// [call site] The sharing services fetch the player's stored score of the running user track's
// online id unless they know it. Without them: nothing.
void StatsHandler::fetchUserTrackScore() {}

// [call site] The active user track state's stored record (owner, time and ghost data) when it has
// an owner. Without the user track manager there is none.
const UserTrackGhostRecord* StatsHandler::storedUserTrackRecord() const
{
    return nullptr;
}

// [call site] The tutorial handler starts the tutorial of the id. Without it: nothing.
void StatsHandler::startTutorial(uint16_t tutorialId)
{
    (void)tutorialId;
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

// A new batch of the run's incomes from the current balance. Without the profile's money: nothing.
void StatsHandler::resetRunMoney()
{
    if (MoneyHandler* money = PlayerProfileData::gameMoney())
        money->startIncomeBatch();
}
