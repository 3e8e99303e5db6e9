// Neighbours of the end of a run: the profile's medals, money, events, awards and tutorials, the
// track information, the user track manager and sharing, usage telemetry, the online statistics
// writes and the menus. Until each of them is part of the game the handler answers as it does
// without it; the answer is in each comment.
#include "Source/stats/tStatsHandler.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/content/tAwardInfoManager.h"
#include "Source/content/tEventInfo.h"
#include "Source/content/tGameContent.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/race/tGameInfo.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tTelemetryManager.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/stats/tStatsQueryAccess.h"
#include "Source/tGameBase.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsWriter.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cstring>

// The localised text; an empty text as it is.
void StatsHandler::showFinishDialog(int32_t value, int32_t failure, const char* text)
{
    const kz::String shown = text != nullptr && text[0] != 0 ? GameModeRace::localize(text) : kz::String("");
    FlashCallBacks::showFinishDialog(value, failure, shown.getData());
}

void StatsHandler::tellScoreNotSaved()
{
    FlashCallBacks::notifyScoreNotSaved();
}

// The value is whether the run's score has been saved.
void StatsHandler::showUserTrackFinishDialog(int32_t value, int32_t failure)
{
    FlashCallBacks::showUserTrackFinishDialog(value != 0, failure);
}

// 0 without a profile.
int32_t StatsHandler::licenceLevel() const
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    return medals != nullptr ? medals->getLicenseLevel() : 0;
}

// None without a profile.
int32_t StatsHandler::storedMedal(uint8_t leaderboardId) const
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    return medals != nullptr ? medals->getTrackMedal(leaderboardId) : IGameMode::NoMedal;
}

void StatsHandler::storeMedal(uint8_t leaderboardId, int32_t medal)
{
    if (MedalManager* medals = PlayerProfileData::gameMedals())
        medals->setTrackMedal(leaderboardId, medal);
}

// The medal of (leaderboard, faults, time) by the track's limits. Without the medal section: the
// running race's medal by its mode.
int32_t StatsHandler::medalOfRun(uint8_t leaderboardId, int32_t faults, int32_t time) const
{
    if (const MedalManager* medals = PlayerProfileData::gameMedals())
        return medals->getMedalForScore(leaderboardId, faults, time);
    const IGameMode* mode = currentGameMode();
    return mode != nullptr ? mode->getMedal() : IGameMode::NoMedal;
}

// The profile's current money; 0 without a profile.
uint64_t StatsHandler::currentMoney() const
{
    const MoneyHandler* money = PlayerProfileData::gameMoney();
    return money != nullptr ? static_cast<uint64_t>(money->m_money) : 0;
}

// The track's index in the current event's track list; -1 when there is no current event or the
// event does not list the track.
int32_t StatsHandler::placeInCurrentEvent(uint16_t trackId) const
{
    const EventInfo* event = currentEvent();
    if (event == nullptr)
        return -1;
    for (int32_t place = 0; place < event->tracks.getCount(); ++place) {
        if (event->tracks[place].id == trackId)
            return place;
    }
    return -1;
}

// Value index of the prize line that the current event's track at the place names; a line past
// the end of the prize list is the last line. 0 without the event, the line or the value.
int32_t StatsHandler::prizeValue(int32_t place, int32_t index) const
{
    const EventInfo* event = currentEvent();
    const TrackInfoManager* infos = content::gameTrackInfos();
    if (event == nullptr || infos == nullptr || place < 0 || place >= event->tracks.getCount() || index < 0 ||
        index >= PrizeInfo::kAmountCount || infos->getPrizeCount() == 0)
        return 0;
    const int32_t line = std::min<int32_t>(event->tracks[place].prize, infos->getPrizeCount() - 1);
    return infos->getPrizes()[line].amounts[index];
}

// The profile's money grows by the amount, with the reason and the level. Without a profile:
// nothing.
void StatsHandler::giveMoney(int32_t amount, int32_t reason, int32_t level)
{
    if (MoneyHandler* money = PlayerProfileData::gameMoney())
        money->earnMoney(amount, reason, level);
}

// With the current event id 2 and the track's first local bike of kind 3, the gear item place + 32
// becomes the player's; it is not marked seen, so the garage shows it as new.
void StatsHandler::unlockEventGear(int32_t place)
{
    uint16_t eventId = 0;
    const Track* track = runningTrack();
    const Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    UserGearHandler* gear = PlayerProfileData::gameGear();
    if (!currentEventId(eventId) || eventId != kGearEventId || bike == nullptr || bike->getBikeId() != kGearEventBike ||
        gear == nullptr || place < 0)
        return;
    gear->setGearOwned(static_cast<uint16_t>(place + kGearEventFirstItem), true);
}

void StatsHandler::notifyNewMedal(int32_t shown, int32_t previous)
{
    FlashCallBacks::notifyNewMedal(shown, previous);
}

// The awards of a finished track: track id, the first local bike's kind (-1 without one), faults
// and time.
void StatsHandler::checkTrackAwards(uint16_t trackId, int32_t faults, int32_t time)
{
    AwardInfoManager* awards = content::gameAwards();
    if (awards == nullptr)
        return;
    const Track* track = runningTrack();
    const Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    awards->checkAwardsSingle(trackId, bike != nullptr ? bike->getBikeId() : -1, faults, time);
}

void StatsHandler::checkMedalAwards(uint16_t trackId, int32_t medal, int32_t previous)
{
    if (AwardInfoManager* awards = content::gameAwards()) {
        awards->checkAwardsMedalChange(trackId, medal, previous);
        awards->checkAwardsTourUnlock();
    }
}

// The finish record: user track or not, the id, the mode's first value, the previous medal and
// the first local bike's id.
void StatsHandler::sendFinishTelemetry(bool userTrack, uint32_t trackId, int32_t value0, int32_t previousMedal)
{
    TelemetryManager* telemetry = TelemetryManager::get();
    if (telemetry == nullptr)
        return;
    const Track* track = runningTrack();
    const Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    telemetry->setStatFinishTrack(userTrack ? 1 : 0, static_cast<int32_t>(trackId), value0, previousMedal,
                                  bike != nullptr ? bike->getBikeId() : -1);
}

// Not without a profile.
bool StatsHandler::tutorialPassed(uint16_t tutorialId) const
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    return medals != nullptr && medals->isTutorialDone(tutorialId);
}

void StatsHandler::markTutorialPassed(uint16_t tutorialId)
{
    if (MedalManager* medals = PlayerProfileData::gameMedals())
        medals->setTutorialDone(tutorialId);
}

// The current event is a licence test whose progress is known: the event medal notice, the
// licence once every tutorial of the test is passed, the medal-change awards (track id,
// progress, -1). No events: false.
bool StatsHandler::passTutorialEvent(uint16_t trackId)
{
    uint16_t eventId = 0;
    MedalManager* medals = PlayerProfileData::gameMedals();
    if (!currentEventId(eventId) || medals == nullptr)
        return false;
    const EventInfo* event = content::gameEvent(eventId);
    MedalManager::EventProgress progress;
    if (event == nullptr || event->type != 1 || !medals->getEventProgress(eventId, progress))
        return false;
    notifyNewEventMedal(eventId, progress.percent);
    if (progress.lowest == MedalManager::Bronze)
        medals->setLicense(event->licence);
    if (AwardInfoManager* awards = content::gameAwards())
        awards->checkAwardsMedalChange(trackId, progress.percent, -1);
    return true;
}

// The event selected in the menus, kept by the game information; 0 (none selected) and a game
// without the record have none.
bool StatsHandler::currentEventId(uint16_t& eventId) const
{
    const GameBase* game = GameBase::getInstance();
    const GameInfo* info = game != nullptr ? game->m_pGameInfo : nullptr;
    if (info == nullptr || info->getSelectedEvent() == 0)
        return false;
    eventId = info->getSelectedEvent();
    return true;
}

const EventInfo* StatsHandler::currentEvent() const
{
    uint16_t eventId = 0;
    return currentEventId(eventId) ? content::gameEvent(eventId) : nullptr;
}

void StatsHandler::notifyNewEventMedal(uint16_t eventId, int32_t progress)
{
    FlashCallBacks::notifyNewEventMedal(eventId, progress);
}

// The running track information entry's replay setting; 0 (no replays) without one.
int32_t StatsHandler::replaySetting() const
{
    const TrackInfo* info = runningTrackDescription();
    return info != nullptr ? info->maxReplays : 0;
}

// The running track information entry's replay size multiplier; 0 without one.
int32_t StatsHandler::replayMultiplier() const
{
    const TrackInfo* info = runningTrackDescription();
    return info != nullptr ? info->replaySizeMul : 0;
}

// The statistics component's writer takes the replay as a blob of the write, in the content slot of
// the run's leaderboard, with the active profile's user index, the sort key and the replay
// setting. Its size, 0 when the writer refuses it; without a writer the size as it is.
int32_t StatsHandler::attachReplayToWrite(int32_t writeHandle, const uint8_t* data, int32_t size)
{
    kz::online::StatsClient* stats = kz::online::StatsClient::getInstance();
    kz::online::StatsWriter* writer = stats != nullptr ? stats->getWriter() : nullptr;
    if (writer == nullptr || data == nullptr || size <= 0)
        return size;
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::ProfileManager* profiles = system != nullptr ? system->m_profileManager : nullptr;
    const uint16_t user = profiles != nullptr ? profiles->getActiveProfileIndex() : 0;
    const bool attached = writer->addBlob(static_cast<uint32_t>(writeHandle), m_leaderboardId, user, data,
                                          static_cast<uint32_t>(size), static_cast<uint32_t>(m_newRunRecord.sortKey),
                                          static_cast<uint32_t>(replaySetting()));
    return attached ? size : 0;
}

// The user track manager's entry of the active user track (running id, online id, game type) and
// the active track's stored record (owner, medal, time, key). Unknown without them.
bool StatsHandler::findRunningUserTrack(UserTrackRun& run) const
{
    const GameBase* game = GameBase::getInstance();
    const UserContentState* state = game != nullptr ? game->m_pUserContentState : nullptr;
    UserTrackManager* tracks = game != nullptr ? game->m_pUserTrackManager : nullptr;
    if (state == nullptr || tracks == nullptr || state->runningId == 0)
        return false;
    const UserTrackInfo* info = tracks->getUserTrackInfo(state->runningId);
    if (info == nullptr)
        return false;
    run.runningId = info->runningId;
    run.onlineId = static_cast<int64_t>(info->onlineId);
    run.gameType = info->type;
    if (state->isScoreLoaded()) {
        const TrackScore& score = state->getStoredScore();
        run.storedOwner = score.userId;
        run.storedMedal = score.medal;
        run.storedTime = score.score0;
        run.storedKey = static_cast<uint64_t>(score.sortKey);
    }
    return true;
}

// 0 without a profile.
uint64_t StatsHandler::activeProfileLocalId() const
{
    const kz::system::Profile* profile = stats_query::activeProfile();
    return profile != nullptr ? profile->getId() : 0;
}

// The active track's state keeps the score and writes it to the track's score file: running id,
// local id, primary, secondary, medal, key and the 240-byte ghost data (the new run record's first
// split words). The input recording goes with it.
void StatsHandler::storeUserTrackScore(const UserTrackRun& run, uint64_t localId, int32_t primary, int32_t secondary,
                                       int32_t medal, uint64_t key, const uint8_t* recording, int32_t recordingSize)
{
    GameBase* game = GameBase::getInstance();
    UserContentState* state = game != nullptr ? game->m_pUserContentState : nullptr;
    if (state == nullptr)
        return;
    uint8_t ghost[TrackScore::kBlobSize] = {};
    static_assert(sizeof(m_newRunRecord.splits) >= sizeof(ghost), "the ghost is the first split words");
    std::memcpy(ghost, m_newRunRecord.splits, sizeof(ghost));
    state->storeScore(static_cast<uint16_t>(run.runningId), localId, primary, secondary, medal,
                      static_cast<int64_t>(key), ghost, TrackScore::kBlobSize, recording, recordingSize);
}

// The sharing services judge the key better than the player's known online score of the track. Not
// without them.
bool StatsHandler::sharingWantsScore(int64_t onlineId, uint64_t key) const
{
    GameBase* game = GameBase::getInstance();
    SharingManager* sharing = game != nullptr ? game->m_pSharingManager : nullptr;
    return sharing != nullptr && sharing->isBetterThanCachedScore(static_cast<uint64_t>(onlineId), key);
}

// The sharing services send the run with the 240-byte ghost data (the new run record's first split
// words).
void StatsHandler::submitUserTrackScore(const UserTrackRun& run, uint64_t key)
{
    GameBase* game = GameBase::getInstance();
    SharingManager* sharing = game != nullptr ? game->m_pSharingManager : nullptr;
    if (sharing == nullptr)
        return;
    uint8_t ghost[TrackScore::kBlobSize] = {};
    std::memcpy(ghost, m_newRunRecord.splits, sizeof(ghost));
    SharingManager::ScoreSubmission submission;
    submission.onlineId = static_cast<uint64_t>(run.onlineId);
    submission.runningId = static_cast<uint16_t>(run.runningId);
    submission.packedScore = key;
    submission.ghost = ghost;
    submission.ghostSize = TrackScore::kBlobSize;
    sharing->addScore(submission);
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
