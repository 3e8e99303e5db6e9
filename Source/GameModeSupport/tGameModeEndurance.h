#pragma once

#include "Source/GameModeSupport/tGameModeZorvan.h"

// The endurance mode (id 4): a run is a series of sections, scored as the sums of the endurance
// state's per-section faults and times; its bounds are wider and its rows carry 54 split columns.
class GameModeEndurance : public GameModeZorvan {
public:
    GameModeEndurance() : GameModeZorvan(Endurance) {}

    static constexpr uint32_t kFaultLimit = 12000;
    static constexpr uint32_t kTimeLimit = 43200000;

    bool isValidScore(int32_t value0, int32_t value1) const override;
    int32_t getScoreValue(int32_t index) const override;
    // The sums alone between runs at the last checkpoint, else the running section added to them.
    kz::String formatScoreValue(int32_t index) const override;
    int32_t getStatId(int32_t kind) const override;
};
