#pragma once

#include "ViroriDeze/Platform/Stack/Core/Socket.h"
#include "ViroriDeze/Transport/UDP/NetworkEmulator.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"

namespace Vexmar {

class Buffer;
class PacketIn;
class RootTransport;

// The UDP socket of one listening port: turns a destination queue of packets into datagrams and
// received datagrams back into packets, optionally through the transport's network emulators. Its
// statistics go to the transport's counters.
class QueuingSocket : public Socket {
public:
    QueuingSocket(IOCompletionNotifier* pNotifier, qUnsignedInt32 uiOwnerValue, RootTransport* pTransport);
    ~QueuingSocket() override;

    // Starts a receive into a new buffer of the size unless one is posted already.
    void PostReceive(qUnsignedInt32 uiSize);
    // The completed receive's buffer (content: the bytes received), or null when it failed, brought
    // nothing or the socket is closed. The next receive can be posted afterwards.
    Buffer* TakeReceivedBuffer();
    // Appends every packet of the datagram to the queue (each queued, with a reference for the
    // queue besides its own); the count of packets.
    qUnsignedInt32 DecodeDatagram(Buffer* pBuffer, const SocketAddress& oSource, PacketChain& lstIncoming);
    // The packet at the front of the buffer, whose bytes leave the buffer; null when it does not parse.
    PacketIn* ExtractPacket(const SocketAddress& oSource, Buffer* pBuffer);
    // The next datagram of the queue (null when none is ready); its packets leave the queue.
    Buffer* BuildDatagram(PacketChain& lstDestination, qUnsignedInt32 uiMTU);
    using Socket::SendTo;
    // True when the send failed at once; false when it started (or nothing was sent).
    bool SendTo(Buffer* pBuffer, const SocketAddress& oDestination);
    // Hands the datagram to the outgoing emulator, which keeps a reference; the caller's goes.
    bool QueueOutgoing(Buffer* pBuffer, const SocketAddress& oDestination);
    // Sends the outgoing emulator's due datagram when no send is in progress; true only when that
    // send failed at once.
    bool FlushOutgoing();

    // After a completed send: the sent buffer goes, the send context is idle and the socket no
    // longer sending.
    void FinishSend();
    bool IsSending() const { return m_bSendPending; }
    bool IsReceivePosted() const { return m_bRecvPending; }
    IOContext* GetReceiveContext() const { return m_pRecvContext; }
    IOContext* GetSendContext() const { return m_pSendContext; }
    const SocketAddress& GetLastSource() const { return m_oLastSource; }
    NetworkEmulator& GetIncomingEmulator() { return m_oIncoming; }
    NetworkEmulator& GetOutgoingEmulator() { return m_oOutgoing; }

    // Listeners sharing the socket.
    qUnsignedInt32 m_uiRefCount = 1;

private:
    // Drops the first packet of the queue as lost, with a warning saying why.
    void DropFirst(PacketChain& lstDestination, const qChar* szWhy, qUnsignedInt32 uiSize, qUnsignedInt32 uiMTU);
    void Count(qUnsignedInt32 uiCounter, qUnsignedInt32 uiAmount);

    RootTransport* m_pTransport;
    SocketAddress m_oLastSource;
    SocketAddress m_oSendAddress;
    NetworkEmulator m_oOutgoing;
    NetworkEmulator m_oIncoming;
};

} // namespace Vexmar
