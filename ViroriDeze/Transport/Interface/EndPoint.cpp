/*
 * Wraps the carrying protocol's connect, send and disconnect operations in public calls that trace
 * the attempt and its failure, and keeps the end point's two ids in step with the tables of its
 * stream. Both id setters go through ChangeID, which takes out the old entry before it adds the
 * new one. Opening and closing change a count of users and do not themselves connect or
 * disconnect.
 */
#include "ViroriDeze/Transport/Interface/EndPoint.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"
#include "ViroriDeze/Transport/Interface/Network.h"

#include <iterator>

namespace Vexmar {

namespace {
// Indexed by the value of State, so the order must follow the enum: Faulty is 4 and picks the
// fifth name. A new state needs its name at the same position.
const qChar* const kStateNames[] = {"NotConnected", "Connecting",         "Connected",          "Disconnecting",
                                    "Faulty",       "FaultyToDisconnect", "FaultyDisconnecting"};

} // namespace

EndPoint::EndPoint(ConnectionOrientedStream* pStream, const StationURL& oURL) : m_pStream(pStream), m_oURL(oURL) {}

EndPoint::~EndPoint()
{
    // Setting both ids to 0 takes the end point out of the stream's tables, which would otherwise
    // keep pointers to a dead object. This goes through m_pStream, so the stream must outlive its
    // end points.
    SetConnectionID(0);
    SetPrincipalID(0);
    TransportAdapter* pAdapter = Network::GetTransportAdapter();
    VX_SYSTEMCHECK_TEXT(pAdapter != NULL, "Network::GetTransportAdapter() != NULL");
    // The URL is still whole here, as members are destroyed after the destructor's body. The
    // pointer is good for the length of this call.
    if (pAdapter != nullptr)
        pAdapter->OnEndPointDestroyed(&m_oURL);
}

const qChar* EndPoint::GetStateName(State eState)
{
    // The bound comes from the table itself: values 0 to 6 have a name, and 7 or more gets the
    // fallback text.
    if (static_cast<qUnsignedInt32>(eState) < std::size(kStateNames))
        return kStateNames[eState];
    VX_SYSTEMCHECK(false);
    return "Unknown state";
}

qResult EndPoint::SetEventHandler(EndPointEventHandler* pHandler)
{
    if (m_pEventHandler != nullptr)
        return QResult::AlreadySet;
    m_pEventHandler = pHandler;
    return QResult::Success;
}

void EndPoint::TraceState(qUnsignedInt32 uiMask)
{
    TraceLog* pLog = TraceLog::GetInstance();
    // Every bit asked for must be on. With a trace mask of 0x5, a request for 0x4 passes, but 0x6
    // does not, since 0x2 is missing.
    if (pLog == nullptr || (pLog->GetMask() & uiMask) != uiMask)
        return;
    StringStream line;
    line << GetStateName() << " EndPoint to " << m_oURL.GetText() << " [" << GetStateName() << ","
         << (IsPeerConnected() ? "Peer Connected," : "Peer Disconnected") << "], RTT = " << GetRTT()
         << ", CID = " << m_uiConnectionID << ", PID = " << m_uiPrincipalID;
    TraceLine(line);
}

void EndPoint::Open()
{
    // Users are counted, so two calls to Open need two calls to Close before IsOpen is false.
    ++m_uiOpenCount;
    StringStream line;
    line << "EndPoint::Open(" << m_oURL.GetText() << ")";
    TraceLine(D_TRACE_TRANSPORT, line);
}

void EndPoint::Close()
{
    VX_SYSTEMCHECK_TEXT(IsOpen(), "IsOpen()");
    // The count is unsigned: taking 1 from 0 would wrap to the largest value and make the end
    // point look open.
    if (m_uiOpenCount > 0)
        --m_uiOpenCount;
    StringStream line;
    line << "EndPoint::Close(" << m_oURL.GetText() << ")";
    TraceLine(D_TRACE_TRANSPORT, line);
}

void EndPoint::TraceFailure(qUnsignedInt32 uiMask, const qChar* szCall, const qChar* szTail, const Result& oResult)
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << szCall;
    if (m_oURL.GetText().GetLength() != 0)
        line << "(" << m_oURL.GetText() << ")";
    line << szTail << Hex << static_cast<qUnsignedInt32>(oResult.GetReturnCode());
    TraceLine(line);
}

Result EndPoint::Connect(Buffer* pPayload, Buffer* pReply, CompletionCallback pCallback, void* pArgument,
                         qInt32 iTimeoutMs)
{
    // The state is traced before and after the attempt, so the log shows what the call changed.
    TraceState(D_TRACE_TRANSPORT_CONNECT);
    {
        StringStream line;
        line << "EndPoint::Connect(" << m_oURL.GetText() << "," << iTimeoutMs << ") ("
             << (pCallback != nullptr ? "Async" : "") << ")";
        TraceLine(D_TRACE_TRANSPORT_CONNECT, line);
    }
    // A placeholder that both branches below replace.
    Result oResult(QResult::Unknown, __FILE__, __LINE__);
    // An address that cannot be connected to stops here. The callback is not handed on in that
    // case, so the returned result is the sole report of the failure.
    if (!URLIsConnectable())
        oResult = Result(QResult::InvalidAddress, __FILE__, __LINE__);
    else
        oResult = DoConnect(pPayload, pReply, pCallback, pArgument, iTimeoutMs);
    if (!oResult.IsSuccess())
        TraceFailure(D_TRACE_TRANSPORT_CONNECT, "EndPoint::Connect", " failed with error ", oResult);
    TraceState(D_TRACE_TRANSPORT_CONNECT);
    return oResult;
}

Result EndPoint::Send(Buffer* pMessage, qUnsignedInt32 uiFlags)
{
    // A null message counts as size 0 for the trace and is still passed to DoSend, which decides
    // what to do with it.
    const qUnsignedInt32 uiSize = pMessage != nullptr ? pMessage->GetContentSize() : 0;
    StringStream line;
    line << "EndPoint::Send(" << m_oURL.GetText() << "," << uiSize << "," << Hex << uiFlags << ")";
    TraceLine(D_TRACE_TRANSPORT, line);
    const Result oResult = DoSend(pMessage, uiFlags);
    if (!oResult.IsSuccess() && TraceLog::Admits(D_TRACE_TRANSPORT)) {
        StringStream failure;
        // The failure line starts with the text built for the call, so the size and flags stand
        // beside the error code.
        failure << line << " returned with error " << Hex << static_cast<qUnsignedInt32>(oResult.GetReturnCode());
        TraceLine(failure);
    }
    return oResult;
}

Result EndPoint::Disconnect(CompletionCallback pCallback, void* pArgument, qByte byCloseByte, bool* pbDisconnected,
                            qInt32 iTimeoutMs)
{
    TraceState(D_TRACE_TRANSPORT_CONNECT);
    {
        StringStream line;
        line << "EndPoint::Disconnect(" << m_oURL.GetText() << "," << iTimeoutMs << ") ("
             << (pCallback != nullptr ? "Async" : "") << ")";
        TraceLine(D_TRACE_TRANSPORT_CONNECT, line);
    }
    // The traces below still use this end point, so it must not be deleted before DoDisconnect
    // returns, not even by a callback that runs within it.
    const Result oResult = DoDisconnect(pCallback, pArgument, byCloseByte, pbDisconnected, iTimeoutMs);
    if (!oResult.IsSuccess())
        TraceFailure(D_TRACE_TRANSPORT_CONNECT, "EndPoint::Disconnect", " returned with error ", oResult);
    TraceState(D_TRACE_TRANSPORT_CONNECT);
    return oResult;
}

void EndPoint::ChangeID(qUnsignedInt32& uiCurrent, qUnsignedInt32 uiID, const qChar* szNullStreamText,
                        void (ConnectionOrientedStream::*pAdd)(qUnsignedInt32, EndPoint*),
                        void (ConnectionOrientedStream::*pRemove)(qUnsignedInt32, EndPoint*))
{
    VX_SYSTEMCHECK_TEXT(m_pStream != NULL, "m_pStream != NULL");
    if (m_pStream == nullptr) {
        // Without a stream there is no table to update; the event is logged and the id is still
        // stored below.
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "%s%u", szNullStreamText, uiID);
    } else {
        // uiCurrent refers to the member itself, so the old entry must go before the value is
        // overwritten. Going from 7 to 9 removes the entry under 7 and adds one under 9; going
        // from 9 to 0 just removes. Setting the same id again removes and adds it, which leaves
        // one entry.
        if (uiCurrent != 0)
            (m_pStream->*pRemove)(uiCurrent, this);
        if (uiID != 0)
            (m_pStream->*pAdd)(uiID, this);
    }
    uiCurrent = uiID;
}

void EndPoint::SetConnectionID(qUnsignedInt32 uiID)
{
    // Calls through pointers to virtual methods are dispatched virtually, so a stream's own
    // overrides of these methods are used.
    ChangeID(m_uiConnectionID, uiID, "EndPoint::SetConnectionID: m_pStream is NULL, connection ID=",
             &ConnectionOrientedStream::AddConnectionID, &ConnectionOrientedStream::RemoveConnectionID);
}

void EndPoint::SetPrincipalID(qUnsignedInt32 uiID)
{
    ChangeID(m_uiPrincipalID, uiID, "EndPoint::SetPrincipalID: m_pStream is NULL, principal ID=",
             &ConnectionOrientedStream::AddPrincipalID, &ConnectionOrientedStream::RemovePrincipalID);
}

} // namespace Vexmar
