#pragma once

#include "Source/GameModeSupport/tGameModeZorvan.h"

// The supercross mode (id 2): scored as the standard mode, but a run counts as finished only when
// every local bike is done; every run beats the record and no statistics columns are kept.
class GameModeSuperCross : public GameModeZorvan {
public:
    GameModeSuperCross() : GameModeZorvan(SuperCross) {}

    int32_t getStatId(int32_t kind) const override;
    int32_t compareToRecord(int32_t value0, int32_t value1, const ScorePair& record) const override;

protected:
    int32_t runTime() const override;
};
