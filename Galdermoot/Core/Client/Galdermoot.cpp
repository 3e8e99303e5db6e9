/*
 * Wraps the base class's log-in and log-out in an announced operation. Each call checks the
 * context, announces the operation on it, starts the base call, and withdraws the announcement if
 * that did not start. The announcement of a started call is left standing on return.
 */
#include "Galdermoot/Core/Client/Galdermoot.h"

#include "Galdermoot/Core/Client/BackEndOperation.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

bool Galdermoot::Login(CallContext* pContext, const String& strName, const qChar* pszPassword,
                       const String& strAddress, qUnsignedInt16 uiPort, Credentials** ppCredentials,
                       String* pstrReturnMsg)
{
    VX_SYSTEMCHECK_TEXT(pContext != NULL, "pContext != NULL");
    // Tested again after the check, so that a null context gives false before anything is
    // announced.
    if (pContext == nullptr)
        return false;
    BackEndOperation* pOperation = GetOperation(BackEndOperation::kLogin);
    pOperation->Announce(pContext);
    const bool bStarted = BackEndServices::Login(pContext, nullptr, strName, pszPassword, strAddress, uiPort,
                                                 ppCredentials, pstrReturnMsg);
    if (!bStarted)
        pOperation->Withdraw(pContext);
    return bStarted;
}

bool Galdermoot::Logout(CallContext* pContext, Credentials* pCredentials)
{
    VX_SYSTEMCHECK_TEXT(pContext != NULL, "pContext != NULL");
    if (pContext == nullptr)
        return false;
    BackEndOperation* pOperation = GetOperation(BackEndOperation::kLogout);
    // Announced before the start, so the operation is already known should the log-out finish
    // before the call below returns.
    pOperation->Announce(pContext);
    const bool bStarted = BackEndServices::Logout(pContext, pCredentials);
    if (!bStarted)
        pOperation->Withdraw(pContext);
    return bStarted;
}

} // namespace Vexmar
