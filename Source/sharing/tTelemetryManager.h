#pragma once

#include "Source/DelayedOperation/tDOTelemetry.h"

#include <cstdint>

// Turns game events into telemetry records (DOTelemetry) queued on the Particles row, away from
// the thread that reported them. Only usage-state records count anything when they run. Each
// operation answers whether its record was queued.
class TelemetryManager {
public:
    enum Kind : uint32_t {
        KindUsageTick = 0,
        KindStartSinglePlayerTrack = 1,
        KindRestart = 2,
        KindFinishTrack = 3,
        KindPlaytime = 4,
        KindExitRace = 5,
        KindMoneyTransaction = 6,
        KindPurchase = 7,
        KindEquip = 8,
        KindColor = 9,
        KindUsageState = 10,
        KindRemoteTrackDetailsEntered = 11,
        KindMultiplayerSearch = 12,
        KindMultiplayerRound = 13,
        KindMultiplayerState = 14,
        KindUserAction = 15,
        KindAchievement = 16,
        KindSecretFound = 17,
        KindCrossPromo = 18,
    };
    // The progress level a playtime record carries instead of the player's.
    static constexpr uint8_t kPlaytimeProgressLevel = 5;

    // Kind 0: the usage id last reported (-1 before any report).
    bool sendUsageStateTick();
    bool setStatStartSinglePlayerTrack(int32_t trackId, int32_t bike);
    bool setStatRestart(int32_t trackOrCheckpoint, int32_t trackId, int32_t checkPoint, int32_t bike);
    bool setStatFinishTrack(int32_t userTrack, int32_t trackId, int32_t faults, int32_t medal, int32_t bike);
    bool setStatPlaytime(int32_t playtimeSeconds);
    bool setStatExitRace(int32_t exitPath, int32_t value1, int32_t value2, int32_t value3, int32_t value4);
    bool setStatMoneyTransaction(int32_t value1, int32_t value2, int32_t amount);
    // Kind 1 a bike part, 0 rider gear.
    bool setStatPurchase(int32_t item, int32_t kind, int32_t price);
    bool setStatEquip(int32_t item);
    bool setStatColor(int32_t colour);
    // Kind 10: stores the usage id as the usage state.
    bool setUsageState(int32_t usageId);
    bool setStatRemoteTrackDetailsEntered(int32_t value);
    bool setStatMultiplayerSearch(int32_t value1, int32_t value2, int32_t value3, int32_t value4);
    bool setStatMultiplayerRound(int32_t value1, int32_t value2, int32_t value3, int32_t value4);
    bool setStatMultiplayerState(int32_t value1, int32_t value2, int32_t value3, int32_t value4, int32_t value5);
    bool setStatUserAction(int32_t upsellType, int32_t gamePlayed, int32_t counter, int32_t userAction);
    bool setStatAchievement(uint32_t userIndex, int32_t value, int32_t playtimeSeconds);
    bool setStatSecretFound(int32_t areaAndIndex, int32_t playtimeSeconds);
    bool setStatCrossPromo(int32_t itemId, int32_t index);

    int32_t getUsageState() const { return m_usageState; }
    // The game's telemetry manager (the sharing manager's); null without one.
    static TelemetryManager* get();
    // The profile's playtime in whole seconds; 0 without the profile's statistics.
    static int32_t playtimeSeconds();

private:
    struct Values {
        int32_t v[DOTelemetry::kValueCount] = {};
    };
    // A record of the active user with the player's progress level.
    static bool record(uint32_t kind, const Values& values);
    // A record with the user and the progress level given.
    static bool record(uint32_t kind, uint32_t userIndex, uint8_t progressLevel, const Values& values);

    int32_t m_usageState = -1;
};
