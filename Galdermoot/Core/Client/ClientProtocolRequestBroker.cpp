/*
 * Routes protocol traffic that reaches the client. A request looks for its serving protocol in the
 * current core's map and then in the base broker; a response looks only in the core's registry, on
 * the client side. Both notices of a lost end point share one path, which cancels the calls
 * waiting on that connection. The current core is looked up anew for each message, so no pointer
 * to it is kept here.
 */
#include "Galdermoot/Core/Client/ClientProtocolRequestBroker.h"

#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Common/ClientProtocol.h"
#include "Galdermoot/Core/Common/ServerProtocol.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

ServerProtocol* ClientProtocolRequestBroker::FindServerProtocol(qUnsignedInt16 uiProtocolID)
{
    if (GVClientCore* pCore = GVClientCore::GetCurrent()) {
        // Covers the lookup and the side check; it is let go at the end of this block, before the
        // base broker searches.
        ScopedOptionalCS lock(CurrentSystemLock());
        Protocol* pProtocol = pCore->FindRegisteredProtocol(uiProtocolID);
        // A protocol of another side under the same id is passed over, which keeps the cast valid
        // and lets the base broker answer instead.
        if (pProtocol != nullptr && pProtocol->GetSide() == Protocol::ServerSide)
            return static_cast<ServerProtocol*>(pProtocol);
    }
    return ProtocolRequestBroker::FindServerProtocol(uiProtocolID);
}

void ClientProtocolRequestBroker::RouteResponse(qUnsignedInt16 uiProtocolID, Message* pMsg, EndPoint* pEndPoint)
{
    GVClientCore* pCore = GVClientCore::GetCurrent();
    Protocol* pProtocol =
        pCore != nullptr ? pCore->GetProtocolRegistry().Find(uiProtocolID, Protocol::ClientSide) : nullptr;
    // A missing core and an unknown id end alike: a warning if admitted, and the response goes no
    // further.
    if (pProtocol == nullptr) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning,
                                            "Received a response sent to an unknown client protocol (ID %u)",
                                            qUnsignedInt32(uiProtocolID));
        return;
    }
    static_cast<ClientProtocol*>(pProtocol)->ProcessResponse(pMsg, pEndPoint);
}

void ClientProtocolRequestBroker::PeerDisconnected(EndPoint* pEndPoint)
{
    FailCallsOf(pEndPoint, "a peer disconnected");
}

void ClientProtocolRequestBroker::FaultDetected(EndPoint* pEndPoint)
{
    FailCallsOf(pEndPoint, "a fault detection");
}

// The end point must not be null, as its ids are read for the trace and the cancellation. Without
// a Core there is no register of calls, so the event is at most traced.
void ClientProtocolRequestBroker::FailCallsOf(EndPoint* pEndPoint, const qChar* szEvent)
{
    if (TraceLog::Admits(TRACE_ALWAYS))
        TraceLog::GetInstance()->Printf("ClientProtocolRequestBroker has received %s event for pid %u cid %u", szEvent,
                                        pEndPoint->GetPrincipalID(), pEndPoint->GetConnectionID());
    Core* pCore = Core::_GetInstance();
    if (pCore == nullptr)
        return;
    ScopedOptionalCS lock(CurrentSystemLock());
    pCore->GetCallContextRegister()->CancelCallsOfConnection(pEndPoint, pEndPoint->GetConnectionID());
}

} // namespace Vexmar
