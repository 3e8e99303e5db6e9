#pragma once

#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/VXUDP/PacketDispatchQueue.h"
#include "ViroriDeze/Transport/VXUDP/RoundTripEstimator.h"

namespace Vexmar {

class Packet;
class PacketOut;
class SlidingWindow;
class StreamSettings;
class VXUDPStream;

// One connection over VXUDP: both roles of the handshake (SYN, SYN acknowledgement with the
// responder's signature, CONNECT with the initiator's), the checks and acknowledgement of every
// received packet, the send window and its retransmissions, pings and keep-alive, disconnection
// and faults. Every operation runs under the network lock; the synchronous connect and
// disconnect wait without it.
class VXUDPEndPoint : public EndPoint {
public:
    // The interval of a DISCONNECT held back while data is pending.
    static constexpr qUnsignedInt32 kDisconnectInterval = 500;
    // The step of the synchronous waits.
    static constexpr qUnsignedInt32 kWaitStepMs = 50;
    static constexpr qUnsignedInt32 kDefaultPingInterval = 1000;

    VXUDPEndPoint(VXUDPStream* pStream, const StationURL& oURL);
    ~VXUDPEndPoint() override;

    bool IsNotConnected() const override { return m_eState == NotConnected; }
    bool IsConnecting() const override { return m_eState == Connecting; }
    bool IsDisconnecting() const override { return m_eState == Disconnecting; }
    bool IsFaulty() const override { return m_eState == Faulty; }
    bool IsFaultyToDisconnect() const override { return m_eState == FaultyToDisconnect; }
    bool IsFaultyDisconnecting() const override { return m_eState == FaultyDisconnecting; }
    bool IsConnected() const override { return m_eState == Connected; }
    bool IsPeerConnected() const override { return m_bPeerConnected; }
    bool IsPeerDisconnected() const override { return !m_bPeerConnected; }
    bool IsPeerClosed() const override { return m_bPeerClosed; }
    void SetPingPeriod(qInt32 iPeriodMs) override;
    void SetKeepAliveTimeout(qInt32 iTimeoutMs) override { m_iKeepAliveTimeout = iTimeoutMs; }
    qInt32 GetPingPeriod() const override { return m_iPingPeriod; }
    qInt32 GetKeepAliveTimeout() const override { return m_iKeepAliveTimeout; }
    Time GetLastReceiveTime() const override { return m_tLastReceive; }
    void SetPeerConnected() override;
    void ClearPeerConnected() override;
    State GetState() const override { return m_eState; }
    // Completes a pending connect or disconnect call that the change ends.
    void SetState(State eState) override;
    qUnsignedInt32 GetLastRTT() const override { return m_oRTT.GetLastSample(); }
    qUnsignedInt32 GetRTT() const override { return m_oRTT.GetRTT(); }

    // The per-end-point receive path, after the stream's signature check and state filter; false
    // when the packet was dropped.
    bool ServiceIncomingPacket(Packet* pPacket);
    // Every packet the end point sends goes here; reliable ones through the send window.
    bool SendPacket(PacketOut* pPacket);
    // A packet of the end point whose time came (from the stream's time-out manager).
    void OnTimeout(PacketOut* pPacket);
    // Processes the fault now, or at the next ping time-out.
    void SignalFault(qUnsignedInt32 uiFaultCode, bool bImmediately);
    // Not for stream type 1, whose connection time stays 0.
    void SetEndPointConnectionTime(Time tConnectionTime);

    Time GetConnectionTime() const { return m_tConnectionTime; }
    qUnsignedInt16 GetLocalPort() const { return m_uiLocalPort; }
    void SetLocalPort(qUnsignedInt16 uiPort) { m_uiLocalPort = uiPort; }
    qByte GetSessionID() const { return m_bySessionID; }
    qByte GetPeerSessionID() const { return m_byPeerSessionID; }
    qUnsignedInt32 GetOutgoingSignature() const { return m_uiOutgoingSignature; }
    const RoundTripEstimator& GetRoundTripEstimator() const { return m_oRTT; }
    SlidingWindow& GetSendWindow() { return *m_pSendWindow; }
    PacketDispatchQueue& GetReceiveQueue() { return m_oReceiveQueue; }
    const PerfCounter& GetCounter(RootTransport::Counter eCounter) const { return *m_oCounters.Get(eCounter); }
    // Whether unreliable sends are dropped now (too many reliable packets wait).
    bool IsUnreliableTrafficBlocked() const { return m_bUnreliableBlocked; }
    // The fragment number the reassembly expects next (1 between messages).
    qByte GetExpectedPartNumber() const { return m_byExpectedPart; }
    // The ping's sequence id: how many periodic pings went out.
    qUnsignedInt16 GetPingSequenceID() const;
    VXUDPStream* GetVXUDPStream() const { return m_pVXUDPStream; }

protected:
    Result DoConnect(Buffer* pPayload, Buffer* pReply, CompletionCallback pCallback, void* pArgument,
                     qInt32 iTimeoutMs) override;
    Result DoDisconnect(CompletionCallback pCallback, void* pArgument, qByte byCloseByte, bool* pbDisconnected,
                        qInt32 iTimeoutMs) override;
    // One DATA packet when the message fits the stream's maximum payload, else (reliable only)
    // numbered fragments.
    Result DoSend(Buffer* pMessage, qUnsignedInt32 uiFlags) override;

private:
    // The pending connect or disconnect call.
    struct IORequest {
        bool m_bSet = false;
        CompletionCallback m_pCallback = nullptr;
        void* m_pArgument = nullptr;
        Buffer* m_pPayload = nullptr;
        Buffer* m_pReply = nullptr;
    };

    StreamSettings& Settings() const;
    void Transmit(PacketOut* pPacket);
    void FillWindow();
    void OnAcknowledgement(Packet* pAck);
    void OnPingTimeout();
    void StartPing();
    void ProcessFault(qUnsignedInt32 uiFaultCode);
    // Hands the packet to the UDP transport, to the URL's virtual port.
    void HandToTransport(PacketOut* pPacket);
    void AddToCounter(RootTransport::Counter eCounter, qUnsignedInt32 uiAmount);
    void SubtractFromCounter(RootTransport::Counter eCounter, qUnsignedInt32 uiAmount);
    // The data path: fragments of a reliable message too long for one packet; the triggers that
    // block and resume unreliable traffic; reassembly of reliable DATA in sequence order; the loss
    // count of unreliable DATA; and the hand-over of a message to the event handler.
    Result SendFragmented(Buffer* pMessage, qByte byFlags, bool bSendNow, qUnsignedInt32 uiMaxPayload);
    void SendData(Buffer* pPayload, qByte byFlags, bool bSendNow, qByte byPartNumber);
    void CheckUnreliableTriggers();
    void Defragment(Packet* pPacket);
    void DropMessageInProgress();
    void OnUnreliableData(Packet* pPacket);
    void Deliver(Buffer* pMessage);
    void RememberRequest(CompletionCallback pCallback, void* pArgument, Buffer* pPayload, Buffer* pReply);
    void ClearRequest();
    // Waits in steps, letting the scheduler run, while the condition holds and time is left.
    void WaitWhile(bool (VXUDPEndPoint::*pCondition)() const, qUnsignedInt32 uiTimeoutMs);
    bool IsDisconnectingOrFaultyDisconnecting() const { return IsDisconnecting() || IsFaultyDisconnecting(); }
    // The handshake's steps on this side.
    void OnSynAcknowledgement();
    void OnConnectAcknowledgement(Packet* pAck);
    void OnDisconnectRequest(Packet* pPacket);
    // The session check; false drops the packet.
    bool CheckSession(Packet* pPacket);
    void ReplaceOutgoingSignature(Packet* pPacket);
    void TraceHandshake(const StringStream& line) const;

    VXUDPStream* m_pVXUDPStream;
    qUnsignedInt16 m_uiLocalPort = 0;
    State m_eState = NotConnected;
    bool m_bPeerConnected = false;
    bool m_bPeerClosed = false;
    qByte m_bySessionID;
    qByte m_byPeerSessionID = 0;
    qUnsignedInt32 m_uiOutgoingSignature = 0;
    Time m_tConnectionTime;
    RoundTripEstimator m_oRTT;
    Time m_tLastReceive;
    Time m_tLastTransmission;
    qInt32 m_iKeepAliveTimeout;
    qInt32 m_iPingPeriod;
    qUnsignedInt32 m_uiPendingFault = 0;
    PacketOut* m_pPing = nullptr;
    PacketOut* m_pSyn;
    bool m_bConnectSent = false;
    PacketDispatchQueue m_oReceiveQueue;
    SlidingWindow* m_pSendWindow;
    qUnsignedInt16 m_uiUnreliableCounter = 0;
    qUnsignedInt16 m_uiNextUnreliable = 0;
    bool m_bUnreliableBlocked = false;
    // The message being reassembled, the part it expects next, and whether the rest of a message
    // that grew past the largest size is being dropped up to its last part.
    Buffer* m_pMessageInProgress = nullptr;
    qByte m_byExpectedPart = 1;
    bool m_bDroppingOversizedMessage = false;
    IORequest m_oRequest;
    PerfCounterBlock m_oCounters;
};

} // namespace Vexmar
