#pragma once

#include "kz/online/messaging/kzMessagingClient.h"

namespace kz::online {

// The messaging component the game makes: overlays, party and game invitations and the party
// member list go through the platform; an accepted platform game invite becomes a description of
// the host's back-end session, which the player may then join.
class GMVMessagingClient : public MessagingClient {
public:
    // The component's creator: the one messaging client, made on the first call.
    static OnlineClient* getOrCreate();

    bool showGameInviteUI() override;
    bool showPartyUI() override;
    bool inviteFriend(uint64_t friendIndex) override;
    bool inviteFriend(String accountId) override;
    bool inviteParty() override;
    // Re-reads the party from the platform, then tells the menus once they are up.
    void refreshPartyMembers() override;
    // Re-reads the party; the leader hosts the joined party session, a member that hosts it
    // resets it.
    void OnPartyMemberChanged() override;
    // Stores an invite to the host's room, unless a party race runs or the back end is logged out.
    void OnInviteAccepted(uint32_t hostPrincipalId, const char* name, uint64_t roomId) override;
    void OnGameInviteReceived(uint32_t hostPrincipalId, const void* invitation, uint64_t roomId) override;
    void OnPartyInviteReceived() override;

private:
    // Raises InviteSent when the platform took the request; true either way.
    bool sent(int32_t accepted);
};

} // namespace kz::online
