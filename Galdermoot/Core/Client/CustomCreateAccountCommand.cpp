/*
 * Starts an account creation that also carries the caller's authentication data and a slot for the
 * principal id. Everything else comes from the base class, whose virtual Create is replaced, so
 * code holding the command by its base type starts this form too.
 */
#include "Galdermoot/Core/Client/CustomCreateAccountCommand.h"

#include "Galdermoot/Core/Client/AccountManagementClient.h"

namespace Vexmar {

// The holder and the slot are kept as bare pointers, not copies, so both must still exist when
// Create runs.
CustomCreateAccountCommand::CustomCreateAccountCommand(const String& strName, const SandboxConnectionInfo& oSandbox,
                                                       const String& strPrincipalName, const qChar* pszPassword,
                                                       const String& strEmail, qUnsignedInt32 uiGroups,
                                                       const AnyObjectHolder* pAuthData, qUnsignedInt32* pPrincipalID)
    : CreateAccountCommand(strName, oSandbox, strPrincipalName, pszPassword, strEmail, uiGroups),
      m_pAuthData(pAuthData), m_pPrincipalID(pPrincipalID)
{
}

bool CustomCreateAccountCommand::Create(CallContext* pContext)
{
    const SandboxConnectionInfo::Entry& oServer = GetServer();
    return AccountManagementClient::CustomCreateAccountAsGuest(pContext, oServer.m_strGuestKey.CStr(),
                                                               oServer.m_strHost, oServer.m_uiPort, m_strPrincipalName,
                                                               GetPassword(), m_uiGroups, m_strEmail, m_pAuthData,
                                                               m_pPrincipalID);
}

} // namespace Vexmar
