#pragma once

// The statistics handler at the end of a run on a track and in a mode the test gives, the run's
// score fixed by the test; the finish dialogs it would show are noted.

#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "Source/stats/tStatsHandler.h"

#include <string>
#include <vector>

namespace zvtest {

// A finished run of the standard mode with the values the test sets.
class FixedRun : public GameModeZorvan {
public:
    FixedRun() : GameModeZorvan(IGameMode::Standard) {}
    int32_t getScoreValue(int32_t index) const override { return index == 0 ? faults : index == 1 ? time : 0; }
    int32_t faults = 2;
    int32_t time = 61000;
};

class FinishingHandler : public StatsHandler {
public:
    Track* track = nullptr;
    IGameMode* mode = nullptr;
    EnduranceState* endurance = nullptr;
    std::vector<std::string> dialogs;
    using StatsHandler::gameType;

protected:
    Track* runningTrack() const override { return track; }
    IGameMode* currentGameMode() const override { return mode; }
    EnduranceState* activeEndurance() const override { return endurance; }
    void showFinishDialog(int32_t value, int32_t failure, const char* text) override
    {
        dialogs.push_back("finish " + std::to_string(value) + " " + std::to_string(failure) + " '" + text + "'");
    }
    void showUserTrackFinishDialog(int32_t value, int32_t failure) override
    {
        dialogs.push_back("userTrack " + std::to_string(value) + " " + std::to_string(failure));
    }
    void tellScoreNotSaved() override { dialogs.push_back("score not saved"); }
};

} // namespace zvtest
