#include "Source/multiplayer/tMPGameCallbacks.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"

// Each function logs, then hands its values to the menus. Until the menu bridge builds the menu
// values and the DOFlashCallBack on row 6, the hand-over is the marked step:
// [call site] The multiplayer menu bridge: the call "MenuManager.execute.<name>" with its values.

void MPGameCallbacks::minPlayersJoined() { KZ_LOG_INFO("--------- Minimum players joined ----------\n"); }

void MPGameCallbacks::updateGameSettings(kz::online::GameSession& /*session*/)
{
    KZ_LOG_INFO("--------- Updating game settings  ----------\n");
}

void MPGameCallbacks::showNewPlayer(const char* name)
{
    KZ_LOG_INFO("--------- Showing new player '%s' ----------\n", name);
}

void MPGameCallbacks::updateActivePlayers(kz::online::GameSession* session)
{
    if (session == nullptr) {
        KZ_LOG_INFO("--------- Updating active players (session inactive)  ----------\n");
        return;
    }
    KZ_LOG_INFO("--------- Updating active players (%u)  ----------\n", session->getMemberCount());
    for (uint32_t i = 0; i < session->getMemberCount(); ++i) {
        kz::network::MessagingGroup::Member& member = session->getSlot(static_cast<int>(i));
        if (member.m_state >= kz::online::GameSession::kMemberJoined)
            KZ_LOG_INFO("\tplayer [%s:%s]\n", member.toString(), "unknown");
        else if (member.m_state > kz::network::MessagingGroup::Member::StateRemoved)
            KZ_LOG_INFO("\tplayer [%u:not joined]\n", i);
    }
}

void MPGameCallbacks::showPlayerRemoved(const char* name, uint32_t memberId)
{
    KZ_LOG_INFO("--------- Showing player removed '%s' (%u) ----------\n", name, memberId);
}

void MPGameCallbacks::updateLiveControl(bool enabled) { KZ_LOG_INFO("Updating Live control %u\n", enabled ? 1u : 0u); }

void MPGameCallbacks::showPlayerVoted(uint32_t member, uint32_t vote)
{
    KZ_LOG_INFO("--------- Showing player %u voted %u ----------\n", member, vote);
}

void MPGameCallbacks::showVoteResult(uint32_t track)
{
    KZ_LOG_INFO("--------- Showing vote result %u ----------\n", track);
}

void MPGameCallbacks::voteTimeouted() { KZ_LOG_INFO("--------- Vote timeouted! ----------\n"); }

int32_t MPGameCallbacks::bikeSelectionTimeouted()
{
    KZ_LOG_INFO("--------- Bike selection timeouted! ----------\n");
    // [call site] FlashCallBacks::callFunction("MenuManager.execute.bikeSelectionTimeouted"), its
    // value as an integer. Without the menus: bike 0.
    return 0;
}

void MPGameCallbacks::moveToWaitingForPlayers()
{
    KZ_LOG_INFO("--------- Moving to waiting for players screen  ----------\n");
}

void MPGameCallbacks::moveToLiveLobby() { KZ_LOG_INFO("--------- Moving to Live Lobby ----------\n"); }

void MPGameCallbacks::moveToGameRoom(uint32_t timeoutMs, kz::online::GameSession& session)
{
    KZ_LOG_INFO("--------- Moving to game room (timeout=%umsecs, %u tracks) ----------\n", timeoutMs,
                static_cast<uint32_t>(session.getSessionSettings().m_game.m_tracks.getCount()));
}

void MPGameCallbacks::moveToPreRace(uint32_t trackId, uint32_t /*trackIndex*/, uint32_t timeoutMs, bool /*userTrack*/)
{
    KZ_LOG_INFO("--------- Moving to pre-race for track %u with timeout %u ----------\n", trackId, timeoutMs);
}

void MPGameCallbacks::showPlayerReady(uint32_t memberId)
{
    KZ_LOG_INFO("--------- Showing player %u ready  ----------\n", memberId);
}

void MPGameCallbacks::startRaceLoading(uint32_t trackId, bool userTrack, uint32_t mode)
{
    // The in-game loading screen ("setInGameLoadingScreen" with true) comes first, then the load.
    KZ_LOG_INFO("--------- Started race loading [track=%u;user=%u;mode=%u] ----------\n", trackId, userTrack ? 1u : 0u,
                mode);
}

void MPGameCallbacks::showStartCount(int32_t /*seconds*/) {}

void MPGameCallbacks::hideHeatInfo() { KZ_LOG_INFO("--------- Hiding heat info plate ------------\n"); }

void MPGameCallbacks::showPlayerFinished(uint32_t member, bool finished)
{
    KZ_LOG_INFO("--------- Showing player %u finished (%u) ----------\n", member, finished ? 1u : 0u);
}

void MPGameCallbacks::stopEndRaceCountdown() {}

void MPGameCallbacks::startEndRaceCountdown(uint32_t milliseconds)
{
    KZ_LOG_INFO("----------- Starting end race countdown with %ums -----------------\n", milliseconds);
}

void MPGameCallbacks::startNextHeat() { KZ_LOG_INFO("--------- Starting next heat ----------\n"); }

void MPGameCallbacks::moveToResults(uint32_t timeoutMs, bool last, uint32_t results)
{
    // Delayed 60 frames on row 6, after "hideFinishDialog" with 0.
    KZ_LOG_INFO("-------- Moving to result screen (timeout=%umsec, last=%u, results=%u) ---------\n", timeoutMs,
                last ? 1u : 0u, results);
}

void MPGameCallbacks::playerTalking(uint32_t memberId, bool talking)
{
    KZ_LOG_INFO("--------- Player %u talking status changed to %u ----------\n", memberId, talking ? 1u : 0u);
}

void MPGameCallbacks::playerLoggedOut(uint32_t member) { KZ_LOG_INFO("--------- Player %u logged out ----------\n", member); }

void MPGameCallbacks::sessionError(int32_t error, int32_t detail)
{
    KZ_LOG_INFO("--------- Session error %d (%d) ----------\n", error, detail);
}

void MPGameCallbacks::closeLiveOperationMessage() { KZ_LOG_INFO("--------- Closing live operation message ----------\n"); }

void MPGameCallbacks::showLiveOperationMessage(const char* textId)
{
    KZ_LOG_INFO("--------- Showing live operation message %s ----------\n", textId);
}

void MPGameCallbacks::showMatchmakingStatus(const char* text)
{
    KZ_LOG_INFO("--------- Matchmaking status '%s' ----------\n", text);
}

void MPGameCallbacks::showInfoBar(const char* text, int32_t milliseconds)
{
    KZ_LOG_INFO("--------- Info bar '%s' (%d ms) ----------\n", text, milliseconds);
}

void MPGameCallbacks::showMatchmakingConnectivity(const char* natText, int32_t quality, int32_t natType)
{
    KZ_LOG_INFO("--------- Matchmaking connectivity %s (quality=%d, nat=%d) ----------\n", natText, quality, natType);
}

void MPGameCallbacks::updateMatchmakingProgress(int32_t /*milliseconds*/) {}

void MPGameCallbacks::matchmakingError(int32_t code) { KZ_LOG_INFO("--------- Matchmaking error %d ----------\n", code); }

void MPGameCallbacks::showInviteSendFailed() { KZ_LOG_INFO("--------- Invite send failed ----------\n"); }

void MPGameCallbacks::setInGameGhostPlayerNames(uint32_t count)
{
    KZ_LOG_INFO("--------- Setting %u ghost names ----------\n", count);
}

void MPGameCallbacks::showHeatInfo(kz::online::GameSession* session)
{
    // Without a session the menus get an empty heat object.
    KZ_LOG_INFO("--------- Showing heat info (%u)  ----------\n", session != nullptr ? session->getMemberCount() : 0u);
}

void MPGameCallbacks::showInviteSent() {}

void MPGameCallbacks::inviteAccepted(int32_t value)
{
    // [call site] The main menu bindings' invite-accepted call: "MenuManager.inviteAccepted"
    // with the value and false, kept for later while the menus are not up.
    (void)value;
}
