/*
 * Replaces three answers of the standard mode; the inherited getScoreValue reaches the runTime
 * here through a virtual call when asked for index 1.
 */
#include "Source/GameModeSupport/tGameModeSuperCross.h"

#include "Source/GameModeSupport/tGameModeRace.h"

int32_t GameModeSuperCross::getStatId(int32_t kind) const
{
    (void)kind;
    return kNoStatId;
}

int32_t GameModeSuperCross::compareToRecord(int32_t value0, int32_t value1, const ScorePair& record) const
{
    (void)value0;
    (void)value1;
    (void)record;
    return -1;
}

int32_t GameModeSuperCross::runTime() const
{
    const Track* track = GameModeRace::track();
    if (track == nullptr)
        return 0;
    // While this is false the time is the running race clock.
    if (GameModeRace::everyLocalBikeDoneOneFinished(*track))
        return GameModeRace::firstLocalBikeCheckpointTime(*track);
    return GameModeRace::raceClockMilliseconds(*track);
}
