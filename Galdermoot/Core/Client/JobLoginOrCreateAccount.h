#pragma once

#include "Galdermoot/Core/Client/SandboxConnectionInfo.h"
#include "Galdermoot/Core/Common/SecretCopy.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <memory>

namespace Vexmar {

class AnyObjectHolder;
class BackEndServices;
class CreateAccountCommand;
class Credentials;

// A log-in that makes the account it lacks: when the back end answers that the user name is
// unknown, the derived job's create-account command runs once and the log-in is made again. The
// log-in keeps within a deadline (the back end's default log-in time-out from the job's making)
// unless the back-end object has a log-in time-out of its own.
class JobLoginOrCreateAccount : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kTraceCategory = 4;
    static constexpr qResult kTimeout = qResult(0x8001000Bu);
    static constexpr qResult kCannotStart = qResult(0x8001000Du);
    static constexpr qResult kInvalidUsername = qResult(0x80030064u);

    struct Arguments {
        String m_strUserName;
        const qChar* m_pszPassword;
        String m_strEmail;
        qUnsignedInt32 m_uiGroups;
        Credentials** m_ppCredentials;
        String* m_pstrReturnMsg;
        const AnyObjectHolder* m_pCustomData;
    };

    JobLoginOrCreateAccount(const qChar* szJobName, qUnsignedInt32 uiCallID, BackEndServices* pBackEndServices,
                            const SandboxConnectionInfo& oSandbox, const Arguments& oArguments);
    ~JobLoginOrCreateAccount() override;

    // The log-in's deadline, whether it has passed, and whether it applies.
    Time GetDeadline() const { return m_tDeadline; }
    bool DeadlinePassed() const { return Time::GetTime() > m_tDeadline; }
    bool UsesDeadline() const { return m_bUsesDeadline; }
    CreateAccountCommand* GetCreateAccountCommand() const { return m_pCreateAccountCommand.get(); }

protected:
    // The derived job's command and its first step.
    void SetCreateAccountCommand(CreateAccountCommand* pCommand);
    void GVLogin();
    void ProcessGVLoginResult();
    void CreateAccount();
    void ProcessCreateAccountResult();
    void Finish(qResult iOutcome);

    qUnsignedInt32 GetAssociatedCallID() const { return m_uiAssociatedCallID; }
    BackEndServices* GetBackEndServices() const { return m_pBackEndServices; }
    const SandboxConnectionInfo& GetSandbox() const { return m_oSandbox; }
    const String& GetUserName() const { return m_strUserName; }
    const qChar* GetPassword() const { return m_password.CStr(); }
    const String& GetEmail() const { return m_strEmail; }
    qUnsignedInt32 GetGroups() const { return m_uiGroups; }

private:
    qUnsignedInt32 m_uiAssociatedCallID;
    String m_strUserName;
    SecretCopy m_password;
    String m_strEmail;
    qUnsignedInt32 m_uiGroups;
    Credentials** m_ppCredentials;
    Credentials* m_pCredentials = nullptr;
    String* m_pstrReturnMsg;
    const AnyObjectHolder* m_pCustomData;
    CallContext m_oLogin;
    CallContext m_oCreateAccount;
    std::unique_ptr<CreateAccountCommand> m_pCreateAccountCommand;
    bool m_bGotInvalidUsernameError = false;
    SandboxConnectionInfo m_oSandbox;
    Time m_tDeadline;
    bool m_bUsesDeadline;
    BackEndServices* m_pBackEndServices;
};

} // namespace Vexmar
