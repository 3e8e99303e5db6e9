/*
 * Ties a followed game session to the menus, the running track and the online services. setSession
 * attaches the processor to a session; state machine events then go to one handler for each kind
 * (requested, timed out, ready, completed), and session messages go to onGameSessionEvent. Player
 * choices travel the other way: they are written into the active user's settings before the
 * pending step is readied. init makes a processor the current one, and both reset and resetToLobby
 * end in resetServices, which clears invitations, status texts, connections and race state.
 */
#include "Source/multiplayer/tMPGameProcessor.h"

#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/online/kzSessionFollow.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzUser.h"
#include "kz/online/kzVoiceChat.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsWriter.h"
#include "kz/system/kzTimerManager.h"

#include <algorithm>

namespace {

// Set by init and cleared by uninit or the destructor, but only by the processor it points to, so
// an old processor that goes late does not unseat its successor.
MPGameProcessor* g_currentMPProcessor = nullptr;

using MPGS = kz::online::GameSession;

// How long the notice of a party host's cancelled race shows.
constexpr int32_t kMPHostCancelledNoticeMs = 2000;

// The platform achievement of hosting a user track to its end with other players.
constexpr int32_t kHostedUserTrackAchievement = 17;

// The loading-state handler reports a failed friend list while a multiplayer game runs.
void markLoadingForMultiplayer(bool on)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pLoadingStateHandler != nullptr)
        game->m_pLoadingStateHandler->setReportFriendListFailure(on);
}

// Delayed-operation row of track resets.
constexpr int32_t kMPTrackResetRow = 3;
// Track reset flags of a restart at the start.
constexpr uint32_t kMPResetFromStart = 2;

// Every user registered with the voice chat client leaves it.
void mpRemoveTalkers()
{
    kz::online::VoiceChat* voice = kz::online::VoiceChat::getInstance();
    if (voice == nullptr)
        return;
    // Counts down because each removal shortens the list: three users are removed as 2, 1, 0,
    // where counting up would skip some. With no users the body never runs.
    for (uint32_t i = voice->getUserCount(); i-- > 0;)
        voice->removeUser(voice->getUser(i));
}

// Null without a game or a loaded track. Session events can arrive in either case, so the callers
// test the result.
Track* mpRunningTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

int32_t mpTargetOf(const kz::Transition& transition) { return transition.getTargetIndex(); }

// A missing track counts as not user made, so callers may pass the current heat unchecked.
bool mpIsUserTrack(const kz::online::TrackSettings* track)
{
    return track != nullptr && (track->m_flags & (1u << kz::online::TrackSettings::FlagIsUserCreated)) != 0;
}

// The round-end time-out of a heat by its game mode.
uint32_t mpRoundEndTimeout(int32_t mode)
{
    // Values are in milliseconds. The caller passes -1 when there is no heat, which falls to the
    // default and gives 0.
    switch (mode) {
    case 0:
        return 20000;
    case 1:
        return 15000;
    case 2:
        return 10000;
    default:
        return 0;
    }
}

// The running track's bikes still racing; none without a track.
uint32_t mpCountRacingBikes()
{
    Track* track = mpRunningTrack();
    return track != nullptr ? track->countRacingBikes() : 0u;
}

// The profile's gear of the bike becomes the user's session data, which the other machines
// dress its remote bike with; without the profile's gear section, an empty record.
void mpStoreBikeGear(kz::online::User& user, uint32_t bike)
{
    // Stays as constructed when the profile has no gear section; that is the empty record which is
    // then stored.
    BikeGear gear;
    if (const UserGearHandler* section = PlayerProfileData::gameGear())
        section->getGearSetup(gear, static_cast<int32_t>(bike));
    uint8_t bytes[BikeGear::kByteSize] = {};
    kz::ByteWriter writer(bytes, BikeGear::kByteSize);
    gear.write(writer);
    // Cleared first so the new record replaces the one of an earlier bike choice and is not
    // appended to it.
    user.m_settings.m_data.clear();
    user.m_settings.m_data.write(bytes, BikeGear::kByteSize);
    // Marks the data as changed; selectBike synchronizes the settings right after this function
    // returns.
    user.m_settings.m_dataFlags |= kz::kSettingModified;
    KZ_LOG_INFO("Selected bike %u gear (%u bytes):\n", bike, static_cast<uint32_t>(BikeGear::kByteSize));
    for (int item = 0; item < BikeGear::kRiderSlots; ++item)
        KZ_LOG_INFO("\t%d: id=%u, color=(%u,%u)\n", item, gear.riderItems[item], gear.riderColors[item][0],
                    gear.riderColors[item][1]);
}

// The race's networked objects are forgotten by the state synchroniser, which stops.
void mpResetSynchronizedObjects()
{
    if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
        multiplayer->getStateSynchronizer().resetObjects();
}

} // namespace

MPGameProcessor::MPGameProcessor(kz::system::TimerManager* timers) : m_messages(timers) {}

MPGameProcessor::~MPGameProcessor()
{
    // The current processor is the one that hears the sign-outs.
    if (g_currentMPProcessor == this)
        listenForSignOuts(false);
    // Stops following before the object goes, as the session would otherwise keep a listener that
    // no longer exists.
    setSession(nullptr);
    if (g_currentMPProcessor == this)
        g_currentMPProcessor = nullptr;
}

MPGameProcessor* MPGameProcessor::getCurrent() { return g_currentMPProcessor; }

// Null both when no processor is current and when the current one follows no session.
kz::online::GameSession* MPGameProcessor::currentSession()
{
    return g_currentMPProcessor != nullptr ? g_currentMPProcessor->m_session : nullptr;
}

// Either may be null: the uses in this class test for it and skip their part of the work.
void MPGameProcessor::setServices(kz::online::SessionManager* sessions, kz::online::MatchmakingClient* matchmaking)
{
    m_sessions = sessions;
    m_matchmaking = matchmaking;
}

void MPGameProcessor::setSession(GameSession* session)
{
    // The session's events and its state machine's reach the processor through the one listener
    // entry each; its deletion too.
    kz::online::followSession(m_session, session, this);
}

// Only the deletion of the followed session matters. Letting go of it here keeps m_session from
// pointing at a deleted object.
void MPGameProcessor::onGameSessionDeleted(GameSession& session)
{
    if (&session == m_session)
        setSession(nullptr);
}

// ------------------------------------------------------------------------------------------------
// Life

void MPGameProcessor::init()
{
    // m_initialised is set at the end of init and cleared by uninit, so a repeated init does not
    // load the experience again over what the user has gained since.
    if (!m_initialised)
        if (kz::online::User* user = getActiveUser())
            user->loadMultiplayerXP();
    GameBase* game = GameBase::getInstance();
    m_gameProcessor = game != nullptr ? game->m_pGameProcessor : nullptr;
    g_currentMPProcessor = this;
    m_returnToLobbyPending = false;
    m_messages.setListener(this);
    m_messages.setKeepAliveInterval(kStatusMinimumMs);
    listenForSignOuts(true);
    // A session may have been joined before this processor took over; its player list is sent now,
    // as no join message will follow for those members.
    if (m_sessions != nullptr && m_sessions->getActiveSession() != nullptr &&
        m_sessions->isSessionJoined(m_sessions->getActiveSession()))
        updateActivePlayers(*m_sessions->getActiveSession());
    if (Track* track = mpRunningTrack())
        track->setState(Track::StateInited);
    markLoadingForMultiplayer(true);
    m_initialised = true;
}

// The reset comes first, while this is still the current processor and the menu calls can still
// find it. A later init starts afresh, with the experience loaded again.
void MPGameProcessor::uninit()
{
    KZ_LOG_INFO("Uninitializing...\n");
    reset();
    mpRemoveTalkers();
    FlashCallBacks::printDebug("");
    markLoadingForMultiplayer(false);
    m_initialised = false;
    // If another processor has been inited meanwhile, the sign-out listener and the current
    // pointer are its own and must stay.
    if (g_currentMPProcessor == this) {
        listenForSignOuts(false);
        g_currentMPProcessor = nullptr;
    }
}

void MPGameProcessor::reset()
{
    if (m_session != nullptr) {
        // The pointer is kept in a local because setSession(nullptr) clears m_session. Detaching
        // before the session's reset also keeps the events of that reset from coming back to this
        // processor.
        GameSession* session = m_session;
        setSession(nullptr);
        session->reset(true);
    }
    resetServices();
}

// Leaves m_session alone, so it can also run at the end of a game and when matchmaking is left,
// with the session still followed.
void MPGameProcessor::resetServices()
{
    KZ_LOG_INFO("MpGame Reset Service\n");
    // Invitations still waiting are dropped here, neither sent nor reported as failed.
    m_inviteHead = 0;
    m_inviteCount = 0;
    dropQueuedStatus();
    resetRaceState();
    if (kz::network::NetworkSubSystem* network = kz::network::NetworkSubSystem::getInstance())
        if (kz::network::ConnectionFactory* connections = network->getConnectionFactory())
            connections->deleteConnections();
    if (m_sessions != nullptr)
        m_sessions->pruneSessions();
}

// Unlike reset, this does not let go of the followed session; the session manager decides what
// becomes of the sessions.
void MPGameProcessor::resetToLobby()
{
    if (m_sessions != nullptr)
        m_sessions->resetToLobby();
    resetServices();
}

void MPGameProcessor::resetRaceState()
{
    mpResetSynchronizedObjects();
    if (m_sessions != nullptr) {
        // Race statistics have a session of their own. The writer is flushed while that session is
        // still joined, and only then is the session reset.
        GameSession* stats = m_sessions->getSession(MPGS::TypeStats);
        if (stats != nullptr && m_sessions->isSessionJoined(stats)) {
            if (kz::online::StatsClient* statsClient = kz::online::StatsClient::getInstance())
                if (kz::online::StatsWriter* writer = statsClient->getWriter())
                    writer->flush();
            m_sessions->resetSession(MPGS::TypeStats);
        }
    }
    // The track stays loaded and goes back to its inited state, without the flags and the removed
    // bikes of the race that ended.
    if (Track* track = mpRunningTrack()) {
        track->setState(Track::StateInited);
        track->clearRaceFlags();
        track->clearRemovedBikes();
    }
    // A respawn still pending from the old race must not be carried out in the next one.
    m_respawnPending = false;
    m_respawnCheckpoint = nullptr;
    if (m_matchmaking != nullptr)
        m_matchmaking->saveSettings();
    // A signed-in player (one with a profile) keeps the experience and the preferences on disk.
    kz::online::User* user = getActiveUser();
    if (user != nullptr && user->m_profile != nullptr) {
        user->saveMultiplayerXP();
        if (PlayerProfileData* profile = PlayerProfileData::gameProfile())
            profile->saveProgress();
    }
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pUserTrackManager != nullptr)
        game->m_pUserTrackManager->removeCachedTracks();
    m_remoteFadeIndex = -1;
}

// The listener's form of the call; whether the user was a guest makes no difference here.
void MPGameProcessor::onUserLoggedOut(const kz::online::User& user, bool /*guest*/) { onUserLoggedOut(user); }

// There is one listener place, and switching off empties it whoever holds it. That is why uninit
// and the destructor call this only for the current processor.
void MPGameProcessor::listenForSignOuts(bool on)
{
    auto* online = dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
    if (online != nullptr)
        online->setListener(on ? this : nullptr);
}

void MPGameProcessor::onUserLoggedOut(const kz::online::User& user)
{
    if (m_session == nullptr)
        return;
    kz::network::MessagingGroup::Member* member = m_session->getMember(&user);
    // The member found must hold this very user object; a slot that matches but holds another
    // object is not reported.
    if (member != nullptr && member->m_user == &user)
        MPGameCallbacks::playerLoggedOut(static_cast<uint32_t>(member->m_index));
}

// ------------------------------------------------------------------------------------------------
// Vote and bike

bool MPGameProcessor::voteTrack(uint32_t track)
{
    KZ_LOG_INFO("Voting track %u\n", track);
    // The choice is stored before the step is readied, so the vote is already in the user's
    // settings when the step goes on.
    if (kz::online::User* user = getActiveUser())
        user->m_settings.m_options.at(kz::online::UserSettings::OptionTrackChoice).set(static_cast<int32_t>(track));
    // Readies the step of the game room. When that fails, the result is false but the stored
    // choice stays.
    if (m_session != nullptr && m_session->readyState(MPGS::StateSettingsConfigured))
        return true;
    KZ_LOG_WARNING("\tno game room step to ready with the vote\n");
    return false;
}

bool MPGameProcessor::selectBike(uint32_t bike)
{
    // The pending step is the session's active request (the bike selection's); the count of
    // requests held back behind a reset says nothing about it.
    if (m_session == nullptr || m_session->getMainActiveRequest() == nullptr) {
        KZ_LOG_WARNING("No pending step to ready with bike %u\n", bike);
        return false;
    }
    // Without an active user no bike is recorded, yet the step is still readied so the session can
    // go on.
    if (kz::online::User* user = getActiveUser()) {
        user->m_settings.m_options.at(kz::online::UserSettings::OptionCharacterChoice).set(static_cast<int32_t>(bike));
        mpStoreBikeGear(*user, bike);
    }
    // Bike and gear go out before the ready does; the other way round, the step could complete
    // before the other machines know which bike to show.
    m_session->synchronizeSettings();
    return m_session->readyActiveRequest();
}

bool MPGameProcessor::endGameLoading() { return m_session != nullptr && m_session->endGameLoading(); }

// ------------------------------------------------------------------------------------------------
// State machine events

bool MPGameProcessor::onStateMachineEvent(kz::StateMachine& machine, kz::TransitionEvent& event)
{
    // Events of a machine that is not a game session, or without a transition, are passed over.
    // The function returns true on every path, handled or not.
    GameSession* session = dynamic_cast<GameSession*>(&machine);
    if (session == nullptr || event.m_transition == nullptr)
        return true;
    kz::Transition& transition = *event.m_transition;
    switch (event.m_type) {
    case kz::transition_message::EventTypeTransitionRequested:
        onStateTransitionRequested(*session, transition);
        break;
    case kz::transition_message::EventTypeTransitionTimeouted:
        onStateTransitionTimeouted(*session, transition);
        break;
    // m_value depends on the event type: here it is a ready flag, for EventTypeUserReady below it
    // is the member's slot.
    case kz::transition_message::EventTypeTransitionReady:
        onTransitionReady(*session, transition, event.m_value);
        break;
    case kz::transition_message::EventTypeUserReady:
        onUserReady(*session, transition, event.m_value);
        break;
    case kz::transition_message::EventTypeTransition:
        onStateTransition(*session, transition);
        break;
    // Known events that need no action; listing them keeps them out of the warning below.
    case kz::transition_message::EventTypeTransitionFailed:
    case kz::transition_message::EventTypeTransitionCancelled:
    case kz::transition_message::EventTypeTransitionSynced:
        break;
    default:
        KZ_LOG_WARNING("Could not identify state machine event '%s' (%u)\n", event.getTypeName(),
                       static_cast<uint32_t>(event.m_type));
        break;
    }
    return true;
}

// Reacts when a step is asked for but not yet done: mostly by showing the screen on which players
// ready it. What follows a completed step is in onStateTransition.
void MPGameProcessor::onStateTransitionRequested(GameSession& session, kz::Transition& transition)
{
    // May be null when the session has no current track; track id and mode are then sent as 0.
    const kz::online::TrackSettings* heat = session.getCurrentTrack();
    switch (mpTargetOf(transition)) {
    case MPGS::StateSessionClosed:
        if (isMatchmaking()) {
            // The standing text goes first, or the queue would bring the old search text back
            // after the new status.
            dropStandingStatus();
            showStatus("MP_STARTING_GAME", StatusMatchmaking);
        }
        break;
    case MPGS::StateSessionEnded:
        // No player has to agree to the session's end, so the step is readied at once.
        session.readyState(MPGS::StateSessionEnded);
        break;
    case MPGS::StateSettingsConfigured:
        // The room's time-out is that of this step. voteTrack readies the step; if the time runs
        // out, onStateTransitionTimeouted tells the menus.
        MPGameCallbacks::moveToGameRoom(transition.getTimeout(), session);
        updateActivePlayers(session);
        session.synchronizeSettings();
        break;
    case MPGS::StateSettingsConfigured2:
        // Opens the screen for the bike choice: selectBike readies this step, or the time-out does
        // so with the bike the menus show.
        MPGameCallbacks::moveToPreRace(heat != nullptr ? static_cast<uint32_t>(heat->m_id.value) : 0u,
                                       static_cast<uint32_t>(session.getTrackIndex()), transition.getTimeout(),
                                       mpIsUserTrack(heat));
        break;
    case MPGS::StateGameLoaded: {
        const bool user = mpIsUserTrack(heat);
        // A user track is loaded under the id kept in m_userTrackId, which a client gets from
        // registerHeatTrack when the game starts. Other tracks are loaded under the heat's own id.
        const uint32_t id = user ? m_userTrackId : (heat != nullptr ? static_cast<uint32_t>(heat->m_id.value) : 0u);
        MPGameCallbacks::startRaceLoading(id, user, heat != nullptr ? static_cast<uint32_t>(heat->m_type.value) : 0u);
        break;
    }
    case MPGS::StateRoundStarted: {
        const uint32_t timeout = mpRoundEndTimeout(heat != nullptr ? heat->m_type.value : -1);
        // The time-out is put on the transition to the round's end now, before that step is
        // requested. A heat of mode 1, for example, gets 15000 ms. A state or transition that is
        // not there is skipped.
        if (kz::Transition* roundEnd = session.getState(MPGS::StateRoundStarted) != nullptr
                                           ? session.getState(MPGS::StateRoundStarted)->findTransitionTo(MPGS::StateRoundEnded)
                                           : nullptr)
            roundEnd->setTimeout(timeout);
        KZ_LOG_INFO("Setting round-end timeout to %dms\n", static_cast<int32_t>(timeout));
        setupGhostNames();
        // Lets status messages flow again after the hold set when the game started.
        m_messages.setHoldFlush(false);
        break;
    }
    case MPGS::StateRoundEnded: {
        const Track* track = mpRunningTrack();
        // The countdown is shown while some bike is still racing, or when all are out under the
        // bail-out rule. If the last bike has simply finished, there is nobody to count down for.
        if (track != nullptr && (track->countRacingBikes() != 0 || track->allBikesOutUnderBailout()))
            MPGameCallbacks::startEndRaceCountdown(transition.getTimeout());
        break;
    }
    default:
        break;
    }
}

// Reacts to completed steps. Much depends on the session type: global, private and local sessions
// share the states but differ in invitations, results and the way back to the room.
void MPGameProcessor::onStateTransition(GameSession& session, kz::Transition& transition)
{
    const int32_t type = session.getSessionSettings().m_type.value;
    const kz::online::TrackSettings* heat = session.getCurrentTrack();
    switch (mpTargetOf(transition)) {
    // Only the active, joined session refreshes the player list; another session's return to this
    // state would show the wrong members.
    case MPGS::StateNone:
        if (m_sessions != nullptr && m_sessions->getActiveSession() == &session && m_sessions->isSessionJoined(&session))
            updateActivePlayers(session);
        break;
    // Invitations asked for before the private session was ready have waited in the ring and go
    // out now.
    case MPGS::StateInited:
        if (type == MPGS::TypePrivate)
            sendQueuedInvites();
        break;
    case MPGS::StateJoined:
        // A forward move is a first join, with nothing to clear. Any other direction means a
        // return from a race, so the race's tracks and state are removed.
        if (transition.getDirection() != kz::Transition::DirectionForward) {
            kz::online::GameSettings& game = session.getSessionSettings().m_game;
            game.m_tracks = kz::SettingArray<kz::online::TrackSettings>();
            resetRaceState();
            if (type == MPGS::TypePrivate) {
                // A party client is back in the lobby, so a later cancelled race may be announced
                // again. Otherwise invitations are opened, which the host closed when the settings
                // were configured.
                if (m_sessions != nullptr && m_sessions->isPartyClient()) {
                    m_returnToLobbyPending = false;
                } else {
                    session.enableInvites();
                }
            }
        }
        break;
    case MPGS::StateGameStarted: {
        kz::MessageQueue::Message standing("MP_SEARCHING_PLAYERS", StatusMatchmaking);
        // This text stands in the queue until it is replaced. The hold set next lasts until the
        // round's start is requested.
        m_messages.setKeepAlive(standing);
        m_messages.setHoldFlush(true);
        // Clients register the user track from the heat they were sent; the host has loaded it in
        // onTransitionReady. The id is needed later, when the loading step is requested.
        if (heat != nullptr && !session.isHost() && mpIsUserTrack(heat))
            m_userTrackId = registerHeatTrack(*heat);
        assignDrivingLines();
        assignTracks();
        // Sent once, after driving lines and tracks have both been assigned.
        session.synchronizeSettings();
        break;
    }
    case MPGS::StateGameEnded: {
        if (Track* track = mpRunningTrack())
            track->restoreDefaultMix();
        // The session stays followed, so the results below are still built from it.
        resetServices();
        const int32_t numTracks = session.getSessionSettings().m_game.m_numTracks.value;
        // With 5 tracks and track index 2 the log says 3 remaining.
        KZ_LOG_INFO("Game ended for session <%s> -- %u tracks remaining\n", session.toString(),
                    static_cast<uint32_t>(numTracks - session.getTrackIndex()));
        if (type == MPGS::TypeGlobal) {
            MPGameCallbacks::moveToResults(outgoingTimeout(session, MPGS::StateGameEnded), true, 0);
        } else if (type == MPGS::TypePrivate || type == MPGS::TypeLocal) {
            // These players go back to their room, so the results last as long as the step into
            // the joined state allows. A global session uses the time-out of its next step.
            kz::Transition* intoJoined = session.findTransitionInto(MPGS::StateJoined);
            MPGameCallbacks::moveToResults(intoJoined != nullptr ? intoJoined->getTimeout() : 0u, true, 0);
            kz::StateMachine::Description d;
            d.m_target = MPGS::StateJoined;
            // Takes the session back to the joined state and then asks for the settings step,
            // which brings the players to the game room for another race.
            session.requestTransition(d);
            session.requestSettingsConfigured();
        }
        break;
    }
    // The race is now fixed: a private session's host takes no more guests, and a global session
    // shows which track won the vote.
    case MPGS::StateSettingsConfigured:
        if (type == MPGS::TypePrivate && session.isHost())
            session.disableInvites();
        else if (type == MPGS::TypeGlobal)
            MPGameCallbacks::showVoteResult(
                static_cast<uint32_t>(session.getSessionSettings().m_game.m_selectedTrack.value));
        break;
    case MPGS::StatePreRound:
        // The same screen as for the bike choice, now with the time left until the next step out
        // of this state.
        MPGameCallbacks::moveToPreRace(heat != nullptr ? static_cast<uint32_t>(heat->m_id.value) : 0u,
                                       static_cast<uint32_t>(session.getTrackIndex()),
                                       outgoingTimeout(session, MPGS::StatePreRound), mpIsUserTrack(heat));
        break;
    case MPGS::StateRoundStarted: {
        int32_t offset = 0;
        // The offset is the time still left to the transition's deadline: with deadline 5200 and
        // now 5000 it is 200. A deadline already passed gives 0, and comparing first keeps the
        // unsigned difference from wrapping. One machine has no others to line up with, so a local
        // race keeps 0.
        if (type != MPGS::TypeLocal) {
            const uint32_t deadline = transition.getDeadline();
            const uint32_t now = session.now();
            offset = deadline > now ? static_cast<int32_t>(deadline - now) : 0;
        }
        KZ_LOG_INFO("--- Round started, setting logic time offset to %d! ---\n", offset);
        if (Track* track = mpRunningTrack())
            track->setRoundTimeOffset(offset);
        break;
    }
    case MPGS::StateRoundEnded:
        // The round's clock no longer follows the race.
        if (Program* program = Program::getInstance())
            program->setPacingMode(MainLoop::PacingFree);
        if (Track* track = mpRunningTrack())
            track->clearRaceFlags();
        // The host of a user track raced with others to its last round.
        if (allRoundsPlayed(session) && session.isHost() && mpIsUserTrack(heat) && session.getMemberCount() > 1)
            VelbyWrapper::unlockIfRunning(kHostedUserTrackAchievement);
        break;
    case MPGS::StateIntermissionStarted:
        // The finished heat's networked objects are dropped before the next heat can register its
        // own.
        mpResetSynchronizedObjects();
        MPGameCallbacks::moveToResults(outgoingTimeout(session, MPGS::StateIntermissionStarted), false, 0);
        if (Track* track = mpRunningTrack())
            track->restoreDefaultMix();
        break;
    case MPGS::StateIntermissionEnded:
        // With the heat's last round ridden the session goes on through startGame. The restart of
        // the same track below is for heats with rounds left.
        if (allRoundsPlayed(session)) {
            session.startGame();
            break;
        }
        KZ_LOG_INFO("--- Intermission ended -- starting next heat! ---\n");
        if (Track* track = mpRunningTrack()) {
            // Only in a local race are removed bikes put back, and this happens before the lines
            // are rotated and the track reset is queued.
            if (type == MPGS::TypeLocal)
                track->restoreBikes();
            track->rotateDrivingLines(session.countJoinedMembers());
        }
        MPGameCallbacks::startNextHeat();
        queueTrackReset(kMPResetFromStart, "intermissionended");
        // Asked for last, once the bikes, the driving lines and the track reset have been dealt
        // with.
        if (type == MPGS::TypeLocal)
            requestNextLocalRound(session);
        break;
    default:
        break;
    }
}

// One screen, the same track again: the players go on to the pre-race screen of the next round at
// once, as they came to the first (the pre-race screen then asks for the track's loading). A
// networked race waits there for its members instead.
void MPGameProcessor::requestNextLocalRound(GameSession& session)
{
    kz::StateMachine::Description d;
    d.m_target = MPGS::StatePreRound;
    d.m_user = -1;
    d.m_type = kz::TransitionRequest::TypeRequestReady;
    // A refused request is only logged; the session then stays at the intermission's end.
    if (!session.requestTransition(d))
        KZ_LOG_WARNING("Could not go on to the next round\n");
}

void MPGameProcessor::onStateTransitionTimeouted(GameSession& /*session*/, kz::Transition& transition)
{
    switch (mpTargetOf(transition)) {
    case MPGS::StateSettingsConfigured:
        MPGameCallbacks::voteTimeouted();
        break;
    case MPGS::StateSettingsConfigured2:
        // Takes the bike the menus show as the player's choice, by the same path as a choice made
        // by hand, so gear and settings go out as well.
        selectBike(static_cast<uint32_t>(MPGameCallbacks::bikeSelectionTimeouted()));
        break;
    case MPGS::StateRoundEnded:
        KZ_LOG_INFO("Setting local bike finished due to round end timeout!\n");
        // Only this machine's bikes are finished here, and only those not yet at the finish. The
        // other players' bikes are marked over when their own finished messages arrive.
        if (Track* track = mpRunningTrack())
            for (uint32_t i = 0; i < track->getLocalBikeCount(); ++i)
                if (Bike* bike = track->getLocalBike(i); bike != nullptr && !bike->hasFlag(Bike::FlagFinishReached))
                    bike->finish(0);
        break;
    default:
        break;
    }
}

void MPGameProcessor::onTransitionReady(GameSession& session, kz::Transition& transition, int32_t readyFlag)
{
    const int32_t type = session.getSessionSettings().m_type.value;
    // Goes on only for ready flag 1 on the step into the game, on the host of a private or local
    // session with tracks left. Clients take the track from the heat instead.
    if (readyFlag != 1 || mpTargetOf(transition) != MPGS::StateGameStarted || !session.isHost() ||
        (type != MPGS::TypePrivate && type != MPGS::TypeLocal) || !hasMoreTracks(session))
        return;
    if (loadUserTrack()) {
        // The heat's data is cleared only after the settings are synchronized; the other way
        // round, an emptied heat would be sent.
        session.synchronizeSettings();
        if (kz::online::TrackSettings* heat = currentHeat(session))
            heat->m_data.clear();
        return;
    }
    // A track that cannot be loaded fails the pending request with a reason, so the session does
    // not go into a game it has no track for.
    if (kz::TransitionRequest* request = session.findRequestForState(MPGS::StateGameStarted))
        request->fail(static_cast<uint8_t>(MPGS::ReasonInvalidGameSettings));
}

// Votes and bike choices are not among these steps, so readying them shows no ready mark; a vote
// is shown through the member's settings message.
void MPGameProcessor::onUserReady(GameSession& session, kz::Transition& transition, int32_t member)
{
    switch (mpTargetOf(transition)) {
    case MPGS::StateClosingJoinWindow:
    case MPGS::StateGameEnded:
    case MPGS::StateRoundStarted:
    case MPGS::StateIntermissionEnded:
        // The slot is checked before use, as getSlot needs a valid one. The menus get the slot's
        // m_order, not its number.
        if (member >= 0 && static_cast<uint32_t>(member) < session.getMemberCount())
            MPGameCallbacks::showPlayerReady(session.getSlot(member).m_order);
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------------------------------------
// Session messages

void MPGameProcessor::onGameSessionEvent(GameSession& session, const GameSession::Event& event)
{
    KZ_LOG_INFO("Game session event '%s' occured\n", MPGS::getMessageTypeName(event.m_type));
    // Guards each use of the slot below: with 4 members, 0 to 3 are valid, while -1 and 4 are not.
    const bool validMember = event.m_member >= 0 && static_cast<uint32_t>(event.m_member) < session.getMemberCount();
    switch (event.m_type) {
    case MPGS::MessageTypeGameSettingsSet:
        // The host already has the settings it set, so only the others refresh their view.
        if (!session.isHost())
            MPGameCallbacks::updateGameSettings(session);
        break;
    case MPGS::MessageTypeMinNumPlayersJoined:
        MPGameCallbacks::minPlayersJoined();
        break;
    case MPGS::MessageTypeUsersUpdated:
    case MPGS::MessageTypeUserJoinComplete:
        updateActivePlayers(session);
        break;
    case MPGS::MessageTypeHostAssigned:
        // In a private session the player gets control only when no invitation is waiting and the
        // player is not a client in someone else's party. Without a session manager the player
        // counts as no client.
        if (session.getSessionSettings().m_type.value == MPGS::TypePrivate)
            MPGameCallbacks::updateLiveControl(!hasPendingInvitation() &&
                                               (m_sessions == nullptr || !m_sessions->isPartyClient()));
        break;
    case MPGS::MessageTypeUserJoining:
        if (validMember)
            MPGameCallbacks::showNewPlayer(session.getSlot(event.m_member).getUserName());
        if (isMatchmaking() && session.isHost())
            showStatus("MP_FOUND_MATCHING", StatusMatchmaking);
        updateActivePlayers(session);
        break;
    case MPGS::MessageTypeUserLeft:
        if (validMember)
            onUserLeft(session, event.m_member);
        break;
    case MPGS::MessageTypeUserSettingsSet:
        if (validMember) {
            // A settings message may concern other settings too. It is shown as a vote only if the
            // user exists, the option array reaches the track choice and that choice is set.
            kz::online::User* user = MPGS::userOf(session.getSlot(event.m_member));
            if (user != nullptr && user->m_settings.m_options.getCount() > kz::online::UserSettings::OptionTrackChoice &&
                user->m_settings.m_options[kz::online::UserSettings::OptionTrackChoice].isSet())
                MPGameCallbacks::showPlayerVoted(
                    static_cast<uint32_t>(event.m_member),
                    static_cast<uint32_t>(user->m_settings.m_options[kz::online::UserSettings::OptionTrackChoice].value));
        }
        break;
    case MPGS::MessageTypeUserFinished:
        if (validMember) {
            MPGameCallbacks::showPlayerFinished(static_cast<uint32_t>(event.m_member), true);
            if (Track* track = mpRunningTrack())
                if (Bike* bike = track->findRemoteBike(static_cast<uint32_t>(event.m_member)))
                    bike->setRaceOver(true);
            // Counted after the member's bike has been marked as over, so the last one to finish
            // is not counted as still racing and the countdown stops.
            if (mpCountRacingBikes() == 0)
                MPGameCallbacks::stopEndRaceCountdown();
        }
        break;
    case MPGS::MessageTypeUserFaulted:
        if (validMember)
            resetAtFaultedLastBike(static_cast<uint32_t>(event.m_member));
        break;
    case MPGS::MessageTypeEnterMatchmaking:
        MPGameCallbacks::moveToWaitingForPlayers();
        break;
    case MPGS::MessageTypeLeaveMatchmaking:
        // The notice is for the members the host left: the host, who cancelled, hears its own
        // message too, and a repeated message while the lobby is on its way has been told.
        if (!session.isHost() && !m_returnToLobbyPending)
            FlashCallBacks::addTimedMessage("MP_SESSION_NOTIFICATION", "MP_MATCHMAKING_PARTY_HOST_CANCELLED_RACE",
                                            kMPHostCancelledNoticeMs);
        // Set only after the test above, which is what keeps a repeated message from showing the
        // notice twice. A return to the joined state clears it for party clients.
        m_returnToLobbyPending = true;
        MPGameCallbacks::moveToLiveLobby();
        resetServices();
        break;
    case MPGS::MessageTypeError:
        onSessionError(session, event);
        break;
    default:
        break;
    }
}

void MPGameProcessor::onUserLeft(GameSession& session, int32_t member)
{
    // The member's slot is still read after the leave message: name and order serve the status
    // text, the player list and the removal notice.
    kz::network::MessagingGroup::Member& left = session.getSlot(member);
    const char* name = left.getUserName();
    KZ_LOG_INFO("Show player removed:%s ,idx:%d,order idx:%d", name, member, static_cast<int32_t>(left.m_order));
    showStatus(mpLocalizedText("INGAME_PLAYER_LEFT_THE_GAME", name).getData(), StatusInfoBar);
    updateActivePlayers(session);
    MPGameCallbacks::showPlayerRemoved(name, left.m_order);
    // Bikes are found by slot number, whereas the menus above are given m_order.
    if (Track* track = mpRunningTrack())
        track->removeRemoteBike(static_cast<uint32_t>(member));
    // Names over the bikes matter only while a round runs, and only a remote player's leaving
    // changes them.
    if (left.isRemote() && session.isStateSet(MPGS::StateRoundStarted) && !session.isStateSet(MPGS::StateRoundEnded))
        setupGhostNames();
    // A joined count of 1 means that only this player is left in the running game.
    if (session.isStateSet(MPGS::StateGameStarted) && session.countJoinedMembers() == 1)
        showStatus("MP_OTHER_PLAYERS_HAVE_LEFT", StatusInfoBar);
    // A race of the network whose other players have all left at the heat's results has no next
    // heat to ride (the intermission would wait for them for ever): the player who stays goes on
    // to the final results, from where Leave goes back.
    if (session.getSessionSettings().m_type.value == MPGS::TypeGlobal &&
        session.isStateSet(MPGS::StateIntermissionStarted) && !session.isStateSet(MPGS::StateIntermissionEnded) &&
        session.countJoinedMembers() == 1) {
        KZ_LOG_INFO("The other players left at the heat's results -- the race ends here\n");
        MPGameCallbacks::moveToResults(0, true, 0);
    }
}

void MPGameProcessor::onSessionError(GameSession& session, const GameSession::Event& event)
{
    KZ_LOG_INFO("Game session error '%s' occured\n", MPGS::getErrorName(event.m_error));
    // While matchmaking runs, session errors are only logged: no race state is reset and no
    // message appears.
    if (isMatchmaking())
        return;
    switch (event.m_error) {
    case MPGS::ErrorCreateFailed:
    case MPGS::ErrorJoinFailed:
    case MPGS::ErrorStartFailed:
    case MPGS::ErrorEndFailed:
    case MPGS::ErrorHostDisconnect:
    case MPGS::ErrorArbitration:
    case MPGS::ErrorHostMigration:
    case MPGS::ErrorStatisticsWriting:
    case MPGS::ErrorInternal:
        // The race is cleared before the player is told, and a waiting message still open is
        // closed so that it does not stay beside the error box. The session itself stays followed.
        resetRaceState();
        MPGameCallbacks::closeLiveOperationMessage();
        MPGameCallbacks::sessionError(event.m_error, event.m_reason);
        break;
    case MPGS::ErrorOperationUnresponsive: {
        const int32_t type = session.getSessionSettings().m_type.value;
        const bool roundRunning = session.isStateSet(MPGS::StateRoundStarted) && !session.isStateSet(MPGS::StateRoundEnded);
        // The waiting message is kept out of a running round, where it would cover the race, and
        // out of local sessions.
        if (!roundRunning && (type == MPGS::TypeGlobal || type == MPGS::TypePrivate))
            MPGameCallbacks::showLiveOperationMessage("MP_WAITING_LIVE");
        break;
    }
    case MPGS::ErrorOperationRecovered:
        // Closes the message without asking whether it was shown, as the matching error may have
        // come during a round.
        MPGameCallbacks::closeLiveOperationMessage();
        break;
    default:
        break;
    }
}

void MPGameProcessor::updateActivePlayers(GameSession& session) { MPGameCallbacks::updateActivePlayers(&session); }

// ------------------------------------------------------------------------------------------------
// Invitations

void MPGameProcessor::queueInvite(uint64_t userId)
{
    // A ring that keeps the newest entries. With size 4, head 1 and count 2 the next slot is 3.
    // When it is full, (1 + 4) % 4 gives 1, the oldest entry: it is overwritten and the head moves
    // on to 2, the count staying at 4.
    const int slot = (m_inviteHead + m_inviteCount) % kInviteRingSize;
    m_inviteQueue[slot] = userId;
    if (m_inviteCount == kInviteRingSize)
        m_inviteHead = (m_inviteHead + 1) % kInviteRingSize;
    else
        ++m_inviteCount;
}

void MPGameProcessor::sendQueuedInvites()
{
    bool failed = false;
    while (m_inviteCount > 0) {
        const uint64_t user = m_inviteQueue[m_inviteHead];
        m_inviteHead = (m_inviteHead + 1) % kInviteRingSize;
        // An entry leaves the ring before it is sent, so a failed invitation is not tried again
        // and the loop is sure to end.
        --m_inviteCount;
        // sendInvite stands first on purpose: with failed in front, the first failure would keep
        // the remaining invitations from being sent. However many fail, the player sees one
        // notice.
        failed = !sendInvite(user) || failed;
    }
    if (failed)
        MPGameCallbacks::showInviteSendFailed();
}

bool MPGameProcessor::sendInvite(uint64_t userId)
{
    // Only the online processor has a messaging client to send through (LiveGameProcessor).
    KZ_LOG_INFO("Sending queued invite to %llu\n", static_cast<unsigned long long>(userId));
    return false;
}

// ------------------------------------------------------------------------------------------------
// Helpers

bool MPGameProcessor::isMatchmaking() const { return m_matchmaking != nullptr && ::isMatchmaking(*m_matchmaking); }

kz::online::User* MPGameProcessor::getActiveUser() const
{
    if (m_session == nullptr)
        return nullptr;
    // The active controller leads to the member with that local index and from there to its user.
    // A negative controller index means none is active and gives null.
    const int controller = m_session->getActiveControllerIndex();
    kz::network::MessagingGroup::Member* member =
        controller >= 0 ? m_session->getMemberByLocalIndex(static_cast<uint32_t>(controller)) : nullptr;
    return member != nullptr ? MPGS::userOf(*member) : nullptr;
}

void MPGameProcessor::dropQueuedStatus()
{
    kz::MessageQueue::Message taken;
    // Taking messages until none is left empties the queue; their texts are discarded.
    while (m_messages.take(taken)) {
    }
    dropStandingStatus();
    // The timer is known by the queue's address. It is stopped last, once there is nothing left to
    // show.
    if (kz::system::TimerManager* timers = m_messages.getTimerManager())
        timers->stopTimer(&m_messages);
}

void MPGameProcessor::dropStandingStatus()
{
    // The queue keeps a standing text once one was set: an empty one is never shown.
    if ((m_messages.getQueueFlags() & kz::MessageQueue::kFlagKeepAlive) != 0)
        m_messages.setKeepAlive(kz::MessageQueue::Message());
}

void MPGameProcessor::queueTrackReset(uint32_t flags, const char* reason, kz::List<Checkpoint*>::Node* checkpoint)
{
    GameBase* game = GameBase::getInstance();
    // Without a game or its operation queue the reset is dropped and not even logged.
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return;
    KZ_LOG_INFO("Queueing track reset 0x%x (%s)\n", flags, reason);
    auto* reset = new DOTrackReset(flags, reason, 0);
    // A null checkpoint keeps what the operation's constructor has set.
    if (checkpoint != nullptr)
        reset->m_pCheckpoint = checkpoint;
    game->m_pDelayedOperationQueue->queueOperation(reset, kMPTrackResetRow, 0);
}

// A missing heat counts as played out, so callers do not start another round without a track. For
// a heat of 2 rounds, round number 1 gives false and 2 gives true.
bool MPGameProcessor::allRoundsPlayed(GameSession& session) const
{
    const kz::online::TrackSettings* heat = session.getCurrentTrack();
    return heat == nullptr || session.getRoundNumber() >= heat->m_numRounds.value;
}

// Gives 0 both for an unknown state and for a state with no way on, so 0 does not tell the two
// apart.
uint32_t MPGameProcessor::outgoingTimeout(GameSession& session, int32_t state)
{
    kz::State* s = session.getState(state);
    if (s == nullptr)
        return 0;
    // The default way out is asked for by role, so host and client may get different time-outs for
    // the same state.
    kz::Transition* next = s->getDefaultTransition(session.isHost());
    return next != nullptr ? next->getTimeout() : 0u;
}
