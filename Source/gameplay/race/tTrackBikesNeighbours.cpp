// The bike tables' calls into neighbours that are not part of the game yet. Until each exists the
// track answers as it does without it: no session (no members, no lanes drawn), the first
// controller active, no catalogues, no telemetry, no achievements.
#include "Source/gameplay/track/tTrack.h"

#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"

// [call site] The connected members of the same-screen session's messaging group, in member order,
// with their controller indices and player ids. Without a session: none.
int32_t Track::sessionLocalPlayers(SessionPlayer* out, int32_t capacity) const
{
    (void)out;
    (void)capacity;
    return 0;
}

// [call site] The members of the network session's messaging group (the remote players) with their
// ids, names, bike ids and at most 198 bytes of gear from their session data. Without a session:
// none.
int32_t Track::sessionRemotePlayers(SessionPlayer* out, int32_t capacity) const
{
    (void)out;
    (void)capacity;
    return 0;
}

// [call site] The network session's member count. Without a session: 0.
uint32_t Track::sessionMemberCount() const
{
    return 0;
}

// [call site] The session's local player id. Without a session: 0, the single player's.
uint32_t Track::sessionLocalPlayerId() const
{
    return 0;
}

// [call site] The session's 32-byte driving-line assignment. Without a session: zeroes.
void Track::copySessionLineAssignment(uint8_t (&assignment)[32]) const
{
    for (uint8_t& byte : assignment)
        byte = 0;
}

// [call site] The line the session's assignment gives the player. Without a session: line 0.
int32_t Track::lineOfPlayer(const uint8_t (&assignment)[32], uint32_t playerId)
{
    (void)assignment;
    (void)playerId;
    return 0;
}

// [call site] The system's active controller (service 2). Without the pads: controller 0.
int32_t Track::systemActiveController() const
{
    return 0;
}

// The input recorder's recorded player id.
void Track::tellInputRecorderPlayer(uint32_t playerId)
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->setRecordedBikeNumber(static_cast<int32_t>(playerId));
}

// [call site] Telemetry: a single-player start of the catalogue track with the bike id.
void Track::reportSinglePlayerStart(int32_t bikeId)
{
    (void)bikeId;
}

// [call site] The track catalogue's game mode of the id. Without the catalogue: not found.
bool Track::catalogueGameMode(uint16_t trackId, int32_t& mode) const
{
    (void)trackId;
    (void)mode;
    return false;
}

// The player's tracks' game-mode value (the entry's type) of the id. Without them: not found.
bool Track::userTrackGameMode(uint16_t trackId, int32_t& mode) const
{
    GameBase* game = GameBase::getInstance();
    const UserTrackInfo* info = game != nullptr && game->m_pUserTrackManager != nullptr
                                    ? game->m_pUserTrackManager->getUserTrackInfo(trackId)
                                    : nullptr;
    if (info != nullptr)
        mode = info->type;
    return info != nullptr;
}

// [call site] The multiplayer subsystem's supercross flag.
void Track::setSupercrossFlag(bool on)
{
    (void)on;
}

// The profile's gear for the bike id. Without a profile: an empty record.
void Track::profileGear(int32_t bikeId, BikeGear& gear) const
{
    gear = BikeGear();
    if (const UserGearHandler* section = PlayerProfileData::gameGear())
        section->getGearSetup(gear, bikeId);
}

// [call site] The same-screen player's configuration gear for the bike id. Without it: the
// player's default gear from the gear descriptions (empty without them).
void Track::localPlayerGear(uint32_t playerId, int32_t bikeId, BikeGear& gear) const
{
    gear = BikeGear();
    if (const GearInfoManager* descriptions = GearInfoManager::game())
        descriptions->buildDefaultGear(gear, static_cast<int32_t>(playerId), bikeId);
}

// [call site] Whether the network session's kind byte is 2 (global multiplayer).
bool Track::isGlobalSession() const
{
    return false;
}

// [call site] In a global session: the gear slots and bike-part slots off their defaults (the gear
// tables) are counted; above four unlocks platform achievement 12. Without a session: nothing.
void Track::countGearForAchievement(int32_t bikeId, const BikeGear& gear)
{
    (void)bikeId;
    (void)gear;
}

// In a global session or supercross, a record still at its defaults (every rider slot's first
// colour its default colour, every item 0 or the slot's default item) takes the player colour in
// both colour words of rider slot 1. Without the gear descriptions: unchanged.
void Track::applyDefaultColourRule(uint32_t playerId, BikeGear& gear) const
{
    const GearInfoManager* descriptions = GearInfoManager::game();
    if (descriptions == nullptr || (!isGlobalSession() && m_gameMode != 2))
        return;
    for (int32_t slot = 0; slot < BikeGear::kRiderSlots; ++slot) {
        if (gear.riderColors[slot][0] != descriptions->getRiderGearSlotDefaultColor(slot))
            return;
        const RiderGearInfo* item = gear.riderItems[slot] != 0 ? descriptions->getDefaultRiderGearInfo(slot) : nullptr;
        if (gear.riderItems[slot] != 0 && (item == nullptr || item->id != gear.riderItems[slot]))
            return;
    }
    GearInfoManager::applyPlayerColor(playerId, gear);
}

// [call site] The bike's ranking data into the session under its player id (Track::addRankingData),
// or with coSession into the online client's active co-session under player id 0. Without a
// session: nothing.
void Track::writeSessionRanking(Bike* bike, bool coSession)
{
    (void)bike;
    (void)coSession;
}
