/*
 * Scores an endurance run from the sums that GameModeRace reads from the endurance state. The
 * score itself is made of those sums alone, while the displayed text also adds the section being
 * ridden, so the two can differ during a section. Bounds and statistics columns are adjusted here
 * and the rest is left to GameModeZorvan.
 */
#include "Source/GameModeSupport/tGameModeEndurance.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/gameplay/track/tTrack.h"

namespace game_mode_endurance {

// The race is not running (before a start or after the finish) and the player stands at the last
// checkpoint: the section's result is already in the sums.
bool sectionInSums(const Track& track)
{
    // Both conditions matter: adding the bike's faults and the clock once the sums hold them would
    // count the section twice.
    const Track::State state = track.getState();
    const bool idle =
        state == Track::StateNone || state == Track::StateInited || state == Track::StateRaceFinished;
    return idle && GameModeRace::playerAtLastCheckpoint(track);
}

} // namespace game_mode_endurance

bool GameModeEndurance::isValidScore(int32_t value0, int32_t value1) const
{
    return withinBounds(value0, value1, kFaultLimit, kTimeLimit);
}

int32_t GameModeEndurance::getScoreValue(int32_t index) const
{
    if (index == 0)
        return GameModeRace::enduranceFaultSum();
    if (index == 1)
        return GameModeRace::enduranceTimeSum();
    return 0;
}

kz::String GameModeEndurance::formatScoreValue(int32_t index) const
{
    const Track* track = GameModeRace::track();
    if (index != 0 && index != 1)
        return kz::String();
    // Without a track this is true, which also keeps the dereferences of track below from running
    // on null.
    const bool sumsOnly = track == nullptr || game_mode_endurance::sectionInSums(*track);
    if (index == 0) {
        // With 12 faults in the sums and 3 in the current section the text shows 15, while
        // getScoreValue(0) still gives 12.
        const int32_t running = sumsOnly ? 0 : GameModeRace::firstLocalBikeFaults(*track);
        return formatValue(0, GameModeRace::enduranceFaultSum() + running);
    }
    const int32_t running = sumsOnly ? 0 : GameModeRace::raceClockMilliseconds(*track);
    return formatValue(1, GameModeRace::enduranceTimeSum() + running);
}

int32_t GameModeEndurance::getStatId(int32_t kind) const
{
    // Kinds 5 and 7 are answered before the base mode is asked, so its ids for them do not apply
    // here.
    if (kind == 5)
        return kNoStatId;
    if (kind == 7)
        return 158;
    return GameModeZorvan::getStatId(kind);
}
