#pragma once

#include "Galdermoot/Core/Common/AnyObjectHolder.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Core/Common/SecretCopy.h"

#include "ViroriDeze/Core/ByteArray.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class AccountManagementProtocolClient;

// One account call of the account management protocol: the password is turned into the account
// key (its password-only derivation, as a job), and the key, as lower-case hexadecimal text, goes
// with the call in place of the password. Results reach the caller's pointers only while the
// caller's context is still registered; a caller that went away cancels the job.
class JobManageAccount : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 4;
    static constexpr qResult kCannotStart = qResult(0x8001000Du);

    enum Kind : qUnsignedInt32 {
        CreateAccount = 0,
        CreateAccountWithCustomData = 1,
        ChangePasswordByGuest = 4,
        CustomCreateAccount = 5,
    };

    struct Arguments {
        Kind m_eKind = CreateAccount;
        String m_strPrincipalName;
        const qChar* m_pszPassword = nullptr;
        qUnsignedInt32 m_uiGroups = 0;
        String m_strEmail;
        const AnyObjectHolder* m_pPublicData = nullptr;
        const AnyObjectHolder* m_pPrivateData = nullptr;
        const AnyObjectHolder* m_pAuthData = nullptr;
        // The returned qresult (CreateAccount) and principal id (CustomCreateAccount).
        Result* m_pqResult = nullptr;
        qUnsignedInt32* m_pPrincipalID = nullptr;
    };

    JobManageAccount(qUnsignedInt32 uiCallID, AccountManagementProtocolClient* pProtocol, const Arguments& oArguments);
    ~JobManageAccount() override;

    void BeforeStep() override;

    // The account key's text: two lower-case hexadecimal digits per byte.
    static String KeyText(const ByteArray& oKey);

private:
    void PasswordInitialHash();
    void PasswordInitialHashCompletion();
    void CallCreateAccount();
    void CallCreateAccountWithCustomData();
    void CallChangePasswordByGuest();
    void CallCustomCreateAccount();
    void CompleteJob();

    // The call step's ending: the stub's answer decides whether the job waits for the call.
    void AfterCall(bool bSent, const qChar* szMethod);
    void Finish(CallContext::State eState, qResult iOutcome);
    void Cancel();

    qUnsignedInt32 m_uiAssociatedCallID;
    AccountManagementProtocolClient* m_pProtocol;
    Kind m_eKind;
    String m_strPrincipalName;
    SecretCopy m_password;
    qUnsignedInt32 m_uiGroups;
    String m_strEmail;
    AnyObjectHolder m_hPublicData;
    AnyObjectHolder m_hPrivateData;
    AnyObjectHolder m_hAuthData;
    Result* m_pqResult;
    qUnsignedInt32* m_pPrincipalID;
    ByteArray m_oKey;
    Result m_rReturned;
    qUnsignedInt32 m_uiReturnedPrincipalID = 0;
    CallContext* m_pDerivation;
    ProtocolCallContext m_oCall;
};

} // namespace Vexmar
