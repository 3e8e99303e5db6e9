#pragma once

// The lobby, heat, result and party views of the multiplayer menus, built as menu values from a
// published copy of the session. The main thread publishes the copy after each change of the
// session, the party or the invites; the Menu thread's query functions and the queued calls build
// from the copy they read, never from the live session tables that the main thread resizes.

#include "kz/swf/as_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gameswf {
class as_array;
class as_object;
} // namespace gameswf
namespace kz::online {
class GameSession;
class GameSettings;
class MessagingClient;
class TrackSettings;
} // namespace kz::online
struct TrackInfo;

// A ghost opponent of a race heat: the member's name, its account id, the ghost kind and the
// value the title storage's developer list holds for the account.
struct MPGhostName {
    char m_name[33] = {};
    uint64_t m_userId = 0;
    int32_t m_kind = 2;
    int32_t m_developer = 0;
};

// A member's standings entry of the ranking session.
struct MPMenuStanding {
    static constexpr uint32_t FlagFinished = 0x1;
    static constexpr uint32_t FlagDNF = 0x2;
    static constexpr uint32_t FlagOut = 0x8;
    static constexpr uint32_t FlagPersonalBest = 0x10;

    uint32_t m_slot = 0;
    uint32_t m_standing = 0;
    uint32_t m_order = 0;
    uint32_t m_rank = 0;
    uint32_t m_timeMs = 0;
    uint32_t m_heatPoints = 0;
    uint32_t m_totalPoints = 0;
    int32_t m_faults = 0;
    uint32_t m_flags = 0;

    bool isPosted() const { return (m_flags & FlagFinished) != 0; }
    bool isOut() const { return (m_flags & (FlagDNF | FlagOut)) != 0; }
};

// One member slot of the session as the menus show it.
struct MPMenuPlayer {
    static constexpr uint32_t FlagHost = 0x1;
    static constexpr uint32_t FlagRemote = 0x2;
    static constexpr uint32_t FlagParty = 0x8;

    uint64_t m_accountId = 0;
    int32_t m_memberId = 0;
    int32_t m_identifier = 0;
    int32_t m_controller = 0;
    std::string m_name;
    int32_t m_profileIcon = 0;
    bool m_nemesis = false;
    float m_experience = 0.0f;
    float m_experienceGain = 0.0f;
    int32_t m_rank = 0;
    // Connection quality 0 (none) to 5 (excellent), already chosen between own and host link.
    int32_t m_connection = 0;
    int32_t m_memberState = 0;
    uint32_t m_flags = 0;
    // The member's status in the step into RoundStarted, and in the pending step.
    int32_t m_roundStartStatus = 0;
    int32_t m_pendingStatus = 0;
    bool m_hasStanding = false;
    MPMenuStanding m_standing;
};

// One track of the session's game plan.
struct MPMenuTrack {
    static constexpr uint32_t FlagUserTrack = 0x2;

    uint32_t m_id = 0;
    uint8_t m_type = 0;
    std::string m_name;
    std::string m_description;
    uint8_t m_difficulty = 0;
    uint8_t m_numRounds = 0;
    uint32_t m_flags = 0;
};

// A member of the platform party.
struct MPMenuPartyMember {
    static constexpr uint32_t FlagIsTalking = 0x2;
    static constexpr uint32_t FlagIsRemote = 0x8;
    static constexpr int32_t kStateInSession = 5;

    std::string m_name;
    uint32_t m_flags = 0;
    int32_t m_state = 0;
};

// The standings in the three orders the result screens ask for.
enum MPResultsField : int32_t { MPResultsFull = 0, MPResultsTotal = 1, MPResultsHeat = 2 };

// Everything the multiplayer menus read of the session, the party and the invites at one moment.
struct MPMenuSnapshot {
    bool m_hasSession = false;
    // Live and past Inited: the active players come from the members.
    bool m_liveAndInited = false;
    bool m_gameLoaded = false;
    // The session is joined and has a pending step (the player statuses).
    bool m_hasPendingTransition = false;
    int32_t m_sessionType = 0;
    int32_t m_mode = 0;
    int32_t m_bailoutAllowed = 0;
    int32_t m_numTracks = 0;
    int32_t m_selectedTrack = 0;
    int32_t m_trackCounter = 0;
    int32_t m_heatCounter = 0;
    // Both member lists together.
    int32_t m_playerCount = 0;
    std::vector<MPMenuTrack> m_tracks;
    // In slot order; members of state 0 are left out.
    std::vector<MPMenuPlayer> m_players;
    // Standings by field (MPResultsField), in standings order.
    std::vector<MPMenuStanding> m_standings[3];
    bool m_partyHost = false;
    // The party session has reached Joined; this machine hosts it; this machine is a client of
    // it (its host assigned and elsewhere). A joined party's client may not ask for a replay.
    bool m_partySessionJoined = false;
    bool m_hostsParty = false;
    bool m_partyClient = false;
    bool m_partyHasOthers = false;
    bool m_globalJoined = false;
    // The active local user without a session (the lobby's own entry).
    bool m_hasLocalUser = false;
    std::string m_localUserName;
    float m_localUserExperience = 0.0f;
    // The party and the pending invites (the low 32 bits of each invite's value, the session id
    // of the room it joins).
    std::vector<MPMenuPartyMember> m_party;
    std::vector<uint32_t> m_invites;
    // The active profile's name: "updatePartyButtons" tells whether the party lists it.
    std::string m_activeProfileName;
    // What the menus' scalar queries answer: the track list is shown (a same-screen session, or a
    // remote member joined over a connection); the session's current track; the step whose
    // timeout runs (the end-of-race countdown), its deadline on the session clock.
    bool m_trackListShown = false;
    bool m_hasCurrentTrack = false;
    uint32_t m_currentTrackId = 0;
    bool m_hasTimedStep = false;
    uint32_t m_timedStepDeadline = 0;

    const MPMenuTrack* currentTrack() const;
    const MPMenuPlayer* playerBySlot(uint32_t slot) const;
    // The tracks still to come after the current one; 0 while the track list is not shown.
    int32_t tracksToCome() const;
    // Milliseconds left before the timed step's deadline at the clock's time (negative past it).
    int32_t timedStepLeftMs(uint32_t now) const;
};

// ---- The published copy --------------------------------------------------------------------
// Main thread: replaces the copy (after each change of the session, party or invites).
void publishMPMenuSnapshot(MPMenuSnapshot snapshot);
// Any thread: the last published copy; an empty snapshot before the first.
std::shared_ptr<const MPMenuSnapshot> readMPMenuSnapshot();
// Main thread: the copy of the session (null: none) with the party, invites and local user kept
// from the last copy.
MPMenuSnapshot captureMPMenuSnapshot(kz::online::GameSession* session);
// Main thread: the messaging client's party and invites after each re-read, with the active
// profile's name; the session part of the copy stays.
void publishMPPartyLists(const kz::online::MessagingClient& messaging, const char* activeProfileName);
// Main thread: the online processor's messaging client's party and invites become the copy
// (nothing without the online processor).
void publishMPPartyCopy();
// Main thread, once a frame after the delayed requests have run: the current multiplayer
// processor's session (none without one) becomes the copy, with the online processor's party
// and invites, so what the session's events and the requests changed reaches the Menu thread
// whether or not a menu call went out.
void publishMPMenuFrame();
// The clock the countdown is read on: the sessions' clock (the engine's milliseconds); tests give
// their own (null: the engine's).
using MPMenuClock = uint32_t (*)();
void setMPMenuSnapshotClock(MPMenuClock clock);
uint32_t readMPMenuSnapshotClock();

// ---- Rules ---------------------------------------------------------------------------------
// Multiplayer experience as the level the menus show: plus 1, clamped to 1 to 60.
float mpExperienceLevel(float experience);
// "01:02.345", or "DNF" for an entry that did not finish.
std::string mpResultTimeText(const MPMenuStanding& entry);
// The finishing points (score_base) of an entry among the session's players.
int32_t mpScoreBase(const MPMenuStanding& entry, int32_t playerCount);
// The points an entry loses on a track of the type against the standings' leader.
int32_t mpPointReduction(const MPMenuStanding& entry, const MPMenuStanding& leader, int32_t trackType);
// The player object's state: 3 not in the race, 1 finished, 2 out, else 0.
int32_t mpPlayerState(const MPMenuSnapshot& snapshot, const MPMenuPlayer& player);
// The position-line value 0 to 1024 of a distance between the line's start and finish.
int32_t mpLinePosition(float distance, uint32_t start, uint32_t finish);
// A projected point (-1 to 1) in the 1280 by 720 menu space of the labels.
void mpLabelPoint(float projectedX, float projectedY, float& x, float& y);
// A projected point on a display of the size (the party fault).
void mpDisplayPoint(float projectedX, float projectedY, int32_t width, int32_t height, float& x, float& y);
// The party lists the active profile's name as a local entry (FlagIsRemote clear).
bool mpPartyListsLocalUser(const MPMenuSnapshot& snapshot);
// The settings of one track object of the menus' "trackListChanged" array.
void mpTrackFromMenuObject(gameswf::as_object& object, kz::online::TrackSettings& out);

// ---- Builders (menu values on the menu player; null or empty without one) -----------------
namespace mpmenu {
void fillPlayerObject(gameswf::as_object& object, const MPMenuSnapshot& snapshot, const MPMenuPlayer& player);
gameswf::as_array* buildActivePlayers(const MPMenuSnapshot& snapshot);
gameswf::as_object* buildHeatInfo(const MPMenuSnapshot& snapshot);
// curr_track and num_tracks as named members when withCounters.
gameswf::as_array* buildGameSettings(const MPMenuSnapshot& snapshot, bool withCounters);
void buildResultArray(gameswf::as_array& array, const MPMenuSnapshot& snapshot, int32_t field);
gameswf::as_object* buildResultObject(const MPMenuSnapshot& snapshot, int32_t field, bool withTracks);
gameswf::as_object* buildMoveToResults(const MPMenuSnapshot& snapshot);
gameswf::as_array* buildIngameOrder(const MPMenuSnapshot& snapshot);
gameswf::as_object* buildPositionEntry(const char* name, int32_t position);
// A labels entry: an array carrying its named members.
gameswf::as_array* buildLabelEntry(const MPMenuPlayer& player, float x, float y);
gameswf::as_object* buildPartyFault(float x, float y, int32_t memberId);
gameswf::as_array* buildGameInvites(const MPMenuSnapshot& snapshot);
// The ghost records as objects {name, uid (decimal text), type, developer}.
gameswf::as_array* buildGhostNames(const std::vector<MPGhostName>& ghosts);
gameswf::as_array* buildPartyMembers(const MPMenuSnapshot& snapshot);
gameswf::as_array* buildPlayerStatuses(const MPMenuSnapshot& snapshot);
// Whether a same-screen race offers the track: a built-in supercross track that is no tutorial.
bool isLocalMultiplayerTrack(const TrackInfo& track);
// The built-in tracks for same-screen races and for private races.
gameswf::as_array* buildLocalMultiplayerTracks();
gameswf::as_array* buildPrivateRaceTracks();
// The menus' "trackListChanged" array into the settings' track list, NumTracks its length;
// false (nothing changed) when the value is not an array.
bool changeTrackList(const gameswf::as_value& value, kz::online::GameSettings& out);
} // namespace mpmenu

// The 64-bit value as unsigned decimal text in a menu value.
gameswf::as_value uint64ToText(uint64_t value);
