#pragma once

#include "kz/online/hovservice/kzHovServiceTaskCallbacks.h"
#include "kz/online/kzOnlineClient.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz::online {

// The game's view of the account web services: log-in, the log-in with a Steam ticket, linking
// and unlinking that Steam account, account information and look-ups of publisher ids. Each
// operation returns at once (true when queued, the task id through outTaskId when given) and
// reports to its callback object, which it then owns; a refused operation leaves the callback
// with the caller.
class kzHovServiceClient : public OnlineClient {
public:
    kzHovServiceClient() : OnlineClient(DescHovService, 0) {}

    virtual void update() {}
    virtual bool isLoggedIn() = 0;
    virtual bool DoLogin(int* outTaskId, kzHovServiceTaskLoginCallback* callback, const String& userName,
                         const String& password) = 0;
    virtual bool DoGetVelbyPlayerIdByExternalId(int* outTaskId,
                                                kzHovServiceTasLookupVelbyIdByExternalLinkIdCallback* callback,
                                                const int32_t* externalAccountType,
                                                const std::vector<std::string>* externalAccountIds) = 0;
    virtual bool DoLinkSteamIdToVelbyId(int* outTaskId, kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                        const std::string& steamSessionToken) = 0;
    virtual bool DoLoginWithSteam(int* outTaskId, kzHovServiceTaskLoginWithSteamCallback* callback,
                                  uint32_t ticketHandle, uint32_t appId, const std::string& ticketHex) = 0;
    virtual bool DoLogoutWithSteam(int* outTaskId, kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                   const std::string& steamSessionToken) = 0;
    virtual bool DoGetAccountInfo(int* outTaskId, kzHovServiceTaskGetAccountInfoCallback* callback) = 0;

    // The Steam session token the game keeps after a Steam log-in; the client never reads it.
    const std::string& getExternalSessionToken() const { return m_externalSessionToken; }
    void setExternalSessionToken(const std::string& token) { m_externalSessionToken = token; }

private:
    std::string m_externalSessionToken;
};

} // namespace kz::online
