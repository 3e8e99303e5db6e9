#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"
#include "kz/event/kzEventListener.h"
#include "kz/online/kzOnlineClient.h"
#include "kz/online/messaging/kzInvite.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kz {
class MessageEvent;
}

namespace kz::online {

class GameSession;
class SessionClient;
class SessionManager;
class User;

// The social side of online play: the player's platform party, invitations to the party and to a
// game, and the game invites accepted in the platform's overlay that the player may now join. This
// base keeps the lists and listeners and accepts and rejects invites; the back-end variant drives
// the platform. The platform's event pump adds invites on the main thread while the menus read the
// lists and reject invites on the Menu thread, so the two lists are guarded by the client's lock.
class MessagingClient : public OnlineClient, public Singleton<MessagingClient>, public event::EventListener {
public:
    // The message types of the events raised to the listeners (their value is 0).
    enum MessageType : uint8_t {
        MessageTypeNone = 0,
        MessageTypePartyUpdated = 1,
        MessageTypeInviteAccepted = 2,
        MessageTypeInviteSent = 3,
        MessageTypeInviteFailed = 4,
        MessageTypeInviteRejected = 5,
    };
    // The engine events the client listens to.
    static constexpr uint32_t kEventMask = 0x4000;

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onMessagingClientEvent(const MessageEvent& event) = 0;
    };

    // What the menus show of a party member.
    struct PartyMember {
        String m_name;
        bool m_talking = false;
        // The member's user state is 5, joined.
        bool m_inSession = false;
        // The user's FlagIsRemote: a member other than the party's leader.
        bool m_remote = false;
    };

    // Told the party's member count after each re-read, once the game's menus are up; the game
    // installs it (null: nobody is told).
    using PartyButtonsHook = void (*)(uint32_t memberCount);

    MessagingClient();
    ~MessagingClient() override;

    // Listens to the engine's events of kEventMask, then the component's own init.
    bool init() override;
    bool onEvent(const event::Event&) override { return false; }

    // Appends the listener; one already listed stays once, with a warning.
    void addEventListener(EventListener* listener);
    void removeEventListener(EventListener* listener);

    // Joins the invite's session through the session manager and drops the invite; null, with a
    // warning, for an index out of range.
    GameSession* acceptInvite(uint32_t index);
    void rejectInvite(uint32_t index);

    uint32_t getInviteCount() const;
    // The invite's name; empty out of range.
    String getInviteName(uint32_t index) const;
    // Each pending invite's 64-bit value, in list order: the session id of the room it joins.
    std::vector<uint64_t> getInviteValues() const;
    uint32_t getPartyMemberCount() const;
    // A copy of what the menus show of each party member.
    std::vector<PartyMember> getPartyMembers() const;

    // --- Operations of the back-end variant; this base does nothing and answers false ---
    virtual bool showGameInviteUI() { return false; }
    virtual bool showPartyUI() { return false; }
    // The platform friend whose index in the platform's friend list is the low word.
    virtual bool inviteFriend(uint64_t /*friendIndex*/) { return false; }
    virtual bool inviteFriend(String /*accountId*/) { return false; }
    virtual bool inviteParty() { return false; }
    virtual void refreshPartyMembers() {}
    virtual void OnPartyMemberChanged() {}
    virtual void OnInviteAccepted(uint32_t /*hostPrincipalId*/, const char* /*name*/, uint64_t /*roomId*/) {}
    virtual void OnGameInviteReceived(uint32_t /*hostPrincipalId*/, const void* /*invitation*/, uint64_t /*roomId*/) {}
    virtual void OnPartyInviteReceived() {}

    // The session manager and session client used; null (the default) takes the online
    // subsystem's manager and the session client component.
    void setSessionManager(SessionManager* manager) { m_sessionManager = manager; }
    void setSessionClient(SessionClient* client) { m_sessionClient = client; }
    static void setPartyButtonsHook(PartyButtonsHook hook);

    // "MessageTypeNone" ... "MessageTypeInviteRejected"; "<invalid>" past the last.
    static const char* getMessageTypeName(uint32_t type);

protected:
    // Hands an event of the type to every listener in order, on the caller's thread.
    void raiseEvent(uint8_t type);
    void appendInvite(std::unique_ptr<Invite> invite);
    // Replaces the party member list (the users are owned from here on).
    void replacePartyMembers(std::vector<User*>& members);
    void notifyPartyButtons();
    SessionManager* sessionManager() const;
    SessionClient* sessionClient() const;

private:
    // The invite at the index, out of the list (later ones move down); null out of range.
    std::unique_ptr<Invite> takeInvite(uint32_t index);

    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<Invite>> m_invites;
    std::vector<std::unique_ptr<User>> m_partyMembers;
    std::vector<EventListener*> m_listeners;
    SessionManager* m_sessionManager = nullptr;
    SessionClient* m_sessionClient = nullptr;
    bool m_listening = false;
};

} // namespace kz::online
