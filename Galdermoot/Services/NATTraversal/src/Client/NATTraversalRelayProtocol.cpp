/*
 * Handles both directions of the NAT probe protocol. Requests from the back end enter through
 * DispatchRequest, and an InitiateProbe among them ends at the relay's RequestProbe. In the other
 * direction the overloads that take a StationURLList send the relay's requests through m_pClient
 * and trace the result. Those overloads share their names with the empty server methods, so the
 * argument types decide which one a call reaches.
 */
#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalRelayProtocol.h"

#include "Galdermoot/Core/Client/ServiceCallJob.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

namespace {

std::list<StationURL> ToDDLList(StationURLList& lstURLs) { return std::list<StationURL>(lstURLs.begin(), lstURLs.end()); }

} // namespace

// The protocol client made here is owned by this object and released in the destructor. The relay
// gets a pointer back to this object, and as a member it does not outlive it.
NATTraversalRelayProtocol::NATTraversalRelayProtocol()
    : ServerProtocol(External | ThreadSafe), m_pClient(new NATTraversalProtocolClient()), m_oRelay(this)
{
    SetProtocolID(NATTraversalProtocolClient::kProtocolID);
}

NATTraversalRelayProtocol::~NATTraversalRelayProtocol() { m_pClient->Release(); }

qResult NATTraversalRelayProtocol::DispatchRequest(ByteStream* pRequest, ByteStream* pResponseBody)
{
    const qUnsignedInt32 uiStart = pRequest->GetReadPosition();
    qUnsignedInt32 uiMethodID = 0;
    // Looks at the method ID before the generated dispatcher does. ID 1 or 3 is logged and
    // refused. ID 2, for example, passes the test and is dispatched below, and so is a request too
    // short to hold an ID.
    if (DDL::Extract(pRequest, &uiMethodID) && (uiMethodID == 1 || uiMethodID == 3)) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error,
                                            "NATTraversalRelayProtocol: the back end called method %u, which the client "
                                            "does not serve",
                                            uiMethodID);
        return QResult::NotImplemented;
    }
    // The ID has been consumed by the look above. The dispatcher reads it again, so the stream
    // must go back to where it stood on entry, which need not be zero.
    pRequest->Seek(uiStart);
    return NATTraversalProtocolServer::DispatchRequest(pRequest, pResponseBody);
}

// The back end's own methods: DispatchRequest answers them before they get here.
void NATTraversalRelayProtocol::RequestProbeInitiation(const std::list<StationURL>&) {}

void NATTraversalRelayProtocol::RequestProbeInitiationExt(const std::list<StationURL>&, const StationURL&) {}

void NATTraversalRelayProtocol::InitiateProbe(const StationURL& urlStationToProbe)
{
    // The station arrives as const, so the trace and the relay work on a local copy.
    StationURL oURL(urlStationToProbe);
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "NAT: InitiateProbe to " << oURL.GetText();
        TraceLine(line);
    }
    m_oRelay.RequestProbe(oURL);
}

void NATTraversalRelayProtocol::SetCredentials(Credentials* pCredentials) { m_pClient->SetCredentials(pCredentials); }

void NATTraversalRelayProtocol::RequestProbeInitiation(StationURLList& lstTargets)
{
    VX_SYSTEMCHECK_TEXT(m_pClient != nullptr, "m_pClient != NULL");
    auto* pContext = new ProtocolCallContext();
    // bSent tells only whether the request was handed over, not whether the back end acted on it.
    // It is used for the trace alone and the relay gets no result.
    const bool bSent = m_pClient->RequestProbeInitiation(pContext, ToDDLList(lstTargets));
    // A notification: its call ends once handed over, so a reply finds no call to complete.
    ServiceCallJob::ReleaseCall(pContext);
    TraceRequest(bSent, lstTargets.size(), nullptr);
}

void NATTraversalRelayProtocol::RequestProbeInitiationExt(StationURLList& lstTargets, StationURL& oStationToProbe)
{
    VX_SYSTEMCHECK_TEXT(m_pClient != nullptr, "m_pClient != NULL");
    auto* pContext = new ProtocolCallContext();
    const bool bSent = m_pClient->RequestProbeInitiationExt(pContext, ToDDLList(lstTargets), oStationToProbe);
    // A notification: its call ends once handed over, so a reply finds no call to complete.
    ServiceCallJob::ReleaseCall(pContext);
    TraceRequest(bSent, lstTargets.size(), &oStationToProbe);
}

// A null pStationToProbe marks the plain request, which has no station to name. A failed send is
// traced without target count or station.
void NATTraversalRelayProtocol::TraceRequest(bool bSent, std::size_t uiTargets, StationURL* pStationToProbe)
{
    if (!TraceLog::Admits(TRACE_NAT))
        return;
    StringStream line;
    if (!bSent) {
        line << "NAT: The call to request probe initiation failed";
    } else {
        line << "NAT: Requesting probe initiation for " << static_cast<qUnsignedInt32>(uiTargets) << " targets";
        if (pStationToProbe != nullptr)
            line << " targets to " << pStationToProbe->GetText();
    }
    TraceLine(line);
}

} // namespace Vexmar
