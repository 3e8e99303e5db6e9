/*
 * Keeps the pending invites, the party members and the listeners of the messaging component.
 * Invites and members are read and changed under m_lock, which is held just long enough to copy or
 * move them and is free again before the session manager or the buttons hook is called. An invite
 * enters through appendInvite and leaves through takeInvite, which accepting and rejecting share.
 * The listener list is outside the lock, so adding, removing and raising have to happen on one
 * thread.
 */
#include "kz/online/messaging/kzMessagingClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/event/kzEventManager.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzUser.h"
#include "kz/system/kzMessageEvent.h"

#include <algorithm>
#include <atomic>

namespace kz::online {

namespace {

// Atomic, so that the hook can be installed on one thread while another reads it; the release
// store pairs with the acquire load in notifyPartyButtons.
std::atomic<MessagingClient::PartyButtonsHook> s_partyButtonsHook{nullptr};

// Indexed by MessageType, so the order must follow the enum.
constexpr const char* kMessageTypeNames[] = {"MessageTypeNone",       "MessageTypePartyUpdated",
                                             "MessageTypeInviteAccepted", "MessageTypeInviteSent",
                                             "MessageTypeInviteFailed", "MessageTypeInviteRejected"};

} // namespace

MessagingClient::MessagingClient() : OnlineClient(DescMessaging, 0)
{
    m_invites.reserve(2);
    m_partyMembers.reserve(2);
    m_listeners.reserve(2);
}

MessagingClient::~MessagingClient()
{
    // Without this the event manager would keep a pointer to a destroyed listener.
    if (m_listening)
        if (event::EventManager* events = event::EventManager::getInstance())
            events->removeListener(this);
    // Destroying a client that is not the installed one leaves the instance alone.
    if (getInstance() == this)
        setInstance(nullptr);
}

bool MessagingClient::init()
{
    // The flag keeps a second init from registering twice. With no event manager yet, the flag
    // stays false and a later init tries again.
    if (!m_listening)
        if (event::EventManager* events = event::EventManager::getInstance())
            m_listening = events->addListener(this, kEventMask);
    return OnlineClient::init();
}

void MessagingClient::addEventListener(EventListener* listener)
{
    // A listener listed twice would hear each event twice.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) {
        KZ_LOG_WARNING("Tried to add a duplicate event listener\n");
        return;
    }
    m_listeners.push_back(listener);
}

void MessagingClient::removeEventListener(EventListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void MessagingClient::raiseEvent(uint8_t type)
{
    MessageEvent event(type);
    event.setValue(0);
    // A listener may leave while it is told; the others still hear the event.
    const std::vector<EventListener*> listeners = m_listeners;
    // A listener removed during the loop can still be called from the copy, so it has to stay
    // alive until the loop ends.
    for (EventListener* listener : listeners)
        listener->onMessagingClientEvent(event);
}

std::unique_ptr<Invite> MessagingClient::takeInvite(uint32_t index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Checked under the lock, because a count the menus read earlier may be out of date by now.
    if (index >= m_invites.size())
        return nullptr;
    std::unique_ptr<Invite> invite = std::move(m_invites[index]);
    // With invites A, B and C, taking index 1 leaves A and C, and C is now index 1. An index held
    // from before the call may therefore name another invite.
    m_invites.erase(m_invites.begin() + index);
    return invite;
}

GameSession* MessagingClient::acceptInvite(uint32_t index)
{
    // The invite leaves the list before the join, so it is used up even when there is no manager
    // or the join gives null. The lock is no longer held while the manager works.
    std::unique_ptr<Invite> invite = takeInvite(index);
    if (invite == nullptr) {
        KZ_LOG_WARNING("Trying to accept invalid invite %u\n", index);
        return nullptr;
    }
    KZ_LOG_INFO("Accepting invite %u\n", index);
    SessionManager* manager = sessionManager();
    // The manager copies what it needs of the description.
    return manager != nullptr ? manager->joinSession(*invite->m_session) : nullptr;
}

void MessagingClient::rejectInvite(uint32_t index)
{
    // Taking it out is the whole rejection: the invite is deleted on return and nothing is sent to
    // the host.
    std::unique_ptr<Invite> invite = takeInvite(index);
    if (invite == nullptr) {
        KZ_LOG_WARNING("Trying to reject invalid invite %u\n", index);
        return;
    }
    KZ_LOG_INFO("Rejecting invite %u\n", index);
}

uint32_t MessagingClient::getInviteCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_invites.size());
}

String MessagingClient::getInviteName(uint32_t index) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Returned as a String of its own, so no reference into the list outlives the lock.
    return index < m_invites.size() ? m_invites[index]->m_name : String();
}

uint32_t MessagingClient::getPartyMemberCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_partyMembers.size());
}

std::vector<MessagingClient::PartyMember> MessagingClient::getPartyMembers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<PartyMember> out;
    out.reserve(m_partyMembers.size());
    // Talking and remote are single bits of the user's flags, tested by shifting 1 to the flag's
    // number.
    for (const std::unique_ptr<User>& user : m_partyMembers)
        out.push_back(PartyMember{user->m_name, (user->m_settings.m_flags & (1u << UserSettings::FlagIsTalking)) != 0,
                                  user->m_state == 5,
                                  (user->m_settings.m_flags & (1u << UserSettings::FlagIsRemote)) != 0});
    return out;
}

std::vector<uint64_t> MessagingClient::getInviteValues() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint64_t> out;
    out.reserve(m_invites.size());
    for (const std::unique_ptr<Invite>& invite : m_invites)
        out.push_back(invite->m_session != nullptr ? invite->m_session->m_sessionId : 0);
    return out;
}

void MessagingClient::appendInvite(std::unique_ptr<Invite> invite)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_invites.push_back(std::move(invite));
}

void MessagingClient::replacePartyMembers(std::vector<User*>& members)
{
    // The users are wrapped before the lock is taken. After the swap this vector holds the old
    // users, and as the guard is declared later it is destroyed first, so they are deleted with
    // the lock free.
    std::vector<std::unique_ptr<User>> fresh;
    fresh.reserve(std::max<size_t>(members.size(), 2));
    for (User* user : members)
        fresh.emplace_back(user);
    // The pointers now belong to the unique_ptrs; clearing keeps the caller from using or deleting
    // them.
    members.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    m_partyMembers.swap(fresh);
}

void MessagingClient::notifyPartyButtons()
{
    // Loaded once, so the pointer tested is the pointer called. The lock is free during the hook,
    // which may therefore read the lists.
    if (PartyButtonsHook hook = s_partyButtonsHook.load(std::memory_order_acquire))
        hook(getPartyMemberCount());
}

void MessagingClient::setPartyButtonsHook(PartyButtonsHook hook)
{
    s_partyButtonsHook.store(hook, std::memory_order_release);
}

SessionManager* MessagingClient::sessionManager() const
{
    // A manager set by setSessionManager wins over the subsystem's.
    if (m_sessionManager != nullptr)
        return m_sessionManager;
    OnlineSubSystem* online = OnlineSubSystem::getInstance();
    return online != nullptr ? &online->getSessionManager() : nullptr;
}

SessionClient* MessagingClient::sessionClient() const
{
    return m_sessionClient != nullptr ? m_sessionClient : SessionClient::getInstance();
}

const char* MessagingClient::getMessageTypeName(uint32_t type)
{
    // With six names, type 5 gives the last one and 6 gives "<invalid>".
    return type < std::size(kMessageTypeNames) ? kMessageTypeNames[type] : "<invalid>";
}

} // namespace kz::online
