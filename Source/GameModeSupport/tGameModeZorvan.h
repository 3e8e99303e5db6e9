#pragma once

#include "Source/GameModeSupport/tGameMode.h"

// The standard mode (ids 0 and 1, which behave alike): value 0 is the first local bike's fault
// count, value 1 the run's time in milliseconds; both are lower-is-better.
class GameModeZorvan : public IGameMode {
public:
    explicit GameModeZorvan(int32_t modeId) : IGameMode(modeId) {}

    static constexpr uint32_t kFaultLimit = 500;
    static constexpr uint32_t kTimeLimit = 1800000;

    int32_t getTimeValue(int32_t value0, int32_t value1) const override;
    int32_t getFaultValue(int32_t value0, int32_t value1) const override;
    bool isValidScore(int32_t value0, int32_t value1) const override;
    ScoreValue packScore(int32_t value0, int32_t value1) const override;
    int32_t decodeFirstValue(ScoreValue score) const override;
    int32_t decodeSecondValue(ScoreValue score) const override;
    uint32_t getScoreLowBits(ScoreValue score) const override;
    bool hasScoreValue(int32_t index) const override;
    int32_t getScoreValue(int32_t index) const override;
    kz::String formatScoreValue(int32_t index) const override;
    // Index 0 as a decimal integer, index 1 as a time with milliseconds, others empty.
    kz::String formatValue(int32_t index, int32_t value) const override;
    // The localised "LB_LABEL_FAULTS" and "LB_LABEL_TIME", looked up on every call.
    kz::String getLeaderboardLabel(int32_t index, bool excludeHidden) const override;
    int32_t getScoreValueCount() const override;
    bool isLowerBetter(int32_t index) const override;
    int32_t getStatId(int32_t kind) const override;
    // Unsigned and value by value: more of either value is worse, even with less of the other.
    int32_t compareToRecord(int32_t value0, int32_t value1, const ScorePair& record) const override;
    int32_t compareScores(int32_t index, int32_t value, int32_t reference) const override;

protected:
    // Both values below their bounds, the time not 0; compared as unsigned numbers.
    static bool withinBounds(int32_t value0, int32_t value1, uint32_t faultLimit, uint32_t timeLimit);
    // The time of a finished run, else the race clock.
    virtual int32_t runTime() const;
};
