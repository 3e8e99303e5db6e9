/*
 * Starts log-ins through the ticket manager and keeps one absolute deadline for the client's
 * calls. Login takes that deadline from the caller's context, and ApplyDeadline later turns it
 * into the time left for another context. The local principal's slot is handed to the ticket
 * manager by address.
 */
#include "Galdermoot/Core/Client/AuthenticationClient.h"

#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"

#include "ViroriDeze/Core/CallContext.h"

#include <algorithm>

namespace Vexmar {

namespace {

// The service-client kind of the authentication client: its protocol's id.
constexpr qInt32 kAuthenticationKind = TicketGrantingProtocolClient::kProtocolID;

} // namespace

AuthenticationClient::AuthenticationClient()
    : ServiceClient(kAuthenticationKind), m_pProtocol(new TicketGrantingProtocolClient()), m_oTicketManager(this),
      m_tDeadline(Time::GetTime() + static_cast<qInt64>(kCallTimeoutMs))
{
}

AuthenticationClient::~AuthenticationClient() { m_pProtocol->Release(); }

void AuthenticationClient::SetProtocolCredentials(Credentials* pCredentials) { m_pProtocol->SetCredentials(pCredentials); }

void AuthenticationClient::ApplyDeadline(CallContext* pContext) const
{
    // Zero stands for no deadline, so the call may wait forever.
    if (m_tDeadline.GetValue() == 0) {
        pContext->SetDeadline(CallContext::kInfinite);
        return;
    }
    const Time tNow = Time::GetTime();
    // A deadline already past gives the call no time at all, not an endless one.
    const qUnsignedInt64 ui64Left = m_tDeadline.GetValue() > tNow.GetValue() ? m_tDeadline.GetValue() - tNow.GetValue() : 0;
    // With a deadline of 12000 and the time at 10000, the call gets 2000 ms. The cap at kInfinite
    // - 1 keeps a very distant deadline from being taken for an endless one.
    pContext->SetDeadline(static_cast<qUnsignedInt32>(std::min<qUnsignedInt64>(ui64Left, CallContext::kInfinite - 1)));
}

bool AuthenticationClient::Login(CallContext* pContext, Result* pqResult, const String& strName, const qChar* pszPassword,
                                 GVConnectionData* pConnectionData, String* pstrReturnMsg, const AnyObjectHolder* pCustomData)
{
    if (pContext != nullptr)
        m_tDeadline = pContext->GetDeadline();
    return m_oTicketManager.Login(pContext, pqResult, strName, pszPassword, &m_pidLocal, pConnectionData, pstrReturnMsg,
                                  pCustomData);
}

} // namespace Vexmar
