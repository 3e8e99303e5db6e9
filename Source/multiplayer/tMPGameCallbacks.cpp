/*
 * Passes the race flow's news on to the menu scripts, turning numbers into floats and session data
 * into script objects. Functions that get a session publish a fresh copy of it and build their
 * objects from that copy; those that get only a slot number look the player up in the copy
 * published last. The class keeps no state of its own, so what the menus are told depends on that
 * shared copy and on the order in which the calls are queued.
 */
#include "Source/multiplayer/tMPGameCallbacks.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/multiplayer/tMPMessages.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzConnectionQuality.h"
#include "kz/online/kzGameSession.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"

#include <string>

// Every call is "MenuManager.execute.<name>", queued on the Menu row unless its function says
// otherwise. Calls that carry session data first publish a fresh copy of the session (they run on
// the thread that owns it), then build their values from that copy under the menu heap's lock.

namespace {

// Delay of the results screen alone; the calls made through mpQueueCall give no delay.
constexpr int32_t kMPResultsDelayFrames = 60;

// Callers take c_str() of the returned temporary, so the pointer lives only to the end of the
// calling statement. Whatever is queued must hold its own copy of the path.
std::string mpCallPath(const char* name)
{
    return std::string("MenuManager.execute.") + name;
}

// The values go to the script function in the order given here, which need not be the order of the
// C++ parameters (see moveToPreRace).
template <typename... Values>
void mpQueueCall(const char* name, const Values&... values)
{
    queueMenuCall(FlashCallBacks::kMenuRow, mpCallPath(name).c_str(), values...);
}

// The published copy of the session as it stands now (the caller owns the session).
std::shared_ptr<const MPMenuSnapshot> mpRepublish(kz::online::GameSession* session)
{
    // Publishing comes before reading, so the caller gets a copy at least as new as its own
    // capture. The shared pointer keeps that copy alive while objects are built from it, even if
    // another one is published meanwhile. A null session is passed on too, by updateActivePlayers
    // and showHeatInfo.
    publishMPMenuSnapshot(captureMPMenuSnapshot(session));
    return readMPMenuSnapshot();
}

// Takes the base type, so arrays and plain objects go through the same conversion.
gameswf::as_value mpObjectValue(gameswf::as_object* object)
{
    return gameswf::as_value(object);
}

} // namespace

void MPGameCallbacks::minPlayersJoined()
{
    KZ_LOG_INFO("--------- Minimum players joined ----------\n");
    mpQueueCall("minPlayersJoined");
}

void MPGameCallbacks::updateGameSettings(kz::online::GameSession& session)
{
    KZ_LOG_INFO("--------- Updating game settings  ----------\n");
    const std::shared_ptr<const MPMenuSnapshot> snapshot = mpRepublish(&session);
    // The lock is taken after the copy is published, so the capture runs outside it. It stays held
    // to the end of the function, over both the building of the object and its queueing.
    MenuHeapLock heap;
    mpQueueCall("updateCupSettings", mpObjectValue(mpmenu::buildGameSettings(*snapshot, true)));
}

void MPGameCallbacks::showNewPlayer(const char* name)
{
    KZ_LOG_INFO("--------- Showing new player '%s' ----------\n", name);
    mpQueueCall("showNewPlayer", name != nullptr ? name : "");
}

// Null is a valid argument and stands for no session: the log says so, and the menus still get a
// list, built from the copy captured without one.
void MPGameCallbacks::updateActivePlayers(kz::online::GameSession* session)
{
    if (session == nullptr) {
        KZ_LOG_INFO("--------- Updating active players (session inactive)  ----------\n");
    } else {
        KZ_LOG_INFO("--------- Updating active players (%u)  ----------\n", session->getMemberCount());
        // This loop serves only the log; the list the menus show comes from the published copy
        // below.
        for (uint32_t i = 0; i < session->getMemberCount(); ++i) {
            kz::network::MessagingGroup::Member& member = session->getSlot(static_cast<int>(i));
            // Members fall into three groups: from connected upwards they are logged with name and
            // connection grade, between removed and connected as not joined, and at removed or
            // below they get no line.
            if (member.m_state >= kz::online::GameSession::kMemberConnected) {
                // The grade of the connection the member is reached through (its own, else the
                // host's); none without a quality record.
                kz::network::QoSInfo qos;
                const int32_t quality = session->getMemberQoS(static_cast<int32_t>(i), qos)
                                            ? kz::online::ConnectionQuality::rate(qos)
                                            : kz::online::ConnectionQuality::TypeNone;
                KZ_LOG_INFO("\tplayer [%s:%s]\n", member.toString(),
                            kz::online::ConnectionQuality::getTypeName(quality));
            } else if (member.m_state > kz::network::MessagingGroup::Member::StateRemoved) {
                KZ_LOG_INFO("\tplayer [%u:not joined]\n", i);
            }
        }
    }
    const std::shared_ptr<const MPMenuSnapshot> snapshot = mpRepublish(session);
    MenuHeapLock heap;
    mpQueueCall("updateActivePlayers", mpObjectValue(mpmenu::buildActivePlayers(*snapshot)));
}

void MPGameCallbacks::showPlayerRemoved(const char* name, uint32_t memberId)
{
    KZ_LOG_INFO("--------- Showing player removed '%s' (%u) ----------\n", name, memberId);
    // The id sent is not the slot number: onUserLeft in MPGameProcessor passes the member's
    // m_order.
    mpQueueCall("showPlayerRemoved", name != nullptr ? name : "", static_cast<float>(memberId));
}

void MPGameCallbacks::updateLiveControl(bool enabled)
{
    KZ_LOG_INFO("Updating Live control %u\n", enabled ? 1u : 0u);
    mpQueueCall("updateLiveControl", enabled);
}

void MPGameCallbacks::showPlayerVoted(uint32_t member, uint32_t vote)
{
    // The menus name the player by member id; the log names the slot.
    KZ_LOG_INFO("--------- Showing player %u voted %u ----------\n", member, vote);
    // No session is passed in, so the last published copy has to do; nothing is captured here.
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    // Translates slot to member id. If slot 2 holds the player with member id 5, the menus get 5;
    // if the copy has no player in slot 2, they get the slot number 2 itself.
    const MPMenuPlayer* player = snapshot->playerBySlot(member);
    mpQueueCall("playerVoted",
                static_cast<float>(player != nullptr ? player->m_memberId : static_cast<int32_t>(member)),
                static_cast<float>(vote));
}

// The processor passes the session's m_selectedTrack setting here once a global session has its
// settings configured.
void MPGameCallbacks::showVoteResult(uint32_t track)
{
    KZ_LOG_INFO("--------- Showing vote result %u ----------\n", track);
    mpQueueCall("showVoteResult", static_cast<float>(track));
}

void MPGameCallbacks::voteTimeouted()
{
    KZ_LOG_INFO("--------- Vote timeouted! ----------\n");
    mpQueueCall("voteTimeouted");
}

// MPGameProcessor feeds the result straight into selectBike when the bike step times out, so this
// call needs its answer before it returns and cannot wait in the queue as the others do.
int32_t MPGameCallbacks::bikeSelectionTimeouted()
{
    KZ_LOG_INFO("--------- Bike selection timeouted! ----------\n");
    // At once: the caller records the menus' current bike as the selection.
    return menuInteger(FlashCallBacks::callFunction(mpCallPath("bikeSelectionTimeouted").c_str()));
}

void MPGameCallbacks::moveToWaitingForPlayers()
{
    KZ_LOG_INFO("--------- Moving to waiting for players screen  ----------\n");
    mpQueueCall("moveToWaitingForPlayers");
}

void MPGameCallbacks::moveToLiveLobby()
{
    KZ_LOG_INFO("--------- Moving to Live Lobby ----------\n");
    mpQueueCall("moveToLiveLobby");
}

// Sends the same settings object as updateGameSettings, with the time the players have in the
// room, in milliseconds, in front of it.
void MPGameCallbacks::moveToGameRoom(uint32_t timeoutMs, kz::online::GameSession& session)
{
    KZ_LOG_INFO("--------- Moving to game room (timeout=%umsecs, %u tracks) ----------\n", timeoutMs,
                static_cast<uint32_t>(session.getSessionSettings().m_game.m_tracks.getCount()));
    const std::shared_ptr<const MPMenuSnapshot> snapshot = mpRepublish(&session);
    MenuHeapLock heap;
    mpQueueCall("moveToGameRoom", static_cast<float>(timeoutMs),
                mpObjectValue(mpmenu::buildGameSettings(*snapshot, true)));
}

void MPGameCallbacks::moveToPreRace(uint32_t trackId, uint32_t trackIndex, uint32_t timeoutMs, bool userTrack)
{
    KZ_LOG_INFO("--------- Moving to pre-race for track %u with timeout %u ----------\n", trackId, timeoutMs);
    // The script's order differs from the parameters': track id, time-out, user-track flag, track
    // index. A call with id 7, index 2, time-out 15000 and no user track is queued as 7, 15000, 0,
    // 2.
    mpQueueCall("moveToPreRace", static_cast<float>(trackId), static_cast<float>(timeoutMs),
                static_cast<float>(userTrack ? 1 : 0), static_cast<float>(trackIndex));
}

// Takes the member id ready for use, so no lookup by slot is made here; the processor passes the
// slot's m_order.
void MPGameCallbacks::showPlayerReady(uint32_t memberId)
{
    KZ_LOG_INFO("--------- Showing player %u ready  ----------\n", memberId);
    mpQueueCall("playerReady", static_cast<float>(memberId));
}

void MPGameCallbacks::startRaceLoading(uint32_t trackId, bool userTrack, uint32_t mode)
{
    KZ_LOG_INFO("--------- Started race loading [track=%u;user=%u;mode=%u] ----------\n", trackId, userTrack ? 1u : 0u,
                mode);
    // The in-game loading screen first, so the menus switch to it before they start loading.
    mpQueueCall("setInGameLoadingScreen", true);
    // The user-track flag goes out as a boolean here, whereas moveToPreRace sends it as the number
    // 1 or 0.
    mpQueueCall("startRaceLoading", static_cast<float>(trackId), userTrack, static_cast<float>(mode));
}

void MPGameCallbacks::showStartCount(int32_t seconds)
{
    mpQueueCall("showStartCount", static_cast<float>(seconds));
}

void MPGameCallbacks::hideHeatInfo()
{
    KZ_LOG_INFO("--------- Hiding heat info plate ------------\n");
    mpQueueCall("hideHeatInfo");
}

void MPGameCallbacks::showPlayerFinished(uint32_t member, bool finished)
{
    KZ_LOG_INFO("--------- Showing player %u finished (%u) ----------\n", member, finished ? 1u : 0u);
    // The same slot-to-member-id lookup as in showPlayerVoted, with the slot number again standing
    // in for a player the copy lacks.
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    const MPMenuPlayer* player = snapshot->playerBySlot(member);
    mpQueueCall("showPlayerFinished",
                static_cast<float>(player != nullptr ? player->m_memberId : static_cast<int32_t>(member)),
                static_cast<float>(finished ? 1 : 0));
}

void MPGameCallbacks::stopEndRaceCountdown()
{
    mpQueueCall("stopEndRaceCountdown");
}

// This countdown is given in milliseconds, the start count of showStartCount in seconds.
void MPGameCallbacks::startEndRaceCountdown(uint32_t milliseconds)
{
    KZ_LOG_INFO("----------- Starting end race countdown with %ums -----------------\n", milliseconds);
    mpQueueCall("startEndRaceCountdown", static_cast<float>(milliseconds));
}

void MPGameCallbacks::startNextHeat()
{
    KZ_LOG_INFO("--------- Starting next heat ----------\n");
    mpQueueCall("startNextHeat");
}

void MPGameCallbacks::moveToResults(uint32_t timeoutMs, bool last, uint32_t results)
{
    // The session comes from the current processor, as the callers pass none. When no session is
    // followed any more, the results are built from the copy published last.
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    const std::shared_ptr<const MPMenuSnapshot> snapshot =
        session != nullptr ? mpRepublish(session) : readMPMenuSnapshot();
    // The count is the caller's (the race flow's heat results).
    KZ_LOG_INFO("-------- Moving to result screen (timeout=%umsec, last=%u, results=%u) ---------\n", timeoutMs,
                last ? 1u : 0u, results);
    // Called right away, while the move to the results below waits out its delay.
    FlashCallBacks::hideFinishDialog();
    MenuHeapLock heap;
    // The operation is made by hand because mpQueueCall has no way to give a delay. Its values are
    // built now, so the screen shows the results as they stood at this call, not as they stand
    // when the delay is over.
    FlashCallBacks::queueOperation(new DOFlashCallBack(mpCallPath("moveToResults").c_str(),
                                                       gameswf::as_value(static_cast<float>(timeoutMs)),
                                                       mpObjectValue(mpmenu::buildMoveToResults(*snapshot)),
                                                       gameswf::as_value(static_cast<float>(last ? 1 : 0))),
                                   FlashCallBacks::kMenuRow, kMPResultsDelayFrames);
}

void MPGameCallbacks::playerTalking(uint32_t memberId, bool talking)
{
    KZ_LOG_INFO("--------- Player %u talking status changed to %u ----------\n", memberId, talking ? 1u : 0u);
    mpQueueCall("playerTalking", static_cast<float>(memberId), static_cast<float>(talking ? 1 : 0));
}

void MPGameCallbacks::playerLoggedOut(uint32_t member)
{
    KZ_LOG_INFO("--------- Player %u logged out ----------\n", member);
    mpQueueCall("playerLoggedOut", static_cast<float>(member));
}

// Handles the numeric codes only and leaves the choice of words to mpmessages. The function that
// opens the menus' error box is showSessionError below, which takes finished texts.
void MPGameCallbacks::sessionError(int32_t error, int32_t detail)
{
    KZ_LOG_INFO("--------- Session error %d (%d) ----------\n", error, detail);
    mpmessages::showSessionError(error, detail);
}

void MPGameCallbacks::showSessionError(const char* message, const char* title, int32_t kind)
{
    mpQueueCall("sessionError", message != nullptr ? message : "", title != nullptr ? title : "",
                static_cast<float>(kind));
}

void MPGameCallbacks::closeLiveOperationMessage()
{
    KZ_LOG_INFO("--------- Closing live operation message ----------\n");
    mpQueueCall("closeLiveOperationMessage");
}

void MPGameCallbacks::showLiveOperationMessage(const char* textId)
{
    KZ_LOG_INFO("--------- Showing live operation message %s ----------\n", textId != nullptr ? textId : "");
    // The id is turned into its localized text before queueing, so the menus receive words and not
    // an id such as MP_WAITING_LIVE. A null id is looked up as an empty one.
    mpQueueCall("showLiveOperationMessage", mpLocalizedText(textId != nullptr ? textId : "").getData());
}

void MPGameCallbacks::showMatchmakingStatus(const char* text)
{
    KZ_LOG_INFO("--------- Matchmaking status '%s' ----------\n", text);
    mpQueueCall("showMatchmakingStatus", text != nullptr ? text : "");
}

void MPGameCallbacks::showInfoBar(const char* text, int32_t milliseconds)
{
    KZ_LOG_INFO("--------- Info bar '%s' (%d ms) ----------\n", text, milliseconds);
    FlashCallBacks::showInfoBar(text, static_cast<float>(milliseconds));
}

void MPGameCallbacks::showMatchmakingConnectivity(const char* natText, int32_t quality, int32_t natType)
{
    KZ_LOG_INFO("--------- Matchmaking connectivity %s (quality=%d, nat=%d) ----------\n", natText, quality, natType);
    mpQueueCall("showMatchmakingConnectivity", natText != nullptr ? natText : "", static_cast<float>(quality),
                static_cast<float>(natType));
}

void MPGameCallbacks::updateMatchmakingProgress(int32_t milliseconds)
{
    mpQueueCall("updateMatchmakingProgress", static_cast<float>(milliseconds));
}

void MPGameCallbacks::matchmakingError(int32_t code) { KZ_LOG_INFO("--------- Matchmaking error %d ----------\n", code); }

void MPGameCallbacks::showInviteSendFailed()
{
    KZ_LOG_INFO("--------- Invite send failed ----------\n");
    mpQueueCall("showInviteSendFailed");
}

void MPGameCallbacks::setInGameGhostPlayerNames(const std::vector<MPGhostName>& ghosts)
{
    KZ_LOG_INFO("--------- Setting %u ghost names ----------\n", static_cast<uint32_t>(ghosts.size()));
    // Held while the list of names is built and queued, as for the calls that send session data.
    MenuHeapLock heap;
    mpQueueCall("setInGameGhostPlayerNames", gameswf::as_value(mpmenu::buildGhostNames(ghosts)));
}

void MPGameCallbacks::showHeatInfo(kz::online::GameSession* session)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = mpRepublish(session);
    // May be null when the session has no current heat; the log then shows an empty track name.
    const MPMenuTrack* track = snapshot->currentTrack();
    KZ_LOG_INFO("--------- Showing heat info (%u)  ----------\n", session != nullptr ? session->getMemberCount() : 0u);
    // The second number of the pair is what is left, not the total: track counter 2 of 5 tracks is
    // logged as (2/3).
    if (session != nullptr)
        KZ_LOG_INFO("Track name: %s (%u/%u)\n", track != nullptr ? track->m_name.c_str() : "",
                    static_cast<uint32_t>(snapshot->m_trackCounter),
                    static_cast<uint32_t>(snapshot->m_numTracks - snapshot->m_trackCounter));
    MenuHeapLock heap;
    mpQueueCall("showHeatInfo", mpObjectValue(mpmenu::buildHeatInfo(*snapshot)));
}

void MPGameCallbacks::showInviteSent()
{
    mpQueueCall("showInviteSent");
}

void MPGameCallbacks::inviteAccepted(int32_t value)
{
    FlashCallBacks::inviteAccepted(static_cast<uint32_t>(value), false);
}

void MPGameCallbacks::updatePartyButtons(int32_t memberCount, bool localUserListed)
{
    mpQueueCall("updatePartyButtons", static_cast<float>(memberCount), static_cast<float>(localUserListed ? 1 : 0));
}

void MPGameCallbacks::showPositionLine(gameswf::as_array* positions)
{
    mpQueueCall("showPositionLine", mpObjectValue(positions));
}

void MPGameCallbacks::updateIngameOrder()
{
    // Works from the last published copy and does not capture a new one, so the order shown is
    // only as fresh as the latest call that published.
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    // Without a session in the copy there is no order to show, and the menus are left as they are.
    if (!snapshot->m_hasSession)
        return;
    MenuHeapLock heap;
    mpQueueCall("updateIngameOrder", mpObjectValue(mpmenu::buildIngameOrder(*snapshot)));
}

void MPGameCallbacks::updateSupercrossLabels(gameswf::as_array* labels)
{
    // Taken before the arguments are worked out, so it also covers the empty array made when
    // labels is null.
    MenuHeapLock heap;
    mpQueueCall("updateSupercrossLabels", mpObjectValue(labels != nullptr ? labels : newMenuArray()));
}

void MPGameCallbacks::showPartyFault(float x, float y, int32_t memberId)
{
    MenuHeapLock heap;
    mpQueueCall("showPartyFault", mpObjectValue(mpmenu::buildPartyFault(x, y, memberId)));
}

void MPGameCallbacks::setSelectedBikeFromEngine(int32_t bike)
{
    // The script function's name starts with a capital letter, unlike the others here; the path is
    // built from this text as it stands.
    mpQueueCall("SetSelectedBikeFromEngine", static_cast<float>(bike));
}

void MPGameCallbacks::enableSteamOperation(bool enabled)
{
    mpQueueCall("enableSteamOperation", enabled);
}
