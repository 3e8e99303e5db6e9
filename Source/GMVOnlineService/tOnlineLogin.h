#pragma once

#include "kz/base/kzString.h"
#include "kz/online/hovservice/kzHovServiceTaskCallbacks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz::online {
class kzHovServiceClient;
}

// The game's side of the player's back-end log-in: the platform's user name and password start
// the back-end wrapper's log-in; once the loader thread has waited for it, the completion signs
// the player in locally, hands the session to the back-end services and tells the menus. When the
// game runs under Steam it then links the Steam account with the platform account through the
// account web services (the "silent link"), asking the player only when the two are unlinked.
namespace OnlineLogin {

// What the log-in and the link reach outside the back end: Steam, the platform wrapper and the
// multiplayer menus' link boxes. The default answers are those of a game without Steam and
// without platform friends; tests and the joins below put their own in with setJoins.
class Joins {
public:
    virtual ~Joins() = default;

    // Steam's client interfaces and the Steam wrapper's friend list; without a started Steam
    // client: not initialised, 0, empty texts, no ticket, and nothing kept.
    virtual bool isSteamInitialised();
    virtual uint64_t getSteamId();
    virtual kz::String getSteamPersonaName();
    virtual kz::String getSteamFriendPersonaName(uint64_t steamId);
    virtual uint32_t getSteamAppId();
    // Writes the ticket into the buffer and its length; returns the ticket's handle.
    virtual uint32_t getSteamAuthSessionTicket(uint8_t* buffer, uint32_t capacity, uint32_t& length);
    virtual void appendSteamFriend(const kz::String& name, const kz::String& steamId);

    // The platform wrapper's user name and friends; without a wrapper the platform offers no
    // friends.
    virtual kz::String getPlatformUserName();
    virtual bool isPlatformFriend(const kz::String& accountId);
    virtual kz::String getPlatformFriendName(const kz::String& accountId);

    // The multiplayer messages' three link boxes (their answers come back through
    // answerLinkDialog), "enableSteamOperation" and the look-up of every Steam friend's platform
    // account.
    virtual void showLinkConfirmBox(const kz::String& platformName, const kz::String& personaName);
    // which: 1 the platform account is linked with another Steam account, 2 this Steam account
    // with another platform account.
    virtual void showDifferentLinkBox(int32_t which, const kz::String& platformName, const kz::String& personaName);
    virtual void enableSteamOperation(bool enable);
    virtual void getSteamFriendsVelbyInfo();
};

// The joins in use (a default set when none was given); not owned. Null restores the default.
void setJoins(Joins* joins);
Joins& joins();

// The web-services client the link runs on: the program's one (or the one a test gives; null
// restores the program's). Null when there is none.
void setHovServiceClient(kz::online::kzHovServiceClient* client);
kz::online::kzHovServiceClient* hovServiceClient();

// The last platform log-in's user name and password, read by the web-services log-in.
const kz::String& webServicesUserName();
const kz::String& webServicesPassword();

// Keeps the two texts and starts the back-end log-in; the wrapper's answer (-1 without one).
// The password never reaches a log line.
int32_t Login(const kz::String& userName, const kz::String& password);
// Once, on the loader thread, after the wrapper's WaitLogin: signs the player in locally (or
// every slot out after a failed log-in), binds the services to the session, starts the silent
// link and queues "MenuManager.execute.OnLoginComplete".
void OnLoginComplete();
// The link confirmation's "yes": logs in to the web services with a Steam ticket.
void answerLinkConfirmation();
// A link box's answer, as the multiplayer messages' dialog listener hands it on: the confirmation
// (kind 0) with "yes" (button 0) goes on with the Steam log-in; its "no" and the different-link
// boxes (kind 1) end the link with "enableSteamOperation" false. Other kinds are not the link's:
// kind - 1 comes back and nothing else happens.
int32_t answerLinkDialog(int32_t kind, int32_t button);
// Asks the web-services client for the publisher account linked to a Steam friend's id (external
// type 11); CGetVElbyIDCallback completes the invitation. False when there is no client or it
// refuses the call.
bool lookUpSteamFriendAccount(const std::string& steamId);
// The same look-up for every listed Steam friend at once; CGetAllVElbyIDCallback keeps each
// answer on the Steam wrapper's friend list.
bool lookUpAllSteamFriendAccounts(const std::vector<std::string>& steamIds);
// The ticket's bytes as upper-case hexadecimal text, two digits a byte.
std::string ticketText(const uint8_t* bytes, uint32_t length);

// The chain's steps, each made with new and owned by the task that receives it.
class HovserviceLoginCallback : public kz::online::kzHovServiceTaskLoginCallback {
public:
    void OnTaskLoginDone(bool success) override;
};

class HovserviceGetAccountInfoCallback : public kz::online::kzHovServiceTaskGetAccountInfoCallback {
public:
    void OnTaskDone(int32_t taskId, bool success, int32_t code, const std::string& description,
                    const std::string& accountId, const std::string& linkedSteamId) override;
};

class HovserviceLoginWithSteamCallback : public kz::online::kzHovServiceTaskLoginWithSteamCallback {
public:
    void OnTaskDone(int32_t taskId, bool success, int32_t code, const std::string& description,
                    const std::string& token, const std::string& linkedAccountId) override;
};

// Keeps the Steam session token, which it gives back when the link has ended.
class HovserviceLinkIdCallback : public kz::online::kzHovServiceTaskLinkSteamIdToVelbyIdCallback {
public:
    explicit HovserviceLinkIdCallback(const std::string& token) : m_token(token) {}
    void OnTaskDone(int32_t taskId, bool success, int32_t code, const std::string& description) override;

private:
    std::string m_token;
};

// The answer to the friend invitation's look-up of one Steam friend's platform account.
class CGetVElbyIDCallback : public kz::online::kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback {
public:
    void OnTaskDone(int32_t taskId, bool success, int32_t code, const std::string& description,
                    const kz::online::HovServiceIdPairs& results) override;
};

// The answer to the look-up of every Steam friend: each goes onto the Steam friend list.
class CGetAllVElbyIDCallback : public kz::online::kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback {
public:
    void OnTaskDone(int32_t taskId, bool success, int32_t code, const std::string& description,
                    const kz::online::HovServiceIdPairs& results) override;
};

} // namespace OnlineLogin
