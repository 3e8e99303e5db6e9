#pragma once

#include "Galdermoot/Core/Client/SandboxConnectionInfo.h"
#include "Galdermoot/Core/Common/SecretCopy.h"

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class CallContext;

// How a log-in that met an unknown user name makes the account: through a guest session at the
// server of the sandbox record's account log-in entry, with that entry's guest key.
class CreateAccountCommand {
public:
    CreateAccountCommand(const String& strName, const SandboxConnectionInfo& oSandbox, const String& strPrincipalName,
                         const qChar* pszPassword, const String& strEmail, qUnsignedInt32 uiGroups);
    virtual ~CreateAccountCommand();
    CreateAccountCommand(const CreateAccountCommand&) = delete;
    CreateAccountCommand& operator=(const CreateAccountCommand&) = delete;

    // Starts the creation on the context; false when it cannot start.
    virtual bool Create(CallContext* pContext);

    const String& GetName() const { return m_strName; }

protected:
    const SandboxConnectionInfo::Entry& GetServer() const
    {
        return m_oSandbox.GetEntry(SandboxConnectionInfo::kAccountLogInEntry);
    }
    const qChar* GetPassword() const { return m_password.CStr(); }

    String m_strName;
    SandboxConnectionInfo m_oSandbox;
    String m_strPrincipalName;
    String m_strEmail;
    qUnsignedInt32 m_uiGroups;

private:
    SecretCopy m_password;
};

} // namespace Vexmar
