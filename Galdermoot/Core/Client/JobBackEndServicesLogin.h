#pragma once

#include "Galdermoot/Core/Client/TicketGrantingProtocolDDL.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

#include <vector>

namespace Vexmar {

class AnyObjectHolder;
class BackEndServices;
class ConnectionManager;
class Credentials;
class EndPoint;
class JobConnectEndPoint;
class SecureStream;

// A log-in to the back end: the authentication server over a plain reliable-UDP connection, the
// ticket log-in, the secure server over a secure connection (none for principal 2), the station's
// URLs registered there, and the authentication server let go. Any failure logs the object out
// before the caller's context hears it; the caller's outputs are written only while its context
// is still registered.
class JobBackEndServicesLogin : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kJobTraceCategory = 4;
    static constexpr qUnsignedInt32 kTraceCategory = 0x4000;
    // The principal of the secure server itself, which needs no secure connection.
    static constexpr qUnsignedInt32 kSecureServerPrincipal = 2;
    // A request of the job cannot start.
    static constexpr qResult kCannotStart = qResult(0x8001000Du);
    // A log-in while the secure stream holds the credentials of an earlier one.
    static constexpr qResult kAlreadyLoggedIn = qResult(0x80030001u);

    // What the caller of the log-in gave.
    struct Arguments {
        String m_strName;
        const qChar* m_pszPassword;
        String m_strAddress;
        qUnsignedInt16 m_uiPort;
        Credentials** m_ppCredentials;
        Result* m_pqResult;
        String* m_pstrReturnMsg;
        const AnyObjectHolder* m_pCustomData;
    };

    JobBackEndServicesLogin(qUnsignedInt32 uiCallID, BackEndServices* pBackEndServices, const Arguments& oArguments,
                            qUnsignedInt64 uiTimeoutMs);
    ~JobBackEndServicesLogin() override;

    // Once: the pending connect is cancelled and the end points are closed; the waiting step
    // then fails.
    void OnCancel() override;
    bool IsCancelled() const { return m_bCancelled; }

private:
    void ValidateArguments();
    void ConnectToAuthenticationService();
    void ProcessAuthConnectionResult();
    void Authenticate();
    void ProcessAuthenticationResult();
    void ConnectToSecureConnectionService();
    void ProcessSecConnConnectionResult();
    void RegisterURLs();
    void CompleteLogin();
    void DisconnectFromAuthenticationService();
    void ProcessAuthDisconnectionResult();
    void CompleteLogout();

    // The completion routine: a failure with credentials logs out first.
    void Finish(qResult iResult);
    void Report();
    void StoreExternalURL();
    void ReleaseConnectJob();
    // Connects the connection manager to the URL into the slot; the next step once it ends.
    bool StartConnect(StationURL& oURL, EndPoint** ppEndPoint, const Step& next);
    void CloseEndPoint(EndPoint*& pEndPoint);
    Credentials* GetCredentials() const;
    SecureStream* GetSecureStream() const;
    ConnectionManager* GetConnectionManager() const;
    qUnsignedInt32 TimeoutMs() const;

    qUnsignedInt32 m_uiAssociatedCallID;
    BackEndServices* m_pBackEndServices;
    String m_strName;
    // A private copy of the password, wiped when the job goes.
    std::vector<qChar> m_vPassword;
    bool m_bHasPassword;
    String m_strAddress;
    qUnsignedInt16 m_uiPort;
    Credentials** m_ppCredentials;
    Result* m_pqResult;
    String* m_pstrReturnMsg;
    const AnyObjectHolder* m_pCustomData;
    CallContext m_oConnection;
    ProtocolCallContext m_oCall;
    Result m_rCallResult;
    StationURL m_oExternalURL;
    GVConnectionData m_oConnectionData;
    JobConnectEndPoint* m_pConnectJob = nullptr;
    EndPoint* m_pAuthenticationEndPoint = nullptr;
    EndPoint* m_pSecureEndPoint = nullptr;
    qUnsignedInt64 m_uiTimeoutMs;
    bool m_bCancelled = false;
    qResult m_iFinalResult = 0;
};

} // namespace Vexmar
