#pragma once

// The usage tracking's view of a test's game: a fixed player, profile, run and machine that a
// test changes as it goes, and, when asked, a clock that moves only when the manager pauses. The
// internet state and the tracking client stay the real ones unless a test replaces them too.

#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"

#include <cstdint>
#include <string>

namespace zvtest {

class FixedGameTrackingJoins : public TrackingManager::Joins {
public:
    kz::String playerId() override { return kz::String(player.c_str()); }
    bool profileValues(TrackingProfileValues& out) override
    {
        out = profile;
        return hasProfileSections;
    }
    int32_t medalUnlockStage() override { return unlockStage; }
    TrackingRunValues runValues() override { return run; }
    void gameStartValues(std::string& exec, std::string& language, std::string& country) override
    {
        exec = "zorvan";
        language = "English";
        country = "United States";
    }
    TrackingPCSpecs pcSpecs() override { return specs; }
    uint64_t milliseconds() override { return manualClock ? now : TrackingManager::Joins::milliseconds(); }
    void sleep(uint32_t milliseconds) override
    {
        ++sleeps;
        if (manualClock)
            now += milliseconds;
        else
            TrackingManager::Joins::sleep(milliseconds);
    }

    std::string player = "rider7";
    bool hasProfileSections = true;
    TrackingProfileValues profile;
    int32_t unlockStage = 0;
    TrackingRunValues run;
    TrackingPCSpecs specs;
    bool manualClock = false;
    uint64_t now = 0;
    int sleeps = 0;
};

} // namespace zvtest
