#pragma once

#include "Galdermoot/Core/Client/JobManageAccount.h"
#include "Galdermoot/Core/Client/ServiceClient.h"

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class AccountManagementProtocolClient;
class AnyObjectHolder;
class CallContext;

// The client of the account management protocol (25): each operation queues one account call
// (JobManageAccount) on the caller's context; the password never travels, its key does. The
// static guest forms create an account through a guest session of their own (JobCreateAccount).
class AccountManagementClient : public ServiceClient {
public:
    static constexpr qInt32 kKind = 14;
    static constexpr qUnsignedInt32 kTraceCategory = 4;

    AccountManagementClient();
    ~AccountManagementClient() override;

    bool CreateAccount(CallContext* pContext, Result* pqResult, const String& strPrincipalName,
                       const qChar* pszPassword, qUnsignedInt32 uiGroups, const String& strEmail);
    bool CreateAccountWithCustomData(CallContext* pContext, const String& strPrincipalName, const qChar* pszPassword,
                                     qUnsignedInt32 uiGroups, const String& strEmail,
                                     const AnyObjectHolder& hPublicData, const AnyObjectHolder& hPrivateData);
    bool CustomCreateAccount(CallContext* pContext, const String& strPrincipalName, const qChar* pszPassword,
                             qUnsignedInt32 uiGroups, const String& strEmail, const AnyObjectHolder& hAuthData,
                             qUnsignedInt32* pPrincipalID);
    bool ChangePasswordByGuest(CallContext* pContext, const String& strPrincipalName, const String& strEmail,
                               const qChar* pszPassword);

    // An account made through a guest session at the server: the guest logs in with the guest
    // key, creates the account and logs out. False without a scheduler or when the context
    // refuses the call.
    static bool CreateAccountAsGuest(CallContext* pContext, const qChar* pszGuestKey, const String& strHost,
                                     qUnsignedInt16 uiPort, const String& strPrincipalName, const qChar* pszPassword,
                                     qUnsignedInt32 uiGroups, const String& strEmail);
    static bool CustomCreateAccountAsGuest(CallContext* pContext, const qChar* pszGuestKey, const String& strHost,
                                           qUnsignedInt16 uiPort, const String& strPrincipalName,
                                           const qChar* pszPassword, qUnsignedInt32 uiGroups,
                                           const String& strEmail, const AnyObjectHolder* pAuthData,
                                           qUnsignedInt32* pPrincipalID);

    AccountManagementProtocolClient* GetProtocol() const { return m_pProtocol; }

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    bool Queue(CallContext* pContext, const JobManageAccount::Arguments& oArguments);

    AccountManagementProtocolClient* m_pProtocol;
};

} // namespace Vexmar
