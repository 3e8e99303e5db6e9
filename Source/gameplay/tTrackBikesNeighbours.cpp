// The bike tables' calls into neighbours that are not part of the game yet. Until each exists the
// track answers as it does without it: no session (no members, no lanes drawn), the first
// controller active, no profile gear, no catalogues, no telemetry, no achievements.
#include "Source/gameplay/tTrack.h"

#include "Source/gameplay/tBike.h"
#include "Source/gameplay/tUserInputRecorder.h"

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

// [call site] The player's tracks' game-mode value of the id. Without them: not found.
bool Track::userTrackGameMode(uint16_t trackId, int32_t& mode) const
{
    (void)trackId;
    (void)mode;
    return false;
}

// [call site] The multiplayer subsystem's supercross flag.
void Track::setSupercrossFlag(bool on)
{
    (void)on;
}

// [call site] The profile's gear for the bike id. Without a profile: an empty record.
void Track::profileGear(int32_t bikeId, BikeGear& gear) const
{
    (void)bikeId;
    gear = BikeGear();
}

// [call site] The same-screen player's configuration gear for the bike id. Without it: empty.
void Track::localPlayerGear(uint32_t playerId, int32_t bikeId, BikeGear& gear) const
{
    (void)playerId;
    (void)bikeId;
    gear = BikeGear();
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

// [call site] In a global session or supercross, a record still at its defaults takes the gear
// tables' player colour in both colour words of gear slot 1. Without the gear tables: unchanged.
void Track::applyDefaultColourRule(uint32_t playerId, BikeGear& gear) const
{
    (void)playerId;
    (void)gear;
}

// [call site] The bike's ranking data into the session under its player id (Track::addRankingData),
// or with coSession into the online client's active co-session under player id 0. Without a
// session: nothing.
void Track::writeSessionRanking(Bike* bike, bool coSession)
{
    (void)bike;
    (void)coSession;
}
