/*
 * Keeps the data of an account creation in its own members, so that the creation can be started
 * well after the command was made. Create reads the server from the sandbox record and answers
 * whether the guest-session call started.
 */
#include "Galdermoot/Core/Client/CreateAccountCommand.h"

#include "Galdermoot/Core/Client/AccountManagementClient.h"

namespace Vexmar {

CreateAccountCommand::CreateAccountCommand(const String& strName, const SandboxConnectionInfo& oSandbox,
                                           const String& strPrincipalName, const qChar* pszPassword,
                                           const String& strEmail, qUnsignedInt32 uiGroups)
    : m_strName(strName), m_oSandbox(oSandbox), m_strPrincipalName(strPrincipalName), m_strEmail(strEmail),
      m_uiGroups(uiGroups), m_password(pszPassword)
{
}

CreateAccountCommand::~CreateAccountCommand() = default;

bool CreateAccountCommand::Create(CallContext* pContext)
{
    const SandboxConnectionInfo::Entry& oServer = GetServer();
    // The guest key and password are passed as pointers into this command's members, so it must
    // stay alive during the call.
    return AccountManagementClient::CreateAccountAsGuest(pContext, oServer.m_strGuestKey.CStr(), oServer.m_strHost,
                                                         oServer.m_uiPort, m_strPrincipalName, GetPassword(),
                                                         m_uiGroups, m_strEmail);
}

} // namespace Vexmar
