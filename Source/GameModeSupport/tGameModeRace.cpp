#include "Source/GameModeSupport/tGameModeRace.h"

#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/tBike.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackSettings.h"
#include "Source/tGameBase.h"

#include <algorithm>

Track* GameModeRace::track()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

IGameMode* GameModeRace::currentMode()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pGameModeSupport == nullptr)
        return nullptr;
    return game->m_pGameModeSupport->getCurrentGameMode();
}

int32_t GameModeRace::raceClockMilliseconds(const Track& track)
{
    const int64_t ticks = std::min<int64_t>(track.getRaceTicks(), track.getAllFinishedTick());
    return GameUtils::ticksToMilliseconds(static_cast<int32_t>(std::min<int64_t>(ticks, INT32_MAX)));
}

// ---- The bikes: the bike's own records join here ----

// The fault count of the track's first local bike; 0 without bikes.
int32_t GameModeRace::firstLocalBikeFaults(const Track& track)
{
    const Bike* bike = track.getLocalBike(0);
    return bike != nullptr ? static_cast<int32_t>(bike->getFaults()) : 0;
}

// Whether the track's first local bike carries the finished flag 0x200; not without bikes.
bool GameModeRace::firstLocalBikeFinished(const Track& track)
{
    const Bike* bike = track.getLocalBike(0);
    return bike != nullptr && bike->hasFlag(0x200);
}

// [call site] The player's bike (Track::getPlayerBikeRef) has the track's last checkpoint as its
// current checkpoint. Without bikes: no.
bool GameModeRace::playerAtLastCheckpoint(const Track& track)
{
    (void)track;
    return false;
}

// [call site] Track::getLocalBikeCheckpointTime (0): the time kept for local bike 0 at its
// current checkpoint. Without bikes: 0.
int32_t GameModeRace::firstLocalBikeCheckpointTime(const Track& track)
{
    (void)track;
    return 0;
}

bool GameModeRace::everyLocalBikeDoneOneFinished(const Track& track)
{
    return track.allLocalBikesDone() && track.anyLocalBikeFinished();
}

// ---- The endurance state: its record joins here ----

// [call site] EnduranceState's active flag. Without the state: not active.
bool GameModeRace::enduranceActive()
{
    return false;
}

// [call site] EnduranceState::getTotalFaults. Without the state: 0.
int32_t GameModeRace::enduranceFaultSum()
{
    return 0;
}

// [call site] EnduranceState::getTotalTime. Without the state: 0.
int32_t GameModeRace::enduranceTimeSum()
{
    return 0;
}

// ---- Medal limits ----

bool GameModeRace::medalLimit(int32_t medal, ScorePair& limit)
{
    Track* running = track();
    if (running == nullptr || medal < TrackSettings::MedalBronze || medal > TrackSettings::MedalPlatinum)
        return false;
    if (!running->isUserTrack() && catalogueMedalLimit(running->getTrackId(), medal, limit))
        return true;
    const TrackSettings& settings = running->getSettings();
    limit.value0 = settings.getMedalLimit(medal, TrackSettings::ScorePrimary);
    limit.value1 = settings.getMedalLimit(medal, TrackSettings::ScoreSecondary);
    return true;
}

// [call site] TrackInfoManager's entry of the track id: its medal limit pair of the medal.
// Without the catalogue: no entry.
bool GameModeRace::catalogueMedalLimit(uint16_t trackId, int32_t medal, ScorePair& limit)
{
    (void)trackId;
    (void)medal;
    (void)limit;
    return false;
}
