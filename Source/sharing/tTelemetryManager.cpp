/*
 * Turns reported game events into DOTelemetry operations and hands them to the game's
 * delayed-operation queue. The setStat functions pack their arguments into a Values array and go
 * through the short record(), which picks the active player and a progress level for the kind,
 * then through the long one, which does the queueing. setStatAchievement goes straight to the long
 * form because its caller names the user. The state kept here is the usage id, written by
 * setUsageState and repeated by sendUsageStateTick.
 */
#include "Source/sharing/tTelemetryManager.h"

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

namespace {

// The player's progress level (the rider licence) at the time of a record; 0 without a profile.
uint8_t telemetryProgressLevel()
{
    const MedalManager* medals = PlayerProfileData::gameMedals();
    // The level is narrowed to the single byte a record has for it.
    return medals != nullptr ? static_cast<uint8_t>(medals->getLicenseLevel()) : 0;
}

} // namespace

TelemetryManager* TelemetryManager::get()
{
    GameBase* game = GameBase::getInstance();
    // The result points into the sharing manager, so it must not be used after that object is
    // gone.
    return game != nullptr && game->m_pSharingManager != nullptr ? &game->m_pSharingManager->getTelemetry() : nullptr;
}

int32_t TelemetryManager::playtimeSeconds()
{
    const ProfileStatsHandler* stats = PlayerProfileData::gameStatistics();
    // The stored counter runs at 60 per second. Integer division drops the started second, so 3599
    // gives 59.
    return stats != nullptr ? static_cast<int32_t>(stats->m_playtime / 60) : 0;
}

// Both record() forms end here. False means there was no game or no queue, and the event is then
// dropped, not kept for later.
bool TelemetryManager::record(uint32_t kind, uint32_t userIndex, uint8_t progressLevel, const Values& values)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return false;
    // Slots the caller left out of Values stay zero. Negative values keep their bit pattern
    // through the cast, so -1 travels as 0xFFFFFFFF.
    uint32_t words[DOTelemetry::kValueCount] = {};
    for (int i = 0; i < DOTelemetry::kValueCount; ++i)
        words[i] = static_cast<uint32_t>(values.v[i]);
    game->m_pDelayedOperationQueue->queueOperation(new DOTelemetry(kind, userIndex, progressLevel, words),
                                                   DOTelemetry::kRow, 0);
    return true;
}

bool TelemetryManager::record(uint32_t kind, const Values& values)
{
    uint8_t level = telemetryProgressLevel();
    // Three cases: playtime carries the fixed 5, kinds 11 to 15 carry 0, and the rest carry the
    // licence level. A multiplayer round (13) therefore gets 0 and a purchase (7) the player's
    // level. The range test relies on the numeric order of Kind, so a kind inserted between 12 and
    // 15 would also lose its level.
    if (kind == KindPlaytime)
        level = kPlaytimeProgressLevel;
    else if (kind == KindRemoteTrackDetailsEntered || (kind >= KindMultiplayerSearch && kind <= KindUserAction))
        level = 0;
    return record(kind, GameUtils::getActivePlayer(), level, values);
}

bool TelemetryManager::sendUsageStateTick()
{
    // Before the first setUsageState this sends the initial -1.
    return record(KindUsageTick, Values{{m_usageState}});
}

bool TelemetryManager::setStatStartSinglePlayerTrack(int32_t trackId, int32_t bike)
{
    KZ_LOG_INFO("setStatStartSinglePlayerTrack, trackId: %d, bike: %d ", trackId, bike);
    return record(KindStartSinglePlayerTrack, Values{{trackId, bike}});
}

bool TelemetryManager::setStatRestart(int32_t trackOrCheckpoint, int32_t trackId, int32_t checkPoint, int32_t bike)
{
    KZ_LOG_INFO("setStatRestart, trackOrCheckpoint: %d, trackId: %d, checkPoint: %d, bike: %d ", trackOrCheckpoint,
                trackId, checkPoint, bike);
    return record(KindRestart, Values{{trackOrCheckpoint, trackId, checkPoint, bike}});
}

bool TelemetryManager::setStatFinishTrack(int32_t userTrack, int32_t trackId, int32_t faults, int32_t medal,
                                          int32_t bike)
{
    KZ_LOG_INFO("setStatFinishTrack,user track %d trackId: %d, faults: %d, medal: %d, bike: %d ", userTrack, trackId,
                faults, medal, bike);
    return record(KindFinishTrack, Values{{userTrack, trackId, faults, medal, bike}});
}

bool TelemetryManager::setStatPlaytime(int32_t playtimeSeconds)
{
    // The parameter hides the static function of the same name: the value recorded is the
    // caller's, not a fresh reading.
    return record(KindPlaytime, Values{{playtimeSeconds}});
}

bool TelemetryManager::setStatExitRace(int32_t exitPath, int32_t value1, int32_t value2, int32_t value3, int32_t value4)
{
    return record(KindExitRace, Values{{exitPath, value1, value2, value3, value4}});
}

bool TelemetryManager::setStatMoneyTransaction(int32_t value1, int32_t value2, int32_t amount)
{
    return record(KindMoneyTransaction, Values{{value1, value2, amount}});
}

bool TelemetryManager::setStatPurchase(int32_t item, int32_t kind, int32_t price)
{
    return record(KindPurchase, Values{{item, kind, price}});
}

bool TelemetryManager::setStatEquip(int32_t item)
{
    return record(KindEquip, Values{{item, 0}});
}

bool TelemetryManager::setStatColor(int32_t colour)
{
    return record(KindColor, Values{{colour, 0}});
}

bool TelemetryManager::setUsageState(int32_t usageId)
{
    // Stored before the record is tried, so later ticks repeat the new id even when this record
    // could not be queued.
    m_usageState = usageId;
    return record(KindUsageState, Values{{usageId}});
}

bool TelemetryManager::setStatRemoteTrackDetailsEntered(int32_t value)
{
    return record(KindRemoteTrackDetailsEntered, Values{{value}});
}

bool TelemetryManager::setStatMultiplayerSearch(int32_t value1, int32_t value2, int32_t value3, int32_t value4)
{
    return record(KindMultiplayerSearch, Values{{value1, value2, value3, value4}});
}

bool TelemetryManager::setStatMultiplayerRound(int32_t value1, int32_t value2, int32_t value3, int32_t value4)
{
    return record(KindMultiplayerRound, Values{{value1, value2, value3, value4}});
}

bool TelemetryManager::setStatMultiplayerState(int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                                               int32_t value5)
{
    return record(KindMultiplayerState, Values{{value1, value2, value3, value4, value5}});
}

bool TelemetryManager::setStatUserAction(int32_t upsellType, int32_t gamePlayed, int32_t counter, int32_t userAction)
{
    return record(KindUserAction, Values{{upsellType, gamePlayed, counter, userAction}});
}

bool TelemetryManager::setStatAchievement(uint32_t userIndex, int32_t value, int32_t playtimeSeconds)
{
    // The user comes from the caller, but the level is still read from gameMedals(), which is not
    // told the user index.
    return record(KindAchievement, userIndex, telemetryProgressLevel(), Values{{value, playtimeSeconds}});
}

bool TelemetryManager::setStatSecretFound(int32_t areaAndIndex, int32_t playtimeSeconds)
{
    return record(KindSecretFound, Values{{areaAndIndex, playtimeSeconds}});
}

bool TelemetryManager::setStatCrossPromo(int32_t itemId, int32_t index)
{
    return record(KindCrossPromo, Values{{itemId, index}});
}
