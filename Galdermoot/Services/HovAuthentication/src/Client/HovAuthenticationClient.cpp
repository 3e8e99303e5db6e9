/*
 * Starts a log-in job that carries two sets of credentials: a name and password for the back end,
 * and a custom-data record with the account's own. Login finds the server and calls LoginTo;
 * LoginTo and GuestLogin build the record, and both end in StartLogin, which queues the job under
 * the system lock. The guest key, dummy password and dummy e-mail are shared by all clients of the
 * process and must be set before a log-in. One object runs one log-in at a time.
 */
#include "Galdermoot/Services/HovAuthentication/src/Client/HovAuthenticationClient.h"

#include "Galdermoot/Services/HovAuthentication/src/Client/JobHovAuthenticationLogin.h"
#include "Galdermoot/Services/HovAuthentication/src/Common/HovAuthenticationLoginCustomDataDDL.h"

#include "Galdermoot/Core/Client/BackEndOperation.h"
#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Core/Common/ConfiguredText.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

namespace Vexmar {

namespace {

ConfiguredText s_guestKey;
ConfiguredText s_dummyPassword;
ConfiguredText s_dummyEmail;

void LogError(const qChar* szText)
{
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "%s", szText);
}

} // namespace

HovAuthenticationClient::HovAuthenticationClient() { RegisterHovAuthenticationDDLDeclarations(); }

HovAuthenticationClient::~HovAuthenticationClient()
{
    // The job was given this object and the address of m_strReturnMsg, so it must be done before
    // they disappear. Release matches the AddRef in StartLogin.
    if (m_jobHovAuthenticationLogin != nullptr) {
        VX_SYSTEMCHECK_TEXT(m_jobHovAuthenticationLogin->GetState() == Job::Complete,
                            "m_jobHovAuthenticationLogin->GetState() == Job::Complete");
        m_jobHovAuthenticationLogin->Release();
    }
}

bool HovAuthenticationClient::SetGuestKey(const qChar* szKey) { return s_guestKey.Set(szKey); }
bool HovAuthenticationClient::SetDummyPassword(const qChar* szPassword) { return s_dummyPassword.Set(szPassword); }
bool HovAuthenticationClient::SetDummyEmail(const qChar* szEmail) { return s_dummyEmail.Set(szEmail); }
String HovAuthenticationClient::GetGuestKey() { return s_guestKey.Get(); }
String HovAuthenticationClient::GetDummyPassword() { return s_dummyPassword.Get(); }
String HovAuthenticationClient::GetDummyEmail() { return s_dummyEmail.Get(); }

void HovAuthenticationClient::ClearConfiguredValues()
{
    // After this, log-ins are refused until the three values have been set again.
    s_guestKey.Clear();
    s_dummyPassword.Clear();
    s_dummyEmail.Clear();
}

bool HovAuthenticationClient::ConfiguredValuesAreSet()
{
    const struct {
        const ConfiguredText& m_value;
        const qChar* m_szName;
    } values[] = {{s_guestKey, "guestKey"}, {s_dummyPassword, "dummyPassword"}, {s_dummyEmail, "dummyEmail"}};
    // Stops at the first missing value in the order of the table. With both dummy values missing,
    // the log names only dummyPassword, and dummyEmail shows up on the next attempt.
    for (const auto& value : values) {
        if (!value.m_value.IsSet()) {
            if (EventLog::Admits(EventLog::Error))
                EventLog::GetInstance()->Printf(EventLog::Error,
                                                "HovAuthentication: the online key '%s' is not configured",
                                                value.m_szName);
            return false;
        }
    }
    return true;
}

bool HovAuthenticationClient::Login(CallContext* pContext, const String& strAccessKey, const String& strName,
                                    const String& strPassword, const String& strOpaqueValue,
                                    Credentials** ppCredentials)
{
    // The server address comes from the online configuration, so that client has to exist before
    // this call; LoginTo does not need it.
    OnlineConfigClient* pConfig = OnlineConfigClient::GetInstance();
    if (pConfig == nullptr) {
        LogError("OnlineConfig instance does not exist. The unique instance must be created before starting the "
                 "authentication");
        return false;
    }
    StationURL oServer;
    if (!pConfig->GetSandboxURL(&oServer))
        return false;
    // LoginTo takes the opaque value before the name and password, unlike this method. They are
    // all Strings, so a swapped pair would still compile.
    return LoginTo(pContext, oServer.GetAddress(), oServer.GetPort(), strAccessKey, strOpaqueValue, strName,
                   strPassword, nullptr, ppCredentials);
}

bool HovAuthenticationClient::LoginTo(CallContext* pContext, const String& strAddress, qUnsignedInt16 uiPort,
                                      const String& strAccessKey, const String& strOpaqueValue, const String& strName,
                                      const String& strPassword, const AnyObjectHolder* pCustomDataHolder,
                                      Credentials** ppCredentials)
{
    // Tested before a record is allocated, so a refusal here has nothing to free.
    if (!ConfiguredValuesAreSet())
        return false;
    Data* pCustomData = nullptr;
    if (pCustomDataHolder != nullptr && !pCustomDataHolder->IsEmpty()) {
        // Cloned because the caller keeps its holder, while StartLogin takes over the record it is
        // given. An empty holder is treated like none, and the record is then built from the
        // arguments.
        pCustomData = pCustomDataHolder->Get()->Clone();
    } else {
        auto* pCredentialsRecord = new HovAuthenticationLoginCustomData();
        pCredentialsRecord->m_strUserName = strName;
        pCredentialsRecord->m_strOpaqueValue = strOpaqueValue;
        pCredentialsRecord->m_strPassword = strPassword;
        pCustomData = pCredentialsRecord;
    }
    // The player's password goes into the record only; the back-end password handed on is the
    // dummy one. When the caller supplies custom data, strPassword and strOpaqueValue are not
    // used.
    const String strDummyPassword = s_dummyPassword.Get();
    return StartLogin(pContext, strAddress, uiPort, strAccessKey, strName, strDummyPassword, pCustomData,
                      ppCredentials);
}

bool HovAuthenticationClient::GuestLogin(CallContext* pContext, const String& strAddress, qUnsignedInt16 uiPort,
                                         const String& strAccessKey, Credentials** ppCredentials)
{
    if (!ConfiguredValuesAreSet())
        return false;
    // The guest key serves twice, as the password in the record and as the back-end password,
    // where LoginTo passes the dummy password.
    const String strGuestKey = s_guestKey.Get();
    auto* pGuestRecord = new HovAuthenticationLoginCustomData();
    pGuestRecord->m_strUserName = kGuestUserName;
    pGuestRecord->m_strOpaqueValue = "";
    pGuestRecord->m_strPassword = strGuestKey;
    return StartLogin(pContext, strAddress, uiPort, strAccessKey, String(kGuestUserName), strGuestKey, pGuestRecord,
                      ppCredentials);
}

bool HovAuthenticationClient::StartLogin(CallContext* pContext, const String& strAddress, qUnsignedInt16 uiPort,
                                         const String& strAccessKey, const String& strName,
                                         const String& strBackEndPassword, Data* pCustomData,
                                         Credentials** ppCredentials)
{
    // The record is put in a holder before the first test, so the early returns leave it with the
    // local holder. m_hLoginCustomData still describes the previous log-in until the new one is
    // sure to start.
    AnyObjectHolder hCustomData(pCustomData);
    VX_SYSTEMCHECK_TEXT(pContext != NULL, "pContext != NULL");
    if (pContext == nullptr)
        return false;
    // Held to the end, so that testing the old job and installing the new one are a single step
    // for other threads that use this lock.
    ScopedOptionalCS lock(CurrentSystemLock());
    if (m_jobHovAuthenticationLogin != nullptr) {
        // A job still running refuses the new log-in and is left untouched. A completed one loses
        // this object's reference and makes room.
        if (m_jobHovAuthenticationLogin->GetState() != Job::Complete)
            return false;
        m_jobHovAuthenticationLogin->Release();
        m_jobHovAuthenticationLogin = nullptr;
    }
    Scheduler* pScheduler = Scheduler::GetInstance();
    // InitiateCall comes last because it changes the context: without a scheduler it is not
    // reached, and the context remains unused. Once it succeeds, no later step returns false.
    if (pScheduler == nullptr || !pContext->InitiateCall())
        return false;
    m_hLoginCustomData = std::move(hCustomData);
    const SandboxConnectionInfo oSandbox(strAddress, uiPort, strAccessKey, s_guestKey.Get());
    // The job receives pointers to ppCredentials and m_strReturnMsg, so the caller's variable and
    // this object must both outlast it.
    JobHovAuthenticationLogin::Arguments oArguments{strName, strBackEndPassword.CStr(), s_dummyEmail.Get(),
                                                    kAccountGroups, ppCredentials, &m_strReturnMsg,
                                                    &GetCustomData()};
    m_jobHovAuthenticationLogin = new JobHovAuthenticationLogin(pContext->GetCallId(), this, oSandbox, oArguments);
    // This object's own reference, taken before the job is queued. It keeps the pointer valid for
    // GetLoginJob and for the state test of the next log-in, even after the scheduler is finished
    // with the job.
    m_jobHovAuthenticationLogin->AddRef();
    // Announced before queueing, so the announcement precedes whatever the job does.
    GetOperation(BackEndOperation::kLogin)->Announce(pContext);
    pScheduler->Queue(m_jobHovAuthenticationLogin);
    // True says that the job was queued, not that the log-in succeeded.
    return true;
}

} // namespace Vexmar
