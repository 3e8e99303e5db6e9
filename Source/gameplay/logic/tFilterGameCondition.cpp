/*
 * Answers whether the current track's race state or the current game mode's medal matches the
 * chosen condition. Conditions 0 to 2 read the track and 3 to 6 read the medal. Nothing is cached,
 * so each call sees the state of that moment.
 */
#include "Source/gameplay/logic/tFilterGameCondition.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"

#include <iterator>

namespace TriggerSystem {

namespace {

// Indexed by Condition, so the order must follow the enum: entry 3 labels Bronze and entry 6
// Platinum.
const char* const kGameConditionLabels[] = {
    "EP_GAME_STARTED",
    "EP_GAME_RUNNING",
    "EP_GAME_ENDED",
    "TRACK_PROPERTIES_MENU_MEDALTIMES_BRONZE_TITLE",
    "TRACK_PROPERTIES_MENU_MEDALTIMES_SILVER_TITLE",
    "TRACK_PROPERTIES_MENU_MEDALTIMES_GOLD_TITLE",
    "TRACK_PROPERTIES_MENU_MEDALTIMES_PLATINUM_TITLE",
};

// Bronze without a running mode: no better medal is reached.
int32_t currentMedal()
{
    const IGameMode* mode = GameModeRace::currentMode();
    return mode != nullptr ? mode->getMedal() : IGameMode::Bronze;
}

} // namespace

FilterGameCondition::FilterGameCondition(kz::BaseObject* object)
    : FilterCondition(FilterKindGameCondition, object, kGameConditionLabels,
                      static_cast<int32_t>(std::size(kGameConditionLabels)))
{
}

bool FilterGameCondition::isConditionMet() const
{
    const int32_t condition = getCondition();
    if (condition >= Started && condition <= Ended) {
        const Track* track = TriggerSystemManager::currentTrack();
        const Track::State state = track != nullptr ? track->getState() : Track::StateNone;
        if (condition == Started)
            return state == Track::StateStarted;
        if (condition == Running)
            return state == Track::StateStarted || state == Track::StateLocallyFinished;
        // Relies on the order of Track::State: whatever sorts after StateStarted counts as ended.
        return state > Track::StateStarted;
    }
    // Medals match exactly, not as a minimum: for Gold, 5 - 3 = 2 must equal the medal number, so
    // a better medal fails.
    if (condition >= Bronze && condition <= Platinum)
        return currentMedal() == condition - Bronze;
    return true;
}

} // namespace TriggerSystem
