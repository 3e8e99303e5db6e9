/*
 * Maps peers, by address, port and virtual port, to end points, and decides for a received packet
 * whether to answer it, open an end point for it or route it to a known one. A bare SYN leaves
 * only a remembered connection time, from which the answer's signature is derived; the CONNECT
 * that follows opens the end point, which takes over that time. Released end points leave the
 * tables at once but are deleted later by Service, so Service has to keep being called. The tables
 * are shared under the network lock, which nested calls take again; helpers that take no lock rely
 * on their caller's.
 */
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportEventHandler.h"
#include "ViroriDeze/Transport/Interface/TransportSettings.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"

#include <algorithm>

namespace Vexmar {

namespace {

// Passes the text as an argument of "%s" rather than as the format, so a percent sign in a traced
// URL is printed as it stands.
void WarnLine(const StringStream& line)
{
    if (EventLog::Admits(EventLog::Warning))
        EventLog::GetInstance()->Printf(EventLog::Warning, "%s", line.CStr());
}
} // namespace

VXUDPStream::VXUDPStream(qUnsignedInt32 uiStreamType, UDPTransport* pTransport, qUnsignedInt16 uiLocalPort)
    : ConnectionOrientedStream(uiStreamType, pTransport), m_uiLocalPort(uiLocalPort)
{
}

// Each end point in the map or in m_vSuperseded still counts as a connection, so both loops
// decrement the count. Those in m_vToDelete were already counted down by ReleaseEndPoint, so they
// are only destroyed.
VXUDPStream::~VXUDPStream()
{
    if (m_idStream != 0)
        Close();
    NetworkLock oLock;
    m_bBeingDeleted = true;
    while (!m_mapEndPoints.empty()) {
        VXUDPEndPoint* pEndPoint = m_mapEndPoints.begin()->second;
        // The entry goes before the end point is destroyed, so the map never holds a pointer to a
        // deleted object.
        m_mapEndPoints.erase(m_mapEndPoints.begin());
        if (Network* pNetwork = Network::GetInstance())
            pNetwork->DecrementConnections();
        DestroyEndPoint(pEndPoint);
    }
    for (VXUDPEndPoint* pEndPoint : m_vSuperseded) {
        if (Network* pNetwork = Network::GetInstance())
            pNetwork->DecrementConnections();
        DestroyEndPoint(pEndPoint);
    }
    m_vSuperseded.clear();
    DestroyReleasedEndPoints();
    m_mapConnectionTimes.clear();
    m_setConnectionTimeOrder.clear();
    ClearIDTables();
}

// A local port of 0 stands for "none chosen" and falls back to the transport's default port.
qUnsignedInt16 VXUDPStream::SendingPort() const
{
    return m_uiLocalPort != 0 ? m_uiLocalPort : RootTransport::GetDefaultPort();
}

StationURL VXUDPStream::PeerURL(const SocketAddress& oAddress, qByte idPeerPort)
{
    StationURL oURL;
    oURL.SetSocketAddress(oAddress);
    oURL.SetStreamID(idPeerPort);
    return oURL;
}

// The signature depends on the peer's address and port and on the end point's connection time.
// Changing that time therefore changes which packets CheckSignature accepts from then on.
qUnsignedInt32 VXUDPStream::ExpectedSignature(VXUDPEndPoint* pEndPoint)
{
    const SocketAddress& oPeer = pEndPoint->GetAddress();
    return m_oSignatureGenerator.GenerateSignature(oPeer.GetHostAddress(), oPeer.GetHostPort(),
                                                   pEndPoint->GetConnectionTime());
}

// --- End points -------------------------------------------------------------------------------

VXUDPEndPoint* VXUDPStream::FindEndPoint(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort, qByte idPeerPort)
{
    auto it = m_mapEndPoints.find(PeerKey(uiAddress, uiPort, idPeerPort));
    return it != m_mapEndPoints.end() ? it->second : nullptr;
}

// Finds or creates the end point of a peer. A known one is returned as it is: uiLocalPort and
// bOutgoing do not alter it. Returns null for an invalid URL or a sid out of range. The open count
// is left to the caller, so an end point nobody opens or connects can be released again.
VXUDPEndPoint* VXUDPStream::OpenEndPoint(StationURL& oURL, qUnsignedInt16 uiLocalPort, bool bOutgoing)
{
    NetworkLock oLock;
    if (!oURL.IsValid())
        return nullptr;
    const qInt32 iStreamID = oURL.GetIntParameter("sid", 0);
    // The range is tested on the full integer, before the id is used as a byte in the key. As a
    // byte, a sid of 257 would read as 1 and reach another virtual port's end point.
    if (iStreamID < 0 || iStreamID > kMaxStreamID) {
        // Virtual ports are four bits on the wire: a URL from a peer or the back end that names
        // another opens nothing.
        if (TraceLog::Admits(TRACE_ALWAYS)) {
            StringStream line;
            line << "VXUDPStream::OpenEndPoint refused " << oURL.GetText() << ": sid " << iStreamID << " is above "
                 << static_cast<qUnsignedInt32>(kMaxStreamID);
            TraceLine(line);
        }
        return nullptr;
    }
    const SocketAddress& oAddress = oURL.GetSocketAddress();
    const qUnsignedInt64 uiKey = PeerKey(oAddress.GetHostAddress(), oAddress.GetHostPort(), oURL.GetStreamID());
    StringStream tail;
    tail << (bOutgoing ? "Outgoing" : "Incoming") << " EndPoint for " << oURL.GetText() << " using "
         << static_cast<qUnsignedInt32>(uiLocalPort);
    auto it = m_mapEndPoints.find(uiKey);
    if (it != m_mapEndPoints.end()) {
        StringStream line;
        line << "VXUDPStream::OpenEndPoint using a known " << tail;
        TraceLine(D_TRACE_TRANSPORT, line);
        return it->second;
    }
    StringStream line;
    line << "VXUDPStream::OpenEndPoint creating a new " << tail;
    TraceLine(D_TRACE_TRANSPORT, line);
    auto* pEndPoint = new VXUDPEndPoint(this, oURL);
    // This increment is paired with exactly one decrement, either in ReleaseEndPoint or in the
    // stream's destructor.
    if (Network* pNetwork = Network::GetInstance())
        pNetwork->IncrementConnections();
    pEndPoint->SetLocalPort(uiLocalPort);
    m_mapEndPoints.emplace(uiKey, pEndPoint);
    return pEndPoint;
}

// Opening the same peer twice yields the same end point, which ReleaseEndPoint keeps until its
// open count is back to 0.
EndPoint* VXUDPStream::OpenOutgoingEndPoint(StationURL& oURL)
{
    NetworkLock oLock;
    VXUDPEndPoint* pEndPoint = OpenEndPoint(oURL, SendingPort(), true);
    if (pEndPoint != nullptr)
        pEndPoint->Open();
    return pEndPoint;
}

// Closing does not always remove the end point: ReleaseEndPoint leaves it in place while other
// opens remain or the peer is still connected.
void VXUDPStream::CloseEndPoint(EndPoint* pEndPoint)
{
    NetworkLock oLock;
    VX_SYSTEMCHECK_TEXT(pEndPoint != NULL && pEndPoint->IsOpen(), "pEndPoint->IsOpen()");
    if (pEndPoint == nullptr || !pEndPoint->IsOpen())
        return;
    pEndPoint->Close();
    ReleaseEndPoint(static_cast<VXUDPEndPoint*>(pEndPoint));
}

// Takes an unused end point out of the tables and queues it for deletion. Does nothing while it is
// open or its peer is connected, so callers may call it without testing first.
void VXUDPStream::ReleaseEndPoint(VXUDPEndPoint* pEndPoint)
{
    NetworkLock oLock;
    if (pEndPoint->GetOpenCount() != 0 || pEndPoint->IsPeerConnected())
        return;
    const bool bListed = std::find(m_vToDelete.begin(), m_vToDelete.end(), pEndPoint) != m_vToDelete.end();
    VX_SYSTEMCHECK_TEXT(!bListed, "m_lstEndPointsToDelete.find(pEndPoint) == end");
    if (bListed)
        return;
    const SocketAddress& oAddress = pEndPoint->GetAddress();
    if (TraceLog::Admits(D_TRACE_TRANSPORT)) {
        StringStream line;
        line << "No more reference to EndPoint " << pEndPoint->GetURL().GetText() << " (" << oAddress.AddressText()
             << ":" << static_cast<qUnsignedInt32>(oAddress.GetHostPort()) << "), Deleting "
             << static_cast<const void*>(pEndPoint);
        TraceLine(line);
    }
    auto it = m_mapEndPoints.find(PeerKey(oAddress.GetHostAddress(), oAddress.GetHostPort(), pEndPoint->GetURL().GetStreamID()));
    // A superseded end point has the same key as the new session's. Without comparing the pointer,
    // releasing the old one would remove the new one from the map.
    if (it != m_mapEndPoints.end() && it->second == pEndPoint)
        m_mapEndPoints.erase(it);
    else
        m_vSuperseded.erase(std::remove(m_vSuperseded.begin(), m_vSuperseded.end(), pEndPoint), m_vSuperseded.end());
    pEndPoint->SetConnectionID(0);
    pEndPoint->SetPrincipalID(0);
    if (Network* pNetwork = Network::GetInstance())
        pNetwork->DecrementConnections();
    // Deletion is put off because callers further up, such as AcceptConnect or the end point's own
    // code, may still be using the pointer. DestroyReleasedEndPoints deletes it later.
    m_vToDelete.push_back(pEndPoint);
}

void VXUDPStream::DestroyEndPoint(VXUDPEndPoint* pEndPoint) { delete pEndPoint; }

// Takes each end point off the list before destroying it and tests the list afresh each time, so
// one that is released meanwhile is destroyed in the same call.
void VXUDPStream::DestroyReleasedEndPoints()
{
    NetworkLock oLock;
    while (!m_vToDelete.empty()) {
        VXUDPEndPoint* pEndPoint = m_vToDelete.front();
        m_vToDelete.erase(m_vToDelete.begin());
        DestroyEndPoint(pEndPoint);
    }
}

void VXUDPStream::FaultAllEndPoints()
{
    NetworkLock oLock;
    for (auto& [uiKey, pEndPoint] : m_mapEndPoints)
        pEndPoint->SetState(EndPoint::Faulty);
}

// End points are faulted but stay in the map; their owners still have to close them, or the
// destructor removes them.
void VXUDPStream::Close()
{
    NetworkLock oLock;
    if (m_idStream != 0)
        Unregister();
    FaultAllEndPoints();
}

// --- Connection times -------------------------------------------------------------------------

Time VXUDPStream::GetConnectionTime(qUnsignedInt32 uiAddress, qUnsignedInt16 uiPort, qByte idPeerPort) const
{
    auto it = m_mapConnectionTimes.find(PeerKey(uiAddress, uiPort, idPeerPort));
    return it != m_mapConnectionTimes.end() ? it->second : Time();
}

// Keeps the first time given to a key. Replacing it would invalidate the signature already sent to
// that peer. The map and the ordered set hold the same entries and have to be changed together.
void VXUDPStream::RememberConnectionTime(qUnsignedInt64 uiKey, Time tConnectionTime)
{
    if (m_mapConnectionTimes.count(uiKey) != 0)
        return;
    // Every peer that probes leaves an entry: the oldest go, so that no flood of probes from many
    // sources can grow the map without bound.
    const qUnsignedInt32 uiLimit = std::max<qUnsignedInt32>(TransportSettings::ConnectionTimeMapLimit(), 1);
    // Makes room before inserting: with a limit of 3 and 3 entries, the oldest goes, 2 remain and
    // the new one makes 3 again. A configured limit of 0 is raised to 1, so the newest peer can
    // still finish its handshake.
    while (m_mapConnectionTimes.size() >= uiLimit && !m_setConnectionTimeOrder.empty()) {
        m_mapConnectionTimes.erase(m_setConnectionTimeOrder.begin()->second);
        m_setConnectionTimeOrder.erase(m_setConnectionTimeOrder.begin());
    }
    m_mapConnectionTimes.emplace(uiKey, tConnectionTime);
    m_setConnectionTimeOrder.emplace(tConnectionTime, uiKey);
}

void VXUDPStream::ForgetConnectionTime(qUnsignedInt64 uiKey)
{
    auto it = m_mapConnectionTimes.find(uiKey);
    if (it == m_mapConnectionTimes.end())
        return;
    // The set's element is the pair of time and key, so it has to be erased while the map entry
    // still supplies the time.
    m_setConnectionTimeOrder.erase({it->second, uiKey});
    m_mapConnectionTimes.erase(it);
}

// Drops entries that have reached the maximum age, but only once the map has grown past the prune
// size; a small map keeps old entries.
void VXUDPStream::PruneConnectionTimes()
{
    if (m_mapConnectionTimes.size() <= kConnectionTimePruneSize)
        return;
    const Time tNow = Time::GetTime();
    while (!m_setConnectionTimeOrder.empty()) {
        const auto& [tTime, uiKey] = *m_setConnectionTimeOrder.begin();
        // The set is ordered by time, so the first entry that is young enough ends the search: all
        // after it are at least as young.
        if (tNow - tTime < static_cast<TimeInterval>(kConnectionTimeMaxAgeMs))
            break;
        // uiKey refers into the set's first element, so the map is erased first; the reference is
        // dead once the set's element is gone.
        m_mapConnectionTimes.erase(uiKey);
        m_setConnectionTimeOrder.erase(m_setConnectionTimeOrder.begin());
    }
}

// --- Receiving --------------------------------------------------------------------------------

bool VXUDPStream::Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket)
{
    return ReceiveIncomingPacket(uiLocalPort, idSource, pPacket);
}

// Uses up one reference to the packet whatever becomes of it, and returns true even when the
// packet was dropped. A handler that needs the packet beyond this call has to hold its own
// reference.
bool VXUDPStream::ReceiveIncomingPacket(qUnsignedInt16 uiLocalPort, qByte idPeerPort, Packet* pPacket)
{
    NetworkLock oLock;
    const qByte byType = pPacket->GetType();
    const bool bAck = pPacket->HasFlag(Packet::FLAG_ACK);
    // Only requests are taken here. A SYN or CONNECT with the acknowledgement flag answers a
    // request of this side, so it goes to the existing end point through the last branch.
    if (byType == Packet::TYPE_SYN && !bAck) {
        AnswerSyn(uiLocalPort, idPeerPort, pPacket);
    } else if (byType == Packet::TYPE_CONNECT && !bAck) {
        AcceptConnect(uiLocalPort, idPeerPort, pPacket);
    } else if (byType == Packet::TYPE_USER) {
        HandOverUserPacket(idPeerPort, pPacket);
    } else {
        const SocketAddress& oSource = pPacket->m_oPeerAddress;
        // A packet from a peer without an end point is dropped silently; only CONNECT can create
        // one.
        if (VXUDPEndPoint* pEndPoint = FindEndPoint(oSource.GetHostAddress(), oSource.GetHostPort(), idPeerPort))
            Route(pEndPoint, pPacket);
    }
    pPacket->Release();
    return true;
}

// Answers a connection probe without creating an end point. The signature sent back is the one the
// peer has to present in its CONNECT.
void VXUDPStream::AnswerSyn(qUnsignedInt16 uiLocalPort, qByte idPeerPort, Packet* pPacket)
{
    const SocketAddress& oSource = pPacket->m_oPeerAddress;
    const qUnsignedInt64 uiKey = PeerKey(oSource.GetHostAddress(), oSource.GetHostPort(), idPeerPort);
    Time tConnectionTime;
    if (GetStreamType() != StreamType::DO) {
        auto it = m_mapConnectionTimes.find(uiKey);
        // A repeated SYN gets the same time and so the same signature. If the first comes at 5000
        // and a repeat at 5200, both answers are signed for 5000, and a CONNECT based on either
        // passes. For StreamType::DO the time stays at its default.
        tConnectionTime = it != m_mapConnectionTimes.end() ? it->second : Time::GetTime();
    }
    const qUnsignedInt32 uiSignature =
        m_oSignatureGenerator.GenerateSignature(oSource.GetHostAddress(), oSource.GetHostPort(), tConnectionTime);
    // The packet belongs to no end point, so the peer address is filled in by hand below, and the
    // sequence id is copied from the SYN it acknowledges.
    auto* pAnswer = new PacketOut(nullptr, Packet::TYPE_SYN, Packet::FLAG_ACK, nullptr);
    pAnswer->m_uiSequenceID = pPacket->m_uiSequenceID;
    pAnswer->m_uiConnectionSignature = uiSignature;
    pAnswer->m_oPeerAddress = oSource;
    if (m_pUDPTransport != nullptr)
        m_pUDPTransport->Send(uiLocalPort, GetStreamType(), m_idStream, idPeerPort, pAnswer, false);
    pAnswer->Release();
    if (TraceLog::Admits(D_TRACE_TRANSPORT_CONNECT)) {
        StringStream line;
        line << "VXUDPStream::ReceiveIncomingPacket: Peer [ " << oSource.AddressText() << ":"
             << static_cast<qUnsignedInt32>(oSource.GetHostPort()) << " ] (" << GetStreamTypeName(GetStreamType())
             << ") Connection Time = [ " << Hex << tConnectionTime << " ] Expected Signature = [ " << uiSignature
             << " ]";
        TraceLine(line);
    }
    RememberConnectionTime(uiKey, tConnectionTime);
}

// Turns a CONNECT request into a connection: opens or finds the end point, asks the event handler,
// hands over the remembered time and routes the packet. Without an event handler the request goes
// ahead unasked.
void VXUDPStream::AcceptConnect(qUnsignedInt16 uiLocalPort, qByte idPeerPort, Packet* pPacket)
{
    StationURL oURL = PeerURL(pPacket->m_oPeerAddress, idPeerPort);
    VXUDPEndPoint* pEndPoint = OpenEndPoint(oURL, uiLocalPort, false);
    if (pEndPoint == nullptr)
        return;
    if (IsNewSessionOf(pEndPoint, idPeerPort, pPacket)) {
        // The earlier session's end point faults and leaves; the peer's next request, sent again,
        // gets a new one.
        pEndPoint->SetEndPointConnectionTime(GetConnectionTime(pPacket->m_oPeerAddress.GetHostAddress(),
                                                               pPacket->m_oPeerAddress.GetHostPort(), idPeerPort));
        Route(pEndPoint, pPacket);
        Supersede(pEndPoint);
        return;
    }
    // Read before the handler runs, because the handler may open the end point and so change the
    // answer.
    const bool bKnown = pEndPoint->IsPeerConnected() || pEndPoint->IsOpen();
    Buffer* pPayload = pPacket->GetPayloadSize() > 0 ? pPacket->GetPayload() : nullptr;
    if (m_pEventHandler != nullptr) {
        StringStream line;
        line << "Calling TransportEventHandler::ConnectionRequest(" << oURL.GetText();
        if (pPayload != nullptr)
            line << "," << pPayload->GetContentSize();
        line << ")";
        TraceLine(D_TRACE_TRANSPORT, line);
        if (!m_pEventHandler->ConnectionRequest(this, &oURL, pPayload, pEndPoint)) {
            StringStream refused;
            refused << "TransportEventHandler::ConnectionRequest(" << oURL.GetText() << ") refused connection";
            TraceLine(D_TRACE_TRANSPORT, refused);
            // An end point that is open or has a connected peer survives this call, so refusing a
            // repeated request does not remove a connection in use.
            ReleaseEndPoint(pEndPoint);
            return;
        }
    }
    {
        StringStream accepted;
        accepted << "TransportEventHandler::ConnectionRequest(" << oURL.GetText() << ") accepted connection";
        TraceLine(D_TRACE_TRANSPORT, accepted);
    }
    const SocketAddress& oSource = pPacket->m_oPeerAddress;
    const qUnsignedInt64 uiKey = PeerKey(oSource.GetHostAddress(), oSource.GetHostPort(), idPeerPort);
    auto it = m_mapConnectionTimes.find(uiKey);
    // Has to happen before Route, whose signature check uses this time. A repeated CONNECT after a
    // successful one finds no entry, and the end point then keeps the time it has.
    if (it != m_mapConnectionTimes.end())
        pEndPoint->SetEndPointConnectionTime(it->second);
    PruneConnectionTimes();
    if (Route(pEndPoint, pPacket)) {
        // The end point now holds the time itself. Forgetting it here means that the next SYN from
        // this peer gets a new time and a new signature.
        ForgetConnectionTime(uiKey);
    } else if (!bKnown) {
        // A request that failed its checks leaves no end point behind: otherwise any sender could
        // fill the map with them.
        ReleaseEndPoint(pEndPoint);
    }
}

// Tells a new session of the same peer from a repeated request of the current one. A peer session
// id of 0 means that no session has been recorded yet, so there is nothing to replace. Without a
// remembered time the answer is false: the peer has to send a SYN first.
bool VXUDPStream::IsNewSessionOf(VXUDPEndPoint* pEndPoint, qByte idPeerPort, Packet* pPacket) const
{
    // A peer that went away without a disconnection (a failed log-in, a restart) connects again
    // from the same address and port with a new session. Only a request signed with the
    // connection time this stream gave that address in its SYN answer counts: a forged one cannot
    // cut a live connection.
    if (pEndPoint->GetPeerSessionID() == 0 || pPacket->m_bySessionID == pEndPoint->GetPeerSessionID())
        return false;
    const SocketAddress& oSource = pPacket->m_oPeerAddress;
    auto it = m_mapConnectionTimes.find(PeerKey(oSource.GetHostAddress(), oSource.GetHostPort(), idPeerPort));
    if (it == m_mapConnectionTimes.end())
        return false;
    return pPacket->m_uiSignature ==
           m_oSignatureGenerator.GenerateSignature(oSource.GetHostAddress(), oSource.GetHostPort(), it->second);
}

// Frees the peer's key, so that OpenEndPoint creates a new end point for the next request instead
// of finding this one.
void VXUDPStream::Supersede(VXUDPEndPoint* pEndPoint)
{
    // An end point its owner still holds leaves the peer's place to the new session and is deleted
    // once released.
    const SocketAddress& oAddress = pEndPoint->GetAddress();
    auto it = m_mapEndPoints.find(PeerKey(oAddress.GetHostAddress(), oAddress.GetHostPort(), pEndPoint->GetURL().GetStreamID()));
    if (it == m_mapEndPoints.end() || it->second != pEndPoint)
        return;
    m_mapEndPoints.erase(it);
    // Has to come before ReleaseEndPoint, which takes the end point off this list again if it can
    // be released at once. Otherwise the list keeps it within the destructor's reach.
    m_vSuperseded.push_back(pEndPoint);
    StringStream line;
    line << "VXUDPStream: a new session from " << pEndPoint->GetURL().GetText() << " supersedes EndPoint "
         << static_cast<const void*>(pEndPoint);
    TraceLine(D_TRACE_TRANSPORT, line);
    ReleaseEndPoint(pEndPoint);
}

// User packets belong to no connection: they need no end point and pass no signature check here.
// An empty one reaches the handler with a null payload.
void VXUDPStream::HandOverUserPacket(qByte idPeerPort, Packet* pPacket)
{
    if (m_pEventHandler == nullptr)
        return;
    StationURL oURL = PeerURL(pPacket->m_oPeerAddress, idPeerPort);
    Buffer* pPayload = pPacket->GetPayloadSize() > 0 ? pPacket->GetPayload() : nullptr;
    StringStream line;
    line << "Calling TransportEventHandler::Receive(" << oURL.GetText() << "," << pPacket->GetPayloadSize() << ")";
    TraceLine(D_TRACE_TRANSPORT, line);
    m_pEventHandler->Receive(this, pPayload, &oURL);
}

// The search through the other end points serves only the warning. Even when the signature fits
// another end point, the packet is rejected. The cost of computing a signature per end point
// arises only on a mismatch.
bool VXUDPStream::CheckSignature(VXUDPEndPoint* pEndPoint, Packet* pPacket)
{
    const qUnsignedInt32 uiExpected = ExpectedSignature(pEndPoint);
    if (pPacket->m_uiSignature == uiExpected)
        return true;
    VXUDPEndPoint* pOwner = nullptr;
    for (auto& [uiKey, pCandidate] : m_mapEndPoints)
        if (pOwner == nullptr && ExpectedSignature(pCandidate) == pPacket->m_uiSignature)
            pOwner = pCandidate;
    StringStream line;
    line << "Invalid signature " << Hex << pPacket->m_uiSignature << " from " << pPacket->m_oPeerAddress.Text() << ".";
    if (pOwner != nullptr)
        line << " Is this " << pOwner->GetURL().GetText() << " (cid: " << pOwner->GetConnectionID()
             << ") (pid: " << pOwner->GetPrincipalID() << ") ?";
    else
        line << " Expecting " << uiExpected << ". No EndPoint found.";
    WarnLine(line);
    return false;
}

// Common gate to an end point's receive path; false means the packet was dropped here or by the
// end point. AcceptConnect relies on that result to decide whether a new end point stays.
bool VXUDPStream::Route(VXUDPEndPoint* pEndPoint, Packet* pPacket)
{
    const qByte byType = pPacket->GetType();
    // A SYN that gets here is an acknowledgement, since AnswerSyn takes the others. AnswerSyn sets
    // no m_uiSignature on it, only the connection signature it hands over, so there is nothing to
    // compare yet.
    if (byType != Packet::TYPE_SYN && !CheckSignature(pEndPoint, pPacket))
        return false;
    if (pEndPoint->IsFaulty())
        return false;
    // While a faulted connection is being taken down, only DISCONNECT packets may pass, so that
    // the exchange can finish; late data is dropped.
    if ((pEndPoint->IsFaultyToDisconnect() || pEndPoint->IsFaultyDisconnecting()) && byType != Packet::TYPE_DISCONNECT)
        return false;
    return pEndPoint->ServiceIncomingPacket(pPacket);
}

// --- Service and the other operations ---------------------------------------------------------

void VXUDPStream::Service()
{
    NetworkLock oLock;
    const Time tNow = Time::GetTime();
    // The first call only sets the starting point. Later calls need strictly more than the period:
    // if it were 20 ms, a call 20 ms after the last service would do nothing and one at 21 ms
    // would serve the time-outs.
    if (m_tLastTimeoutService == Time()) {
        m_tLastTimeoutService = tNow;
    } else if (tNow - m_tLastTimeoutService > static_cast<TimeInterval>(kTimeoutServicePeriodMs)) {
        m_tLastTimeoutService = tNow;
        m_oTimeoutManager.Service();
    }
    DestroyReleasedEndPoints();
}

bool VXUDPStream::ServesURL(StationURL& oURL) { return oURL.GetURLType() == StationURL::VXUDP; }

// Sends one connectionless packet outside any end point. It goes to the virtual port with this
// stream's own id; the URL supplies only the address and port. Success means that the arguments
// were accepted, not that the packet arrived.
qResult VXUDPStream::Send(StationURL& oURL, Buffer* pBuffer)
{
    NetworkLock oLock;
    {
        StringStream line;
        line << "VXUDPStream::Send(" << oURL.GetText() << "," << (pBuffer != nullptr ? pBuffer->GetContentSize() : 0u)
             << ")";
        TraceLine(D_TRACE_TRANSPORT, line);
    }
    if (!oURL.IsValid())
        return QResult::InvalidAddress;
    if (pBuffer == nullptr)
        return QResult::InvalidArgument;
    auto* pPacket = new PacketOut(nullptr, Packet::TYPE_USER, 0, pBuffer);
    pPacket->m_oPeerAddress = oURL.GetSocketAddress();
    if (m_pUDPTransport != nullptr)
        m_pUDPTransport->Send(SendingPort(), GetStreamType(), m_idStream, m_idStream, pPacket, false);
    pPacket->Release();
    return QResult::Success;
}

// Works on a copy, so the caller's URL keeps its address and port, both of which are replaced
// here.
qResult VXUDPStream::SendBroadcast(StationURL* pURL, Buffer* pBuffer)
{
    {
        StringStream line;
        line << "VXUDPStream::SendBroadcast(" << (pBuffer != nullptr ? pBuffer->GetContentSize() : 0u) << ")";
        TraceLine(D_TRACE_TRANSPORT, line);
    }
    StationURL oURL = pURL != nullptr ? *pURL : StationURL();
    StationURLList lstLocal;
    Network::GetTransportAdapter()->GetLocalURLs(&lstLocal);
    // With no local address there is no network to broadcast on, so the packet goes to the
    // loopback address and can reach only this machine.
    oURL.SetAddress(lstLocal.empty() ? "127.0.0.1" : "255.255.255.255");
    oURL.SetPort(kBroadcastPort);
    return Send(oURL, pBuffer);
}

// The payload that fits one datagram after the headers; longer reliable messages are sent in
// fragments.
qUnsignedInt32 VXUDPStream::GetMaxPayloadSize()
{
    const qUnsignedInt32 uiMTU = m_pUDPTransport != nullptr ? m_pUDPTransport->GetMTU() : RootTransport::kDefaultMTU;
    // While routing is on, any destination may be reached through a router.
    const bool bRouting = m_pUDPTransport != nullptr && m_pUDPTransport->GetRouter().IsEnabled();
    const qUnsignedInt32 uiOverhead = bRouting ? kRoutedPacketOverhead : kPacketOverhead;
    // The values are unsigned: were the MTU 30 and the overhead 40, a plain subtraction would wrap
    // to a huge size, so 0 is returned.
    return uiMTU > uiOverhead ? uiMTU - uiOverhead : 0;
}

// Relies on the numeric order of the stream types: a type added between DO and NATEcho is accepted
// unless it is excluded here as NAT is.
bool VXUDPStream::IsEndPointStreamType(qUnsignedInt32 uiStreamType) const
{
    return uiStreamType >= StreamType::DO && uiStreamType <= StreamType::NATEcho && uiStreamType != StreamType::NAT;
}

void VXUDPStream::TraceEndPointStates(qUnsignedInt32 uiMask)
{
    NetworkLock oLock;
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << "Current EndPoint States For Transport " << static_cast<const void*>(this);
    TraceLine(line);
    for (auto& [uiKey, pEndPoint] : m_mapEndPoints)
        pEndPoint->TraceState(uiMask);
}

// Needs an exact match, virtual port included, and looks only at this side's state; a connection
// still being set up gives false.
bool VXUDPStream::IsConnectedTo(StationURL& oURL)
{
    NetworkLock oLock;
    const SocketAddress& oAddress = oURL.GetSocketAddress();
    VXUDPEndPoint* pEndPoint = FindEndPoint(oAddress.GetHostAddress(), oAddress.GetHostPort(), oURL.GetStreamID());
    return pEndPoint != nullptr && pEndPoint->IsConnected();
}

// Ignores the virtual port, unlike IsConnectedTo, so it has to walk the map instead of looking up
// a key. With end points for virtual ports 1 and 2 of one peer, it returns whichever comes first
// in the map.
EndPoint* VXUDPStream::FindByAddress(StationURL& oURL)
{
    NetworkLock oLock;
    const SocketAddress& oAddress = oURL.GetSocketAddress();
    for (auto& [uiKey, pEndPoint] : m_mapEndPoints) {
        const SocketAddress& oPeer = pEndPoint->GetAddress();
        if (oPeer.GetHostAddress() == oAddress.GetHostAddress() && oPeer.GetHostPort() == oAddress.GetHostPort())
            return pEndPoint;
    }
    return nullptr;
}

// With no end points in the map the answer is true.
bool VXUDPStream::AreAllEndPointsClosed()
{
    NetworkLock oLock;
    for (auto& [uiKey, pEndPoint] : m_mapEndPoints)
        if (pEndPoint->IsOpen())
            return false;
    return true;
}

} // namespace Vexmar
