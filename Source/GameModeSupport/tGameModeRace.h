#pragma once

#include "Source/GameModeSupport/tGlobalScoreCalculator.h"
#include "Source/GameModeSupport/tScoreValue.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class GameModeSkillGame;
class IGameMode;
class Track;

namespace TriggerSystem {
class DataSource;
}

// What the game modes read of the running race: the game's track, its race clock, its bikes, its
// medal limits and the endurance state. Every answer is read live; nothing is kept.
class GameModeRace {
public:
    // The game's track, null without a game or a track.
    static Track* track();
    // The game's current mode (GameModeSupport::getCurrentGameMode), null without one.
    static IGameMode* currentMode();
    // The game's skill game (mode 3), null without a game or its modes.
    static GameModeSkillGame* skillGame();
    // The localised text of the id (the language's fallback text when the language files lack it);
    // without localisation (tools, tests) the id itself.
    static kz::String localize(const char* id);

    // The smaller of the race ticks and the all-finished tick, as milliseconds.
    static int32_t raceClockMilliseconds(const Track& track);
    // The time of a finished run (the first local bike finished at the last checkpoint: its
    // checkpoint time), else the race clock.
    static int32_t finishedOrClockTime(const Track& track);
    // The track's end position: where the player's bike is when the run ends; the origin without
    // a bike.
    static kz::Vector3<float> endPosition(const Track& track);
    // The current value of a logic-graph data source; false when nothing was read.
    static bool dataSourceValue(const TriggerSystem::DataSource* source, float& value);

    // ---- The bikes ----
    // The first local bike's fault count.
    static int32_t firstLocalBikeFaults(const Track& track);
    // The first local bike carries the finished flag (0x200).
    static bool firstLocalBikeFinished(const Track& track);
    // The player's bike has reached the track's last checkpoint.
    static bool playerAtLastCheckpoint(const Track& track);
    // The time recorded for local bike 0 at its checkpoint.
    static int32_t firstLocalBikeCheckpointTime(const Track& track);
    // Every local bike is done (0x80 or 0x100) and one of them crossed the finish (0x200).
    static bool everyLocalBikeDoneOneFinished(const Track& track);

    // ---- The endurance state ----
    static bool enduranceActive();
    // Sums of the completed sections' fault counts and times.
    static int32_t enduranceFaultSum();
    static int32_t enduranceTimeSum();

    // ---- Medal limits ----
    // Limit pair of the medal (1 silver .. 3 platinum) of the running track: a catalogue track's
    // from its track information, a user track's (or a track without an entry) from its own
    // settings. False without a track.
    static bool medalLimit(int32_t medal, ScorePair& limit);
    // The limit of the catalogue entry of the track id. False without an entry.
    static bool catalogueMedalLimit(uint16_t trackId, int32_t medal, ScorePair& limit);
    // The running track's five limit pairs as the medal bars read them: a user track's own
    // settings, a catalogue track's from its track information (pair 0 stays unset). False without
    // a track or, for a catalogue track, without its entry.
    static bool runningMedalLimits(MedalLimits& limits);
};
