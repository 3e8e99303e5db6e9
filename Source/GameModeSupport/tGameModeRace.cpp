/*
 * Finds the running race anew on each call, going from the GameBase instance to the track, the
 * modes, the endurance state or the track catalogue. A missing link on the way ends in null, zero
 * or false, so a mode can ask while no race exists. The functions that take a Track reference
 * leave the null check to the caller, who usually has the pointer from track(). Medal limits have
 * two sources, the catalogue entry and the track's own settings, and medalLimit and
 * runningMedalLimits choose between them differently.
 */
#include "Source/GameModeSupport/tGameModeRace.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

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

GameModeSkillGame* GameModeRace::skillGame()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pGameModeSupport == nullptr)
        return nullptr;
    return game->m_pGameModeSupport->getSkillGame();
}

kz::String GameModeRace::localize(const char* id)
{
    return GameUtils::localizedText(id);
}

int32_t GameModeRace::raceClockMilliseconds(const Track& track)
{
    // The all-finished tick stops the clock: with 900 race ticks and everyone finished at tick
    // 850, 850 is converted. The comparison is made in 64 bits and capped at INT32_MAX before the
    // narrowing cast.
    const int64_t ticks = std::min<int64_t>(track.getRaceTicks(), track.getAllFinishedTick());
    return GameUtils::ticksToMilliseconds(static_cast<int32_t>(std::min<int64_t>(ticks, INT32_MAX)));
}

int32_t GameModeRace::finishedOrClockTime(const Track& track)
{
    // The checkpoint time is the run's final time only when the bike's current checkpoint is the
    // last one, so the finished flag alone is not enough.
    if (firstLocalBikeFinished(track) && playerAtLastCheckpoint(track))
        return firstLocalBikeCheckpointTime(track);
    return raceClockMilliseconds(track);
}

// Where the run ended: the player's bike body (its last known place when the body is gone); the
// origin without a bike.
kz::Vector3<float> GameModeRace::endPosition(const Track& track)
{
    Bike* bike = track.getPlayerBike();
    return bike != nullptr ? bike->getBikeBodyPosition() : kz::Vector3<float>(0.0f, 0.0f, 0.0f);
}

// The data source's current value; false without one.
bool GameModeRace::dataSourceValue(const TriggerSystem::DataSource* source, float& value)
{
    // On false the output is left untouched, so the caller's earlier value stands.
    if (source == nullptr)
        return false;
    value = source->getValue();
    return true;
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

// The player's bike is the track's first local bike; it has reached the last checkpoint when that
// checkpoint is its current one. Without a bike or checkpoints: no.
bool GameModeRace::playerAtLastCheckpoint(const Track& track)
{
    const Bike* bike = track.getLocalBike(0);
    const kz::List<Checkpoint*>::Node* last = track.getCheckpoints().getTail();
    // Compares list nodes, not checkpoints. The test of last is needed because a bike without a
    // checkpoint would otherwise match the null tail of an empty list.
    return bike != nullptr && last != nullptr && bike->getCheckpoint() == last;
}

int32_t GameModeRace::firstLocalBikeCheckpointTime(const Track& track)
{
    return track.getLocalBikeCheckpointTime(0);
}

bool GameModeRace::everyLocalBikeDoneOneFinished(const Track& track)
{
    return track.allLocalBikesDone() && track.anyLocalBikeFinished();
}

// ---- The endurance state: the game object's, none without a game ----

namespace game_mode_race {

const EnduranceState* enduranceState()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pEnduranceState : nullptr;
}

} // namespace game_mode_race

bool GameModeRace::enduranceActive()
{
    const EnduranceState* state = game_mode_race::enduranceState();
    return state != nullptr && state->isActive();
}

// The sums are read whether or not the state is active; a caller that cares asks enduranceActive
// first.
int32_t GameModeRace::enduranceFaultSum()
{
    const EnduranceState* state = game_mode_race::enduranceState();
    return state != nullptr ? state->getTotalFaults() : 0;
}

int32_t GameModeRace::enduranceTimeSum()
{
    const EnduranceState* state = game_mode_race::enduranceState();
    return state != nullptr ? state->getTotalTime() : 0;
}

// ---- Medal limits ----

bool GameModeRace::medalLimit(int32_t medal, ScorePair& limit)
{
    Track* running = track();
    if (running == nullptr || medal < TrackSettings::MedalBronze || medal > TrackSettings::MedalPlatinum)
        return false;
    // A user track skips the catalogue. A catalogue track falls through to its own settings when
    // it has no entry, and also for bronze, which catalogueMedalLimit refuses.
    if (!running->isUserTrack() && catalogueMedalLimit(running->getTrackId(), medal, limit))
        return true;
    const TrackSettings& settings = running->getSettings();
    limit.value0 = settings.getMedalLimit(medal, TrackSettings::ScorePrimary);
    limit.value1 = settings.getMedalLimit(medal, TrackSettings::ScoreSecondary);
    return true;
}

bool GameModeRace::runningMedalLimits(MedalLimits& limits)
{
    // Cleared before anything can fail, so a false return leaves default limits and not those of
    // an earlier track.
    limits = MedalLimits();
    Track* running = track();
    if (running == nullptr)
        return false;
    if (running->isUserTrack()) {
        const TrackSettings& settings = running->getSettings();
        for (int32_t medal = 0; medal < MedalLimits::kCount; ++medal)
            limits.pairs[medal] = ScorePair{settings.getMedalLimit(medal, TrackSettings::ScorePrimary),
                                            settings.getMedalLimit(medal, TrackSettings::ScoreSecondary)};
        return true;
    }
    GameBase* game = kz::Singleton<GameBase>::getInstance();
    const TrackInfo* info = game != nullptr && game->m_pTrackInfoManager != nullptr
                                ? game->m_pTrackInfoManager->getTrackInfo(running->getTrackId())
                                : nullptr;
    // Unlike medalLimit, this does not fall back to the track's settings when the catalogue has no
    // entry.
    if (info == nullptr)
        return false;
    // The catalogue's list starts at silver and the pairs start at bronze, hence the shift by one:
    // limits[0] goes to pairs[1], silver.
    for (int32_t i = 0; i < TrackInfo::LimitCount; ++i)
        limits.pairs[i + 1] = ScorePair{info->limits[i].faults, info->limits[i].time};
    return true;
}

// The catalogue keeps silver, gold and platinum (no bronze) as (faults, time).
bool GameModeRace::catalogueMedalLimit(uint16_t trackId, int32_t medal, ScorePair& limit)
{
    GameBase* game = kz::Singleton<GameBase>::getInstance();
    const TrackInfo* info = game != nullptr && game->m_pTrackInfoManager != nullptr
                                ? game->m_pTrackInfoManager->getTrackInfo(trackId)
                                : nullptr;
    // The range check comes before the subtraction below, which would give index -1 for bronze.
    // The limit is not written on failure.
    if (info == nullptr || medal < TrackSettings::MedalSilver || medal > TrackSettings::MedalPlatinum)
        return false;
    // Platinum is medal 3 and silver medal 1, so platinum reads limits[2].
    const TrackInfo::LimitPair& pair = info->limits[medal - TrackSettings::MedalSilver];
    limit.value0 = pair.faults;
    limit.value1 = pair.time;
    return true;
}
