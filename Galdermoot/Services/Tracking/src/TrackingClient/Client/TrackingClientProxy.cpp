/*
 * Introduces one player to the tracking service and then supplies the session id for the player's
 * tags. Update is called repeatedly and moves the state one step at a time: a client being
 * attached leads to the send, the send to polling, and a successful answer to the ready state. The
 * ids travel from the cookies into m_oUserInfo, are overwritten there by the answer, and go back
 * into the cookies. m_pContext exists only while an introduction is under way.
 */
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClientProxy.h"

#include "Galdermoot/Core/Common/SystemLock.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClient.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingLog.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingMachineInfo.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

TrackingClientProxy::TrackingClientProxy(qInt32 iControllerIndex, const TrackingMachineInfo& oMachine,
                                         TrackingClient* pClient, const Time& tStart)
    : m_iControllerIndex(iControllerIndex), m_pClient(pClient), m_tStart(tStart)
{
    m_oUserInfo.m_ipn = oMachine.GetIPN();
    m_oUserInfo.m_machineId = oMachine.GetMac();
    // The machine info must have been retrieved before the proxy is built: its values are copied
    // here once and not read again.
    VX_SYSTEMCHECK_TEXT(m_oUserInfo.m_machineId.GetLength() != 0, "Machine ID can't be empty to Send User Information");
    VX_SYSTEMCHECK_TEXT(m_oUserInfo.m_ipn != 0, "IPN can't be zero to Send User Information");
}

TrackingClientProxy::~TrackingClientProxy() { DropContext(); }

void TrackingClientProxy::DropContext()
{
    if (m_pContext == nullptr)
        return;
    // A call still running is ended first, so that a late answer finds no target.
    if (m_pContext->GetState() == CallContext::CallInProgress) {
        // The cancel runs under the system lock, which is let go before the context is released.
        ScopedOptionalCS system(CurrentSystemLock());
        m_pContext->Cancel();
    }
    m_pContext->Release();
    m_pContext = nullptr;
}

void TrackingClientProxy::SetClient(TrackingClient* pClient) { m_pClient = pClient; }

void TrackingClientProxy::SetControllerIndex(qInt32 iIndex)
{
    StringStream line;
    line << "Set controller index from " << m_iControllerIndex << " to " << iIndex;
    TrackingLog(EventLog::Info, line);
    m_iControllerIndex = iIndex;
}

bool TrackingClientProxy::GetSessionForTag(TrackingTagData& oTag) const
{
    if (m_eState != STATE_READY) {
        TrackingLog(EventLog::Info, "Not ready to send tags!!!");
        return false;
    }
    // Reached only in the ready state, after the answer has filled m_uiSessionId. On a false
    // return the tag is left as it was.
    oTag.m_sessionId = m_uiSessionId;
    oTag.m_extraText = "";
    return true;
}

void TrackingClientProxy::SendUserInfo()
{
    // A cookie that is not found leaves its field alone, so a retry after a failure still sends
    // the id already held in memory.
    TrackingCookie::ReadUserID(m_oUserInfo.m_userId);
    TrackingCookie::ReadVisitorID(m_oUserInfo.m_visitorId);
    TrackingCookie::ReadUtsVersion(m_oUserInfo.m_utsVersion);
    TrackingLog(EventLog::Info, "Tracking sending user information...");
    // The context of an earlier attempt has to go before the pointer is overwritten, or its
    // reference would be lost.
    DropContext();
    m_pContext = new ProtocolCallContext();
    const auto uiElapsed = static_cast<qUnsignedInt32>(Time::GetTime() - m_tStart);
    // The record and the session id are members, so they stay valid as targets for as long as the
    // call can run; the destructor cancels it first.
    if (m_pClient->SendUserInfo(m_pContext, &m_oUserInfo, &m_uiSessionId, uiElapsed)) {
        m_eState = STATE_SENDING_USERINFO;
        return;
    }
    TrackingLog(EventLog::Error, "Failed to retrieve & send user information!");
    // Detaching the client stops Update from trying again on its next step. The proxy stays failed
    // until SetClient gives it a client.
    m_pClient = nullptr;
    DropContext();
    m_eState = STATE_FAILED;
}

void TrackingClientProxy::CheckUserInfo()
{
    switch (m_pContext->GetState()) {
    case CallContext::CallSuccess:
        m_eState = STATE_READY;
        // Only the ids the service gave back replace what the cookies hold.
        if (m_oUserInfo.m_visitorId.GetLength() != 0)
            TrackingCookie::WriteVisitorID(m_oUserInfo.m_visitorId);
        if (m_oUserInfo.m_userId.GetLength() != 0)
            TrackingCookie::WriteUserID(m_oUserInfo.m_userId);
        if (m_oUserInfo.m_utsVersion.GetLength() != 0)
            TrackingCookie::WriteUtsVersion(m_oUserInfo.m_utsVersion);
        DropContext();
        break;
    case CallContext::CallInProgress:
        break;
    default: {
        // The return code is read before DropContext, which releases the context holding it. A
        // cancelled call takes this path too.
        const qResult iOutcome = m_pContext->GetOutcome().GetReturnCode();
        TrackingLog(EventLog::Error, Result::GetErrorDescription("SendInfoInfo failed, ", qUnsignedInt32(iOutcome)).CStr());
        m_pClient = nullptr;
        DropContext();
        // The service's stop code leads to a state that Update does not restart, even with a new
        // client; other codes can be retried through SetClient.
        m_eState = iOutcome == kTrackingStop ? STATE_STOPPED : STATE_FAILED;
        break;
    }
    }
}

bool TrackingClientProxy::Update()
{
    switch (m_eState) {
    case STATE_CREATED:
    case STATE_FAILED:
        // With a client this only changes the state; the request itself goes out on the following
        // Update.
        if (m_pClient != nullptr)
            m_eState = STATE_SEND_USERINFO;
        break;
    case STATE_SEND_USERINFO:
        if (m_pClient != nullptr)
            SendUserInfo();
        break;
    case STATE_SENDING_USERINFO:
        if (m_pContext != nullptr)
            CheckUserInfo();
        break;
    case STATE_READY:
        break;
    default:
        VX_SYSTEMCHECK_TEXT(false, "Invalid state!");
        m_pClient = nullptr;
        DropContext();
        break;
    }
    return true;
}

} // namespace Vexmar
