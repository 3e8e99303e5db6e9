/*
 * Drives a multiplayer session as a state machine: init() creates the states and binds actions to
 * the steps that need work, and request() queues the steps. An action either readies its request
 * at once or returns true and leaves it open until a later event, such as the end of time
 * synchronization, readies it. poll() runs update() ahead of the base machine, so member counts
 * and overdue deadlines are looked at first. Completed steps get their follow-up work in
 * onStateTransition(), while failed ones pass through onRequestFailed() to setError() and the
 * listeners. doReset() clears the data of the game and its members but keeps most of m_settings
 * for the next initialization.
 */
#include "kz/online/kzGameSession.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/mp/session/kzSessionStates.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzSocket.h"
#include "kz/online/kzArbitrationClient.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/ranking/kzRankingClient.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kz::online {

namespace {

using S = GameSessionSettings;

// The table is picked by the address of the text, not by its content, so callers must pass one of
// the five class constants. Another text would end up with the message type table. The first call
// builds all five tables, and C++ guarantees that this happens once even when several threads log
// at the same time.
const SettingEnumeration& enumeration(const SettingEnumText& text)
{
    // One table per enumeration text, built on first use.
    static const SettingEnumeration types(GameSession::kTypeNames);
    static const SettingEnumeration states(GameSession::kStateNames);
    static const SettingEnumeration errors(GameSession::kErrorNames);
    static const SettingEnumeration reasons(GameSession::kReasonNames);
    static const SettingEnumeration messages(GameSession::kMessageTypeNames);
    if (&text == &GameSession::kTypeNames)
        return types;
    if (&text == &GameSession::kStateNames)
        return states;
    if (&text == &GameSession::kErrorNames)
        return errors;
    if (&text == &GameSession::kReasonNames)
        return reasons;
    return messages;
}

} // namespace

GameSession::GameSession(const Settings& settings, system::TimerManager* timers)
    : StateMachine(this, timers), m_settings(settings)
{
}

GameSession::~GameSession()
{
    // From a copy: a listener may stop listening while it is told.
    const std::vector<DeletionListener*> deletionListeners = m_deletionListeners;
    // Told first, while members, requests and connections still exist and can be read by the
    // listener.
    for (DeletionListener* listener : deletionListeners)
        listener->onGameSessionDeleted(*this);
    clearRequests();
    // The socket must not keep a pointer to this session as its listener, in case it lives on
    // after the session is gone.
    if (m_listening != nullptr)
        m_listening->setListener(io::IOEvent::CategoryControl, nullptr);
    MessagingGroup::reset();
    releaseConnections();
}

int32_t GameSession::parseStateName(const char* text)
{
    // Null is parsed as empty text, because String is built from the pointer directly.
    return enumeration(kStateNames).parse(String(text != nullptr ? text : ""));
}

bool GameSession::registerStateNames()
{
    return registerStateNameResolver(&GameSession::parseStateName);
}

const char* GameSession::getTypeName(int type) { return enumeration(kTypeNames).getName(type); }
const char* GameSession::getStateName(int state) { return enumeration(kStateNames).getName(state); }
const char* GameSession::getErrorName(int error) { return enumeration(kErrorNames).getName(error); }
const char* GameSession::getReasonName(int reason) { return enumeration(kReasonNames).getName(reason); }
const char* GameSession::getMessageTypeName(int type) { return enumeration(kMessageTypeNames).getName(type); }

void GameSession::log(int level, const char* format, ...)
{
    // Sessions are called from more than one thread (the track and the bike call from Logic):
    // each thread composes in its own buffer.
    thread_local char text[512];
    thread_local char description[256];
    va_list args;
    va_start(args, format);
    // The limit is one less than the buffer, 511 of 512, which leaves room for the terminator.
    formatStringV(text, sizeof(text), sizeof(text) - 1, format, args);
    va_end(args);
    // describe() and whatever it calls must not log: a nested call on the same thread would
    // recurse and overwrite text before it is written out.
    describe(description, sizeof(description));
    KZ_LOG_AT(level, "[%s]: %s", description, text);
}

// ------------------------------------------------------------------------------------------------
// Life

bool GameSession::init()
{
    // The count is the last state's index plus one, so StateSessionMigrated has to stay the
    // highest state; a state numbered above it would not be created.
    if (!createStates(StateSessionMigrated + 1))
        return false;
    using A = kz::State::ActionWrapper<GameSession>;
    // getState() is used without a check here, so binding has to come after createStates() and
    // only for indices below its count.
    auto bind = [this](int32_t state, int32_t direction, A::Function function) {
        getState(state)->setAction(direction, new A(this, function));
    };
    // StateNone can be reached forward, backward or from itself, and every one of these ways has
    // to clean up, so doReset() is bound to all three directions.
    for (int32_t direction : {Transition::DirectionForward, Transition::DirectionBackward, Transition::DirectionReflexive})
        bind(StateNone, direction, &GameSession::doReset);
    bind(StateInited, Transition::DirectionForward, &GameSession::doInit);
    // Stepping back to StateInited is how a member leaves, so the same state has two actions:
    // doInit() on the way up and doLeave() on the way down.
    bind(StateInited, Transition::DirectionBackward, &GameSession::doLeave);
    bind(StateJoined, Transition::DirectionForward, &GameSession::doJoin);
    bind(StateTimeSynced, Transition::DirectionForward, &GameSession::doSyncTime);
    bind(StateGameStarted, Transition::DirectionForward, &GameSession::doStartGame);
    bind(StateGameStarted, Transition::DirectionBackward, &GameSession::doStopGame);
    bind(StateGameEnded, Transition::DirectionForward, &GameSession::doEndGame);
    bind(StateSessionEnded, Transition::DirectionForward, &GameSession::doEndSession);
    bind(StateArbitrationConfigured, Transition::DirectionForward, &GameSession::doConfigureArbitration);
    bind(StateRoundEnded, Transition::DirectionForward, &GameSession::doEndRound);
    bind(StateStatsUpdated, Transition::DirectionForward, &GameSession::doUpdateStats);
    bind(StateHostMigrated, Transition::DirectionForward, &GameSession::doMigrateHost);
    // The machine starts only after the actions are bound; a step taken earlier would run without
    // its work.
    start();
    return true;
}

bool GameSession::reset(bool hard)
{
    disable();
    // A request for StateInited while that state is already on the stack means a step back to it,
    // such as a leave, is still in progress. The reset is then made soft whatever the caller asked
    // for.
    if (isStateSet(StateInited) && findRequestForState(StateInited) != nullptr)
        hard = false;
    return StateMachine::reset(hard);
}

void GameSession::setSettings(const Settings& settings)
{
    // The settings are applied here before they are sent, so the local machine already runs on
    // them when the others receive them.
    applySettings(settings);
    sendSessionSettings();
}

void GameSession::applySettings(const Settings& settings)
{
    // enableInvites() and disableInvites() hand in m_settings itself through setSettings(), so
    // copying it onto itself is skipped.
    if (&settings != &m_settings)
        m_settings = settings;
    // The session type may have changed with the settings, so the state table is chosen again
    // before the states are reset.
    initStateSettings();
    for (int i = 0; i < getStateCount(); ++i) {
        kz::State* state = getState(i);
        // A member may be ready for the step out of a state this machine has yet to enter (it
        // went on first): that readiness stays, or the step would wait for it for ever.
        if (state->isOnStack() || hasStepUnderWay(*state))
            resetIdleTransitions(*state);
        else
            state->reset();
    }
}

namespace {

// A step requested, readied or further along, here or by another member.
bool isSessionStepUnderWay(const kz::Transition& transition)
{
    // The ready count is tested on its own because another member can ready a step that this
    // machine has not requested yet, while the status here is still StatusInited.
    return transition.getStatus() > kz::Transition::StatusInited ||
           (transition.getFlags() & kz::Transition::FlagRequested) != 0 || transition.getReadyCount() != 0;
}

} // namespace

bool GameSession::hasStepUnderWay(const kz::State& state)
{
    for (int i = 0; i < state.getTransitionCount(); ++i)
        if (isSessionStepUnderWay(*state.getTransition(i)))
            return true;
    return false;
}

void GameSession::resetIdleTransitions(kz::State& state)
{
    // A step already requested or readied, here or by another member, keeps its progress: the
    // members that readied it will not ready it again, and it would wait for them for ever.
    bool defaultReset = false;
    // Which transition is the default depends on the role, so host and client may keep or reset
    // different ones.
    const Transition* fallback = state.getDefaultTransition(isHost());
    for (int i = 0; i < state.getTransitionCount(); ++i) {
        Transition* transition = state.getTransition(i);
        if (isSessionStepUnderWay(*transition))
            continue;
        transition->reset();
        defaultReset = defaultReset || transition == fallback;
    }
    // Automatic steps are requested again only if the default one was really reset and the state
    // has been entered. A default step that was under way kept its progress and needs no second
    // request.
    if (defaultReset && state.getStatus() == kz::State::StatusEntered)
        state.requestAutomaticTransitions();
}

void GameSession::enableInvites()
{
    // The flag has a negative sense: when it is clear, invites are already allowed. Returning
    // early avoids setSettings(), which would reset idle steps and send the settings out without
    // any change.
    if (!m_settings.hasFlag(S::FlagInvitesDisabled))
        return;
    m_settings.setFlag(S::FlagInvitesDisabled, false);
    setSettings(m_settings);
}

void GameSession::disableInvites()
{
    if (m_settings.hasFlag(S::FlagInvitesDisabled))
        return;
    m_settings.setFlag(S::FlagInvitesDisabled, true);
    setSettings(m_settings);
}

void GameSession::initStateSettings()
{
    const int type = m_settings.m_type.value;
    log(2, "Initing state settings for session type '%s'\n", getTypeName(type));
    const MachineSettings* states = nullptr;
    switch (type) {
    case TypeGlobal:
        states = mp::findSessionStates("PublicSession");
        break;
    case TypePrivate:
        states = mp::findSessionStates("PrivateSession");
        break;
    case TypeLocal:
        states = mp::findSessionStates("LocalSession");
        break;
    case TypeSingle:
    case TypeStats:
        states = getSessionClientStates(type);
        break;
    default:
        log(5, "Unidentified session type -- not initializing state settings!\n");
        break;
    }
    // The table is copied into the machine's own settings. When none was found, for an unknown
    // type or a missing session client, the machine keeps what it had, which may be the table of
    // an earlier type.
    if (states != nullptr)
        getSettings() = *states;
    StateMachine::initStateSettings();
}

const GameSession::MachineSettings* GameSession::getSessionClientStates(int type) const
{
    // Without a session client these types keep the machine's own settings.
    SessionClient* client = SessionClient::getInstance();
    if (client == nullptr)
        return nullptr;
    SessionClient::Settings& settings = client->getSessionSettings();
    // initStateSettings() calls this for TypeSingle and TypeStats only, so anything other than
    // TypeSingle takes the statistics states.
    return type == TypeSingle ? &settings.m_singlePlayerStates : &settings.m_statsStates;
}

// ------------------------------------------------------------------------------------------------
// Requests

bool GameSession::request(int32_t state, int32_t parameter, int32_t mode)
{
    Description d;
    d.m_target = state;
    d.m_user = -1;
    d.m_type = TransitionRequest::TypeRequestActivate;
    d.m_mode = mode;
    // The action reads this back with getParameter(): requestStatsUpdate(2) reaches
    // doUpdateStats() as 2, and a leave request carries the member to remove.
    d.m_parameter = parameter;
    return requestTransition(d);
}

bool GameSession::requestInit() { return request(StateInited); }

bool GameSession::requestJoin()
{
    // A requested StateInited is enough, so a caller may ask for init and join one after the other
    // without waiting for the first to finish.
    if (!isStateSet(StateInited) && !isStateRequested(StateInited))
        return false;
    // The local users change to state 4 when the join is asked for, before the step runs.
    // doStartGame() later moves them to 5 and doReset() to 2.
    for (online::User* user : m_localUsers)
        user->m_state = 4;
    return request(StateJoined);
}

bool GameSession::requestSettingsConfigured() { return request(StateSettingsConfigured); }
bool GameSession::startGame() { return request(StateGameStarted); }
bool GameSession::requestStatsUpdate(int32_t statisticTypes) { return request(StateStatsUpdated, statisticTypes); }

bool GameSession::endGame()
{
    // The statistics step is requested before the end of the game. Its types come from the option
    // that doInit() fills with a default when nobody has set it.
    if (m_settings.hasFlag(S::FlagStats))
        requestStatsUpdate(m_settings.getOption(S::OptionStatisticTypes));
    return request(StateGameEnded);
}

bool GameSession::readyState(int32_t state)
{
    // The range is checked before the cast, since -1 would turn into 255 as a uint8_t. Finding no
    // request is a normal outcome: update() tries this on poll after poll, and the call then
    // changes nothing and returns false.
    TransitionRequest* r = state >= 0 && state < getStateCount() ? findRequest(static_cast<uint8_t>(state)) : nullptr;
    if (r == nullptr)
        return false;
    readyRequest(r);
    return true;
}

bool GameSession::readyActiveRequest()
{
    TransitionRequest* r = getMainActiveRequest();
    if (r == nullptr)
        return false;
    readyRequest(r);
    return true;
}

void GameSession::readyRequest(TransitionRequest* request)
{
    request->ready();
}

bool GameSession::endGameLoading()
{
    log(2, "Ending game loading\n");
    return readyState(StateGameLoaded);
}

void GameSession::completeStatsUpdate(const void* /*record*/)
{
    // The record itself is not used. Several records may arrive for one step: the first call
    // readies it, and once the request is gone readyState() just returns false.
    readyState(StateStatsUpdated);
}

void GameSession::fail(TransitionRequest* request, int32_t reason)
{
    // Marked failed here rather than refused: the machine marks a refused action failed without a
    // reason, and onRequestFailed maps the reason to the error.
    request->fail(static_cast<uint8_t>(reason));
}

// ------------------------------------------------------------------------------------------------
// Queries

bool GameSession::isStateSet(int32_t state) const
{
    const kz::State* s = getState(state);
    // True for a state anywhere on the stack, not only for the current one, so several states can
    // be set together. isOpen() relies on this when it asks for StateJoined without the two
    // closing states.
    return s != nullptr && s->isOnStack();
}

bool GameSession::isStateRequested(int32_t state) const
{
    const kz::State* s = getState(state);
    return s != nullptr && s->getStatus() == kz::State::StatusRequested;
}

bool GameSession::isOpen() const
{
    // The session is open from joining until the join window starts to close. A pending reset or a
    // cleared FlagEnabled closes it whatever the states say.
    return isStateSet(StateJoined) && !isStateSet(StateClosingJoinWindow) && !isStateSet(StateSessionClosed) &&
           !isResetPending() && m_settings.hasFlag(S::FlagEnabled);
}

uint32_t GameSession::countJoinedMembers(bool connectedWithUser)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < getMemberCount(); ++i) {
        const Member& m = getSlot(static_cast<int>(i));
        // Two different counts: by default the members that have finished joining, with
        // connectedWithUser those above placeholder that have a user. update() compares them to
        // see whether anybody is still joining: 4 connected against 3 joined means that it has to
        // wait.
        if (connectedWithUser ? (m.m_state > kMemberPlaceholder && m.m_user != nullptr) : m.m_state >= kMemberJoined)
            ++count;
    }
    return count;
}

bool GameSession::hasMinNumPlayers()
{
    return static_cast<int32_t>(countJoinedMembers()) >= m_settings.getOption(S::OptionMinNumPlayers);
}

bool GameSession::isHostMigrationPending() const
{
    return findRequestForState(StateHostMigrated) != nullptr;
}

const char* GameSession::getStatusText()
{
    const uint32_t members = getRemoteList().getCount() + getLocalList().getCount();
    const int32_t max = m_settings.getOption(S::OptionMaxNumPlayers);
    // Clamped at zero before the unsigned cast below: with a maximum of 4 and 5 members, -1 would
    // be printed as 4294967295.
    const int32_t free = std::max<int32_t>(max - static_cast<int32_t>(members), 0);
    m_statusText.format("state=%s; status=%s; nmembers=%u; free=%u",
                        getCurrentState() != nullptr ? getStateName(getCurrentState()->getIndex()) : "<invalid>",
                        isOpen() ? "open" : "closed", members, static_cast<uint32_t>(free));
    // The pointer refers to m_statusText, so the caller must use it before the next call formats
    // the text anew.
    return m_statusText.getData();
}

const char* GameSession::userName()
{
    if (!m_localUsers.empty())
        return m_localUsers.front()->getName();
    // Used only while no local user has been added. A missing subsystem is no problem, as
    // dynamic_cast of a null pointer gives null and the name becomes "unknown".
    if (ClientOnlineSubSystem* online = dynamic_cast<ClientOnlineSubSystem*>(OnlineSubSystem::getInstance()))
        if (online::User* active = online->getActiveUser())
            return active->getName();
    return "unknown";
}

void GameSession::describe(char* out, size_t size)
{
    // Writes to the caller's buffer and to no member string, so that threads logging at the same
    // time do not share a text through this method. toString() is different: it stores its result
    // in m_description.
    formatString(out, size, size - 1, "%s:%s:%s:%d:0x%x", userName(), getTypeName(m_settings.m_type.value),
                 isHost() ? "host" : "client", m_settings.getOption(S::OptionMode), m_sessionNumber);
}

const char* GameSession::toString()
{
    char text[256];
    describe(text, sizeof(text));
    m_description = text;
    return m_description.getData();
}

void GameSession::addLocalUser(online::User* user)
{
    if (user == nullptr)
        return;
    // A user counts as known by its pointer or by its index, so a different user object under an
    // index already taken is turned away too.
    for (const online::User* known : m_localUsers)
        if (known == user || known->m_index == user->m_index) {
            log(3, "User '%s' is already joining under index %u\n", user->getName(),
                static_cast<uint32_t>(user->m_index));
            return;
        }
    log(2, "Adding local user '%s' under index %u\n", user->getName(), static_cast<uint32_t>(user->m_index));
    if (isStateSet(StateJoined) && !isResetPending()) {
        // A user of a joined session joins at once; on a client it has no member id and stays out.
        const int32_t id = joinLocalUser(user, -1);
        // Leaving before the push_back keeps the user off the list, so it can be offered again
        // later.
        if (id < 0)
            return;
        user->m_state = 5;
        setJoinComplete(id);
    }
    // Also reached when the session is not joined yet. The user then just waits in the list, and
    // on the host doJoin() gives it a member slot.
    m_localUsers.push_back(user);
}

void GameSession::forgetLocalUsers()
{
    // Only the pointers are dropped; the users themselves are not deleted here.
    m_localUsers.clear();
}

// ------------------------------------------------------------------------------------------------
// Events and errors

void GameSession::addEventListener(EventListener* listener)
{
    // A listener goes into two lists: the base machine's, and m_listeners, from which
    // notifyListeners() sends the session's own events.
    StateMachine::addEventListener(listener);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void GameSession::removeEventListener(EventListener* listener)
{
    StateMachine::removeEventListener(listener);
    // A notification in progress walks its own copy, so a listener removed meanwhile may still be
    // called once and must stay alive until that notification ends.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void GameSession::addDeletionListener(DeletionListener* listener)
{
    // Null and repeated registrations are ignored, so one listener is told of the deletion once.
    if (listener != nullptr &&
        std::find(m_deletionListeners.begin(), m_deletionListeners.end(), listener) == m_deletionListeners.end())
        m_deletionListeners.push_back(listener);
}

void GameSession::removeDeletionListener(DeletionListener* listener)
{
    m_deletionListeners.erase(std::remove(m_deletionListeners.begin(), m_deletionListeners.end(), listener),
                              m_deletionListeners.end());
}

void GameSession::notifyListeners(const Event& event)
{
    // Listeners are called from a copy, so that one may add listeners while being notified. The
    // copy's storage is kept between notifications; one raised during another takes its own.
    if (m_notifying) {
        const std::vector<EventListener*> nested = m_listeners;
        for (EventListener* listener : nested)
            listener->onGameSessionEvent(*this, event);
        return;
    }
    m_notifying = true;
    m_notifyCopy.assign(m_listeners.begin(), m_listeners.end());
    for (EventListener* listener : m_notifyCopy)
        listener->onGameSessionEvent(*this, event);
    m_notifying = false;
}

void GameSession::setError(int32_t error, int32_t reason)
{
    log(3, "Error '%s' occured: %s\n", getErrorName(error), getReasonName(reason));
    // Stored even if the event is held back below, because detectHungTransition() reads it to tell
    // whether a warning was already given.
    m_lastError = error;
    if (isResetPending()) {
        // Once a reset is pending, other errors no longer matter to the listeners. The two
        // operation errors still pass, but only while the reset has a request of its own.
        const bool resetActive = findRequest(StateNone) != nullptr;
        if (!(resetActive && (error == ErrorOperationUnresponsive || error == ErrorOperationRecovered))) {
            log(2, "Not raising error since reset already requested\n");
            return;
        }
    }
    Event event;
    event.m_type = MessageTypeError;
    event.m_error = error;
    event.m_reason = reason;
    notifyListeners(event);
}

void GameSession::onRequestFailed(TransitionRequest* request)
{
    const int32_t target = request->getKind();
    const int32_t reason = request->getErrorCode();
    // A request that never got a transition counts as forward, so a failed init or join without
    // one is still cleaned up below.
    const bool forward = request->m_transition == nullptr ||
                         request->m_transition->getDirection() != Transition::DirectionBackward;
    log(3, "Request '%u' failed!\n", static_cast<uint32_t>(target));
    int32_t error = ErrorInternal;
    switch (target) {
    case StateNone:
        // The reset itself cannot be refused: its work is done and the step applied.
        doReset(request);
        // Finished instead of failed, and the early return keeps the base class from handling it
        // as a failure, so a reset ends in StateNone either way.
        request->setState(AsyncRequest::StateFinished);
        onRequestFinished(request);
        return;
    case StateInited:
    case StateJoined:
        if (forward) {
            // Without the session there is nothing for later steps to work on, so the local users
            // and the queued requests are dropped before the error is raised. Users have to be
            // added again for a new attempt.
            forgetLocalUsers();
            clearRequests();
            error = target == StateInited ? ErrorCreateFailed : ErrorJoinFailed;
        } else {
            // On the way back only a failed leave is reported; a failed step back to StateJoined
            // raises no error.
            error = target == StateInited ? ErrorLeaveFailed : ErrorNone;
        }
        break;
    case StateGameStarted:
        error = ErrorStartFailed;
        break;
    case StateGameEnded:
        error = ErrorEndFailed;
        break;
    case StateArbitrationConfigured:
        error = ErrorArbitration;
        break;
    case StateStatsUpdated:
        error = ErrorStatisticsWriting;
        break;
    case StateHostMigrated:
        error = ErrorHostMigration;
        break;
    // onEvent() raises the errors of these two steps when their transition fails, so raising one
    // here would tell the listeners twice.
    case StateCoSessionJoined:
    case StateSessionMigrated:
        error = ErrorNone;
        break;
    default:
        break;
    }
    if (error != ErrorNone)
        setError(error, reason);
    StateMachine::onRequestFailed(request);
}

void GameSession::onRequestFinished(TransitionRequest* request)
{
    StateMachine::onRequestFinished(request);
    if (request->getKind() == StateRoundEnded)
        popState(StateRoundEnded);
}

void GameSession::onEvent(TransitionEvent& event)
{
    // Without a transition the target is -1, which matches none of the states compared below.
    const int32_t target = event.m_transition != nullptr ? event.m_transition->getTargetIndex() : -1;
    switch (event.m_type) {
    case transition_message::EventTypeTransitionRequested:
        if (target == StateSettingsConfigured) {
            // The host builds the list; a client's comes with the host's settings, which may follow
            // its own request of the step.
            if (isHost() && m_settings.getOption(S::OptionTrackVote) != 0 && m_settings.m_game.m_tracks.getCount() < 2)
                setError(ErrorStartFailed, ReasonInvalidGameSettings);
            // From here on, the modified mark stands for changes made after the step was
            // requested, and synchronizeSettings() sends those.
            m_settings.clearModified();
        }
        break;
    case transition_message::EventTypeTransitionTimeouted:
        onStateTransitionTimeouted(target);
        break;
    case transition_message::EventTypeTransitionReady:
        if (event.m_value == Transition::StatusInited) {
            if (target == StateSessionClosed) {
                initRoutingTable();
                sendMeshResolved();
            } else if (target == StateSettingsConfigured) {
                synchronizeSettings();
            }
            // The ranking data goes out when the step is readied, ahead of the transition itself.
            if (target == StateGameEnded || target == StateIntermissionStarted)
                sendLocalRankingData();
        } else if (event.m_value == Transition::StatusRequested && target == StateArbitrationConfigured && isHost()) {
            // This is the counterpart of doConfigureArbitration(), which leaves the host's request
            // open while there are other members.
            readyActiveRequest();
        }
        break;
    case transition_message::EventTypeTransitionFailed:
        if (target == StateCoSessionJoined) {
            setError(ErrorCoSessionJoin, ReasonNone);
        } else if (target == StateSessionMigrated) {
            // The session stays in use when its migration fails, so it is enabled again before the
            // listeners hear of the error.
            enable();
            setError(ErrorSessionMigration, ReasonNone);
        } else {
            log(3, "Unhandled transition failure %u\n", static_cast<uint32_t>(target));
        }
        break;
    case transition_message::EventTypeTransitionSynced:
        if (isHost() && target == StateSettingsConfigured) {
            // Tracks are resolved before the synchronization, so that a change this makes to the
            // settings is sent in the same pass.
            resolveTracks();
            synchronizeSettings();
        }
        break;
    case transition_message::EventTypeTransition:
        // Handled here and not in onStateTransition(), because it needs the transition and that
        // method receives only the state index.
        if (target == StateHostMigrated)
            completeHostMigration(event.m_transition);
        onStateTransition(target);
        break;
    default:
        break;
    }
}

void GameSession::onStateTransition(int32_t state)
{
    // While this error is stored, detectHungTransition() gives no further warning. A completed
    // step shows that the members caught up, so the next hang may warn again.
    if (m_lastError == ErrorUserUnresponsive)
        m_lastError = ErrorNone;
    switch (state) {
    case StateSessionClosed:
        if (m_settings.hasFlag(S::FlagArbitrated))
            request(StateArbitrationConfigured);
        break;
    case StateGameStarted:
        m_roundNumber = 0;
        synchronizeSettings();
        // A started and an ended game exclude each other: entering one pops the other, so the
        // stack does not grow when several games are played in one session.
        if (isStateSet(StateGameEnded))
            popState(StateGameEnded);
        break;
    case StateGameEnded:
        if (isStateSet(StateGameStarted))
            popState(StateGameStarted);
        break;
    case StateSettingsConfigured:
        buildTrackList();
        break;
    case StateRoundStarted: {
        // The members took the step together before this machine's race flow asked for it.
        const TrackSettings* track = getCurrentTrack();
        // The round is begun here only if it has not been counted yet and the track has rounds
        // left: with 3 rounds configured and m_roundNumber at 3, nothing is begun. The mark is
        // cleared afterwards, so each round is judged afresh.
        if (!m_roundCounted && track != nullptr && m_roundNumber < track->m_numRounds.value)
            beginRound(track->m_numRounds.value);
        m_roundCounted = false;
        m_roundStartMs = now();
        break;
    }
    case StateRoundEnded:
        // The state is passed through, not kept: onRequestFinished pops it once the machine
        // has entered it.
        assignRoundPoints();
        if (isHost()) {
            // Unsigned subtraction stays correct when the millisecond clock wraps. A round of
            // 125500 ms is logged as 125 s, but the full milliseconds are added and sent. Only the
            // host measures, so the members get one common figure.
            const uint32_t played = now() - m_roundStartMs;
            log(2, "Adding %us to playtime\n", played / 1000);
            addPlayTime(played);
            sendPlayTime(played);
        }
        break;
    case StateIntermissionEnded:
        forEachConnectedUser(5);
        break;
    case StateSessionMigrated:
        // The players now belong to the other session, so this one is cleared completely, unless
        // reset() finds a reason to make it soft.
        reset(true);
        break;
    default:
        break;
    }
}

void GameSession::onStateTransitionTimeouted(int32_t state)
{
    switch (state) {
    case StateSessionClosed:
        // Members that did not finish joining in time are dropped, as update() would otherwise
        // keep waiting for them before it readies the step.
        if (isHost())
            dropUnjoinedMembers();
        break;
    case StateArbitrationConfigured:
        setError(ErrorArbitration, ReasonTimeout);
        break;
    case StateHostMigrated:
        onHostMigrationTimeout();
        break;
    default:
        break;
    }
}

void GameSession::onEvent(const io::IOMessage& message)
{
    // Only a pending connection on this session's own listening socket is handled here; other
    // messages go on to the base listener.
    if (message.m_event.m_category == io::IOEvent::CategoryControl &&
        message.m_event.m_code == network::RDPSocket::EventPending && message.m_device != nullptr &&
        message.m_device == m_listening.get()) {
        handleConnectionAttempt(dynamic_cast<network::RDPSocket*>(m_listening.get()));
        return;
    }
    IOEventListener::onEvent(message);
}

void GameSession::onQoSEvent(network::Connection& connection, const network::Connection::QoSEvent& event)
{
    if (event.m_kind == network::QoSInfo::EventProbingFinished) {
        Event users;
        users.m_type = MessageTypeUsersUpdated;
        notifyListeners(users);
        return;
    }
    if (event.m_kind != network::QoSInfo::EventClockSynchronized)
        return;
    // The host's clock is the reference, so only a client takes over the measured offset.
    if (!isHost())
        setClockOffset(event.m_info.m_clockOffset);
    log(2, "Network time synchronized (offset=%d)\n", getClockOffset());
    // One successful synchronization is enough: the synchronizer is removed, the flag is set, and
    // the request that doSyncTime() left open is readied.
    connection.removeTimeSynchronizer();
    m_settings.setFlag(S::FlagTimeSynced, true);
    readyState(StateTimeSynced);
}

// ------------------------------------------------------------------------------------------------
// Polling

void GameSession::poll(uint32_t now)
{
    update(now);
    StateMachine::poll(now);
}

void GameSession::update(uint32_t now)
{
    const int type = m_settings.m_type.value;
    // Only these two types are watched for hanging steps; the other types rely on the machine's
    // own timeouts.
    if (type == TypeGlobal || type == TypePrivate)
        detectHungTransition(now);
    const kz::State* next = getNextState();
    if (next == nullptr)
        return;
    switch (next->getIndex()) {
    case StateClosingJoinWindow: {
        TransitionRequest* r = findRequest(StateClosingJoinWindow);
        Transition* t = r != nullptr ? r->m_transition : nullptr;
        if (t != nullptr) {
            const bool running = (t->getFlags() & Transition::FlagTimeoutRunning) != 0;
            // The countdown of the join window runs only while enough players are present. If one
            // leaves and the count drops below the minimum, it pauses, and the listeners are told
            // again when the minimum is next reached.
            if (hasMinNumPlayers() && !running) {
                t->resumeTimeout();
                Event event;
                event.m_type = MessageTypeMinNumPlayersJoined;
                notifyListeners(event);
            } else if (!hasMinNumPlayers() && running) {
                t->pauseTimeout();
            }
        }
        // A full session need not wait for the countdown. It is disabled first, and then the step
        // is readied at once.
        if (static_cast<int32_t>(countJoinedMembers()) == m_settings.getOption(S::OptionMaxNumPlayers)) {
            disable();
            readyState(StateClosingJoinWindow);
        }
        if (isHost())
            kickStaleMembers(now);
        break;
    }
    case StateSessionClosed:
        if (!isHost())
            completeStaleJoins(now);
        // Equal counts mean that no connected member is still in the middle of joining, so the
        // session can close.
        if (countJoinedMembers(true) == countJoinedMembers())
            readyState(StateSessionClosed);
        break;
    case StateSettingsConfigured:
        // Limits how often settings are synchronized while this step is pending, however often
        // poll() is called. The difference is unsigned, so a clock wrap does no harm.
        if (now - m_lastSettingsSyncMs > kSettingsSyncPeriodMs) {
            m_lastSettingsSyncMs = now;
            synchronizeSettings();
        }
        break;
    default:
        break;
    }
}

void GameSession::detectHungTransition(uint32_t now)
{
    TransitionRequest* r = getMainActiveRequest();
    Transition* t = r != nullptr ? r->m_transition : nullptr;
    // The signed difference handles a wrapped clock: with a deadline of 4294967286 and now at 100,
    // it is 110, so the step is 110 ms late. Steps whose timeout is paused are not judged.
    if (t == nullptr || (t->getFlags() & Transition::FlagTimeoutRunning) == 0 ||
        static_cast<int32_t>(now - t->getDeadline()) <= 0)
        return;
    const uint32_t late = now - t->getDeadline();
    if (isHost()) {
        // The host's own progress is the yardstick: a connected member is unready only if its
        // status is lower, so nobody is blamed while the host itself is equally far behind.
        const int32_t hostStatus = t->getReadyStatus(getLocalIndex());
        bool unready = false;
        for (uint32_t i = 0; i < getMemberCount() && !unready; ++i)
            unready = getSlot(static_cast<int>(i)).m_state > kMemberPlaceholder &&
                      t->getReadyStatus(static_cast<int32_t>(i)) < hostStatus;
        if (unready) {
            // Works over several polls. The first one past kHungWarnMs raises the error, which
            // sets m_lastError; later polls then take this branch and kick the unready members
            // once the delay exceeds kHungKickMs.
            if (late <= kHungWarnMs || m_lastError == ErrorUserUnresponsive || m_lastError == ErrorOperationUnresponsive) {
                if (late > kHungKickMs) {
                    log(4, "Transition detected hung -- kicking non-ready players\n");
                    kickUnreadyMembers(t, hostStatus);
                }
            } else {
                setError(ErrorUserUnresponsive, ReasonNone);
            }
        }
    }
    // The last resort, for host and client alike: the step fails with a timeout even if no single
    // member could be blamed.
    if (late > kHungFailMs) {
        log(4, "Session detected hung -- ending current transition\n");
        fail(r, ReasonTimeout);
    }
}

// ------------------------------------------------------------------------------------------------
// Actions

bool GameSession::doInit(TransitionRequest* request)
{
    // Read before assignHost() calls the listeners, so the choice at the end rests on the role the
    // session was set up with.
    const bool wasHost = m_settings.hasFlag(S::FlagIsHost);
    setRoutingEnabled(true);
    setHostAddress();
    assignHost();
    resolveGameMode();
    applyDefaultStatisticTypes();
    log(2, "-----------------------------------------------------------------------------------\n");
    log(2, "------ Initializing session <%s:0x%x> ------\n", toString(), m_settings.m_flags);
    log(2, "-----------------------------------------------------------------------------------\n");
    setDefaultStream(network::StreamSettings::DescGameSession);
    startListening();
    enable();
    initBackEnd();
    // A host has nobody to wait for. A client's request goes along to connectToHost() and stays
    // open until the connection is settled.
    if (wasHost)
        readyRequest(request);
    else
        connectToHost(request);
    return true;
}

void GameSession::assignHost()
{
    // Runs once between resets: doReset() clears this flag, so the next initialization assigns the
    // host and tells the listeners again.
    if (m_settings.hasFlag(S::FlagIsHostAssigned))
        return;
    m_settings.setFlag(S::FlagIsHostAssigned, true);
    setHost(m_settings.hasFlag(S::FlagIsHost));
    Event event;
    event.m_type = MessageTypeHostAssigned;
    notifyListeners(event);
}

void GameSession::applyDefaultStatisticTypes()
{
    // An explicitly set option wins. Otherwise a private session, for example, gets 2 and a
    // single-player session gets 1, and endGame() later passes that value on.
    if (m_settings.isOptionSet(S::OptionStatisticTypes))
        return;
    const int type = m_settings.m_type.value;
    m_settings.setOption(S::OptionStatisticTypes, type == TypeGlobal || type == TypePrivate || type == TypeLocal ? 2 : 1);
}

bool GameSession::doJoin(TransitionRequest* /*request*/)
{
    // A client passes here twice. The first call only notes that joining has begun and leaves the
    // request open; a later call in the JoinJoining state goes on to completeLocalJoin(). The host
    // has no one to ask and joins its local users itself.
    if (!isHost() && m_joinState != JoinJoining) {
        m_joinState = JoinJoining;
        return true;
    }
    if (isHost())
        for (online::User* user : m_localUsers)
            joinLocalUser(user, -1);
    completeLocalJoin();
    return true;
}

bool GameSession::doLeave(TransitionRequest* request)
{
    log(2, "Do Leave Session\n");
    if (!isStateSet(StateJoined)) {
        log(3, "Trying to leave when not joined to session\n");
        // The reason is attached through fail(), and true is returned so that the machine does not
        // mark the request failed again without one.
        fail(request, ReasonInvalidState);
        return true;
    }
    removeMember(request->getParameter());
    readyRequest(request);
    return true;
}

bool GameSession::doSyncTime(TransitionRequest* /*request*/)
{
    // The request is left open here; onQoSEvent() readies it when the clock has been synchronized.
    startTimeSync();
    return true;
}

bool GameSession::doConfigureArbitration(TransitionRequest* request)
{
    // A host with other members keeps its request open, and onEvent() readies it later. A client,
    // or a host that is alone, has nothing to wait for.
    if (isHost() && getRemoteList().getCount() + getLocalList().getCount() != 1)
        return true;
    readyRequest(request);
    return true;
}

bool GameSession::doStartGame(TransitionRequest* request)
{
    if (m_settings.m_type.value == TypeGlobal) {
        uint32_t members = 0;
        // Placeholders count towards the two members needed, as they are discarded only further
        // down, once the start is certain.
        for (uint32_t i = 0; i < getMemberCount(); ++i)
            if (getSlot(static_cast<int>(i)).m_state >= kMemberPlaceholder)
                ++members;
        if (members < 2) {
            fail(request, ReasonTooFewPlayers);
            return true;
        }
    }
    log(2, "======= Game Started <%s> =========\n", toString());
    log(2, "===========================================\n");
    // With StateSettingsConfigured on the stack, buildTrackList() has already run for this series,
    // so the track index must keep its place and, below, the plan its entries.
    if (!isStateSet(StateSettingsConfigured))
        m_trackIndex = 0;
    m_joinState = JoinNone;
    m_roundNumber = 0;
    discardPlaceholders();
    forEachConnectedUser(5);
    m_ranking.reset();
    if (!isStateSet(StateSettingsConfigured))
        m_plan.clear();
    // The ranking is filled only after it was emptied and the placeholder slots were freed, so it
    // starts from the members that really take part.
    m_ranking.addMembers();
    readyRequest(request);
    return true;
}

bool GameSession::doStopGame(TransitionRequest* /*request*/)
{
    // Moves on to the next track. doStartGame() sets the index back to 0 only when no settings are
    // configured, so a series of games goes through its tracks in turn.
    ++m_trackIndex;
    return true;
}

bool GameSession::doEndGame(TransitionRequest* request)
{
    log(2, "--------------- Game Ended <%s> ---------------\n", toString());
    log(2, "-------------------------------------------------\n");
    readyRequest(request);
    return true;
}

bool GameSession::doEndSession(TransitionRequest* /*request*/)
{
    disable();
    return true;
}

bool GameSession::doUpdateStats(TransitionRequest* request)
{
    // The ranking client rates the game and hands each record to completeStatsUpdate; the step is
    // readied also when it had nothing to write (readying twice changes nothing).
    if (RankingClient* ranking = RankingClient::getInstance())
        ranking->updateStatistics(*this, static_cast<uint32_t>(request->getParameter()));
    readyRequest(request);
    return true;
}

bool GameSession::doReset(TransitionRequest* request)
{
    log(2, "Resetting game session <%s>\n", getStatusText());
    // A private session's listeners hear of every remote member that goes with the reset.
    const kz::State* current = getCurrentState();
    const int32_t state = current != nullptr ? current->getIndex() : StateNone;
    if ((state == StateInited || state == StateJoined) && m_settings.m_type.value == TypePrivate) {
        // This has to come before the group is reset below, while the slots still hold the members
        // and listeners can look them up by index.
        for (uint32_t i = 0; i < getMemberCount(); ++i) {
            Member& m = getSlot(static_cast<int>(i));
            if (m.m_state >= kMemberConnected && m.isRemote()) {
                log(2, "\t notify player [%s]\n", m.toString());
                raise(MessageTypeUserLeft, static_cast<int32_t>(i));
            } else if (m.m_state > kMemberPlaceholder) {
                log(2, "\tplayer [%u:%s:not joined]\n", i, m.getUserName());
            }
        }
    }
    forEachConnectedUser(2);
    // The order matters: the group and the connections are released before the remote users, which
    // m_remoteUsers owns and which member slots may still refer to.
    MessagingGroup::reset();
    releaseConnections();
    for (std::unique_ptr<online::User>& user : m_remoteUsers)
        user.reset();
    m_roundNumber = 0;
    m_roundCounted = false;
    m_trackIndex = 0;
    m_plan.clear();
    m_ranking.reset();
    m_roundStartMs = 0;
    m_lastError = ErrorNone;
    // The old number must not carry over, as it is part of the description that identifies the
    // session in the log.
    m_sessionNumber = kSessionNumberReset;
    m_lastSettingsSyncMs = 0;
    if (ArbitrationClient* arbitration = ArbitrationClient::getInstance())
        arbitration->disconnect();
    m_settings.m_game.m_tracks = SettingArray<TrackSettings>();
    // Only marks earned during the session are cleared. FlagIsHost and the configured options
    // stay, so a new doInit() can assign the host from them again.
    m_settings.m_flags &= ~(S::flagBit(S::FlagIsHostAssigned) | S::flagBit(S::FlagMeshResolved) |
                            S::flagBit(S::FlagEnabled) | S::flagBit(S::FlagTimeSynced));
    m_joinState = JoinNone;
    m_hostAddressSet = false;
    readyRequest(request);
    return true;
}

// ------------------------------------------------------------------------------------------------
// Steps that joining, leaving and rounds fill

void GameSession::kickUnreadyMembers(Transition* transition, int32_t hostStatus)
{
    // Uses the same test as detectHungTransition(): with the host at status 3, a member at 2 is
    // kicked and one at 3 stays.
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_state > kMemberPlaceholder &&
            transition->getReadyStatus(static_cast<int32_t>(i)) < hostStatus)
            kick(static_cast<int32_t>(i));
}

void GameSession::synchronizeSettings()
{
    // The modified marks make repeated calls cheap: something is sent only after a change, and the
    // mark is cleared once it is sent. Game settings come from the host alone, whereas each
    // machine sends the settings of its own local users.
    if (isHost() && m_settings.isModified()) {
        sendGameSettings();
        m_settings.clearModified();
    }
    for (int i = 0; i < getLocalList().getCount(); ++i) {
        const Member* member = getLocalList().at(i);
        online::User* user = userOf(*member);
        // A local member can be without a user, in which case there are no settings to send.
        if (user == nullptr || !user->m_settings.isModified())
            continue;
        log(2, "Detected changed user settings for '%s' -- notifying others\n", user->getName());
        sendUserSettings(member->m_index);
        user->m_settings.clearModified();
    }
}

void GameSession::forEachConnectedUser(int32_t userState)
{
    // Only the local users in m_localUsers are changed; remote users keep their state.
    for (online::User* user : m_localUsers)
        user->m_state = userState;
}

void GameSession::discardPlaceholders()
{
    // Only the state of the slot changes and nothing is moved, so the remaining members keep their
    // indices.
    for (uint32_t i = 0; i < getMemberCount(); ++i)
        if (getSlot(static_cast<int>(i)).m_state == kMemberPlaceholder)
            getSlot(static_cast<int>(i)).m_state = Member::StateFree;
}

} // namespace kz::online
