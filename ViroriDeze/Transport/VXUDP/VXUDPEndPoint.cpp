/*
 * Runs one connection with a peer, from the SYN and CONNECT handshake through data and pings to a
 * DISCONNECT or a fault. Reliable packets go from SendPacket into the send window and out through
 * Transmit, which also schedules their retransmission; others go straight to the transport.
 * ServiceIncomingPacket filters and acknowledges what arrives, acts on its type, and passes
 * reliable data through the receive queue to Defragment and Deliver. The time-out manager calls
 * back into OnTimeout, which retransmits, gives up or drives the ping. State changes go through
 * SetState, which also completes the one pending request, and blocking calls poll the state
 * without holding the network lock.
 */
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Core/WaitDeadline.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Transport/Interface/EndPointEventHandler.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportSettings.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "ViroriDeze/Transport/VXUDP/SlidingWindow.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include <algorithm>

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kConnectTrace = D_TRACE_TRANSPORT_CONNECT;
constexpr qUnsignedInt32 kFaultTrace = D_TRACE_TRANSPORT_CONNECT | TRACE_FAULT;
constexpr qUnsignedInt32 kSessionTrace = D_TRACE_TRANSPORT_CONNECT | D_TRACE_TRANSPORT_PROTO;


// A fresh session id: the low byte of the time, never 0 (0 means "not known yet").
qByte NewSessionID()
{
    const qByte bySession = static_cast<qByte>(Time::GetTime().GetValue() & 0xFF);
    // A time ending in 0x34 gives session 0x34; one ending in 0x00 gives 1.
    return bySession != 0 ? bySession : 1;
}

// Settings hold -1 as their unsigned form.
qInt32 AsMilliseconds(qUnsignedInt32 uiValue) { return static_cast<qInt32>(uiValue); }

// Both values stop ping packets from being sent, but not the ping timer: StartPing then falls back
// to kDefaultPingInterval.
bool IsNoPeriod(qInt32 iPeriod) { return iPeriod == 0 || iPeriod == -1; }

// Indexed by the packet type's value, so the order has to follow the Packet::TYPE_ constants.
const qChar* const kTypeNames[] = {"SYN", "CONNECT", "DATA", "DISCONNECT", "PING", "USER", "ROUTE", "RAW"};

// A packet in the end point's traces: its type and sequence id.
StringStream& operator<<(StringStream& line, Packet& oPacket)
{
    return line << kTypeNames[oPacket.GetType()] << "(" << static_cast<qUnsignedInt32>(oPacket.m_uiSequenceID) << ")";
}
} // namespace

// The SYN is made once here and reused by each DoConnect, which resets its count and expiry. With
// an infinite keep-alive both the time-out and the ping period become -1, whatever the stream
// settings say.
VXUDPEndPoint::VXUDPEndPoint(VXUDPStream* pStream, const StationURL& oURL)
    : EndPoint(pStream, oURL),
      m_pVXUDPStream(pStream),
      m_bySessionID(NewSessionID()),
      m_oRTT(StreamSettings::GetInstance(pStream->GetStreamType()).m_uiInitialRTT),
      m_tLastReceive(Time::GetTime()),
      m_iKeepAliveTimeout(TransportSettings::IsKeepAliveInfinite()
                              ? -1
                              : AsMilliseconds(StreamSettings::GetInstance(pStream->GetStreamType()).m_uiKeepAliveTimeout)),
      m_iPingPeriod(TransportSettings::IsKeepAliveInfinite()
                        ? -1
                        : AsMilliseconds(StreamSettings::GetInstance(pStream->GetStreamType()).m_uiPingPeriod)),
      m_pSyn(new PacketOut(this, Packet::TYPE_SYN, Packet::FLAG_NEED_ACK, nullptr)),
      m_pSendWindow(new SlidingWindow(
          static_cast<qUnsignedInt16>(StreamSettings::GetInstance(pStream->GetStreamType()).m_uiWindowSize), this)),
      m_oCounters(RootTransport::GetCounterNaming())
{
}

// Unscheduling comes first because waiting packets point back to this end point, and Service would
// call OnTimeout through that pointer.
VXUDPEndPoint::~VXUDPEndPoint()
{
    NetworkLock oLock;
    // The ping, the SYN and every packet of the send window leave the time-out manager.
    m_pVXUDPStream->GetTimeoutManager().UnscheduleEndPoint(this);
    if (m_pPing != nullptr)
        m_pPing->Release();
    m_pSyn->Release();
    m_oReceiveQueue.Purge();
    delete m_pSendWindow;
    DropMessageInProgress();
    ClearRequest();
}

StreamSettings& VXUDPEndPoint::Settings() const { return StreamSettings::GetInstance(m_pVXUDPStream->GetStreamType()); }

qUnsignedInt16 VXUDPEndPoint::GetPingSequenceID() const { return m_pPing != nullptr ? m_pPing->m_uiSequenceID : 0; }

// Counts twice, for this end point and for the whole transport if the stream has one. Code that
// calls m_oCounters directly, as for BitsSent and BitsReceived, changes the end point's figure
// alone.
void VXUDPEndPoint::AddToCounter(RootTransport::Counter eCounter, qUnsignedInt32 uiAmount)
{
    m_oCounters.Add(eCounter, uiAmount);
    if (UDPTransport* pTransport = m_pVXUDPStream->GetUDPTransport())
        pTransport->AddToCounter(eCounter, uiAmount);
}

void VXUDPEndPoint::SubtractFromCounter(RootTransport::Counter eCounter, qUnsignedInt32 uiAmount)
{
    m_oCounters.Subtract(eCounter, uiAmount);
    if (UDPTransport* pTransport = m_pVXUDPStream->GetUDPTransport())
        pTransport->SubtractFromCounter(eCounter, uiAmount);
}

void VXUDPEndPoint::TraceHandshake(const StringStream& line) const { TraceLine(kConnectTrace, line); }

void VXUDPEndPoint::SetPeerConnected()
{
    m_bPeerConnected = true;
    TraceState(D_TRACE_TRANSPORT);
}

void VXUDPEndPoint::ClearPeerConnected()
{
    m_bPeerConnected = false;
    TraceState(D_TRACE_TRANSPORT);
}

// DO streams keep their connection time untouched; OnSynAcknowledgement makes the same exception.
void VXUDPEndPoint::SetEndPointConnectionTime(Time tConnectionTime)
{
    if (m_pVXUDPStream->GetStreamType() == StreamType::DO)
        return;
    m_tConnectionTime = tConnectionTime;
    if (TraceLog::Admits(kConnectTrace)) {
        StringStream line;
        line << "VXUDPEndPoint::SetEndPointConnectionTime: EndPoint [ " << GetURL().GetAddress() << ":"
             << static_cast<qUnsignedInt32>(m_uiLocalPort) << " ] ("
             << GetStreamTypeName(m_pVXUDPStream->GetStreamType()) << ") Connection Time = [ " << Hex
             << tConnectionTime << " ]";
        TraceLine(line);
    }
}

// --- State and pending calls ------------------------------------------------------------------

void VXUDPEndPoint::RememberRequest(CompletionCallback pCallback, void* pArgument, Buffer* pPayload, Buffer* pReply)
{
    // One request can be pending at a time. The payload gets a reference of its own, but the reply
    // buffer does not, so the caller must keep it alive until the request is cleared.
    VX_SYSTEMCHECK_TEXT(!m_oRequest.m_bSet, "!m_oCurrentIORequestContext.IsSet()");
    ClearRequest();
    if (pPayload != nullptr)
        pPayload->AddRef();
    m_oRequest = IORequest{true, pCallback, pArgument, pPayload, pReply};
}

void VXUDPEndPoint::ClearRequest()
{
    if (m_oRequest.m_pPayload != nullptr)
        m_oRequest.m_pPayload->Release();
    m_oRequest = IORequest();
}

// Besides storing the state, this finishes the pending request when the state leaves Connecting,
// Disconnecting or FaultyDisconnecting. The old state decides what counts as success: Connecting
// to Connected succeeds and Connecting to NotConnected is a SendFailure, while Disconnecting to
// NotConnected succeeds. Connected and NotConnected must not follow each other directly; a
// transitional state lies between them.
void VXUDPEndPoint::SetState(State eState)
{
    NetworkLock oLock;
    const State eOld = m_eState;
    VX_SYSTEMCHECK_TEXT(!((eOld == Connected) && (eState == NotConnected)),
                        "!((eOldState == Connected) && (eNewState == NotConnected))");
    VX_SYSTEMCHECK_TEXT(!((eOld == NotConnected) && (eState == Connected)),
                        "!((eOldState == NotConnected) && (eNewState == Connected))");
    m_eState = eState;
    // Setting the same state again completes nothing, so repeated calls do not run the callback
    // twice.
    if (eOld == eState || !m_oRequest.m_bSet)
        return;
    qResult iCode = QResult::SendFailure;
    const qChar* szTrace = nullptr;
    if (eOld == Connecting) {
        iCode = eState == Connected ? QResult::Success : QResult::SendFailure;
        szTrace = "Connect returned ";
    } else if (eOld == Disconnecting) {
        iCode = eState == NotConnected ? QResult::Success : QResult::SendFailure;
        szTrace = "Disconnect returned ";
    } else if (eOld == FaultyDisconnecting) {
        iCode = eState == Faulty ? QResult::Success : QResult::SendFailure;
        szTrace = "Disconnect returned ";
    }
    if (szTrace != nullptr && TraceLog::Admits(kConnectTrace)) {
        StringStream line;
        line << szTrace << Hex << static_cast<qUnsignedInt32>(iCode);
        TraceLine(line);
    }
    // The request is copied and cleared before the callback runs, so that the callback finds no
    // request pending and may start a new one. The extra reference keeps the payload alive once
    // ClearRequest has dropped the stored one. The callback runs with the network lock held.
    const IORequest oRequest = m_oRequest;
    if (oRequest.m_pPayload != nullptr)
        oRequest.m_pPayload->AddRef();
    ClearRequest();
    if (oRequest.m_pCallback != nullptr)
        oRequest.m_pCallback(this, iCode, __FILE__, __LINE__, oRequest.m_pArgument);
    if (oRequest.m_pPayload != nullptr)
        oRequest.m_pPayload->Release();
}

void VXUDPEndPoint::WaitWhile(bool (VXUDPEndPoint::*pCondition)() const, qUnsignedInt32 uiTimeoutMs)
{
    // The answers are serviced under the network lock: a waiter that holds it waits for nothing.
    Scheduler* pScheduler = Scheduler::GetInstance();
    VX_SYSTEMCHECK_TEXT(pScheduler == nullptr || !pScheduler->IsLockedByCurrentThread(),
                        "!Scheduler::GetInstance()->IsLockedByCurrentThread()");
    // Returns both when the condition turns false and when the time is up, without saying which,
    // so the callers look at the state again afterwards.
    const WaitDeadline deadline(uiTimeoutMs);
    for (;;) {
        {
            // The lock covers the check alone. It is released before the dispatch and the sleep so
            // that other threads can service the packets that change the state.
            NetworkLock oLock;
            if (!(this->*pCondition)() || !deadline.TimeLeft())
                return;
        }
        Scheduler::DispatchForWait(static_cast<qInt32>(kWaitStepMs));
        SystemClock::Sleep(kWaitStepMs);
    }
}

// --- Connecting -------------------------------------------------------------------------------

Result VXUDPEndPoint::DoConnect(Buffer* pPayload, Buffer* pReply, CompletionCallback pCallback, void* pArgument,
                                qInt32 iTimeoutMs)
{
    // -1 asks for the longest wait; any other value is taken as milliseconds, so 5000 stays 5000.
    const qUnsignedInt32 uiTimeout = iTimeoutMs == -1 ? kLongestTimeout : static_cast<qUnsignedInt32>(iTimeoutMs);
    {
        NetworkLock oLock;
        if (m_pVXUDPStream->GetStreamID() == 0)
            return Result(QResult::ConnectionRefused, __FILE__, __LINE__);
        // The peer's connection to this side is tracked apart from this side's own state. A
        // station that the peer has already connected to may therefore still connect back, unless
        // its own connection is up or under way.
        if (!(IsNotConnected() || IsPeerConnected()) || IsConnecting() || IsConnected())
            return Result(QResult::ConnectionFailure, __FILE__, __LINE__);
        m_bConnectSent = false;
        // The state changes before the request is remembered. In the other order, SetState would
        // see a pending request on the way into Connecting and complete it at once as a failure.
        SetState(Connecting);
        RememberRequest(pCallback, pArgument, pPayload, pReply);
        // A new attempt counts its own transmissions.
        m_pVXUDPStream->GetTimeoutManager().Unschedule(m_pSyn);
        m_pSyn->m_uiTransmissionCount = 0;
        // One deadline covers the whole handshake, because the CONNECT inherits it. With a timeout
        // of 5000 at time 100000 it is 105000; a SYN acknowledged at 104000 leaves the CONNECT
        // 1000.
        m_pSyn->m_tExpiry = Time::GetTime() + static_cast<qInt64>(uiTimeout);
        m_pSyn->m_oPeerAddress = GetURL().GetSocketAddress();
        // The SYN is not a reliable packet, so SendPacket would send it without scheduling a
        // retransmission. It goes to Transmit directly, which is why its peer address is set by
        // hand above.
        Transmit(m_pSyn);
        if (pCallback != nullptr)
            return Result(QResult::Success, __FILE__, __LINE__);
    }
    WaitWhile(&VXUDPEndPoint::IsConnecting, uiTimeout);
    NetworkLock oLock;
    // On success SetState has already cleared the request. After a time-out this drops the payload
    // reference and forgets the caller's reply buffer, which need not outlive the call.
    ClearRequest();
    if (!IsConnected()) {
        // Changes something only if the wait ran out while still connecting; a handshake that
        // failed earlier has already set NotConnected.
        SetState(NotConnected);
        return Result(QResult::ConnectionEnded, __FILE__, __LINE__);
    }
    return Result(QResult::Success, __FILE__, __LINE__);
}

// The signature comes from the peer, and SendPacket stamps it on what is sent from now on. The
// trace comes first because it shows the old value next to the new one.
void VXUDPEndPoint::ReplaceOutgoingSignature(Packet* pPacket)
{
    if (TraceLog::Admits(kConnectTrace)) {
        StringStream line;
        line << "VXUDPEndPoint::ServiceIncomingPacket: EndPoint [ " << GetURL().GetAddress() << ":"
             << static_cast<qUnsignedInt32>(m_uiLocalPort) << " ] Peer [ " << pPacket->m_oPeerAddress.AddressText()
             << ":" << static_cast<qUnsignedInt32>(pPacket->m_oPeerAddress.GetHostPort()) << " ] ("
             << GetStreamTypeName(m_pVXUDPStream->GetStreamType()) << ") Previous Signature = [ " << Hex
             << m_uiOutgoingSignature << " ] New Signature = [ " << pPacket->m_uiConnectionSignature << " ]";
        TraceLine(line);
    }
    m_uiOutgoingSignature = pPacket->m_uiConnectionSignature;
}

void VXUDPEndPoint::OnSynAcknowledgement()
{
    // A retransmitted SYN can be acknowledged more than once. m_bConnectSent lets the first
    // acknowledgement alone produce a CONNECT; DoConnect resets it for a new attempt.
    if (!IsConnecting() || m_bConnectSent)
        return;
    auto* pConnect = new PacketOut(this, Packet::TYPE_CONNECT, Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK,
                                   m_oRequest.m_pPayload);
    const Time tOld = m_tConnectionTime;
    // The connection time is an input of a keyed signature, so it is settled before the stream is
    // asked for the signature that the peer must use. A time that is already set is kept.
    if (m_tConnectionTime == Time() && m_pVXUDPStream->GetStreamType() != StreamType::DO)
        m_tConnectionTime = Time::GetTime();
    pConnect->m_uiConnectionSignature = m_pVXUDPStream->ExpectedSignature(this);
    if (TraceLog::Admits(kConnectTrace)) {
        StringStream line;
        line << "VXUDPEndPoint::ServiceIncomingPacket: EndPoint [ " << GetURL().GetAddress() << ":"
             << static_cast<qUnsignedInt32>(m_uiLocalPort) << " ] Peer [ " << GetURL().GetAddress() << ":"
             << static_cast<qUnsignedInt32>(GetURL().GetPort()) << " ] ("
             << GetStreamTypeName(m_pVXUDPStream->GetStreamType()) << ") Previous Connection Time = [ " << Hex << tOld
             << " ] New Connection Time = [ " << m_tConnectionTime << " ] Peer Signature = [ "
             << pConnect->m_uiConnectionSignature << " ]";
        TraceLine(line);
    }
    pConnect->m_tExpiry = m_pSyn->m_tExpiry;
    SendPacket(pConnect);
    pConnect->Release();
    // From here the CONNECT carries the attempt. A SYN left in the time-out manager would be sent
    // again and, on giving up, would set NotConnected or signal a fault on a live connection.
    m_pVXUDPStream->GetTimeoutManager().Unschedule(m_pSyn);
    m_bConnectSent = true;
}

void VXUDPEndPoint::OnConnectAcknowledgement(Packet* pAck)
{
    // The reply is copied before SetState(Connected), because that call clears the request and
    // runs the caller's callback, which may want to read the reply.
    if (m_oRequest.m_pReply != nullptr && pAck->GetPayload() != nullptr) {
        m_oRequest.m_pReply->Clear();
        m_oRequest.m_pReply->Append(*pAck->GetPayload());
    }
    OnAcknowledgement(pAck);
    SetState(Connected);
    StartPing();
}

// --- Receiving --------------------------------------------------------------------------------

bool VXUDPEndPoint::CheckSession(Packet* pPacket)
{
    // The peer's session id is learned from its first CONNECT, be it a request or an
    // acknowledgement; until then other types are dropped. Afterwards a different id is stale and
    // dropped, except on a CONNECT request, which means that the peer has begun anew. With 0x34
    // known, DATA from session 0x51 is ignored, while a CONNECT request from 0x51 raises fault 1
    // and is itself dropped.
    const qByte byType = pPacket->GetType();
    if (m_byPeerSessionID == 0) {
        if (byType != Packet::TYPE_CONNECT) {
            StringStream line;
            line << "Invalid Packet Type for Connecting EndPoint, Packet " << *pPacket << " Dropped";
            TraceLine(kSessionTrace, line);
            return false;
        }
        m_byPeerSessionID = pPacket->m_bySessionID;
        StringStream line;
        line << "New Session detected: Session ID" << static_cast<qUnsignedInt32>(m_byPeerSessionID);
        TraceLine(kSessionTrace, line);
        return true;
    }
    if (pPacket->m_bySessionID == m_byPeerSessionID)
        return true;
    if (byType == Packet::TYPE_CONNECT && !pPacket->HasFlag(Packet::FLAG_ACK)) {
        StringStream line;
        line << "New Session detected (current = " << static_cast<qUnsignedInt32>(m_byPeerSessionID)
             << "), signaling fault";
        TraceLine(kSessionTrace, line);
        ProcessFault(1);
        return false;
    }
    StringStream line;
    line << "Bad Session ID, Packet " << *pPacket << " Dropped";
    TraceLine(kSessionTrace, line);
    return false;
}

// The order of steps matters: signature, session check, receive bound, acknowledgement, then the
// work for the type, and last the packets that the receive queue can now release in order. The
// result is false for a packet that was dropped before being acknowledged.
bool VXUDPEndPoint::ServiceIncomingPacket(Packet* pPacket)
{
    NetworkLock oLock;
    const qByte byType = pPacket->GetType();
    const bool bAck = pPacket->HasFlag(Packet::FLAG_ACK);
    // A SYN acknowledgement names the signature only while this side is connecting: one spoofed
    // later cannot cut a live connection.
    if ((byType == Packet::TYPE_SYN && bAck && IsConnecting()) || (byType == Packet::TYPE_CONNECT && !bAck))
        ReplaceOutgoingSignature(pPacket);
    // Counted ahead of the checks below, so a DATA packet that is then refused adds to the figure
    // too.
    if (byType == Packet::TYPE_DATA)
        m_oCounters.Add(RootTransport::BitsReceived, pPacket->GetPayloadSize() + Packet::kTraceOverhead);
    // A SYN is exempt because its acknowledgement arrives before any CONNECT has told the peer's
    // session id.
    if (byType != Packet::TYPE_SYN && !CheckSession(pPacket))
        return false;
    // An old reliable packet, one already received, passes this test on purpose. Its earlier
    // acknowledgement may have been lost, and without a new one the sender would go on
    // retransmitting.
    const bool bReliable = pPacket->HasFlag(Packet::FLAG_RELIABLE);
    // A reliable packet too far ahead is not acknowledged: its sender sends it again later.
    if (bReliable && !m_oReceiveQueue.IsOld(pPacket->m_uiSequenceID) &&
        !m_oReceiveQueue.IsWithinBound(pPacket->m_uiSequenceID))
        return false;
    if (pPacket->HasFlag(Packet::FLAG_NEED_ACK)) {
        auto* pAck = new PacketOut(this, byType, Packet::FLAG_ACK,
                                   byType == Packet::TYPE_CONNECT ? pPacket->GetPayload() : nullptr);
        // The acknowledgement repeats the sequence id, by which the sender finds the packet in its
        // send window. SendPacket leaves the id alone for packets with FLAG_ACK.
        pAck->m_uiSequenceID = pPacket->m_uiSequenceID;
        pAck->m_byPartNumber = pPacket->m_byPartNumber;
        SendPacket(pAck);
        pAck->Release();
    }
    m_tLastReceive = Time::GetTime();
    if (bReliable)
        m_oReceiveQueue.Queue(pPacket);
    switch (byType) {
    case Packet::TYPE_SYN:
        if (bAck)
            OnSynAcknowledgement();
        break;
    case Packet::TYPE_CONNECT:
        // An acknowledgement that arrives when no connect is under way must not change the state,
        // so it merely makes sure that the ping runs. A request marks the peer as connected and
        // withdraws an earlier note that it had closed.
        if (bAck && IsConnecting()) {
            OnConnectAcknowledgement(pPacket);
        } else if (bAck) {
            StartPing();
        } else {
            SetPeerConnected();
            m_bPeerClosed = false;
            StartPing();
        }
        break;
    case Packet::TYPE_DATA:
        // Reliable data is absent here: it waits in the receive queue and is delivered by the loop
        // at the end, in sequence.
        if (bAck)
            OnAcknowledgement(pPacket);
        else if (!bReliable)
            OnUnreliableData(pPacket);
        break;
    case Packet::TYPE_DISCONNECT:
        if (bAck) {
            // Reaching the final state completes the pending disconnect request through SetState.
            // An acknowledgement in any other state just frees the packet in the send window.
            if (IsDisconnecting())
                SetState(NotConnected);
            else if (IsFaultyDisconnecting())
                SetState(Faulty);
            OnAcknowledgement(pPacket);
        } else {
            OnDisconnectRequest(pPacket);
        }
        break;
    case Packet::TYPE_PING:
        // Each ping sent has a new sequence id. A late answer to an earlier ping is ignored, since
        // measuring it against the latest m_tLastSent would give too short a round trip.
        if (bAck && m_pPing != nullptr && pPacket->m_uiSequenceID == m_pPing->m_uiSequenceID)
            m_oRTT.Update(static_cast<qUnsignedInt32>(Time::GetTime() - m_pPing->m_tLastSent));
        break;
    default:
        break;
    }
    // Reliable packets leave the receive queue in order; DATA goes to the reassembly.
    while (Packet* pNext = m_oReceiveQueue.GetNext()) {
        // Other reliable types, such as CONNECT and DISCONNECT, were handled in the switch
        // already. They still pass through the queue because they take up places in the same
        // sequence.
        if (pNext->GetType() == Packet::TYPE_DATA)
            Defragment(pNext);
        pNext->Release();
    }
    return true;
}

void VXUDPEndPoint::OnDisconnectRequest(Packet* pPacket)
{
    // On a DO stream a non-zero first byte says that the peer has closed for good. The flag lets a
    // later DoDisconnect finish without sending anything, and a disconnect already under way is
    // completed now.
    if (m_pVXUDPStream->GetStreamType() == StreamType::DO && pPacket->GetPayloadSize() > 0 &&
        pPacket->GetPayload()->GetData()[0] != 0) {
        m_bPeerClosed = true;
        if (IsDisconnecting())
            SetState(NotConnected);
    }
    // The flag is cleared before the handler is called, so a repeated DISCONNECT does not report
    // the same loss twice.
    if (m_bPeerConnected) {
        ClearPeerConnected();
        if (EndPointEventHandler* pHandler = GetEventHandler()) {
            StringStream line;
            line << "Calling EndPointEventHandler::PeerDisconnected(" << GetURL().GetText() << ")";
            TraceLine(D_TRACE_TRANSPORT, line);
            pHandler->PeerDisconnected(this);
        }
    }
    m_pVXUDPStream->ReleaseEndPoint(this);
}

// --- Sending ----------------------------------------------------------------------------------

Result VXUDPEndPoint::DoSend(Buffer* pMessage, qUnsignedInt32 uiFlags)
{
    NetworkLock oLock;
    // A connection in either direction is enough to send data.
    if (!IsConnected() && !IsPeerConnected())
        return Result(QResult::ConnectionFailure, __FILE__, __LINE__);
    if (pMessage == nullptr)
        return Result(QResult::InvalidArgument, __FILE__, __LINE__);
    const bool bReliable = (uiFlags & kSendReliable) != 0;
    const bool bSendNow = (uiFlags & kSendNow) != 0;
    qByte byFlags = bReliable ? Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK : 0;
    if ((uiFlags & kSendFlagV) != 0)
        byFlags |= Packet::FLAG_V;
    const qUnsignedInt32 uiMaxPayload = m_pVXUDPStream->GetMaxPayloadSize();
    // Only reliable messages are split, since the reassembly needs each part, in order. A message
    // of exactly uiMaxPayload bytes still goes as one packet.
    if (pMessage->GetContentSize() > uiMaxPayload) {
        if (bReliable)
            return SendFragmented(pMessage, byFlags, bSendNow, uiMaxPayload);
        AddToCounter(RootTransport::UnreliableSendsRefused, 1);
        return Result(QResult::InvalidArgument, __FILE__, __LINE__);
    }
    CheckUnreliableTriggers();
    // While blocked, an unreliable message is dropped and still reported as a success; the caller
    // cannot tell it from one that was sent.
    if (!bReliable && m_bUnreliableBlocked)
        return Result(QResult::Success, __FILE__, __LINE__);
    SendData(pMessage, byFlags, bSendNow, 0);
    return Result(QResult::Success, __FILE__, __LINE__);
}

void VXUDPEndPoint::SendData(Buffer* pPayload, qByte byFlags, bool bSendNow, qByte byPartNumber)
{
    auto* pPacket = new PacketOut(this, Packet::TYPE_DATA, byFlags, pPayload);
    pPacket->m_byPartNumber = byPartNumber;
    pPacket->m_bSendNow = bSendNow;
    SendPacket(pPacket);
    pPacket->Release();
}

// Parts are numbered from 1 and the last one is 0: 2500 bytes with a maximum of 1000 go as part 1
// (1000), part 2 (1000) and part 0 (500). The lock is held throughout so that packets of another
// message cannot come between the parts. uiMaxPayload must be above 0 for the offset to advance.
Result VXUDPEndPoint::SendFragmented(Buffer* pMessage, qByte byFlags, bool bSendNow, qUnsignedInt32 uiMaxPayload)
{
    NetworkLock oLock;
    const qUnsignedInt32 uiSize = pMessage->GetContentSize();
    // Taking the larger of the two sizes makes a full piece fit even if the MTU is below the
    // maximum payload.
    const qUnsignedInt32 uiCapacity = std::max(m_pVXUDPStream->GetUDPTransport() != nullptr
                                                   ? m_pVXUDPStream->GetUDPTransport()->GetMTU()
                                                   : RootTransport::kDefaultMTU,
                                               uiMaxPayload);
    qByte byPart = 1;
    for (qUnsignedInt32 uiOffset = 0; uiOffset < uiSize; uiOffset += uiMaxPayload) {
        const qUnsignedInt32 uiLength = std::min(uiSize - uiOffset, uiMaxPayload);
        const bool bLast = uiOffset + uiLength == uiSize;
        Buffer* pPiece = new Buffer(uiCapacity);
        pPiece->Write(pMessage->GetData() + uiOffset, uiLength);
        SendData(pPiece, byFlags, bSendNow, bLast ? 0 : byPart);
        pPiece->Release();
        // The count goes from 255 back to 1, since 0 is reserved for the last part. Defragment
        // wraps in the same way, and the two have to stay in step.
        byPart = byPart == 255 ? 1 : static_cast<qByte>(byPart + 1);
    }
    return Result(QResult::Success, __FILE__, __LINE__);
}

void VXUDPEndPoint::CheckUnreliableTriggers()
{
    // Two thresholds keep the blocking from flickering. With a maximum of 100 and a minimum of 20,
    // unreliable traffic stops at 100 waiting packets, stays stopped at 60 and resumes at 20. A
    // maximum of 0 turns the feature off and lifts any block. DoSend is the one caller, so the
    // block is re-examined when a message is sent, not when the window drains.
    const StreamSettings& oSettings = Settings();
    if (oSettings.m_uiUnreliableDropMaxTrigger == 0) {
        m_bUnreliableBlocked = false;
        return;
    }
    const qUnsignedInt32 uiWaiting = m_pSendWindow->GetNbPackets();
    if (uiWaiting >= oSettings.m_uiUnreliableDropMaxTrigger) {
        m_bUnreliableBlocked = true;
        if (EventLog::Admits(EventLog::Info))
            EventLog::GetInstance()->Printf(EventLog::Info, "UnreliableDropMaxTrigger reached, blocking unreliable traffic.");
    }
    if (uiWaiting <= oSettings.m_uiUnreliableDropMinTrigger) {
        m_bUnreliableBlocked = false;
        if (EventLog::Admits(EventLog::Info))
            EventLog::GetInstance()->Printf(EventLog::Info, "UnreliableDropMinTrigger reached, resuming unreliable traffic.");
    }
}

void VXUDPEndPoint::HandToTransport(PacketOut* pPacket)
{
    // Round trips are measured from this moment, so a retransmission restarts the measurement. The
    // stamp is set even if the stream has no transport.
    pPacket->m_tLastSent = Time::GetTime();
    UDPTransport* pTransport = m_pVXUDPStream->GetUDPTransport();
    if (pTransport != nullptr)
        pTransport->Send(m_uiLocalPort, m_pVXUDPStream->GetStreamType(), m_pVXUDPStream->GetStreamID(),
                         GetURL().GetStreamID(), pPacket, false);
    // Runs for each transmission, so data sent three times counts three times.
    if (pPacket->GetType() == Packet::TYPE_DATA)
        m_oCounters.Add(RootTransport::BitsSent, pPacket->GetPayloadSize() + Packet::kTraceOverhead);
}

bool VXUDPEndPoint::SendPacket(PacketOut* pPacket)
{
    NetworkLock oLock;
    pPacket->m_oPeerAddress = GetURL().GetSocketAddress();
    pPacket->m_uiSignature = m_uiOutgoingSignature;
    pPacket->m_bySessionID = m_bySessionID;
    // Reliable packets are not sent from here but queued, and FillWindow sends as many as the
    // window allows. The transmission count keeps a packet that has already been sent from
    // entering the window again.
    if (pPacket->HasFlag(Packet::FLAG_RELIABLE)) {
        AddToCounter(RootTransport::ReliablePacketsXmit, 1);
        if (pPacket->m_uiTransmissionCount == 0) {
            m_pSendWindow->Push(pPacket);
            FillWindow();
        }
        return true;
    }
    if (!pPacket->HasFlag(Packet::FLAG_ACK)) {
        AddToCounter(RootTransport::UnreliablePacketsXmit, 1);
        // Unreliable data has its own sequence, which the receiver uses to estimate losses. Pings
        // and acknowledgements keep the id that their maker gave them.
        if (pPacket->GetType() == Packet::TYPE_DATA)
            pPacket->m_uiSequenceID = m_uiUnreliableCounter++;
    }
    HandToTransport(pPacket);
    return true;
}

void VXUDPEndPoint::FillWindow()
{
    // With the setting at 0 each call sends at most one packet; otherwise it goes on until the
    // window has none to offer. The time noted here tells OnPingTimeout whether the line has been
    // idle; pings and retransmissions do not change it.
    while (PacketOut* pPacket = m_pSendWindow->GetNextToSend()) {
        m_tLastTransmission = Time::GetTime();
        Transmit(pPacket);
        if (TransportSettings::KeepFillingSlidingWindow() == 0)
            break;
    }
}

void VXUDPEndPoint::Transmit(PacketOut* pPacket)
{
    NetworkLock oLock;
    TimeoutManager& oTimeouts = m_pVXUDPStream->GetTimeoutManager();
    // A DISCONNECT must not overtake data still in the window, so it is put back for another
    // interval. This happens before the count goes up, so waiting uses up none of its
    // transmissions. After a fault it is not held back.
    if (pPacket->GetType() == Packet::TYPE_DISCONNECT && m_pSendWindow->HasPendingData() && !IsFaultyDisconnecting()) {
        oTimeouts.Schedule(pPacket);
        return;
    }
    ++pPacket->m_uiTransmissionCount;
    const qUnsignedInt32 uiRTO = m_oRTT.GetRTO();
    if (pPacket->m_uiTransmissionCount >= 2) {
        if (TraceLog::Admits(D_TRACE_TRANSPORT)) {
            StringStream line;
            line << "VXUDPEndPoint - RTO is now " << uiRTO << ", NbRetransmit is "
                 << static_cast<qUnsignedInt32>(pPacket->m_uiTransmissionCount) << " for packet id "
                 << static_cast<qUnsignedInt32>(pPacket->m_uiSequenceID);
            TraceLine(line);
        }
        AddToCounter(RootTransport::ReliablePacketsRexmit, 1);
    }
    // Schedule derives the due time from m_uiInterval, so the interval is set first. The count has
    // been raised by then, so the first transmission is computed with 1.
    pPacket->m_uiInterval = RoundTripEstimator::RetransmissionInterval(pPacket->m_uiTransmissionCount, uiRTO, Settings());
    oTimeouts.Schedule(pPacket);
    HandToTransport(pPacket);
}

void VXUDPEndPoint::OnAcknowledgement(Packet* pAck)
{
    // A repeated acknowledgement finds no packet and is ignored.
    PacketOut* pPacket = m_pSendWindow->Find(pAck->m_uiSequenceID);
    if (pPacket == nullptr)
        return;
    if (RoundTripEstimator::GivesSample(pPacket->m_uiTransmissionCount, Settings()))
        m_oRTT.Update(RoundTripEstimator::PacketSample(static_cast<qUnsignedInt32>(Time::GetTime() - pPacket->m_tLastSent)));
    // The retransmission is cancelled and the packet's fields are read before the window gives the
    // packet up. Filling comes last because the acknowledgement may have made room.
    m_pVXUDPStream->GetTimeoutManager().Unschedule(pPacket);
    m_pSendWindow->Acknowledged(pAck->m_uiSequenceID);
    FillWindow();
}

// --- Receiving data ---------------------------------------------------------------------------

void VXUDPEndPoint::OnUnreliableData(Packet* pPacket)
{
    const qUnsignedInt16 uiSequence = pPacket->m_uiSequenceID;
    // A gap counts as loss until a late packet fills it. With 10 expected, packet 13 adds 3 losses
    // and moves the expectation to 14; if 11 then arrives, one loss is taken back. The 16-bit cast
    // keeps this right across the wrap: expecting 65534 and getting 1 gives 3. Late packets are
    // delivered as well.
    if (SequenceLess()(uiSequence, m_uiNextUnreliable)) {
        SubtractFromCounter(RootTransport::PacketsLost, 1);
    } else {
        AddToCounter(RootTransport::PacketsLost, static_cast<qUnsignedInt16>(uiSequence - m_uiNextUnreliable));
        m_uiNextUnreliable = static_cast<qUnsignedInt16>(uiSequence + 1);
    }
    Buffer* pPayload = pPacket->GetPayload();
    if (pPayload != nullptr) {
        Deliver(pPayload);
        return;
    }
    // The handler gets an empty buffer for a packet without payload, never a null pointer.
    Buffer* pEmpty = new Buffer(0);
    Deliver(pEmpty);
    pEmpty->Release();
}

void VXUDPEndPoint::DropMessageInProgress()
{
    if (m_pMessageInProgress != nullptr)
        m_pMessageInProgress->Release();
    m_pMessageInProgress = nullptr;
}

void VXUDPEndPoint::Defragment(Packet* pPacket)
{
    const qByte byPart = pPacket->m_byPartNumber;
    // The rest of a message that grew too large goes, up to its last part.
    if (m_bDroppingOversizedMessage) {
        if (byPart == 0) {
            m_bDroppingOversizedMessage = false;
            m_byExpectedPart = 1;
        }
        return;
    }
    Buffer* pPayload = pPacket->GetPayload();
    bool bStarted = false;
    if (m_pMessageInProgress == nullptr) {
        // The first part's payload becomes the message under construction, without a copy.
        // bStarted then keeps that part from being appended to itself.
        m_pMessageInProgress = pPayload != nullptr ? pPayload : new Buffer(0);
        if (pPayload != nullptr)
            pPayload->AddRef();
        bStarted = true;
    }
    // Part 0 may come at any point, since it ends the message; any other part has to carry the
    // expected number.
    if (byPart != 0 && byPart != m_byExpectedPart) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "ERROR ! Defrag not receiving expected packet.");
        DropMessageInProgress();
        return;
    }
    if (!bStarted && pPayload != nullptr) {
        // A peer grows no message without bound.
        if (static_cast<qUnsignedInt64>(m_pMessageInProgress->GetContentSize()) + pPayload->GetContentSize() >
            TransportSettings::MaxMessageSize()) {
            if (EventLog::Admits(EventLog::Error))
                EventLog::GetInstance()->Printf(EventLog::Error,
                                                "ERROR ! Defrag message above %u bytes from %s, discarded.",
                                                TransportSettings::MaxMessageSize(), GetURL().GetText().CStr());
            DropMessageInProgress();
            // If the part that broke the limit was the last one, nothing is left to skip and the
            // next part starts a new message. The sum above is made in 64 bits because in 32 bits
            // 4294967000 + 1000 would wrap to 704 and pass.
            m_bDroppingOversizedMessage = byPart != 0;
            m_byExpectedPart = 1;
            return;
        }
        m_pMessageInProgress->Append(*pPayload);
    }
    if (byPart == 0) {
        Buffer* pMessage = m_pMessageInProgress;
        // The member is emptied before the handler runs, so the end point is ready for the next
        // message by then. The reference is given up after the delivery.
        m_pMessageInProgress = nullptr;
        m_byExpectedPart = 1;
        Deliver(pMessage);
        pMessage->Release();
        return;
    }
    m_byExpectedPart = m_byExpectedPart == 255 ? 1 : static_cast<qByte>(m_byExpectedPart + 1);
}

void VXUDPEndPoint::Deliver(Buffer* pMessage)
{
    const qUnsignedInt32 uiSize = pMessage->GetContentSize();
    EndPointEventHandler* pHandler = GetEventHandler();
    if (TraceLog::Admits(D_TRACE_TRANSPORT)) {
        StringStream line;
        line << (pHandler != nullptr ? "Calling EndPointEventHandler::Receive(" : "No event handler, dropping message(")
             << GetURL().GetText() << "," << uiSize << ")";
        TraceLine(line);
    }
    if (pHandler != nullptr)
        pHandler->Receive(this, pMessage);
}

// --- Time-outs, pings and faults --------------------------------------------------------------

void VXUDPEndPoint::OnTimeout(PacketOut* pPacket)
{
    // A packet is sent again while its count is below the maximum and its expiry has not passed.
    // With a maximum of 5, a packet sent 4 times goes out a fifth time, and the next time-out
    // gives it up.
    NetworkLock oLock;
    const qByte byType = pPacket->GetType();
    if (byType == Packet::TYPE_PING) {
        OnPingTimeout();
        return;
    }
    const bool bExpired = pPacket->m_tExpiry != Time() && pPacket->m_tExpiry < Time::GetTime();
    if (pPacket->m_uiTransmissionCount < Settings().m_uiMaxRetransmissions && !bExpired) {
        Transmit(pPacket);
        return;
    }
    // Giving up settles a pending request through SetState: an unanswered disconnect still ends as
    // a success, an unanswered SYN or CONNECT as a SendFailure.
    if (byType == Packet::TYPE_DISCONNECT && IsDisconnecting())
        SetState(NotConnected);
    else if ((byType == Packet::TYPE_SYN || byType == Packet::TYPE_CONNECT) && IsConnecting())
        SetState(NotConnected);
    if (IsConnected()) {
        if (TraceLog::Admits(kFaultTrace)) {
            StringStream line;
            line << "NET_FAULT: Unable to transmit packet more than "
                 << static_cast<qUnsignedInt32>(pPacket->m_uiTransmissionCount) << " times;"
                 << " Type=" << static_cast<qUnsignedInt32>(byType) << " IsExpired? " << (bExpired ? "true" : "false");
            TraceLine(line);
        }
        // The fault is noted, not processed here; the next ping time-out picks it up.
        SignalFault(2, false);
    }
}

void VXUDPEndPoint::StartPing()
{
    // Several handshake paths call this, and a ping that is already running is left as it is.
    if (m_pPing != nullptr)
        return;
    m_pPing = new PacketOut(this, Packet::TYPE_PING, Packet::FLAG_NEED_ACK, nullptr);
    // The timer runs even if no pings are wanted, because the same time-out also detects silence
    // and processes pending faults.
    m_pPing->m_uiInterval = IsNoPeriod(m_iPingPeriod) ? kDefaultPingInterval : static_cast<qUnsignedInt32>(m_iPingPeriod);
    m_pVXUDPStream->GetTimeoutManager().Schedule(m_pPing);
}

void VXUDPEndPoint::SetPingPeriod(qInt32 iPeriodMs)
{
    NetworkLock oLock;
    m_iPingPeriod = iPeriodMs;
    // Without a running ping the new period is merely stored, for StartPing to read. Otherwise the
    // ping is replaced, so the new period counts from now instead of after the old interval.
    if (m_pPing == nullptr)
        return;
    m_pVXUDPStream->GetTimeoutManager().Unschedule(m_pPing);
    m_pPing->Release();
    m_pPing = nullptr;
    StartPing();
}

void VXUDPEndPoint::OnPingTimeout()
{
    if (m_uiPendingFault != 0) {
        // Returns without rescheduling because ProcessFault may have released the ping and set
        // m_pPing to null. The same holds for the silence fault below.
        ProcessFault(m_uiPendingFault);
        return;
    }
    const Time tNow = Time::GetTime();
    const qUnsignedInt64 uiSilence = static_cast<qUnsignedInt64>(tNow - m_tLastReceive);
    // A time-out of -1 becomes 4294967295 in this comparison, about 49.7 days in milliseconds,
    // which serves as infinite.
    if (uiSilence > static_cast<qUnsignedInt32>(m_iKeepAliveTimeout)) {
        if (TraceLog::Admits(kFaultTrace)) {
            StringStream line;
            line << "NET_FAULT: Silent for the past " << uiSilence << "ms";
            TraceLine(line);
        }
        ProcessFault(2);
        return;
    }
    const qUnsignedInt64 uiIdle = static_cast<qUnsignedInt64>(tNow - m_tLastTransmission);
    // A ping goes out only if the send window has been idle for more than a period. It is sent
    // through SendPacket, so it is not retransmitted; the Schedule below is what brings the next
    // check.
    if (uiIdle > static_cast<qUnsignedInt32>(m_iPingPeriod) && Settings().m_bPingEnabled) {
        ++m_pPing->m_uiSequenceID;
        if (!IsNoPeriod(m_iPingPeriod))
            SendPacket(m_pPing);
    }
    m_pVXUDPStream->GetTimeoutManager().Schedule(m_pPing);
}

void VXUDPEndPoint::SignalFault(qUnsignedInt32 uiFaultCode, bool bImmediately)
{
    NetworkLock oLock;
    TraceLine(kFaultTrace, "NET_FAULT: Fault signaled");
    if (bImmediately)
        ProcessFault(uiFaultCode);
    else
        m_uiPendingFault = uiFaultCode;
}

void VXUDPEndPoint::ProcessFault(qUnsignedInt32 uiFaultCode)
{
    m_uiPendingFault = 0;
    if (TraceLog::Admits(kFaultTrace)) {
        StringStream line;
        line << "NET_FAULT: Processing Fault Event " << uiFaultCode;
        TraceLine(line);
    }
    // With no connection in either direction there is nobody to notify. A connect or disconnect
    // under way is ended, which completes its request.
    if (!IsConnected() && !IsPeerConnected()) {
        if (IsConnecting() || IsDisconnecting())
            SetState(NotConnected);
        return;
    }
    EndPointEventHandler* pHandler = GetEventHandler();
    constexpr qUnsignedInt32 kBoth = D_TRACE_TRANSPORT | D_TRACE_TRANSPORT_CONNECT;
    if (TraceLog::GetInstance() != nullptr && (TraceLog::GetInstance()->GetMask() & kBoth) == kBoth) {
        StringStream line;
        line << "Calling EndPointEventHandler::FaultDetection(" << GetURL().GetText() << " " << uiFaultCode << ")";
        TraceLine(line);
    }
    // A handler can ask to keep the current state; the ping is stopped and the peer marked as gone
    // all the same.
    if (pHandler == nullptr || !pHandler->KeepsStateOnFault())
        SetState(Faulty);
    if (m_pPing != nullptr) {
        m_pVXUDPStream->GetTimeoutManager().Unschedule(m_pPing);
        m_pPing->Release();
        m_pPing = nullptr;
    }
    // The handler is called once the state is settled and the ping stopped, but before
    // ClearPeerConnected, so during the call the end point still shows whether the peer was
    // connected.
    if (pHandler != nullptr)
        pHandler->FaultDetection(this, uiFaultCode);
    ClearPeerConnected();
    m_pVXUDPStream->ReleaseEndPoint(this);
}

// --- Disconnecting ----------------------------------------------------------------------------

Result VXUDPEndPoint::DoDisconnect(CompletionCallback pCallback, void* pArgument, qByte byCloseByte,
                                   bool* pbDisconnected, qInt32 iTimeoutMs)
{
    const qUnsignedInt32 uiTimeout = iTimeoutMs == -1 ? kLongestTimeout : static_cast<qUnsignedInt32>(iTimeoutMs);
    {
        NetworkLock oLock;
        if (IsConnected())
            SetState(Disconnecting);
        else if (IsFaultyToDisconnect())
            SetState(FaultyDisconnecting);
        else
            return Result(QResult::ConnectionFailure, __FILE__, __LINE__);
        VX_SYSTEMCHECK_TEXT(!m_oRequest.m_bSet, "!m_oCurrentIORequestContext.IsSet()");
        // The peer has closed already, so no DISCONNECT is sent. No request has been remembered
        // either, which means that pCallback is not called here; pbDisconnected tells the caller
        // that the work is done.
        if (m_bPeerClosed) {
            if (pbDisconnected != nullptr)
                *pbDisconnected = true;
            SetState(IsDisconnecting() ? NotConnected : Faulty);
            return Result(QResult::Success, __FILE__, __LINE__);
        }
        // Remembered after the state change, as in DoConnect, so that entering the disconnecting
        // state does not complete the new request.
        RememberRequest(pCallback, pArgument, nullptr, nullptr);
        Buffer* pClose = nullptr;
        // DO streams carry the close byte as the whole payload; a value other than 0 makes the
        // peer's OnDisconnectRequest treat this side as closed.
        if (m_pVXUDPStream->GetStreamType() == StreamType::DO) {
            pClose = new Buffer(1);
            pClose->Write(&byCloseByte, 1);
        }
        auto* pDisconnect =
            new PacketOut(this, Packet::TYPE_DISCONNECT, Packet::FLAG_RELIABLE | Packet::FLAG_NEED_ACK, pClose);
        if (pClose != nullptr)
            pClose->Release();
        pDisconnect->m_tExpiry = Time::GetTime() + static_cast<qInt64>(uiTimeout);
        pDisconnect->m_uiInterval = kDisconnectInterval;
        // Scheduled before it is sent because the window may not let it out at once, and the timer
        // must run even then. When Transmit does take it, it schedules the packet a second time,
        // the case that the time-out manager allows for this type.
        m_pVXUDPStream->GetTimeoutManager().Schedule(pDisconnect);
        SendPacket(pDisconnect);
        pDisconnect->Release();
        if (pCallback != nullptr)
            return Result(QResult::Success, __FILE__, __LINE__);
    }
    WaitWhile(&VXUDPEndPoint::IsDisconnectingOrFaultyDisconnecting, uiTimeout);
    NetworkLock oLock;
    ClearRequest();
    if (pbDisconnected != nullptr)
        *pbDisconnected = true;
    if (IsNotConnected() || IsFaulty())
        return Result(QResult::Success, __FILE__, __LINE__);
    // The wait ran out with no answer, so the state is forced to its end. The result is
    // ConnectionEnded, though pbDisconnected is true here as well.
    SetState(IsDisconnecting() ? NotConnected : Faulty);
    return Result(QResult::ConnectionEnded, __FILE__, __LINE__);
}

} // namespace Vexmar
