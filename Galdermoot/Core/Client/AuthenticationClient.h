#pragma once

#include "Galdermoot/Core/Client/ServiceClient.h"
#include "Galdermoot/Core/Client/TicketManager.h"
#include "Galdermoot/Core/Common/KerberosEncryption.h"

#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

class AnyObjectHolder;
class CallContext;
class GVConnectionData;
class Result;
class String;
class TicketGrantingProtocolClient;

// The client of the authentication server's ticket-granting protocol (10): the log-in, which
// proves the password by deciphering the server's answer under the key derived from it, and the
// tickets for other principals, kept by its ticket manager. Its key stays in its cipher until the
// next log-in re-keys it.
class AuthenticationClient : public ServiceClient {
public:
    static constexpr qUnsignedInt32 kInvalidPrincipalID = 0;
    static constexpr qUnsignedInt32 kCallTimeoutMs = 30000;

    AuthenticationClient();
    ~AuthenticationClient() override;

    // Starts the log-in on the caller's context (the outputs are filled when it completes); the
    // context's deadline becomes the client's. False when the context refuses to start or an
    // argument is missing. Custom data, when given, is sent with LoginEx.
    bool Login(CallContext* pContext, Result* pqResult, const String& strName, const qChar* pszPassword,
               GVConnectionData* pConnectionData, String* pstrReturnMsg, const AnyObjectHolder* pCustomData = nullptr);

    qUnsignedInt32 GetLocalPrincipal() const { return m_pidLocal; }
    qUnsignedInt32* GetLocalPrincipalSlot() { return &m_pidLocal; }
    // The acceptor's side sets its own principal and key directly.
    void SetLocalPrincipal(qUnsignedInt32 pid) { m_pidLocal = pid; }
    KerberosEncryption& GetEncryption() { return m_oEncryption; }
    TicketManager& GetTicketManager() { return m_oTicketManager; }
    TicketGrantingProtocolClient* GetProtocol() const { return m_pProtocol; }
    // The absolute deadline of the client's calls (ms).
    Time GetDeadline() const { return m_tDeadline; }
    void SetDeadline(Time tDeadline) { m_tDeadline = tDeadline; }
    // Gives a call context the client's deadline.
    void ApplyDeadline(CallContext* pContext) const;

protected:
    void SetProtocolCredentials(Credentials* pCredentials) override;

private:
    TicketGrantingProtocolClient* m_pProtocol;
    KerberosEncryption m_oEncryption;
    TicketManager m_oTicketManager;
    qUnsignedInt32 m_pidLocal = kInvalidPrincipalID;
    Time m_tDeadline;
};

} // namespace Vexmar
