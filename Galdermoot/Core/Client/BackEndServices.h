#pragma once

#include "Galdermoot/Core/Common/AnyObjectHolder.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

namespace Vexmar {

class AuthenticationClient;
class BackEndOperation;
class ClientStreamManager;
class Credentials;
class GVClientCore;
class JobBackEndServicesLogin;
class JobBackEndServicesLogout;
class JobBackEndServicesTerminate;
class NotificationEventManager;
class SecureConnectionClient;
class SecureStream;
class SimpleAuthenticationClient;

// The client's standing connection with the online back end: the log-in's credentials, the stream
// manager with its secure stream, the log-in's notices, and the jobs that log in, log out and
// terminate. One job of each kind at a time; a log-in is refused while any of them runs, and a
// failed log-in logs out before its caller hears of it.
class BackEndServices {
public:
    static constexpr qUnsignedInt32 kDefaultLoginTimeoutMs = 30000;
    // The trace category of the log-out and terminate.
    static constexpr qUnsignedInt32 kLogoutTraceCategory = 0x1000;

    BackEndServices();
    // Still logged in: an error line, then a terminate waited for without limit.
    virtual ~BackEndServices();
    BackEndServices(const BackEndServices&) = delete;
    BackEndServices& operator=(const BackEndServices&) = delete;

    // Left to the derived back ends; the base only fails its check.
    virtual void ServiceSpecific();
    // Releases and clears the current credentials.
    virtual void ReleaseCurrentCredentials();
    // The log-in's notices: its ids, and registration with the client core's notifications.
    virtual void OnLogin();
    virtual void OnLogout();

    // Queues the log-in job; the outcome arrives on the context (Available), the credentials
    // through *ppCredentials on success (no reference for the caller). False while a job of this
    // object runs or when the context refuses the call.
    bool Login(CallContext* pContext, Result* pqResult, const String& strName, const qChar* pszPassword,
               const String& strAddress, qUnsignedInt16 uiPort, Credentials** ppCredentials, String* pstrReturnMsg,
               const AnyObjectHolder* pCustomData = nullptr);
    // False while a terminate or log-in runs; else LogoutImpl.
    bool Logout(CallContext* pContext, Credentials* pCredentials);
    // The log-out job of the current credentials (under the system lock); without credentials the
    // context succeeds at once. False while a log-out runs or the context refuses the call.
    bool LogoutImpl(CallContext* pContext, Credentials* pCredentials);
    // Logs out and waits without limit (never under the system lock); true on success.
    bool Logout(Credentials* pCredentials);
    // Cancels a running log-in or waits for a running log-out, then logs out.
    bool Terminate(CallContext* pContext);
    bool TerminateImpl();

    void SetLoginTimeout(qUnsignedInt32 tiTimeout);
    qUnsignedInt32 GetLoginTimeout() const { return m_uiLoginTimeoutMs; }
    Credentials* GetCredentials() const { return m_pCurrentCredentials; }
    SecureStream* GetSecureStream() const;
    // The secure stream's clients, bound to the current credentials; null without credentials.
    AuthenticationClient* GetAuthenticationClient();
    SecureConnectionClient* GetSecureConnectionClient();
    // No log-out running, and the secure connection client bound to credentials with a principal
    // whose secure end point is connected and not faulty.
    bool IsLoggedIn();
    // The credentials while logged in, else null (for the NAT traversal client).
    Credentials* GetCredentialsWhileLoggedIn();

    AnyObjectHolder& GetCustomData() { return m_hCustomData; }
    bool StoresExternalURLs() const { return m_bStoreExternalURLs; }
    void SetStoreExternalURLs(bool bStore) { m_bStoreExternalURLs = bStore; }
    const StationURL& GetExternalURL() const { return m_oExternalURL; }
    void SetExternalURL(const StationURL& oURL) { m_oExternalURL = oURL; }
    NotificationEventManager* GetNotifications() const { return m_pNotifications; }
    SimpleAuthenticationClient* GetSimpleAuthenticationClient() const { return m_pSimpleAuthenticationClient; }
    qUnsignedInt16 GetLocalPort() const { return m_uiLocalPort; }
    JobBackEndServicesLogin* GetLoginJob() const { return m_pJobLogin; }
    JobBackEndServicesLogout* GetLogoutJob() const { return m_pJobLogout; }
    JobBackEndServicesTerminate* GetTerminateJob() const { return m_pJobTerminate; }

    // The record of the log-in (BackEndOperation::kLogin) or the log-out, made once.
    BackEndOperation* GetOperation(qUnsignedInt32 uiKind);

private:
    ClientStreamManager* CreateStreamManager();

    CallContext* m_pTerminateCaller = nullptr;
    JobBackEndServicesLogin* m_pJobLogin = nullptr;
    JobBackEndServicesLogout* m_pJobLogout = nullptr;
    JobBackEndServicesTerminate* m_pJobTerminate = nullptr;
    Credentials* m_pCurrentCredentials = nullptr;
    qUnsignedInt32 m_uiLoginTimeoutMs = 0;
    qUnsignedInt16 m_uiLocalPort;
    qByte m_byStreamNumber = 0;
    qUnsignedInt32 m_uiStreamFlags = 1;
    NotificationEventManager* m_pNotifications;
    AnyObjectHolder m_hCustomData;
    bool m_bStoreExternalURLs = true;
    StationURL m_oExternalURL;
    SimpleAuthenticationClient* m_pSimpleAuthenticationClient;
    GVClientCore* m_pClientCore;
    BackEndOperation* m_pLoginOperation = nullptr;
    BackEndOperation* m_pLogoutOperation = nullptr;
};

} // namespace Vexmar
