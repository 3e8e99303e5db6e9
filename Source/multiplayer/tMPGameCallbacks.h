#pragma once

#include <cstdint>
#include <vector>

struct MPGhostName;

namespace gameswf {
class as_array;
}

namespace kz {
class FlashMenuHost;
}

namespace kz::online {
class GameSession;
}

// The race flow's calls into the multiplayer menus, one static function each: each logs its line,
// builds its values from the published session copy (tMPMenuData.h) and queues the call
// "MenuManager.execute.<name>" on row 6; "bikeSelectionTimeouted" is made at once and
// "inviteAccepted" goes through the main bindings' call.
class MPGameCallbacks {
public:
    static void minPlayersJoined();
    static void updateGameSettings(kz::online::GameSession& session);
    static void showNewPlayer(const char* name);
    static void updateActivePlayers(kz::online::GameSession* session);
    static void showPlayerRemoved(const char* name, uint32_t memberId);
    static void updateLiveControl(bool enabled);
    static void showPlayerVoted(uint32_t member, uint32_t vote);
    static void showVoteResult(uint32_t track);
    static void voteTimeouted();
    // The bike the bike-selection screen shows; 0 until the menus answer.
    static int32_t bikeSelectionTimeouted();
    static void moveToWaitingForPlayers();
    static void moveToLiveLobby();
    static void moveToGameRoom(uint32_t timeoutMs, kz::online::GameSession& session);
    static void moveToPreRace(uint32_t trackId, uint32_t trackIndex, uint32_t timeoutMs, bool userTrack);
    static void showPlayerReady(uint32_t memberId);
    static void startRaceLoading(uint32_t trackId, bool userTrack, uint32_t mode);
    static void showStartCount(int32_t seconds);
    static void hideHeatInfo();
    static void showPlayerFinished(uint32_t member, bool finished);
    static void stopEndRaceCountdown();
    static void startEndRaceCountdown(uint32_t milliseconds);
    static void startNextHeat();
    static void moveToResults(uint32_t timeoutMs, bool last, uint32_t results);
    static void playerTalking(uint32_t memberId, bool talking);
    static void playerLoggedOut(uint32_t member);
    static void sessionError(int32_t error, int32_t detail);
    static void closeLiveOperationMessage();
    static void showLiveOperationMessage(const char* textId);
    static void showMatchmakingStatus(const char* text);
    static void showInfoBar(const char* text, int32_t milliseconds);
    static void showMatchmakingConnectivity(const char* natText, int32_t quality, int32_t natType);
    static void updateMatchmakingProgress(int32_t milliseconds);
    static void matchmakingError(int32_t code);
    static void showInviteSendFailed();
    static void setInGameGhostPlayerNames(const std::vector<MPGhostName>& ghosts);
    // The heat plate at the race's start: the session's players and its current heat.
    static void showHeatInfo(kz::online::GameSession* session);
    static void showInviteSent();
    // An invitation accepted in the platform's overlay, with the messaging event's value.
    static void inviteAccepted(int32_t value);

    // The party's member count and whether it lists the active profile as a local member.
    static void updatePartyButtons(int32_t memberCount, bool localUserListed);
    // The menus' session error box: the composed message, its title and the error kind.
    static void showSessionError(const char* message, const char* title, int32_t kind);
    // The race display's multiplayer overlays, from the track's race tick.
    static void showPositionLine(gameswf::as_array* positions);
    static void updateIngameOrder();
    // Null clears the labels.
    static void updateSupercrossLabels(gameswf::as_array* labels);
    // A bike of the race faulted at the display point; the member id of its player.
    static void showPartyFault(float x, float y, int32_t memberId);
    static void setSelectedBikeFromEngine(int32_t bike);
    static void enableSteamOperation(bool enabled);
    // The multiplayer menus' natives, registered with the host in their table's order.
    static void registerMenuFunctions(kz::FlashMenuHost* host);
};
