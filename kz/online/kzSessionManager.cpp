/*
 * Keeps one game session per type in slots and decides which of them is active and which is
 * secondary. Hosting and joining both fill in a slot's settings and go through activation, which
 * queues init and join; what follows is driven by the events the sessions send back. Migration
 * puts the old and the new session side by side as the active and secondary pair, swaps them, and
 * drops the loser when the outcome is known. Sessions that fall out of their slot are retired and
 * deleted later, when a reset prunes them. The slots can be used only after init, since a request
 * finds no session before it.
 */
#include "kz/online/kzSessionManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>

namespace kz::online {

namespace {

using S = GameSessionSettings;

// Public and private sessions need the profile online.
bool isOnlineType(int type) { return type == GameSession::TypeGlobal || type == GameSession::TypePrivate; }

// A missing system or profile manager counts as offline, so online sessions are refused rather
// than started without a profile.
bool isProfileOnline()
{
    system::System* system = system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr && system->m_profileManager->isProfileOnline();
}

// Reads through the pointer unchecked: callers rule out null first.
int typeOf(GameSession* session) { return session->getSessionSettings().m_type.value; }

const char* describeSession(GameSession* session) { return session != nullptr ? session->toString() : "none"; }

} // namespace

// The subsystem is kept by reference and asked for the active user at each activation, so it must
// outlive that use. The capacity of two is only a start; the lists grow when needed.
SessionManager::SessionManager(OnlineSubSystem& online) : m_online(online)
{
    m_notifyCopy.reserve(2);
    m_listeners.reserve(2);
    m_retired.reserve(2);
}

SessionManager::~SessionManager()
{
    deleteSessions();
}

// Deletes each session once, although several pointers may name the same one: the secondary
// session is deleted here only if neither a slot nor the retired list will do it below.
void SessionManager::deleteSessions()
{
    // A secondary session made for a migration of the same type is in no slot.
    if (m_secondarySession != nullptr &&
        std::find(std::begin(m_slots), std::end(m_slots), m_secondarySession) == std::end(m_slots) &&
        std::find(m_retired.begin(), m_retired.end(), m_secondarySession) == m_retired.end())
        delete m_secondarySession;
    // Both pointers may name sessions in the slots, so they are cleared before those are deleted.
    m_secondarySession = nullptr;
    m_activeSession = nullptr;
    for (GameSession*& session : m_slots) {
        if (session == nullptr)
            continue;
        // Detached first, so that nothing the session reports while it is destroyed comes back to
        // a half-emptied manager.
        session->removeEventListener(this);
        delete session;
        session = nullptr;
    }
    for (GameSession* session : m_retired)
        delete session;
    m_retired.clear();
    // A later init makes the slots' sessions anew.
    m_client = nullptr;
}

void SessionManager::init(SessionClient& client)
{
    // A second init is ignored until deleteSessions() has cleared the client; otherwise the slots
    // would be overwritten and their sessions lost.
    if (m_client != nullptr)
        return;
    m_client = &client;
    for (int type = GameSession::TypeSingle; type < kSlotCount; ++type) {
        // A client may fail to make a session; the slot then stays null and getSession() reports
        // the type as not available.
        m_slots[type] = client.createSessionOfType(type);
        m_slotClients[type] = &client;
        if (m_slots[type] != nullptr)
            m_slots[type]->addEventListener(this);
    }
}

// Replaces one slot's session by one of another client. Nothing happens before init, for a type
// without a slot, or when the slot already belongs to that client.
void SessionManager::useSessionClient(SessionClient& client, int type)
{
    if (m_client == nullptr || type <= GameSession::TypeNone || type >= kSlotCount || m_slotClients[type] == &client)
        return;
    GameSession* old = m_slots[type];
    // The active and secondary pointers would go on naming the old session, so it is not replaced
    // under them. The slot's client stays unchanged too, and a later call can try again.
    if (old != nullptr && (old == m_activeSession || old == m_secondarySession)) {
        KZ_LOG_WARNING("The %s session is in use: it stays\n", GameSession::getTypeName(type));
        return;
    }
    GameSession* session = client.createSessionOfType(type);
    if (session == nullptr)
        return;
    KZ_LOG_INFO("The %s session is made anew by another session client\n", GameSession::getTypeName(type));
    session->addEventListener(this);
    // The slot must change before retire() runs: retire() queues only sessions outside the slots,
    // so an old session still in its slot would not be queued for deletion.
    m_slots[type] = session;
    m_slotClients[type] = &client;
    if (old != nullptr)
        retire(old);
}

// Types outside the slots give null instead of reading past the array, so callers can pass a type
// straight from received settings.
GameSession* SessionManager::getSession(int type) const
{
    return type > GameSession::TypeNone && type < kSlotCount ? m_slots[type] : nullptr;
}

// --- Hosting, joining, migrating ---

GameSession* SessionManager::hostSession(const GameSessionSettings& settings)
{
    GameSession* session = getSession(settings.m_type.value);
    if (session == nullptr) {
        KZ_LOG_ERROR("No session of type %d to host\n", static_cast<int>(settings.m_type.value));
        return nullptr;
    }
    // The settings go in before activation, because activateSession() reads the type and the
    // background flag from the session itself.
    GameSessionSettings copy = settings;
    copy.setFlag(S::FlagIsHost, true);
    session->setSettings(copy);
    activateSession(session);
    // The session is returned even when activation refused it for an offline profile, so a
    // non-null result does not prove that it was started.
    return session;
}

GameSession* SessionManager::hostSessionOfType(int type, bool background)
{
    if (m_client == nullptr)
        return nullptr;
    // A copy, so the background flag does not stick to the client's own settings. For an unknown
    // type the client gives the public settings, and the slot is then chosen by the type in those.
    GameSessionSettings settings = m_client->getGameSettings(type);
    settings.setFlag(S::FlagBackground, background);
    return hostSession(settings);
}

void SessionManager::applyDescription(GameSession* session, uint64_t sessionId, const network::SocketAddress& host,
                                      const GameSessionSettings& settings)
{
    session->setSettings(settings);
    session->setDescribedHost(sessionId, host);
}

// Joins with the slot's own session of the described type; the description only supplies settings,
// id and host address.
GameSession* SessionManager::joinSession(const SessionDescription& description)
{
    GameSession* session = getSession(description.m_settings.m_type.value);
    if (session == nullptr) {
        KZ_LOG_ERROR("No session of type %d to join\n", static_cast<int>(description.m_settings.m_type.value));
        return nullptr;
    }
    GameSessionSettings copy = description.m_settings;
    // The description carries the settings of a session hosted elsewhere, so the host flag is
    // cleared before they are applied here.
    copy.setFlag(S::FlagIsHost, false);
    applyDescription(session, description.m_sessionId, description.m_hostAddress, copy);
    activateSession(session);
    return session;
}

bool SessionManager::migrateToSession(const SessionDescription& description)
{
    GameSession* session = getSession(description.m_settings.m_type.value);
    if (session == nullptr)
        return false;
    // Must be set before the migration starts: when StateSessionMigrated is requested,
    // onStateMachineEvent() reads the target from the active session, not from the one that sent
    // the event.
    m_activeSession = session;
    MessageSessionInfo target;
    target.m_sessionId = description.m_sessionId;
    target.m_session = description.m_settings;
    target.m_hostAddress = description.m_hostAddress;
    target.m_freeSlots = description.m_freeSlots;
    m_activeSession->startMigration(target);
    return true;
}

// Starts a session whose settings are already applied. An online type with the profile offline is
// left untouched, neither reset nor registered.
void SessionManager::activateSession(GameSession* session)
{
    if (session == nullptr)
        return;
    const int type = typeOf(session);
    if (isOnlineType(type) && !isProfileOnline()) {
        KZ_LOG_WARNING("Tried to activate an online session <%s> when profile not online\n", session->toString());
        return;
    }
    // The check looks at the slot of that type. In a migration swapSessions() has already put the
    // new session there, so the old one is not mistaken for it.
    if (isSessionJoined(getSession(type))) {
        KZ_LOG_WARNING("Activated session <%s:%s> is already active\n", session->toString(), session->getStatusText());
        // The init and join requested below come after this reset, and isSessionJoined() counts
        // such a session as joined again although the reset is still pending.
        session->reset(true);
    }
    KZ_LOG_INFO("Activating session <%s>\n", session->toString());
    if (User* user = m_online.getActiveUser())
        session->addLocalUser(user);
    // The order matters: the local user is in place before init is requested, and the client has
    // the session registered before the join is requested.
    session->requestInit();
    if (m_client != nullptr)
        m_client->registerSession(session);
    session->requestJoin();
    // A background session runs in its slot without displacing the active one; a match prepared
    // while the party session stays active depends on this.
    if (!session->getSessionSettings().hasFlag(S::FlagBackground))
        setActiveSession(session);
}

void SessionManager::setActiveSession(GameSession* session)
{
    KZ_LOG_INFO("Trying to set session <%s> as active session\n", describeSession(session));
    // Without this check a session activated twice would become its own secondary session.
    if (session == m_activeSession)
        return;
    // The former active session takes the secondary place and whatever stood there is no longer
    // pointed to. With A active and B secondary, setting C gives C active and A secondary.
    m_secondarySession = m_activeSession;
    m_activeSession = session;
    KZ_LOG_INFO("\tactive session: <%s>\n", describeSession(m_activeSession));
    if (m_secondarySession != nullptr)
        KZ_LOG_INFO("\tsecondary session: <%s>\n", m_secondarySession->toString());
}

// Exchanges the two roles, both to enter a migration and to undo a failed one.
void SessionManager::swapSessions()
{
    if (m_secondarySession == nullptr) {
        KZ_LOG_WARNING("Tried to swap sessions when secondary session NULL\n");
        return;
    }
    std::swap(m_activeSession, m_secondarySession);
    // The slot follows the active session. When A migrates to B of the same type, the slot changes
    // from A to B, so A is outside the slots and retire() can queue it; swapping back restores A
    // and leaves B outside.
    if (m_activeSession != nullptr)
        m_slots[typeOf(m_activeSession)] = m_activeSession;
}

// Prepares the session a migration moves to. It is only configured here; the caller swaps it in
// and activates it.
void SessionManager::initSecondarySession(const MessageSessionInfo& description)
{
    GameSessionSettings copy = description.m_session;
    copy.setFlag(S::FlagIsHost, false);
    const String listening = copy.getParameter(S::ParameterListeningAddress);
    // The address the described host listens on becomes the address to connect to. The own
    // listening address is then the same one with its virtual port cleared.
    copy.m_parameters.at(S::ParameterHostAddress) = listening;
    network::SocketAddress address(listening);
    address.clearVirtualPort();
    String text;
    address.toString(text);
    copy.m_parameters.at(S::ParameterListeningAddress) = text;

    const int type = copy.m_type.value;
    GameSession* session = nullptr;
    // The active session must live on until the migration is decided, so a target of the same type
    // needs a second session. A different type has a slot of its own, which is used.
    if (m_activeSession != nullptr && type == typeOf(m_activeSession)) {
        KZ_LOG_INFO("Creating new session...\n");
        session = m_client != nullptr ? m_client->createSessionOfType(type) : nullptr;
    } else {
        session = getSession(type);
    }
    if (session == nullptr) {
        KZ_LOG_ERROR("No session of type %d for the migration\n", type);
        return;
    }
    m_secondarySession = session;
    // A session made just above has no listener yet; without this its init and its errors would
    // not reach the manager.
    session->addEventListener(this);
    applyDescription(session, description.m_sessionId, description.m_hostAddress, copy);
    KZ_LOG_INFO("Initialized secondary session <%s>\n", session->toString());
}

// Tells the secondary session that the step it waits for may complete.
void SessionManager::endSecondaryOperation(int32_t state)
{
    if (m_secondarySession == nullptr) {
        KZ_LOG_ERROR("Secondary session not initialized when ending operation\n");
        return;
    }
    m_secondarySession->readyState(state);
}

// --- Resetting ---

void SessionManager::retire(GameSession* session)
{
    // Detached before the reset, so that what the session reports while shutting down no longer
    // steers the manager.
    session->removeEventListener(this);
    if (session->isStateSet(GameSession::StateInited) && !session->isResetPending())
        session->reset(true);
    // A session in a slot keeps serving there; only sessions outside the slots are deleted later.
    if (std::find(std::begin(m_slots), std::end(m_slots), session) == std::end(m_slots))
        m_retired.push_back(session);
}

// Deletes the retired sessions that are back in StateNone or have no current state. The others are
// still shutting down and wait for a later call, which comes from reset() or resetToLobby().
void SessionManager::pruneSessions()
{
    auto back = std::remove_if(m_retired.begin(), m_retired.end(), [](GameSession* session) {
        const kz::State* current = session != nullptr ? session->getCurrentState() : nullptr;
        if (current != nullptr && current->getIndex() != GameSession::StateNone)
            return false;
        delete session;
        return true;
    });
    // The predicate has already deleted the sessions behind this point, so only leftover pointers
    // are dropped.
    m_retired.erase(back, m_retired.end());
}

void SessionManager::resetSecondarySession()
{
    // A private session is kept, and stays the secondary one: the party outlives the match beside
    // it.
    if (m_secondarySession == nullptr || typeOf(m_secondarySession) == GameSession::TypePrivate)
        return;
    KZ_LOG_INFO("Resetting secondary session <%s>\n", m_secondarySession->toString());
    GameSession* session = m_secondarySession;
    // Cleared before the reset, so events raised by it find no secondary session and no migration
    // under way.
    m_secondarySession = nullptr;
    session->reset(true);
    retire(session);
}

void SessionManager::resetActiveSession()
{
    if (!isSessionInited(m_activeSession))
        return;
    KZ_LOG_INFO("\tresetting active session <%s>\n", m_activeSession->toString());
    resetSession(m_activeSession);
    // Cleared in any case, since resetSession() drops the pointer only when the session still
    // counts as joined after its reset.
    m_activeSession = nullptr;
}

// Resets one session and tells whether it was the active one and still counted as joined.
bool SessionManager::resetSession(GameSession* session)
{
    if (session == nullptr)
        return false;
    KZ_LOG_INFO("\tresetting session <%s>\n", session->toString());
    // The user leaves only while the session has not ended and somebody else is in it to notice.
    if (!session->isStateSet(GameSession::StateSessionEnded) && session->getMemberCount() > 1)
        session->leaveActiveUser();
    session->reset(true);
    // Asked after the reset: with the reset pending and nothing queued behind it the session no
    // longer counts as joined, so the active pointer stays and the result is false.
    const bool activeJoined = isActiveJoinedSession(session);
    if (activeJoined)
        m_activeSession = nullptr;
    return activeJoined;
}

void SessionManager::resetSession(int slot)
{
    GameSession* session = getSession(slot);
    // An empty slot is as inactive as a session in StateNone.
    if (isSessionInited(session)) {
        resetSession(session);
        return;
    }
    const kz::State* current = session != nullptr ? session->getCurrentState() : nullptr;
    KZ_LOG_WARNING("Tried to reset an inactive session %u (state=%u)\n", static_cast<uint32_t>(slot),
                   static_cast<uint32_t>(current != nullptr ? current->getIndex() : 0));
}

// Resets the slots directly, without the user leaving first as in resetSession(), and forgets both
// roles.
void SessionManager::reset()
{
    for (int type = GameSession::TypeSingle; type < kSlotCount; ++type) {
        GameSession* session = m_slots[type];
        if (!isSessionInited(session))
            continue;
        KZ_LOG_INFO("\tresetting session <%s>\n", session->toString());
        session->reset(true);
    }
    pruneSessions();
    m_activeSession = nullptr;
    m_secondarySession = nullptr;
}

// Ends the match sessions first and then treats the party by role: a client leaves it, while a
// host keeps it and makes it active again.
void SessionManager::resetToLobby()
{
    KZ_LOG_INFO("--------------------------------------------------\n");
    KZ_LOG_INFO("-------------- Resetting to lobby ----------------\n");
    KZ_LOG_INFO("--------------------------------------------------\n");
    resetSession(GameSession::TypeGlobal);
    resetSession(GameSession::TypeStats);
    resetSession(GameSession::TypeLocal);
    // Without a migration the secondary pointer is merely dropped at the end.
    if (isSecondarySessionMigrating())
        resetSecondarySession();
    GameSession* party = getPartySession();
    if (isSessionJoined(party)) {
        if (isPartyClient()) {
            KZ_LOG_INFO("\tresetting party client <%s>\n", party->toString());
            resetSession(GameSession::TypePrivate);
        } else {
            KZ_LOG_INFO("\treturning party host back to lobby <%s>\n", party->toString());
            // A co-session join still queued would take the party into the match just reset, so it
            // is withdrawn before the party is asked to return to joined.
            if (!party->cancelTransition(GameSession::StateCoSessionJoined))
                KZ_LOG_INFO("Cancelled request '%s' was not found\n",
                            GameSession::getStateName(GameSession::StateCoSessionJoined));
            party->requestJoin();
            m_activeSession = party;
        }
    }
    pruneSessions();
    m_secondarySession = nullptr;
}

void SessionManager::returnPartyToLobby()
{
    GameSession* party = getPartySession();
    KZ_LOG_INFO("Returning party <%s> to lobby\n", describeSession(party));
    // Listeners hear this before anything is reset, and also when no match is joined.
    raiseEvent(EventPartyToLobby, party);
    if (isSessionJoined(getSession(GameSession::TypeGlobal))) {
        resetActiveSession();
        // With the match active and the party secondary, the match is reset above, this call
        // leaves the private session alone, and the party then takes the active place.
        resetSecondarySession();
        m_activeSession = party;
    }
}

// --- Events ---

void SessionManager::raiseEvent(uint32_t event, GameSession* session)
{
    if (event == EventMatchJoined && session != nullptr) {
        if (!isSessionJoined(session))
            KZ_LOG_ERROR("Session <%s:%s> not initialized/joined when active session event raised!\n",
                         session->toString(), session->getStatusText());
        if (session == getPartySession())
            KZ_LOG_ERROR("Active session event on party session!\n");
    }
    // Listeners may add or remove listeners meanwhile. A notification raised during another
    // takes its own copy, so that the outer walk keeps its list.
    std::vector<EventListener*> nested;
    // The shared copy is empty unless a walk is using it, which is how a nested call is
    // recognised.
    std::vector<EventListener*>& copy = m_notifyCopy.empty() ? m_notifyCopy : nested;
    if (copy.capacity() < m_listeners.capacity())
        copy.reserve(m_listeners.capacity());
    copy.assign(m_listeners.begin(), m_listeners.end());
    // A listener removed during the walk is still called from the copy, so it must stay alive
    // until the walk ends.
    for (size_t i = 0; i < copy.size(); ++i)
        copy[i]->onActiveSessionEvent(*this, session, event);
    // Emptying marks the shared copy as free for the next event and keeps its capacity.
    copy.clear();
}

void SessionManager::panic()
{
    KZ_LOG_INFO("PANICKING!\n");
    // Walks the live list by index, so a listener added meanwhile is called too and growth of the
    // list does not break the loop.
    for (size_t i = 0; i < m_listeners.size(); ++i)
        m_listeners[i]->onActiveSessionEvent(*this, m_activeSession, EventPanic);
}

void SessionManager::addEventListener(EventListener* listener)
{
    // Null and repeated listeners are ignored, so each listener gets an event once.
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void SessionManager::removeEventListener(EventListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// --- Queries ---

bool SessionManager::hasRequestFor(const GameSession* session, int32_t state)
{
    return session != nullptr && session->findRequestForState(static_cast<uint8_t>(state)) != nullptr;
}

bool SessionManager::isSessionInited(const GameSession* session)
{
    // A queued init counts as inited already. So a session that was reset and asked to init again
    // passes, while one that is only being reset does not.
    return session != nullptr && ((session->isStateSet(GameSession::StateInited) && !session->isResetPending()) ||
                                  hasRequestFor(session, GameSession::StateInited));
}

bool SessionManager::isSessionJoined(GameSession* session) const
{
    if (!isSessionInited(session))
        return false;
    if (!session->isStateSet(GameSession::StateJoined) && !hasRequestFor(session, GameSession::StateJoined))
        return false;
    if (!session->isResetPending())
        return true;
    // A reset pending counts only when something was queued after it.
    const int32_t initial =
        session->StateMachine::getSettings().m_options.at(StateMachine::Settings::OptionInitState).value;
    const int queued = session->getQueuedCount();
    // The kind of the last request decides. A queue of reset, init, join ends in something other
    // than the initial state, so the session counts as joined; a queue ending in the reset itself
    // does not.
    return queued > 0 && session->getQueuedRequest(queued - 1)->getKind() != initial;
}

bool SessionManager::isActiveJoinedSession(GameSession* session) const
{
    return session != nullptr && session == m_activeSession && isSessionJoined(session);
}

bool SessionManager::isPartyClient() const
{
    GameSession* party = getPartySession();
    // Until a host is assigned the party is neither client nor host, so a false result here does
    // not mean that this side hosts it.
    return party != nullptr && !party->isResetPending() &&
           party->getSessionSettings().hasFlag(S::FlagIsHostAssigned) && !party->isHost();
}

bool SessionManager::isPartyHost() const
{
    GameSession* party = getPartySession();
    return party != nullptr && !party->isResetPending() &&
           party->getSessionSettings().hasFlag(S::FlagIsHostAssigned) && party->isHost();
}

bool SessionManager::isSecondarySessionMigrating() const
{
    // After the swap the secondary session is the old one, and its open StateSessionMigrated
    // request marks the migration as running. A null secondary session gives false.
    return hasRequestFor(m_secondarySession, GameSession::StateSessionMigrated);
}

bool SessionManager::isCoSessionJoinPending() const
{
    GameSession* party = getPartySession();
    return isSessionJoined(party) && hasRequestFor(party, GameSession::StateCoSessionJoined);
}

// Fails the request for the state if one is queued; without a session or request nothing happens.
void SessionManager::failRequest(GameSession* session, int32_t state)
{
    if (session == nullptr)
        return;
    if (TransitionRequest* request = session->findRequestForState(static_cast<uint8_t>(state)))
        request->fail(0);
}

// --- Session events ---

void SessionManager::onGameSessionEvent(GameSession& session, const GameSession::Event& event)
{
    // Both states are read before the event is handled and serve only the log line.
    const bool migrating = isSecondarySessionMigrating();
    const bool coSession = isCoSessionJoinPending();
    KZ_LOG_INFO("Session event '%s' occured: [%s%s]\n", GameSession::getMessageTypeName(event.m_type),
                migrating ? "migrating" : "", coSession ? "|co-session join" : "");
    const bool fromParty = &session == getPartySession();
    switch (event.m_type) {
    case GameSession::MessageTypeUserJoining:
        if (fromParty)
            raiseEvent(EventPartyUserJoining, &session);
        break;
    case GameSession::MessageTypeLeaveMatchmaking:
        if (fromParty)
            returnPartyToLobby();
        break;
    case GameSession::MessageTypeError:
        onSessionError(session, event);
        break;
    default:
        break;
    }
}

void SessionManager::onSessionError(GameSession& session, const GameSession::Event& event)
{
    // Recorded for every error, including those ignored below.
    m_lastFailure = event.m_error;
    switch (event.m_error) {
    case GameSession::ErrorSessionMigration:
        // By now the old session is the secondary one, and it holds the migration request. Its
        // error undoes the move: the swap makes it active again, the new session lands in the
        // secondary place, and the reset there retires it.
        if (&session != m_secondarySession) {
            KZ_LOG_INFO("Ignoring migration error since originated from primary one\n");
            return;
        }
        swapSessions();
        resetSecondarySession();
        raiseEvent(EventMigrationFailed, &session);
        return;
    case GameSession::ErrorCoSessionJoin:
        resetActiveSession();
        raiseEvent(EventActiveSessionFailed, &session);
        return;
    case GameSession::ErrorUserUnresponsive:
    case GameSession::ErrorOperationUnresponsive:
    case GameSession::ErrorOperationRecovered:
        // These are only remembered as the last failure; the session goes on.
        return;
    default:
        break;
    }
    const bool isPublic = typeOf(&session) == GameSession::TypeGlobal;
    if (&session == m_activeSession && isSessionJoined(&session)) {
        if (isSecondarySessionMigrating()) {
            // The new session failed while the old one still waits to migrate. Failing the old
            // one's request leaves the reset to the migration error case above.
            failRequest(m_secondarySession, GameSession::StateSessionMigrated);
        } else if (isCoSessionJoinPending()) {
            // The co-session join is the party session's step.
            failRequest(getPartySession(), GameSession::StateCoSessionJoined);
        } else if (!(isPublic && isPartyClient())) {
            // Not reached for the public session of a party client, whose error changes nothing
            // here. Otherwise the session is reset, listeners are told, and after a public match a
            // joined party is asked to return to joined.
            resetActiveSession();
            raiseEvent(EventActiveSessionFailed, &session);
            if (isPublic && isSessionJoined(getPartySession()))
                getPartySession()->requestJoin();
        }
        return;
    }
    // Listeners learn that a client lost its party during a match before the party session is
    // reset below.
    if (&session == getPartySession() && isSessionJoined(getSession(GameSession::TypeGlobal)) && isPartyClient())
        raiseEvent(EventPartyFailedInMatch, &session);
    resetSession(&session);
}

// Acts on two moments of a transition: when it is requested, to prepare the other session, and
// when it has been executed. It returns true in all cases.
bool SessionManager::onStateMachineEvent(StateMachine& machine, TransitionEvent& event)
{
    auto* session = dynamic_cast<GameSession*>(&machine);
    if (session == nullptr || event.m_transition == nullptr)
        return true;
    const int32_t target = event.m_transition->getTargetIndex();
    if (event.m_type == transition_message::EventTypeTransitionRequested) {
        if (target == GameSession::StateCoSessionJoined) {
            GameSession* party = getPartySession();
            // A party client follows its host by joining the match the party session names. The
            // host needs no join here, as its own public session is the match.
            if (isPartyClient() && party != nullptr) {
                const MessageSessionInfo& coSession = party->getMigrationTarget();
                SessionDescription description;
                description.m_sessionId = coSession.m_sessionId;
                description.m_settings = coSession.m_session;
                description.m_hostAddress = coSession.m_hostAddress;
                description.m_freeSlots = coSession.m_freeSlots;
                GameSession* joined = joinSession(description);
                // Matchmaking goes on inside the match the party host chose.
                MatchmakingClient* matchmaking = MatchmakingClient::getInstance();
                if (matchmaking != nullptr && joined != nullptr)
                    matchmaking->attachToSession(*joined);
            } else if (!isSessionJoined(party)) {
                KZ_LOG_ERROR("Co-session join request from host when no party session active!\n");
            }
        } else if (target == GameSession::StateSessionMigrated) {
            if (isSecondarySessionMigrating()) {
                // One migration at a time: a request arriving while another is open fails, and the
                // running one is not disturbed.
                failRequest(session, GameSession::StateSessionMigrated);
            } else if (m_activeSession != nullptr) {
                // The new session is prepared as secondary, swapped into the active place and its
                // slot, and then activated. The old one waits as secondary until the new one is
                // inited.
                initSecondarySession(m_activeSession->getMigrationTarget());
                swapSessions();
                if (m_activeSession != nullptr)
                    activateSession(m_activeSession);
            }
        }
    } else if (event.m_type == transition_message::EventTypeTransition) {
        onTransitionExecuted(*session, *event.m_transition);
    }
    return true;
}

// Carries the party and the migration forward as the public session reaches its states.
void SessionManager::onTransitionExecuted(GameSession& session, const Transition& transition)
{
    const int32_t target = transition.getTargetIndex();
    const bool forward = transition.getDirection() == Transition::DirectionForward;
    const bool isPublic = typeOf(&session) == GameSession::TypeGlobal;
    if (target == GameSession::StateInited && isPublic) {
        const bool migrating = isSecondarySessionMigrating();
        const bool resetting = session.isResetPending();
        const bool partyHost = isPartyHost();
        KZ_LOG_INFO("Matchmaking session inited: %s:%s:%s\n", partyHost ? "party-host" : "party-client",
                    migrating ? "migrating" : "not-migrating", resetting ? "resetting" : "not-resetting");
        GameSession* party = getPartySession();
        // Holds only while the party is still the active session, as when the match was started in
        // the background.
        if (!migrating && partyHost && !resetting && party != nullptr && party == m_activeSession) {
            // Falling back to inited means the match was left, so the party returns to joined
            // instead of being sent there.
            if (!forward) {
                KZ_LOG_INFO("Moving party session back to joined!\n");
                party->requestJoin();
                return;
            }
            MessageSessionInfo description;
            description.m_sessionId = session.getSessionNumber();
            description.m_session = session.getSessionSettings();
            description.m_hostAddress = session.getHostAddress();
            description.m_freeSlots = static_cast<uint32_t>(session.getFreeSlots());
            // Passes the inited match to the party session as its co-session, with the id,
            // settings, address and free slots that clients need to join it.
            party->joinCoSession(description);
        }
        // The new public session has been inited, so the old one may finish its
        // StateSessionMigrated step, which leads to its reset below.
        if (forward && migrating)
            endSecondaryOperation(GameSession::StateSessionMigrated);
    } else if (target == GameSession::StateJoined && forward && isPublic) {
        // The party's co-session step is held open until the match is really joined, and it is
        // released before listeners hear of the match.
        if (isCoSessionJoinPending())
            getPartySession()->readyState(GameSession::StateCoSessionJoined);
        raiseEvent(EventMatchJoined, &session);
    } else if (target == GameSession::StateSessionMigrated) {
        // The old session has finished migrating and is retired. With no secondary session there
        // is nothing to finish, and listeners get the panic event.
        if (m_secondarySession != nullptr)
            resetSecondarySession();
        else
            panic();
    }
}

} // namespace kz::online
