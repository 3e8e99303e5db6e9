#pragma once

#include "Galdermoot/Core/Common/AnyObjectHolder.h"
#include "Galdermoot/Core/Common/SecretCopy.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class AccountManagementClient;
class Credentials;
class Galdermoot;

// An account made through a guest session of its own: a private back-end object logs in as the
// user "guest" with the guest key, a private account management client creates the account on
// that session, and the guest logs out, also after a failed account call. The account counts as
// made only when all three succeeded.
class JobCreateAccount : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 1;
    static constexpr qUnsignedInt32 kLoginTraceCategory = 0x4000;
    // The guest session's user name.
    static constexpr const qChar* kGuestUserName = "guest";

    enum Kind : qUnsignedInt32 { KindCreateAccount = 0, KindCustomCreateAccount = 3 };

    struct Arguments {
        Kind m_eKind;
        const qChar* m_pszGuestKey;
        String m_strHost;
        qUnsignedInt16 m_uiPort;
        String m_strPrincipalName;
        const qChar* m_pszPassword;
        qUnsignedInt32 m_uiGroups;
        String m_strEmail;
        const AnyObjectHolder* m_pAuthData;
        qUnsignedInt32* m_pPrincipalID;
    };

    JobCreateAccount(qUnsignedInt32 uiCallID, const Arguments& oArguments);
    ~JobCreateAccount() override;

private:
    void LoginGuest();
    void ProcessLoginGuestResult();
    void CreateAccount();
    void CustomCreateAccount();
    void ProcessCreateAccountResult();
    void LogoutGuest();
    void ProcessLogoutGuestResult();

    // Waits for the account call, or records its failure and logs the guest out.
    void AfterAccountCall(bool bStarted);
    void Finish(qResult iOutcome);

    qUnsignedInt32 m_uiAssociatedCallID;
    Credentials* m_pGuestCredentials = nullptr;
    SecretCopy m_guestKey;
    String m_strHost;
    qUnsignedInt16 m_uiPort;
    String m_strPrincipalName;
    SecretCopy m_password;
    qUnsignedInt32 m_uiGroups;
    String m_strEmail;
    Kind m_eKind;
    AnyObjectHolder m_hPublicData;
    AnyObjectHolder m_hPrivateData;
    AnyObjectHolder m_hAuthData;
    qUnsignedInt32* m_pPrincipalID;
    qUnsignedInt32 m_uiCreatedPrincipalID = 0;
    Result m_rReturned;
    qResult m_iRecorded = 0x00010001;
    Galdermoot* m_pGuestBackEnd;
    AccountManagementClient* m_pAccountManagementClient;
    CallContext m_oGuestLogin;
    CallContext m_oAccountCall;
    CallContext m_oGuestLogout;
};

} // namespace Vexmar
