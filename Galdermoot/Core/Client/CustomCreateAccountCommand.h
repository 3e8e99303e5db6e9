#pragma once

#include "Galdermoot/Core/Client/CreateAccountCommand.h"

namespace Vexmar {

class AnyObjectHolder;

// The account creation that hands the server authentication data of the caller's (the holder and
// the principal id's slot stay the caller's).
class CustomCreateAccountCommand : public CreateAccountCommand {
public:
    CustomCreateAccountCommand(const String& strName, const SandboxConnectionInfo& oSandbox,
                               const String& strPrincipalName, const qChar* pszPassword, const String& strEmail,
                               qUnsignedInt32 uiGroups, const AnyObjectHolder* pAuthData, qUnsignedInt32* pPrincipalID);

    bool Create(CallContext* pContext) override;

private:
    const AnyObjectHolder* m_pAuthData;
    qUnsignedInt32* m_pPrincipalID;
};

} // namespace Vexmar
