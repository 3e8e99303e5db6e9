/*
 * Turns party and invitation requests into platform calls, and the platform's callbacks into list
 * changes and listener events. A party change re-reads the member list first and then brings the
 * hosting of the party session in line with who leads the party. An accepted invite is checked,
 * turned into a session description and stored; the join itself comes later, through the base's
 * acceptInvite.
 */
#include "kz/online/messaging/kzGMVMessagingClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/online/kzGMVSessionClient.h"
#include "kz/online/kzGMVWrapper.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzUser.h"
#include "kz/online/kzVelbyPlatform.h"

namespace kz::online {

namespace {

using S = GameSessionSettings;

// The virtual port of an invited session's host address.
constexpr uint16_t kInviteVirtualPort = 2;
constexpr uint32_t kAccountIdSize = 64;

// Compares the exact current state; a session without a current state is in none.
bool isInState(const GameSession* session, int32_t state)
{
    return session->getCurrentState() != nullptr && session->getCurrentState()->getIndex() == state;
}

} // namespace

OnlineClient* GMVMessagingClient::getOrCreate()
{
    // An instance already installed is returned whatever its concrete type; only an empty slot
    // gets a GMVMessagingClient.
    if (MessagingClient* instance = MessagingClient::getInstance())
        return instance;
    auto* client = new GMVMessagingClient();
    MessagingClient::setInstance(client);
    return client;
}

bool GMVMessagingClient::showGameInviteUI()
{
    VelbyPlatform::get().showOverlay();
    return true;
}

bool GMVMessagingClient::showPartyUI()
{
    VelbyPlatform::get().showOverlay();
    return true;
}

bool GMVMessagingClient::sent(int32_t accepted)
{
    // A refused request raises no event, so the caller can tell the outcome only by the event, not
    // by the result.
    if (accepted != 0)
        raiseEvent(MessageTypeInviteSent);
    return true;
}

bool GMVMessagingClient::inviteFriend(uint64_t friendIndex)
{
    // Only the low 32 bits reach the platform: 0x100000003 asks for friend 3.
    return sent(VelbyPlatform::get().inviteFriendToParty(static_cast<uint32_t>(friendIndex)));
}

bool GMVMessagingClient::inviteFriend(String accountId)
{
    return sent(VelbyPlatform::get().inviteToParty(accountId.getData()));
}

bool GMVMessagingClient::inviteParty()
{
    return sent(VelbyPlatform::get().invitePartyToGame());
}

void GMVMessagingClient::refreshPartyMembers()
{
    std::vector<User*> members;
    VelbyPlatform::get().getPartyMembers(members);
    // Ownership of the users passes on here and the vector comes back empty. The buttons are told
    // afterwards, so they get the new count.
    replacePartyMembers(members);
    notifyPartyButtons();
}

void GMVMessagingClient::OnPartyMemberChanged()
{
    KZ_LOG_INFO("Party members updated!\n");
    // Refreshed before the event, so that a listener reading the members sees the new party.
    refreshPartyMembers();
    raiseEvent(MessageTypePartyUpdated);

    VelbyPlatform& platform = VelbyPlatform::get();
    char accountId[kAccountIdSize] = {};
    platform.getAccountId(accountId, kAccountIdSize);
    // Ends the text even if the platform filled the whole buffer.
    accountId[kAccountIdSize - 1] = '\0';
    const bool leader = platform.isPartyLeader(accountId);

    SessionManager* manager = sessionManager();
    GameSession* party = manager != nullptr ? manager->getPartySession() : nullptr;
    const int32_t state =
        party != nullptr && party->getCurrentState() != nullptr ? party->getCurrentState()->getIndex() : -1;
    KZ_LOG_INFO("Session State:%d\n", state);
    if (party == nullptr || !isInState(party, GameSession::StateJoined))
        return;
    // Leader and host are meant to be the same player. A leader who is not the host starts
    // hosting, a host who no longer leads resets the session, and when the two roles agree nothing
    // happens. The manager cannot be null here, since the party session came from it.
    if (leader && !party->isHost()) {
        SessionClient* client = sessionClient();
        if (client != nullptr)
            manager->hostSession(client->getGameSettings(GameSession::TypePrivate));
    } else if (!leader && party->isHost()) {
        party->reset(false);
    }
}

void GMVMessagingClient::OnInviteAccepted(uint32_t hostPrincipalId, const char* name, uint64_t roomId)
{
    SessionManager* manager = sessionManager();
    GameSession* party = manager != nullptr ? manager->getPartySession() : nullptr;
    // A party game counts as running from the moment StateGameStarted is set until StateGameEnded
    // is set too.
    if (party != nullptr && party->isStateSet(GameSession::StateGameStarted) &&
        !party->isStateSet(GameSession::StateGameEnded)) {
        raiseEvent(MessageTypeInviteRejected);
        return;
    }
    GMVWrapper& wrapper = GMVWrapper::get();
    SessionClient* client = sessionClient();
    // The station URLs below come from the back end and the settings from the session client, so
    // neither can be missing.
    if (!wrapper.isLoggedIn() || client == nullptr) {
        raiseEvent(MessageTypeInviteRejected);
        return;
    }
    KZ_LOG_INFO("Invite accepted event!\n");
    auto description = std::make_unique<SessionDescription>();
    // The settings are this player's own for a private session; the invite supplies only the host
    // and the room id.
    description->m_settings = client->getGameSettings(GameSession::TypePrivate);
    const network::SocketAddress listening(description->m_settings.getParameter(S::ParameterListeningAddress));

    GMVWrapper::URLs host;
    GMVWrapper::URLs local;
    wrapper.GetStationURL(hostPrincipalId, host);
    wrapper.GetStationURL(wrapper.getLocalPrincipalId(), local);
    // Behind the same public address as the host: its private (last) URL.
    const bool samePublic = GMVSessionClient::isSamePublicAddress(local, host);
    // Transport and port come from this game's listening address, and only the address part from
    // the host's station URL.
    network::SocketAddress address(listening.getTransport());
    address.setVirtualPort(kInviteVirtualPort);
    address.setPort(listening.getPort());
    // front and back need a non-empty list; without URLs the address part stays as constructed.
    if (!host.empty()) {
        Vexmar::StationURL& chosen = samePublic ? host.back() : host.front();
        address.setAddressFromText(chosen.GetAddress().CStr());
    }
    description->m_hostAddress = address;
    description->m_sessionId = roomId;

    auto invite = std::make_unique<Invite>();
    invite->m_session = std::move(description);
    invite->m_name = name != nullptr ? name : "";
    // Stored before the event, so that a listener already finds the invite in the list.
    appendInvite(std::move(invite));
    raiseEvent(MessageTypeInviteAccepted);
}

// Stores nothing: the player answers in the overlay, and the invite reaches the list through
// OnInviteAccepted.
void GMVMessagingClient::OnGameInviteReceived(uint32_t, const void* invitation, uint64_t)
{
    VelbyPlatform& platform = VelbyPlatform::get();
    platform.showGameInviteOverlay(invitation);
    platform.showOverlay();
}

void GMVMessagingClient::OnPartyInviteReceived()
{
    KZ_LOG_INFO("Party invite Received!\n");
}

} // namespace kz::online
