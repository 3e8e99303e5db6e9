// The multiplayer menus' natives. They run on the Menu thread inside the menu player's call: the
// ones that change the race flow only queue a multiplayer menu request on row 0, which the main
// thread runs between frames; the queries answer at once; a few call the online layer directly.

#include "Source/multiplayer/tMPMenuFunctions.h"

#include "Source/DelayedOperation/tDOJoinLocalRace.h"
#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/multiplayer/tLANGameProcessor.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/stats/tTMSValues.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzQoSClient.h"
#include "kz/online/messaging/kzMessagingClient.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "platform/steam/steamApi.h"

#include <cstdio>
#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace {

// ---- Services as the natives find them at call time -----------------------------------------

kz::online::ClientOnlineSubSystem* mpfOnline()
{
    // The cast gives null both when no subsystem is registered and when the registered one is of
    // another type, so callers need a single null test.
    return dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
}

// Null when there is no system or the system holds no manager; callers test the result before each
// use.
kz::system::ProfileManager* mpfProfiles()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

// The function name goes into the warning alone. A caller that gets null skips its work, so
// without the processor the menu call ends with just the log line.
LiveGameProcessor* mpfLive(const char* function)
{
    LiveGameProcessor* live = kz::Singleton<LiveGameProcessor>::getInstance();
    if (live == nullptr)
        KZ_LOG_WARNING("No online game processor for %s\n", function);
    return live;
}

// ---- Argument and result helpers ---------------------------------------------------------------

void mpfQueue(DelayedOperation* operation, int32_t row)
{
    // Takes ownership of the operation: it is either handed to the queue or deleted here, so a
    // caller must not touch it after this call.
    GameBase* game = GameBase::getInstance();
    // Null arrives here when the nothrow new of a caller found no memory; the request is then
    // dropped without a log line.
    if (operation == nullptr)
        return;
    // Without a game or its queue nothing would run or free the operation, so it is deleted here
    // instead of leaking.
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        delete operation;
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(operation, row, 0);
}

// A multiplayer menu request of the kind with the value, queued on row 0 for the main thread.
DOMPMenuRequest* mpfRequest(uint32_t kind, int32_t value = 0)
{
    // Gives null when memory is short. mpfQueue accepts that null, but a caller that fills in
    // further fields has to test it first.
    return new (std::nothrow) DOMPMenuRequest(kind, 0, value);
}

// For requests that carry one integer at most. Those that need more, the track list and the
// invited account, take the object from mpfRequest, fill it in and queue it themselves.
void mpfQueueRequest(uint32_t kind, int32_t value = 0)
{
    mpfQueue(mpfRequest(kind, value), DOMPMenuRequest::kRow);
}

int32_t mpfInteger(const gameswf::fn_call& call, int index)
{
    return menuInteger(call.arg(index));
}

// The number goes out as a float, which holds every integer exactly up to 16777216 in magnitude;
// above that neighbouring values merge, so 16777217 becomes 16777216.
void mpfSetNumber(const gameswf::fn_call& call, int32_t value)
{
    call.result->set_number(static_cast<float>(value));
}

// A null array leaves the call's result as it was, so a builder's return value can be passed in
// untested.
void mpfSetArray(const gameswf::fn_call& call, gameswf::as_array* array)
{
    if (array != nullptr)
        call.result->set_object(array);
}

void mpfSetObject(const gameswf::fn_call& call, gameswf::as_object* object)
{
    if (object != nullptr)
        call.result->set_object(object);
}

// Callers use the controller as an index into the label table or cast it to unsigned for the join
// operation, so this test has to come first: -1 would turn into 4294967295 there.
bool mpfValidController(int32_t controller, const char* function)
{
    if (controller >= 0 && controller < mpmenufunctions::kControllerCount)
        return true;
    KZ_LOG_WARNING("%s: no controller %d\n", function, controller);
    return false;
}

// ---- Profile state and level gate -------------------------------------------------------------

// The player labels of the controllers: the second controller shows the third label.
constexpr const char* kMPFPlayerLabels[mpmenufunctions::kControllerCount] = {"MP_PLAYER1", "MP_PLAYER3", "MP_PLAYER2",
                                                                             "MP_PLAYER4"};

// Answers an object with "name" and "signInProfile". The controller must have passed
// mpfValidController, since it indexes the label table without another test.
gameswf::as_object* mpfProfileState(int32_t controller)
{
    gameswf::as_object* state = newMenuObject();
    if (state == nullptr)
        return nullptr;
    kz::system::ProfileManager* profiles = mpfProfiles();
    // Controller 0 alone can show a real profile, and profile 0 is fetched only after it is
    // reported available. Controller 2, for example, gets the text of "MP_PLAYER2" and
    // signInProfile false even while a profile is signed in.
    kz::system::Profile* profile =
        controller == 0 && profiles != nullptr && profiles->isProfileAvailable(0) ? profiles->getProfile(0) : nullptr;
    if (profile != nullptr) {
        state->set_member("name", gameswf::as_value(profile->getName().getData()));
        state->set_member("signInProfile", gameswf::as_value(true));
    } else {
        state->set_member("name", gameswf::as_value(mpLocalizedText(kMPFPlayerLabels[controller]).getData()));
        state->set_member("signInProfile", gameswf::as_value(false));
    }
    return state;
}

// The active local user's multiplayer experience; false without a logged-in active user.
bool mpfActiveUserExperience(double& experience)
{
    // The output is written on the successful path alone; each false return leaves the caller's
    // value as it was.
    kz::online::ClientOnlineSubSystem* online = mpfOnline();
    kz::system::ProfileManager* profiles = mpfProfiles();
    if (online == nullptr || profiles == nullptr)
        return false;
    const int index = profiles->getActiveProfileIndex();
    // The index is held against the user count before the entry is read, so an active profile
    // without an online user entry counts as not logged in.
    if (index >= online->getUserCount() || online->getUserEntry(index).m_loggedIn == 0)
        return false;
    kz::online::User* user = online->getActiveUser();
    if (user == nullptr)
        return false;
    // Asks for the total when the flag says it is not there yet. The line below reads the value
    // without testing the flag again.
    if ((user->m_statsFlags & kz::online::User::kFlagTotalXPLoaded) == 0)
        user->loadMultiplayerXP();
    experience = user->m_rating.m_totalXP.m_value;
    return true;
}

// The modes the level gate knows: the level the menus show and the experience it takes.
struct MPFModeGate {
    // Compared with the first argument of isGameModeAllowed.
    int32_t mode;
    // Sent to the menus for display; it takes no part in the decision.
    int32_t level;
    // The least total experience that opens the mode. Reaching it exactly is enough.
    double experience;
};
// The shown level and the experience limit of a row are separate values, so a change to one has to
// be carried over to the other by hand.
constexpr MPFModeGate kMPFModeGates[] = {
    {LiveGameProcessor::kModeZorvan, 6, LiveGameProcessor::kAllModesLevel},
    {LiveGameProcessor::kModeMotocross, 2, LiveGameProcessor::kMotocrossLevel},
};

// ---- The natives, in table order --------------------------------------------------------------

void mpfSetMatchmakingPreferences(const gameswf::fn_call& call)
{
    // Works on the matchmaking client directly within the menu call, with nothing queued. The
    // arguments come in the order sociality, connection quality, match quality, and
    // getMatchmakingPreferences hands the same options back as "social", "connq" and "matchq".
    kz::online::MatchmakingClient* matchmaking = kz::online::MatchmakingClient::getInstance();
    if (matchmaking == nullptr)
        return;
    kz::online::MatchmakingSettings& settings = matchmaking->getMatchmakingSettings();
    settings.setOption(kz::online::MatchmakingSettings::OptionSociality, mpfInteger(call, 0));
    settings.setOption(kz::online::MatchmakingSettings::OptionConnectionQuality, mpfInteger(call, 1));
    settings.setOption(kz::online::MatchmakingSettings::OptionMatchQuality, mpfInteger(call, 2));
}

void mpfGetMatchmakingPreferences(const gameswf::fn_call& call)
{
    gameswf::as_object* preferences = newMenuObject();
    if (preferences == nullptr)
        return;
    kz::online::MatchmakingClient* matchmaking = kz::online::MatchmakingClient::getInstance();
    // Without a matchmaking client each option reads as 0, so the script still gets an object with
    // its three members.
    const auto option = [matchmaking](int id) {
        return matchmaking != nullptr ? matchmaking->getMatchmakingSettings().getOption(id) : 0;
    };
    preferences->set_member("social", gameswf::as_value(option(kz::online::MatchmakingSettings::OptionSociality)));
    preferences->set_member("connq",
                            gameswf::as_value(option(kz::online::MatchmakingSettings::OptionConnectionQuality)));
    preferences->set_member("matchq", gameswf::as_value(option(kz::online::MatchmakingSettings::OptionMatchQuality)));
    call.result->set_object(preferences);
}

void mpfVoteTrack(const gameswf::fn_call& call)
{
    // The argument is passed on without a range test; whatever runs the request on the main thread
    // has to judge it.
    mpfQueueRequest(DOMPMenuRequest::KindVoteTrack, mpfInteger(call, 0));
}

void mpfSelectBike(const gameswf::fn_call& call)
{
    mpfQueueRequest(DOMPMenuRequest::KindSelectBike, mpfInteger(call, 0));
}

void mpfTrackListChanged(const gameswf::fn_call& call)
{
    // The request is made first so that the track list can be written straight into its own
    // settings. The session's settings are not touched from the Menu thread; the list travels to
    // the main thread inside the request.
    DOMPMenuRequest* request = mpfRequest(DOMPMenuRequest::KindTrackListChanged);
    if (request == nullptr)
        return;
    // False means that the argument was no array. The request has not reached the queue yet, so it
    // still belongs to this function and has to be deleted here.
    if (!mpmenu::changeTrackList(call.arg(0), request->m_settings)) {
        KZ_LOG_WARNING("trackListChanged: no track list\n");
        delete request;
        return;
    }
    mpfQueue(request, DOMPMenuRequest::kRow);
}

// The session's settings belong to the main thread: the rule reaches them through a request.
void mpfGameSettingsChanged(const gameswf::fn_call& call)
{
    // One member of the passed object is read, "bailoutAllowed"; other members the script may set
    // have no effect here.
    const int32_t bailout = menuInteger(menuMember(call.arg(0), "bailoutAllowed"));
    KZ_LOG_INFO("Bailout allowed set to %u\n", static_cast<uint32_t>(bailout));
    mpfQueueRequest(DOMPMenuRequest::KindGameSettingsChanged, bailout);
}

void mpfGetLiveMotocrossResult(const gameswf::fn_call& call)
{
    // The array is made before the session is looked at, so without a session the script gets an
    // empty array and not a missing value.
    gameswf::as_array* results = newMenuArray();
    if (results == nullptr)
        return;
    // The shared pointer keeps this copy alive while the array is built, even if the main thread
    // publishes a newer one in the meantime.
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    if (snapshot->m_hasSession)
        mpmenu::buildResultArray(*results, *snapshot, MPResultsFull);
    call.result->set_object(results);
}

void mpfGetLiveSupercrossResult(const gameswf::fn_call& call)
{
    const int32_t field = mpfInteger(call, 0);
    // The field picks one of the snapshot's three standings lists, so 0 to 2 are accepted. For -1
    // or 3 the call logs a warning and sets no result.
    if (field < MPResultsFull || field > MPResultsHeat) {
        KZ_LOG_WARNING("getLiveSupercrossResult: no results field %d\n", field);
        return;
    }
    // The pointer returned by readMPMenuSnapshot is a temporary that lives to the end of this
    // statement, so the reference stays valid while the builder runs. Storing that reference for a
    // later statement would leave it dangling.
    mpfSetObject(call, mpmenu::buildResultObject(*readMPMenuSnapshot(), field, true));
}

void mpfGetPlayerMpStatuses(const gameswf::fn_call& call)
{
    mpfSetArray(call, mpmenu::buildPlayerStatuses(*readMPMenuSnapshot()));
}

void mpfCancelMatchmaking(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindCancelMatchmaking);
}

void mpfContinueToNextHeat(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindContinueToNextHeat);
}

void mpfContinueToVote(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindContinueToVote);
}

void mpfReplayMultiplayer(const gameswf::fn_call&)
{
    KZ_LOG_INFO("Replay multiplayer called!\n");
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    // A machine that has joined a party session may ask for a replay only as its host. Joined and
    // not hosting is refused; when no party session is joined the request is queued whatever the
    // host flag says.
    if (snapshot->m_partySessionJoined && !snapshot->m_hostsParty) {
        KZ_LOG_WARNING("Party client tried to start matchmaking -- denied!\n");
        return;
    }
    mpfQueueRequest(DOMPMenuRequest::KindReplay);
}

// The published copy of the session, warned about when there is none.
std::shared_ptr<const MPMenuSnapshot> mpfSessionCopy(const char* what)
{
    // The returned pointer is good to read even without a session; the warning is all that happens
    // then. Callers still have to test m_hasSession before they use the session's fields.
    std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    if (!snapshot->m_hasSession)
        KZ_LOG_WARNING("Requesting %s when session not initialized\n", what);
    return snapshot;
}

void mpfGetMpGameType(const gameswf::fn_call& call)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = mpfSessionCopy("game type");
    // 0 is the answer without a session, so a script that has to tell the two cases apart should
    // ask isSessionInitialized.
    mpfSetNumber(call, snapshot->m_hasSession ? snapshot->m_sessionType : 0);
}

void mpfGetMpGameMode(const gameswf::fn_call& call)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = mpfSessionCopy("game mode");
    mpfSetNumber(call, snapshot->m_hasSession ? snapshot->m_mode : 0);
}

void mpfIsSessionInitialized(const gameswf::fn_call& call)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = mpfSessionCopy("game type");
    // Both flags have to hold: a session that exists but is not yet live and past Inited still
    // answers false.
    call.result->set_bool(snapshot->m_hasSession && snapshot->m_liveAndInited);
}

void mpfGetTrackListSize(const gameswf::fn_call& call)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    // tracksToCome itself answers 0 while the track list is not shown, so the test below decides
    // about the log line alone and the number goes out in either case.
    const int32_t size = snapshot->tracksToCome();
    if (snapshot->m_hasSession && snapshot->m_trackListShown)
        KZ_LOG_INFO("Returning track list size %d\n", size);
    mpfSetNumber(call, size);
}

void mpfGetNextMpTrack(const gameswf::fn_call& call)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    // 0 stands for both "no session" and "no current track".
    mpfSetNumber(call, snapshot->m_hasSession && snapshot->m_hasCurrentTrack
                           ? static_cast<int32_t>(snapshot->m_currentTrackId)
                           : 0);
}

// The countdown runs on between copies: the deadline is read against the sessions' clock now.
void mpfGetEndRaceTimeout(const gameswf::fn_call& call)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    // Without a running timed step no result is set, which differs from a countdown that has run
    // out: that one answers "00:00".
    if (!snapshot->m_hasSession || !snapshot->m_hasTimedStep)
        return;
    const int32_t left = snapshot->timedStepLeftMs(readMPMenuSnapshotClock());
    char text[16];
    // Whole seconds, rounded down and held at zero: 12999 ms left gives "00:12", and a deadline 5
    // ms in the past gives "00:00". The largest int32 value leaves seven digits of seconds, so the
    // text fits the 16 characters.
    std::snprintf(text, sizeof(text), "00:%02u", static_cast<uint32_t>(left > 0 ? left / 1000 : 0));
    call.result->set_string(text);
}

void mpfGetActivePlayers(const gameswf::fn_call& call)
{
    KZ_LOG_FATAL("YOU SHOULD NOT CALL GETACTIVEPLAYERS!\n");
    // No player is read from the session copy here; the array is empty by design of this call.
    mpfSetArray(call, newMenuArray());
}

void mpfIsGameModeAllowed(const gameswf::fn_call& call)
{
    gameswf::as_object* result = newMenuObject();
    if (result == nullptr)
        return;
    const int32_t mode = mpfInteger(call, 0);
    double experience = 0.0;
    bool allowed = false;
    // Without a logged-in active user the loop is skipped, so the object carries allowed false and
    // no "level" member.
    if (mpfActiveUserExperience(experience)) {
        // A mode without a row in the table matches nothing and ends as not allowed, again without
        // a level. For the motocross mode the level is 2, and allowed is true once the experience
        // has reached kMotocrossLevel.
        for (const MPFModeGate& gate : kMPFModeGates) {
            if (gate.mode != mode)
                continue;
            result->set_member("level", gameswf::as_value(gate.level));
            allowed = experience >= gate.experience;
        }
    }
    result->set_member("allowed", gameswf::as_value(allowed));
    call.result->set_object(result);
}

void mpfInitLive(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindInitLive);
}

void mpfUninitLive(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindUninitLive);
}

void mpfStartQuickGame(const gameswf::fn_call&)
{
    // The four start natives queue the same kind of request and differ in the mode value they send
    // with it.
    mpfQueueRequest(DOMPMenuRequest::KindFindRace, LiveGameProcessor::kModeQuickGame);
}

void mpfStartMotocross(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindFindRace, LiveGameProcessor::kModeMotocross);
}

void mpfStartSupercross(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindFindRace, LiveGameProcessor::kModeSupercross);
}

void mpfStartZorvan(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindFindRace, LiveGameProcessor::kModeZorvan);
}

void mpfIsLiveControlEnabled(const gameswf::fn_call& call)
{
    const std::shared_ptr<const MPMenuSnapshot> snapshot = readMPMenuSnapshot();
    // Both conditions come from one copy, so they describe the same moment. One pending invite is
    // enough to disable the controls, and so is being a client in a party; an empty invite list on
    // a machine that is no party client enables them.
    const bool pending = !snapshot->m_invites.empty();
    const bool partyClient = snapshot->m_partyClient;
    const bool enabled = !pending && !partyClient;
    KZ_LOG_INFO("enabled=%u; pending=%u; partyclient=%u\n", enabled ? 1u : 0u, pending ? 1u : 0u,
                partyClient ? 1u : 0u);
    call.result->set_bool(enabled);
}

// The member leaves the session on the main thread, where the session's tables change.
void mpfKickPlayer(const gameswf::fn_call& call)
{
    mpfQueueRequest(DOMPMenuRequest::KindKickPlayer, mpfInteger(call, 0));
}

void mpfCancelLiveOperation(const gameswf::fn_call&)
{
    // Runs whether or not there is an online processor; the reset after it depends on one. Both
    // happen within the menu call, while exitToLobby queues its reset for the main thread.
    MPGameCallbacks::moveToLiveLobby();
    if (LiveGameProcessor* live = mpfLive("cancelLiveOperation"))
        live->resetToLobby();
}

void mpfInitFindRace(const gameswf::fn_call&)
{
}

void mpfCreatePrivateRace(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindCreatePrivateRace);
}

void mpfStartPrivateRace(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindStartPrivateRace);
}

void mpfJoinPrivateRace(const gameswf::fn_call&)
{
    // Joining calls the processor directly, unlike creating, starting and cancelling a private
    // race, which go through the queue.
    if (LiveGameProcessor* live = mpfLive("joinPrivateRace"))
        live->findRace(LiveGameProcessor::kModePrivateRace);
}

void mpfGetPrivateRaceTracks(const gameswf::fn_call& call)
{
    mpfSetArray(call, mpmenu::buildPrivateRaceTracks());
}

void mpfGetMpGameSettings(const gameswf::fn_call& call)
{
    KZ_LOG_INFO("--------- Game settings queried  ----------\n");
    // With false the array comes without the named members curr_track and num_tracks.
    mpfSetArray(call, mpmenu::buildGameSettings(*readMPMenuSnapshot(), false));
}

void mpfAcceptInvite(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindAcceptInvite);
}

void mpfRejectInvite(const gameswf::fn_call&)
{
    // A rejection goes to the messaging client at once, while acceptInvite is queued for the main
    // thread.
    if (kz::online::MessagingClient* messaging = kz::online::MessagingClient::getInstance())
        messaging->rejectInvite(0);
}

void mpfInviteLiveParty(const gameswf::fn_call&)
{
    if (LiveGameProcessor* live = mpfLive("inviteLiveParty"))
        live->inviteParty();
}

void mpfInviteFriends(const gameswf::fn_call&)
{
    if (LiveGameProcessor* live = mpfLive("inviteFriends"))
        live->showGameInviteUI();
}

void mpfInviteFriend(const gameswf::fn_call& call)
{
    // The second argument tells what the id is. When true it is a Steam id, which has to be turned
    // into an account first, and no request is queued here; when false it is already the account
    // id and goes into the request.
    const std::string id = call.arg(0).to_string();
    if (call.arg(1).to_bool()) {
        // The publisher account linked to the Steam id; its answer sends the invitation.
        if (!OnlineLogin::lookUpSteamFriendAccount(id))
            KZ_LOG_WARNING("inviteFriend: no account link look-up for a Steam friend\n");
        return;
    }
    DOMPMenuRequest* request = mpfRequest(DOMPMenuRequest::KindInviteUser);
    if (request == nullptr)
        return;
    // The id is 64 bits wide, so it comes as text and travels in m_id, not in the request's int32
    // value, where 4294967297 would not fit. It has to be set before mpfQueue, which takes the
    // request over.
    request->m_id = static_cast<uint64_t>(tms_values::parseInt64(id.c_str()));
    mpfQueue(request, DOMPMenuRequest::kRow);
}

void mpfJoinLiveParty(const gameswf::fn_call&)
{
    if (LiveGameProcessor* live = mpfLive("joinLiveParty"))
        live->showPartyUI();
}

void mpfGetGameInvites(const gameswf::fn_call& call)
{
    gameswf::as_array* invites = mpmenu::buildGameInvites(*readMPMenuSnapshot());
    // The builder may return null; the log then counts 0 and mpfSetArray leaves the result alone.
    KZ_LOG_INFO("Invites queried -- returning %u\n", invites != nullptr ? static_cast<uint32_t>(invites->size()) : 0u);
    mpfSetArray(call, invites);
}

void mpfGetPartyMembers(const gameswf::fn_call& call)
{
    gameswf::as_array* members = mpmenu::buildPartyMembers(*readMPMenuSnapshot());
    KZ_LOG_INFO("Queried %u party members\n", members != nullptr ? static_cast<uint32_t>(members->size()) : 0u);
    mpfSetArray(call, members);
}

void mpfGetLiveStatistics(const gameswf::fn_call& call)
{
    kz::online::ClientOnlineSubSystem* online = mpfOnline();
    // Null when there is no online subsystem or the client found is not a QoS client; both cases
    // are shown as zeros and not as an error.
    auto* qos = online != nullptr ? dynamic_cast<kz::online::QoSClient*>(online->get(kz::online::OnlineClient::DescQoS))
                                  : nullptr;
    const int32_t roundTrip = qos != nullptr ? static_cast<int32_t>(qos->getServerRecord().m_medianRoundTrip) : 0;
    const float packetLoss = qos != nullptr ? qos->getServerRecord().m_packetLoss : 0.0f;
    // 0 without the online subsystem, which liveStatisticsText shows as "NA". Fully offline the
    // text therefore reads 0 for the round trip, 0.00 for the loss and 'NA' for the NAT type.
    const uint32_t natType = online != nullptr ? online->getNATType() : 0;
    call.result->set_string(mpmenufunctions::liveStatisticsText(roundTrip, packetLoss, natType).getData());
}

void mpfCancelPrivateRace(const gameswf::fn_call&)
{
    KZ_LOG_INFO("Cancel Private Race\n");
    mpfQueueRequest(DOMPMenuRequest::KindCancelPrivateRace);
}

void mpfSendMessageToFriend(const gameswf::fn_call& call)
{
    // Null while the Steam API is not initialised, so it is tested before any argument is read.
    platform::steam::ISteamFriends* friends = platform::steam::SteamFriends();
    if (friends == nullptr) {
        KZ_LOG_WARNING("sendMessageToFriend: Steam not initialised\n");
        return;
    }
    const std::string steamId = call.arg(0).to_string();
    const std::string message = call.arg(1).to_string();
    // The Steam id is a 64-bit number that comes as decimal text. It is parsed as signed and cast
    // to unsigned, which keeps the bit pattern.
    friends->ReplyToFriendMessage(static_cast<uint64_t>(tms_values::parseInt64(steamId.c_str())), message.c_str());
}

void mpfRequestFriend(const gameswf::fn_call& call)
{
    VelbyWrapper* platform = VelbyWrapper::getInstance();
    if (platform == nullptr) {
        KZ_LOG_WARNING("requestFriend: no platform client\n");
        return;
    }
    // The text is a temporary that lives until this statement ends, so the pointer is good for the
    // duration of the call and no longer.
    platform->requestFriendship(call.arg(0).to_string().c_str());
}

void mpfCreateLocalRace(const gameswf::fn_call&)
{
    if (LocalMPGameProcessor* local = kz::Singleton<LocalMPGameProcessor>::getInstance())
        local->createRace();
}

void mpfCancelLocalRace(const gameswf::fn_call&)
{
    kz::online::ClientOnlineSubSystem* online = mpfOnline();
    kz::system::ProfileManager* profiles = mpfProfiles();
    kz::system::Profile* profile = profiles != nullptr ? profiles->getActiveProfile() : nullptr;
    // The login and the reset below do not depend on each other: a missing profile skips the
    // login, but the local race is still reset. The login comes first.
    if (online != nullptr && profile != nullptr)
        online->login(*profile);
    if (LocalMPGameProcessor* local = kz::Singleton<LocalMPGameProcessor>::getInstance())
        local->reset();
}

void mpfStartLocalRace(const gameswf::fn_call&)
{
    mpfQueueRequest(DOMPMenuRequest::KindStartLocalRace);
}

void mpfJoinLocalMultiplayer(const gameswf::fn_call& call)
{
    const int32_t controller = mpfInteger(call, 0);
    if (!mpfValidController(controller, "joinLocalMultiplayer"))
        return;
    KZ_LOG_INFO("Joining local race with user %u\n", static_cast<uint32_t>(controller));
    // The profile state is answered at once, while the join waits in the queue, so the answer says
    // nothing about whether the join succeeded.
    mpfSetObject(call, mpfProfileState(controller));
    mpfQueue(new (std::nothrow) DOJoinLocalRace(static_cast<uint32_t>(controller), false, kz::String()),
             DOJoinLocalRace::kRow);
}

void mpfLeaveLocalMultiplayer(const gameswf::fn_call& call)
{
    const int32_t controller = mpfInteger(call, 0);
    if (!mpfValidController(controller, "leaveLocalMultiplayer"))
        return;
    KZ_LOG_INFO("Leaving local race with user %u\n", static_cast<uint32_t>(controller));
    // The same operation as for joining, on the same row, with the second argument true for
    // leaving. The script gets no result.
    mpfQueue(new (std::nothrow) DOJoinLocalRace(static_cast<uint32_t>(controller), true, kz::String()),
             DOJoinLocalRace::kRow);
}

void mpfGetProfileState(const gameswf::fn_call& call)
{
    const int32_t controller = mpfInteger(call, 0);
    // An invalid controller leaves a warning in the log and no result for the script.
    if (mpfValidController(controller, "getProfileState"))
        mpfSetObject(call, mpfProfileState(controller));
}

void mpfGetLocalMultiplayerTracks(const gameswf::fn_call& call)
{
    mpfSetArray(call, mpmenu::buildLocalMultiplayerTracks());
}

// The profile manager of this system signs nobody in from the menus: the sign-in answers false.
void mpfSignInPlayer(const gameswf::fn_call&)
{
}

void mpfExitToLobby(const gameswf::fn_call&)
{
    // The reset waits for the main thread, unlike the one in cancelLiveOperation.
    mpfQueueRequest(DOMPMenuRequest::KindResetToLobby);
}

void mpfInitLAN(const gameswf::fn_call&)
{
    if (LANGameProcessor* lan = kz::Singleton<LANGameProcessor>::getInstance())
        lan->init();
    else
        KZ_LOG_WARNING("No LAN game processor for initLAN\n");
}

void mpfGetASMacro(const gameswf::fn_call& call)
{
    // The type is tested first, so an argument that is no string answers false without being
    // converted. The comparison is exact: "STEAM_ENABLE" gives true, "steam_enable" gives false.
    call.result->set_bool(call.arg(0).is_string() && call.arg(0).to_string() == "STEAM_ENABLE");
}

} // namespace

// The text of each row is the name the menu scripts call, so renaming one here cuts those scripts
// off from their native. Several names may share a function, as the LAN start rows below do with
// the live ones.
const MenuNativeBinding kMPMenuNatives[] = {
    {"setMatchmakingPreferences", mpfSetMatchmakingPreferences},
    {"getMatchmakingPreferences", mpfGetMatchmakingPreferences},
    {"voteTrack", mpfVoteTrack},
    {"selectBike", mpfSelectBike},
    {"trackListChanged", mpfTrackListChanged},
    {"mpGameSettingsChanged", mpfGameSettingsChanged},
    {"getLiveMotocrossResult", mpfGetLiveMotocrossResult},
    {"getLiveSupercrossResult", mpfGetLiveSupercrossResult},
    {"getPlayerMpStatuses", mpfGetPlayerMpStatuses},
    {"cancelMatchmaking", mpfCancelMatchmaking},
    {"continueToNextHeat", mpfContinueToNextHeat},
    {"continueToVote", mpfContinueToVote},
    {"replayMultiplayer", mpfReplayMultiplayer},
    {"getMpGameType", mpfGetMpGameType},
    {"getMpGameMode", mpfGetMpGameMode},
    {"isSessionInitialized", mpfIsSessionInitialized},
    {"getTrackListSize", mpfGetTrackListSize},
    {"getNextMpTrack", mpfGetNextMpTrack},
    {"getEndRaceTimeout", mpfGetEndRaceTimeout},
    {"getActivePlayers", mpfGetActivePlayers},
    {"isGameModeAllowed", mpfIsGameModeAllowed},
    {"initLive", mpfInitLive},
    {"uninitLive", mpfUninitLive},
    {"startLiveQuickGame", mpfStartQuickGame},
    {"startLiveMotocross", mpfStartMotocross},
    {"startLiveSupercross", mpfStartSupercross},
    {"startLiveZorvan", mpfStartZorvan},
    {"isLiveControlEnabled", mpfIsLiveControlEnabled},
    {"kickPlayer", mpfKickPlayer},
    {"cancelLiveOperation", mpfCancelLiveOperation},
    {"initFindRace", mpfInitFindRace},
    {"createPrivateRace", mpfCreatePrivateRace},
    {"startPrivateRace", mpfStartPrivateRace},
    {"joinPrivateRace", mpfJoinPrivateRace},
    {"getPrivateRaceTracks", mpfGetPrivateRaceTracks},
    {"getMpGameSettings", mpfGetMpGameSettings},
    {"acceptInvite", mpfAcceptInvite},
    {"rejectInvite", mpfRejectInvite},
    {"inviteLiveParty", mpfInviteLiveParty},
    {"inviteFriends", mpfInviteFriends},
    {"inviteFriend", mpfInviteFriend},
    {"joinLiveParty", mpfJoinLiveParty},
    {"getGameInvites", mpfGetGameInvites},
    {"getPartyMembers", mpfGetPartyMembers},
    {"getLiveStatistics", mpfGetLiveStatistics},
    {"cancelPrivateRace", mpfCancelPrivateRace},
    {"sendMessageToFriend", mpfSendMessageToFriend},
    {"requestFriend", mpfRequestFriend},
    {"createLocalRace", mpfCreateLocalRace},
    {"cancelLocalRace", mpfCancelLocalRace},
    {"startLocalRace", mpfStartLocalRace},
    {"joinLocalMultiplayer", mpfJoinLocalMultiplayer},
    {"leaveLocalMultiplayer", mpfLeaveLocalMultiplayer},
    {"getProfileState", mpfGetProfileState},
    {"getLocalMultiplayerTracks", mpfGetLocalMultiplayerTracks},
    {"signInPlayer", mpfSignInPlayer},
    {"exitToLobby", mpfExitToLobby},
    {"initLAN", mpfInitLAN},
    // The LAN races are found through the online processor like the live ones.
    {"startLANMotocross", mpfStartMotocross},
    {"startLANSupercross", mpfStartSupercross},
    {"startLANZorvan", mpfStartZorvan},
    {"getASMacro", mpfGetASMacro},
};
// Taken from the table itself, so a new row is registered without a change here.
const uint32_t kMPMenuNativeCount = static_cast<uint32_t>(std::size(kMPMenuNatives));

namespace mpmenufunctions {

// Plain formatting with no access to the online layer: the caller gathers the values, which lets
// this function run without any service.
kz::String liveStatisticsText(int32_t roundTripMs, float packetLoss, uint32_t natType)
{
    static constexpr const char* kNatNames[] = {"NA", "Open", "Moderate", "Strict", "Closed"};
    // The type is unsigned, so one upper test covers the range: 2 gives "Moderate", while 5 and
    // above fall back to "NA", the same text as 0.
    const char* nat = natType < std::size(kNatNames) ? kNatNames[natType] : kNatNames[0];
    char text[256];
    // The loss is printed as it comes, with two decimals and no scaling: 48, 0.5 and 1 give a
    // round trip of 48, a loss of 0.50 and the NAT type 'Open'. The cast to double spells out the
    // promotion that a float gets as a variadic argument anyway.
    std::snprintf(text, sizeof(text), "Round-trip-time:  %d\nPacket loss:      %.2f\nNAT type:         '%s'",
                  roundTripMs, static_cast<double>(packetLoss), nat);
    return kz::String(text);
}

} // namespace mpmenufunctions

void MPGameCallbacks::registerMenuFunctions(kz::FlashMenuHost* /*host*/)
{
    // Registration goes through a static function of the host class, so the host passed in is not
    // needed. The rows have static storage, so the name pointers stay valid after this loop.
    for (uint32_t i = 0; i < kMPMenuNativeCount; ++i)
        kz::FlashMenuHost::registerNativeFunction(kMPMenuNatives[i].name, kMPMenuNatives[i].function);
}
