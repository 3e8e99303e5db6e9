#pragma once

#include "Source/GameModeSupport/tScoreValue.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

// A game mode: what a run scores, how its two values pack into the packed score, which runs are
// valid, how a run compares with a record or a medal limit, how values are shown and labelled and
// which statistics columns the mode's leaderboards carry. The modes keep no per-run state; the
// values they report are read live from the running race.
class IGameMode {
public:
    // Mode ids, which are also the slots of GameModeSupport and the track's game mode index.
    enum Id : int32_t { Standard = 0, StandardSecond = 1, SuperCross = 2, SkillGame = 3, Endurance = 4 };
    static constexpr int32_t kModeCount = 5;
    // Medals of a run; kNoMedal where a medal is stored and none was won.
    enum Medal : int32_t { NoMedal = -1, Bronze = 0, Silver = 1, Gold = 2, Platinum = 3 };
    // A statistics column the mode does not have.
    static constexpr int32_t kNoStatId = -1000;

    explicit IGameMode(int32_t modeId) : m_modeId(modeId) {}
    virtual ~IGameMode() = default;
    IGameMode(const IGameMode&) = delete;
    IGameMode& operator=(const IGameMode&) = delete;

    int32_t getModeId() const { return m_modeId; }

    virtual int32_t getTimeValue(int32_t value0, int32_t value1) const = 0;
    virtual int32_t getFaultValue(int32_t value0, int32_t value1) const = 0;
    // Both values compared as unsigned 32-bit numbers against the mode's bounds.
    virtual bool isValidScore(int32_t value0, int32_t value1) const = 0;
    virtual ScoreValue packScore(int32_t value0, int32_t value1) const = 0;
    virtual int32_t decodeFirstValue(ScoreValue score) const = 0;
    virtual int32_t decodeSecondValue(ScoreValue score) const = 0;
    virtual uint32_t getScoreLowBits(ScoreValue score) const = 0;
    virtual int32_t getVisibleValueCount(bool excludeHidden) const;
    virtual bool comparesSecondValue() const;
    virtual bool hasScoreValue(int32_t index) const = 0;
    // The value of the running race; it expects a running track with a local bike.
    virtual int32_t getScoreValue(int32_t index) const = 0;
    virtual kz::String formatScoreValue(int32_t index) const = 0;
    virtual kz::String formatValue(int32_t index, int32_t value) const = 0;
    virtual kz::String getLeaderboardLabel(int32_t index, bool excludeHidden) const = 0;
    virtual int32_t getScoreValueCount() const = 0;
    virtual bool isLowerBetter(int32_t index) const = 0;
    // The online statistics property id of a leaderboard column kind, kNoStatId without one.
    virtual int32_t getStatId(int32_t kind) const = 0;
    // 1 when the run is worse than the record, -1 when better, 0 when equal.
    virtual int32_t compareToRecord(int32_t value0, int32_t value1, const ScorePair& record) const = 0;
    virtual int32_t compareScores(int32_t index, int32_t value, int32_t reference) const = 0;
    virtual uint64_t packEndPosition() const;
    virtual kz::Vector3<float> unpackEndPosition(uint64_t packed) const;

    // The running race's packed score as the leaderboard sorts it: leaderboards 72, 74, 79 and
    // 81 keep value 0 raised by kSortKeyRaise.
    ScoreValue getSortKey(uint8_t leaderboardId) const;
    static constexpr int32_t kSortKeyRaise = 1000000;
    static bool raisesSortKey(uint8_t leaderboardId);

    // The medal of the running race (0..3): the best of platinum, gold and silver whose limit the
    // current mode finds the run no worse than; bronze otherwise.
    int32_t getMedal() const;

private:
    int32_t m_modeId;
};
