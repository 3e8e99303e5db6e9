// The race display's and the result screens' menu functions: score counters, the checkpoint split
// against the reference run, result rows and bars, the skill game's description, the running
// track's game mode and the bike reset by name. The counters the Menu row shows every frame come
// from a copy made between frames (publishRaceCounters), so that they never read the track and its
// bikes while the Logic row steps them; the rest read the race live.

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

namespace {

constexpr int32_t kSkillGameMode = 3;
// Length of a full bar: barScoreOf scales the skill game's values to it.
constexpr int32_t kBarScale = 1000;

// Null without a game or without its statistics; setSplit, getResultString and
// resultSavingCancelled each test for it.
StatsHandler* statistics()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pStatsHandler : nullptr;
}

// The split of the player's current checkpoint: "negative" only with a reference time, "string"
// always (empty without a reference). currentTime is the time to compare at that checkpoint.
void setSplit(gameswf::as_object& target, int32_t checkpoint, int32_t currentTime)
{
    StatsHandler* stats = statistics();
    // 0 stands for no reference, whether the statistics are missing or hold no split for this
    // checkpoint.
    const int32_t reference = stats != nullptr ? stats->getSplitTime(checkpoint) : 0;
    std::string text;
    if (reference != 0) {
        const uint32_t current = static_cast<uint32_t>(currentTime);
        const uint32_t referenceTime = static_cast<uint32_t>(reference);
        // A tie counts as ahead and is shown with a minus sign. With a current time of 61000
        // against 62500 the text is "-" followed by the formatted 1500.
        const bool ahead = current <= referenceTime;
        target.set_member("negative", gameswf::as_value(ahead));
        // The smaller value is always taken from the larger, in 64 bits, so the difference is
        // never negative and the sign comes from `ahead` alone.
        const int64_t difference = ahead ? static_cast<int64_t>(referenceTime) - current
                                         : static_cast<int64_t>(current) - referenceTime;
        text = std::string(ahead ? "-" : "+") + GameUtils::formatTimeValue(difference, true).getData();
    }
    target.set_member("string", gameswf::as_value(text));
}

// Asks for local bike 0 and falls back to checkpoint 0 when no track is running.
int32_t playerCheckpoint(const Track* track)
{
    return track != nullptr ? track->getLocalBikeCheckpointIndex(0) : 0;
}

int32_t playerCheckpointTime(const Track* track)
{
    return track != nullptr ? track->getLocalBikeCheckpointTime(0) : 0;
}

// The bar of score value `index` of the mode.
float barScoreOf(const IGameMode& mode, int32_t index)
{
    const int32_t value = mode.getScoreValue(index);
    GameModeSkillGame* skill = GameModeRace::skillGame();
    // Only the skill game's values are scaled, and only when the mode passed in is that very
    // object. Every other mode, and an index outside the configured scores, gets its raw value
    // back.
    if (skill == nullptr || &mode != static_cast<const IGameMode*>(skill) || index < 0 ||
        index >= ScoreValueConfig::kCount)
        return static_cast<float>(value);
    if (index == 0) {
        // The skill game's own score: its place between the running track's medal limits (an empty
        // bar when the track has none).
        MedalLimits limits;
        // Limits are used only after runningMedalLimits reports success; otherwise the position is
        // 0.
        const int32_t position = GameModeRace::runningMedalLimits(limits)
                                     ? GlobalScoreCalculator::getBarScore(value, 0, limits, mode, kBarScale)
                                     : 0;
        return static_cast<float>(position);
    }
    const ScoreValueConfig& config = skill->getScoreConfig(index);
    // The width of the configured range decides the scale: from 0 to 200, a value of 50 gives 50 *
    // 1000 / 200 = 250. Equal bounds give a width of 0, which must not be divided by.
    const float range = static_cast<float>(config.max - config.min);
    // An empty range fills nothing.
    const float fill = range != 0.0f ? static_cast<float>(value) * static_cast<float>(kBarScale) / range : 0.0f;
    // The fraction is dropped: a value of 1 in a range of 3 gives 333.
    return std::isfinite(fill) ? std::trunc(fill) : 0.0f;
}

// What the counters show, as the last frame left the race.
struct RaceCounterCopy {
    // False until a copy with a game mode is published. The score getters then leave their result
    // unset, so a menu can tell "no mode" from a score of 0.
    bool m_hasMode = false;
    std::string m_scoreText[ScoreValueConfig::kCount];
    int32_t m_scoreValue[ScoreValueConfig::kCount] = {};
    float m_barScore[ScoreValueConfig::kCount] = {};
    int32_t m_checkpoint = 0;
    int32_t m_checkpointTime = 0;
    // The endurance run's time at the checkpoint while one runs, else the checkpoint's time.
    int32_t m_counterTime = 0;
    int32_t m_checkpointCount = 0;
};

// Guards s_raceCounters. Every read and write of it goes through readRaceCounters,
// publishRaceCounters or clearRaceCounters, which take this lock.
std::mutex s_raceCounterLock;
RaceCounterCopy s_raceCounters;

// Returns the whole record by value, copied while the lock is held. The caller's strings and
// numbers therefore belong to one published frame and stay valid when the next one replaces it.
RaceCounterCopy readRaceCounters()
{
    std::lock_guard<std::mutex> hold(s_raceCounterLock);
    return s_raceCounters;
}

// The index comes from a menu script, so it is tested before it reaches the fixed arrays of the
// copy.
bool isCounterIndex(int32_t index)
{
    return index >= 0 && index < ScoreValueConfig::kCount;
}

void getScore(const gameswf::fn_call& call)
{
    const RaceCounterCopy counters = readRaceCounters();
    const int32_t index = menuInteger(call.arg(0));
    // With a mode but an index outside the table the answer is 0; without a mode there is no
    // answer at all.
    if (counters.m_hasMode)
        call.result->set_number(static_cast<float>(isCounterIndex(index) ? counters.m_scoreValue[index] : 0));
}

void getScoreString(const gameswf::fn_call& call)
{
    const RaceCounterCopy counters = readRaceCounters();
    const int32_t index = menuInteger(call.arg(0));
    if (counters.m_hasMode)
        *call.result = gameswf::as_value(isCounterIndex(index) ? counters.m_scoreText[index].c_str() : "");
}

void getBarScore(const gameswf::fn_call& call)
{
    const RaceCounterCopy counters = readRaceCounters();
    const int32_t index = menuInteger(call.arg(0));
    if (counters.m_hasMode)
        call.result->set_number(isCounterIndex(index) ? counters.m_barScore[index] : 0.0f);
}

void getCheckpointTimeString(const gameswf::fn_call& call)
{
    gameswf::as_object* split = newMenuObject();
    if (split == nullptr)
        return;
    const RaceCounterCopy counters = readRaceCounters();
    // Compares the checkpoint's own time, even during an endurance run. inGameUpdateZorvanCounters
    // passes m_counterTime instead, which then holds the run's time.
    setSplit(*split, counters.m_checkpoint, counters.m_checkpointTime);
    call.result->set_object(split);
}

void getCurrentCheckpointString(const gameswf::fn_call& call)
{
    const RaceCounterCopy counters = readRaceCounters();
    char text[32];
    // Shows the index of the current checkpoint against the last index, not the count: index 2 of
    // 6 checkpoints reads "2 / 5". Two ints of up to 11 characters, the separator and the
    // terminator need 26 bytes at most.
    std::snprintf(text, sizeof(text), "%d / %d", static_cast<int>(counters.m_checkpoint),
                  static_cast<int>(counters.m_checkpointCount - 1));
    call.result->set_string(text);
}

// Does nothing, but keeps its entry in kRaceNatives so that the name stays bound for the menus
// that call it.
void setupInGameZorvanCounter(const gameswf::fn_call&) {}

void inGameUpdateZorvanCounters(const gameswf::fn_call& call)
{
    gameswf::as_object* counters = newMenuObject();
    if (counters == nullptr)
        return;
    // One read serves both scores and the split, so the three cannot come from different frames.
    const RaceCounterCopy copy = readRaceCounters();
    counters->set_member("score0", gameswf::as_value(copy.m_scoreText[0].c_str()));
    counters->set_member("score1", gameswf::as_value(copy.m_scoreText[1].c_str()));
    // Writes "negative" and "string" into the same object that holds the scores, so the menu gets
    // them all from one call.
    setSplit(*counters, copy.m_checkpoint, copy.m_counterTime);
    call.result->set_object(counters);
}

void inGameUpdateMpZorvanCounters(const gameswf::fn_call& call)
{
    gameswf::as_array* texts = newMenuArray();
    if (texts == nullptr)
        return;
    const RaceCounterCopy copy = readRaceCounters();
    // The position in the array replaces the names score0 and score1, and no split is included.
    texts->push(gameswf::as_value(copy.m_scoreText[0].c_str()));
    texts->push(gameswf::as_value(copy.m_scoreText[1].c_str()));
    call.result->set_object(texts);
}

// The run ended on the race clock's limit or at the fault limit without reaching the finish.
bool isFailedRun(const Track& track)
{
    // The clock is tested first and settles the matter alone, even if the finish was reached or
    // there is no player bike.
    if (track.getRaceTicks() >= Track::kRaceTickLimit)
        return true;
    const Bike* bike = track.getPlayerBike();
    // Reaching the finish outweighs the fault limit: a run that crosses the line with that many
    // faults still gets its normal rows.
    return bike != nullptr && !bike->hasFlag(Bike::FlagFinishReached) &&
           bike->getFaults() >= static_cast<uint32_t>(Track::kFaultLimit);
}

void getResultString(const gameswf::fn_call& call)
{
    gameswf::as_array* rows = newMenuArray();
    if (rows == nullptr)
        return;
    // Set before the rows are added, so a missing mode or missing statistics gives an empty list
    // and not an unset result.
    call.result->set_object(rows);
    const Track* track = GameModeRace::track();
    // A failed run gets a single row with a "value" and no "label", and its faults and time are
    // not listed.
    if (track != nullptr && isFailedRun(*track)) {
        gameswf::as_object* row = newMenuObject();
        row->set_member("value", gameswf::as_value(GameModeRace::localize("EPIC_FAIL").getData()));
        rows->push(gameswf::as_value(row));
        return;
    }
    const IGameMode* mode = GameModeRace::currentMode();
    StatsHandler* stats = statistics();
    if (mode == nullptr || stats == nullptr)
        return;
    // The figures come from the record of the new run in the statistics, not from the bike or the
    // track. Faults fill score value 0, time fills score value 1.
    const StatsRecord& run = stats->getNewRunRecord();
    rows->push(gameswf::as_value(scoreValueObject(*mode, 0, run.faults)));
    if (mode->hasScoreValue(1))
        rows->push(gameswf::as_value(scoreValueObject(*mode, 1, run.time)));
}

void getSkillGameInfo(const gameswf::fn_call& call)
{
    GameModeSkillGame* skill = GameModeRace::skillGame();
    Track* track = GameModeRace::track();
    gameswf::as_object* info = newMenuObject();
    gameswf::as_array* scores = newMenuArray();
    if (info == nullptr || scores == nullptr)
        return;
    std::string instructions;
    // A user track carries its own description text; other tracks look theirs up by id, so track 7
    // uses "TRACK_LONG_DESCRIPTION_07".
    if (track != nullptr && track->isUserTrack()) {
        instructions = track->getSettings().getDetailedDescription().getData();
    } else if (track != nullptr) {
        char id[48];
        std::snprintf(id, sizeof(id), "TRACK_LONG_DESCRIPTION_%02u", static_cast<unsigned>(track->getTrackId()));
        instructions = GameModeRace::localize(id).getData();
        // Comes before the loop that reads the score configurations from the same object; keep
        // this order. A user track skips the selection.
        if (skill != nullptr)
            skill->selectTrack(track->getTrackId());
    }
    // Without a skill game the loop does not run, and the menu gets an empty "scores" list next to
    // the instructions.
    for (int32_t i = 0; skill != nullptr && i < ScoreValueConfig::kCount; ++i) {
        const ScoreValueConfig& config = skill->getScoreConfig(i);
        gameswf::as_object* entry = newMenuObject();
        entry->set_member("type", gameswf::as_value(config.type));
        entry->set_member("placement", gameswf::as_value(config.placement));
        entry->set_member("visualization", gameswf::as_value(skill->getVisualizationFile(config).getData()));
        entry->set_member("min", gameswf::as_value(config.min));
        entry->set_member("max", gameswf::as_value(config.max));
        // A label of 0 means that the score has none, so no text is looked up and the member is
        // empty.
        entry->set_member("label",
                          gameswf::as_value(config.label != 0 ? skill->getLeaderboardLabel(i, false).getData() : ""));
        scores->push(gameswf::as_value(entry));
    }
    info->set_member("scores", gameswf::as_value(scores));
    info->set_member("instructions", gameswf::as_value(instructions));
    call.result->set_object(info);
}

// Reads the mode number from the track's settings, not from the mode object. Without a track the
// result stays unset.
void getGameMode(const gameswf::fn_call& call)
{
    Track* track = GameModeRace::track();
    if (track != nullptr)
        call.result->set_number(static_cast<float>(track->getSettings().getGameMode()));
}

void resultSavingCancelled(const gameswf::fn_call&)
{
    if (StatsHandler* stats = statistics())
        stats->cancelSaving();
}

// The usage tracking's "TRACK_STOP" tag of the run, when one is tracked.
void sendTrackStopTag(const gameswf::fn_call&)
{
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendTrackStop();
}

// Ties a reset name to the arguments of Bike::startReset. The last two fields are passed on
// unchanged.
struct ResetName {
    const char* name;
    uint32_t flags;
    // Sets apart two names that share flag 2: RESET_TRACK_FLAG_FAST_RESET_FAILED forces the reset,
    // RESET_TRACK_FLAG_START_RECORDING does not.
    bool force;
};

// Compared in this order, byte for byte.
const ResetName kResetNames[] = {
    {"RESET_TRACK_FLAG_START_PLAYBACK", 4, false},   {"RESET_TRACK_FLAG_FAST_RESET", 8, false},
    {"RESET_TRACK_FLAG_START_RECORDING", 2, false},  {"RESET_TRACK_FLAG_LAST_CHECKPOINT", 16, false},
    {"RESET_TRACK_FLAG_FAST_RESET_FAILED", 2, true},
};

} // namespace

// Builds one labelled row from a raw value. The mode supplies both the label and the formatting,
// so callers must pass the number unformatted, with the index it belongs to. The medal limits of
// the career screens use it as well.
gameswf::as_object* scoreValueObject(const IGameMode& mode, int32_t index, int32_t value)
{
    gameswf::as_object* row = newMenuObject();
    row->set_member("label", gameswf::as_value(mode.getLeaderboardLabel(index, false).getData()));
    row->set_member("value", gameswf::as_value(mode.formatValue(index, value).getData()));
    return row;
}

kz::String resetTrackByName(const char* flagName)
{
    if (flagName == nullptr)
        return kz::String("");
    for (const ResetName& reset : kResetNames) {
        // The whole name must match: RESET_TRACK_FLAG_FAST_RESET does not also catch the longer
        // name that ends in _FAILED.
        if (std::strcmp(flagName, reset.name) != 0)
            continue;
        Track* track = GameModeRace::track();
        Bike* bike = track != nullptr ? track->getPlayerBike() : nullptr;
        // Without a local bike there is nothing to reset.
        if (bike != nullptr)
            bike->startReset(false, reset.flags, track->getStartCheckpointNode(), reset.force);
        // At most one reset per call. The answer is the empty string on every path, so the caller
        // cannot tell from it whether a reset was started.
        break;
    }
    return kz::String("");
}

void publishRaceCounters()
{
    // Filled in a local record without the lock, so that calling into the mode and the track never
    // keeps a reader waiting.
    RaceCounterCopy copy;
    const IGameMode* mode = GameModeRace::currentMode();
    copy.m_hasMode = mode != nullptr;
    // Without a mode the loop is skipped and the scores keep their empty defaults.
    for (int32_t i = 0; i < ScoreValueConfig::kCount && mode != nullptr; ++i) {
        copy.m_scoreText[i] = mode->formatScoreValue(i).getData();
        copy.m_scoreValue[i] = mode->getScoreValue(i);
        copy.m_barScore[i] = barScoreOf(*mode, i);
    }
    const Track* track = GameModeRace::track();
    copy.m_checkpoint = playerCheckpoint(track);
    copy.m_checkpointTime = playerCheckpointTime(track);
    copy.m_checkpointCount = track != nullptr ? static_cast<int32_t>(track->getCheckpoints().getCount()) : 0;
    GameBase* game = GameBase::getInstance();
    const EnduranceState* endurance = game != nullptr ? game->m_pEnduranceState : nullptr;
    // Needs m_checkpoint set above, since the endurance time is asked for at that checkpoint.
    copy.m_counterTime = endurance != nullptr && endurance->isActive() ? endurance->getCurrentTime(copy.m_checkpoint)
                                                                       : copy.m_checkpointTime;
    // Held only while the finished record is moved in, so a reader sees either the whole old copy
    // or the whole new one.
    std::lock_guard<std::mutex> hold(s_raceCounterLock);
    s_raceCounters = std::move(copy);
}

// Puts back the defaults. With m_hasMode false the score getters stop answering, so no counters of
// a finished race linger until the next publish.
void clearRaceCounters()
{
    std::lock_guard<std::mutex> hold(s_raceCounterLock);
    s_raceCounters = RaceCounterCopy();
}

// Binds the menu names to the functions above. resetTrackByName is not among them: it takes a
// plain string and has external linkage, so it is called directly.
const MenuNativeBinding kRaceNatives[] = {
    {"getScore", getScore},
    {"getBarScore", getBarScore},
    {"getScoreString", getScoreString},
    {"getCheckpointTimeString", getCheckpointTimeString},
    {"setupInGameZorvanCounter", setupInGameZorvanCounter},
    {"inGameUpdateZorvanCounters", inGameUpdateZorvanCounters},
    {"inGameUpdateMpZorvanCounters", inGameUpdateMpZorvanCounters},
    {"getResultString", getResultString},
    {"getGameMode", getGameMode},
    {"getSkillGameInfo", getSkillGameInfo},
    {"resultSavingCancelled", resultSavingCancelled},
    {"getCurrentCheckpointString", getCurrentCheckpointString},
    {"sendTrackStopTag", sendTrackStopTag},
};
// Follows the size of the table, so a new entry is counted without a further change.
const uint32_t kRaceNativeCount = static_cast<uint32_t>(std::size(kRaceNatives));
