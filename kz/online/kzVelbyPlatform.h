#pragma once

#include <cstdint>
#include <vector>

namespace kz::online {

class User;

// The engine's view of the publisher's platform and of the game's wrapper over it: one operation
// per platform call that the online layer makes. The game installs its platform at start-up; until
// then (and after uninstalling) the platform in use is this class itself, which answers as a
// platform that is not up: false, 0, null, status 2, and nothing appended.
class VelbyPlatform {
public:
    // The friend status given for an index out of range (and while the platform is not up).
    static constexpr int32_t kStatusUnknown = 2;

    virtual ~VelbyPlatform() = default;

    // The platform in use: the installed one, or the not-up answerer.
    static VelbyPlatform& get();
    // The game's platform (null: back to the not-up answerer). The caller keeps it alive while it
    // is installed.
    static void install(VelbyPlatform* platform);

    // --- Platform client calls ---
    // The local account id text into the buffer; false when there is none.
    virtual bool getAccountId(char* /*buffer*/, uint32_t /*size*/) { return false; }
    virtual bool isPartyLeader(const char* /*accountId*/) { return false; }
    // Shows the platform's game-invite overlay for the invitation.
    virtual bool showGameInviteOverlay(const void* /*invitation*/) { return false; }

    // --- The wrapper's operations ---
    // Publishes the current game session: the room id (sign-extended) and the host's principal id.
    virtual bool CreateVelbyGameSession(int32_t /*room*/, uint32_t /*hostPrincipal*/) { return false; }
    virtual uint32_t getFriendCount() { return 0; }
    // The friend's name, or null out of range.
    virtual const char* getFriendName(uint32_t /*index*/) { return nullptr; }
    virtual int32_t getFriendStatus(uint32_t /*index*/) { return kStatusUnknown; }
    virtual void refreshFriendList() {}
    // Appends one new user per party member; the caller owns them.
    virtual void getPartyMembers(std::vector<User*>& /*out*/) {}
    // 1 once asked, 0 out of range (or not up).
    virtual int32_t inviteFriendToParty(uint32_t /*index*/) { return 0; }
    virtual int32_t invitePartyToGame() { return 0; }
    // 1 once asked, 0 for an empty id (or not up).
    virtual int32_t inviteToParty(const char* /*accountId*/) { return 0; }
    virtual int32_t showOverlay() { return 0; }
};

} // namespace kz::online
