/*
 * Checks the arguments of each tracking request, hands it to the owned protocol object and logs an
 * error when it was not sent. A true return means only that the request went out: the answer is
 * written later through the pointers given, and the caller follows it on its context. Those
 * targets and the context must therefore stay alive until the call has ended. TrackingClientProxy
 * works this way, with its own members as targets.
 */
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingClient.h"

#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingLog.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

TrackingClient::TrackingClient() : ServiceClient(kKind), m_pProtocol(new TrackingProtocol3ProtocolClient())
{
    RegisterTrackingDDLDeclarations();
}

TrackingClient::~TrackingClient()
{
    TrackingTrace("TrackingClient::~TrackingClient");
    // Balances the new in the constructor; the protocol object is released, not deleted directly.
    m_pProtocol->Release();
}

void TrackingClient::SetProtocolCredentials(Credentials* pCredentials) { m_pProtocol->SetCredentials(pCredentials); }

bool TrackingClient::SendUserInfo(ProtocolCallContext* pContext, TrackingInformation* pUserInfo,
                                  qUnsignedInt32* puiSessionId, qUnsignedInt32 uiElapsedMs)
{
    // This runs ahead of the null checks below, so it has to test pUserInfo itself. Asking for the
    // mask first saves building a line that would not be admitted.
    if (pUserInfo != nullptr && TraceLog::Admits(kTrackingTraceMask)) {
        StringStream line;
        line << "\t TrackingClient - SendUserInfo, userID: " << pUserInfo->m_userId
             << " machineID: " << pUserInfo->m_machineId;
        TraceLine(line);
    }
    if (pContext == nullptr) {
        VX_SYSTEMCHECK_TEXT(false, "pContext!=NULL");
        TrackingLog(EventLog::Error, "TrackingClient::SendUserInfo: context cannot be null");
        return false;
    }
    if (pUserInfo == nullptr) {
        VX_SYSTEMCHECK_TEXT(false, "userInfo!=NULL");
        TrackingLog(EventLog::Error, "TrackingClient::SendUserInfo: userInfo cannot be null");
        return false;
    }
    // The answer's record replaces the one sent: a copy travels, the caller's record is the target.
    const TrackingInformation oSent = *pUserInfo;
    if (!m_pProtocol->SendUserInfo(pContext, oSent, uiElapsedMs, pUserInfo, puiSessionId)) {
        TrackingLog(EventLog::Error, "TrackingClient::SendUserInfo: user information (TrackingInformation) not sent!");
        return false;
    }
    return true;
}

bool TrackingClient::GetConfiguration(ProtocolCallContext* pContext, std::list<String>* plstTags)
{
    if (pContext == nullptr) {
        VX_SYSTEMCHECK_TEXT(false, "pContext!=NULL");
        TrackingLog(EventLog::Error, "TrackingClient::GetConfiguration: context cannot be null");
        return false;
    }
    if (!m_pProtocol->GetConfiguration(pContext, plstTags)) {
        TrackingLog(EventLog::Error, "TrackingClient::CallGetConfiguration not sent!");
        return false;
    }
    return true;
}

bool TrackingClient::SendTags(ProtocolCallContext* pContext, const std::list<TrackingTagData*>& lstTags)
{
    TrackingTrace("TrackingClient::SendTags()");
    if (pContext == nullptr) {
        VX_SYSTEMCHECK_TEXT(false, "pContext!=NULL");
        TrackingLog(EventLog::Error, "TrackingClient::SendTags: context cannot be null");
        return false;
    }
    VX_SYSTEMCHECK_TEXT(!lstTags.empty(), "TrackingClient::SendTags: tagDataList cannot be empty");
    // An empty batch is refused without touching the context, so a caller must not wait on that
    // context for an outcome.
    if (lstTags.empty())
        return false;
    // The protocol call takes a list of values, so the tags are copied in list order. Each pointer
    // in the batch must be non-null, since it is dereferenced without a test.
    std::list<TrackingTagData> lstValues;
    for (const TrackingTagData* pTag : lstTags)
        lstValues.push_back(*pTag);
    if (!m_pProtocol->SendTags(pContext, lstValues)) {
        // The false return does not tell why the send failed, so the line adds the name of the
        // context's state.
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "TrackingClient::SendTags: tag not sent! (%s)",
                                            CallContext::GetStateName(pContext->GetState()));
        return false;
    }
    return true;
}

} // namespace Vexmar
