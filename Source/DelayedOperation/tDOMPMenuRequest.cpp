/*
 * Turns a menu request's kind into one action on the multiplayer processors, the game session or
 * the game. run() first searches a table of online operations that need no value, then falls to a
 * switch for kinds that carry data, test the session's state or use another object. The processors
 * and the session are looked up at run time, so a request meets the state of that moment and not
 * of its queueing. Where the object it needs is missing, a request is dropped, in many cases with
 * a warning.
 */
#include "Source/DelayedOperation/tDOMPMenuRequest.h"

#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzState.h"
#include "kz/mp/session/kzTransition.h"

namespace {

using RequestGS = kz::online::GameSession;

// Gives -1 when the session has no current state, so comparisons with a real state simply fail.
int32_t requestCurrentState(const RequestGS& session)
{
    const kz::State* current = session.getCurrentState();
    return current != nullptr ? current->getIndex() : -1;
}

// The session's state machine moves on to the next state of its current one.
void requestAdvance(RequestGS& session)
{
    // The default transition is chosen by whether this machine is the host, so host and guest may
    // get different targets. With no current state or no such transition the session is left as it
    // is.
    const kz::State* current = session.getCurrentState();
    const kz::Transition* next = current != nullptr ? current->getDefaultTransition(session.isHost()) : nullptr;
    if (next == nullptr) {
        KZ_LOG_WARNING("No next state from state %d\n", requestCurrentState(session));
        return;
    }
    // The move is submitted as a ready request carrying the target's index; the state machine is
    // not set directly.
    kz::StateMachine::Description d;
    d.m_target = next->getTargetIndex();
    d.m_user = -1;
    d.m_type = kz::TransitionRequest::TypeRequestReady;
    session.updateTransition(d);
}

// The kind is passed only to name the dropped request in the warning; callers must still test for
// null.
LiveGameProcessor* requestLiveProcessor(uint32_t kind)
{
    LiveGameProcessor* live = kz::Singleton<LiveGameProcessor>::getInstance();
    if (live == nullptr)
        KZ_LOG_WARNING("No online game processor for request %u\n", kind);
    return live;
}

// Returns the processor of whichever multiplayer mode is current, so callers work for online and
// same-screen play alike.
MPGameProcessor* requestCurrentProcessor(uint32_t kind)
{
    MPGameProcessor* current = MPGameProcessor::getCurrent();
    if (current == nullptr)
        KZ_LOG_WARNING("No multiplayer game processor for request %u\n", kind);
    return current;
}

// The requests that call one operation of the online processor without a value.
struct RequestLiveCall {
    uint32_t m_kind;
    void (LiveGameProcessor::*m_call)();
};
// Kinds 8, 9, 10, 12, 17, 19 and 20 are served here and have no case in run()'s switch. A new
// operation without a value needs only a row, but a kind listed here never reaches the switch.
constexpr RequestLiveCall kRequestLiveCalls[] = {
    {DOMPMenuRequest::KindCreatePrivateRace, &LiveGameProcessor::createPrivateRace},
    {DOMPMenuRequest::KindStartPrivateRace, &LiveGameProcessor::startPrivateRace},
    {DOMPMenuRequest::KindCancelPrivateRace, &LiveGameProcessor::cancelPrivateRace},
    {DOMPMenuRequest::KindCancelMatchmaking, &LiveGameProcessor::cancelMatchmaking},
    {DOMPMenuRequest::KindExitToPrivateLobby, &LiveGameProcessor::exitToPrivateLobby},
    {DOMPMenuRequest::KindInitLive, &LiveGameProcessor::init},
    {DOMPMenuRequest::KindUninitLive, &LiveGameProcessor::uninit},
};

} // namespace

DOMPMenuRequest::DOMPMenuRequest(uint32_t kind, int32_t frames, int32_t value) : m_kind(kind), m_value(value)
{
    // The delay is a base class member, so it is assigned here and not in the initialiser list.
    m_framesToWait = frames;
}

void DOMPMenuRequest::run()
{
    for (const RequestLiveCall& plain : kRequestLiveCalls) {
        if (plain.m_kind != m_kind)
            continue;
        if (LiveGameProcessor* live = requestLiveProcessor(m_kind))
            (live->*plain.m_call)();
        // A matched kind ends here even when there was no online processor, so it is not also
        // reported as unhandled.
        return;
    }
    // May be null; the cases that use the session directly test it first.
    RequestGS* session = MPGameProcessor::currentSession();
    switch (m_kind) {
    case KindShowHeatInfo:
        MPGameCallbacks::showHeatInfo(session);
        break;
    case KindTrackListChanged:
        if (MPGameProcessor* current = requestCurrentProcessor(m_kind))
            current->setPrivateRaceTracks(m_settings.m_tracks);
        break;
    case KindSelectBike:
        if (MPGameProcessor* current = requestCurrentProcessor(m_kind))
            current->selectBike(static_cast<uint32_t>(m_value));
        break;
    case KindVoteTrack:
        if (MPGameProcessor* current = requestCurrentProcessor(m_kind))
            current->voteTrack(static_cast<uint32_t>(m_value));
        break;
    case KindContinueToNextHeat:
        // Acts only during the intermission, so a repeated or late request does not push the
        // session past a state it has already left.
        if (session != nullptr && requestCurrentState(*session) == RequestGS::StateIntermissionStarted)
            requestAdvance(*session);
        break;
    case KindContinueToVote:
        // Needs enough players as well as one of two states: just joined, or in the intermission
        // between heats.
        if (session != nullptr && session->hasMinNumPlayers() &&
            (requestCurrentState(*session) == RequestGS::StateJoined ||
             requestCurrentState(*session) == RequestGS::StateIntermissionStarted))
            requestAdvance(*session);
        break;
    case KindReplay:
        rematch();
        break;
    case KindStartLocalRace:
        if (LocalMPGameProcessor* local = kz::Singleton<LocalMPGameProcessor>::getInstance())
            local->startRace();
        else
            KZ_LOG_WARNING("No same-screen game processor for request %u\n", m_kind);
        break;
    case KindFindRace:
        if (LiveGameProcessor* live = requestLiveProcessor(m_kind))
            live->findRace(m_value);
        break;
    case KindAcceptInvite:
        if (LiveGameProcessor* live = requestLiveProcessor(m_kind))
            live->acceptInvite(0);
        break;
    case KindInviteUser:
        if (LiveGameProcessor* live = requestLiveProcessor(m_kind))
            live->inviteUser(m_id);
        break;
    case KindInviteUserByName:
        if (LiveGameProcessor* live = requestLiveProcessor(m_kind))
            live->inviteUserByName(m_text);
        break;
    case KindResetToLobby:
        if (MPGameProcessor* current = requestCurrentProcessor(m_kind))
            current->resetToLobby();
        break;
    case KindExitInGame:
        if (GameBase* game = GameBase::getInstance())
            game->exitInGame();
        break;
    case KindStartRound:
        if (session != nullptr)
            session->startRound();
        break;
    case KindKickPlayer:
        // Kicking is the host's right; a request from another member is ignored without a warning.
        if (session != nullptr && session->isHost())
            session->kick(m_value);
        break;
    case KindGameSettingsChanged:
        // Option 0 of the game settings: bail-outs allowed.
        if (session != nullptr)
            session->getSessionSettings().m_game.m_options.at(0).set(m_value);
        break;
    // Reached by a kind in neither the table nor the switch, such as 24.
    default:
        KZ_LOG_WARNING("Unhandled type %d\n", static_cast<int32_t>(m_kind));
        break;
    }
}

// A public session matchmakes again with the last mode; any other moves on to its next state.
void DOMPMenuRequest::rematch()
{
    RequestGS* session = MPGameProcessor::currentSession();
    // Refused only while a game is under way: started and not ended. A session whose game has not
    // started, or has both flags set, goes on.
    if (session == nullptr ||
        (session->isStateSet(RequestGS::StateGameStarted) && !session->isStateSet(RequestGS::StateGameEnded))) {
        KZ_LOG_WARNING("Replay multiplayer called when in invalid state or session not initialized\n");
        return;
    }
    if (session->getSessionSettings().m_type.value == RequestGS::TypeGlobal) {
        KZ_LOG_INFO("Rematching global multiplayer\n");
        LiveGameProcessor* live = requestLiveProcessor(m_kind);
        if (live == nullptr)
            return;
        // The session manager returns to the lobby before replay() starts a new search. The
        // session pointer is not used after this reset.
        if (kz::online::SessionManager* sessions = live->getSessionManager())
            sessions->resetToLobby();
        live->replay();
        return;
    }
    KZ_LOG_INFO("Continuing to next state!\n");
    // Unlike the two continue requests, this tests neither the exact state nor the player count;
    // requestAdvance only needs a default transition.
    requestAdvance(*session);
}
