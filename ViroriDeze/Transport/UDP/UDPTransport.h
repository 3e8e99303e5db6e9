#pragma once

#include "ViroriDeze/Core/InstanceTable.h"
#include "ViroriDeze/Platform/Core/BandwidthCounter.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/ProfilingUnit.h"
#include "ViroriDeze/Platform/Stack/Core/IOCompletionNotifier.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/Routing/Router.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"

#include <atomic>
#include <utility>
#include <vector>

namespace Vexmar {

class Job;
class ObjectThread;
class QueuingSocket;

// The one datagram transport: a queuing socket per listening port, a service loop on the
// "Transport Thread" (threaded SDK) or as the scheduler's special job "UDPTransport::TransportJob",
// the outgoing queue grouped by destination, the incoming queue, and the streams by virtual port.
// Everything that touches sockets, queues or streams runs under the network lock.
class UDPTransport : public RootTransport {
public:
    static constexpr qUnsignedInt32 kMaxListeningPorts = 10;
    // A routed datagram carries the relay's header besides the packets.
    static constexpr qUnsignedInt32 kRoutingOverhead = 29;
    // How long the thread waits for a completion, and how long while no socket listens.
    static constexpr qUnsignedInt32 kServiceWaitMs = 10;
    static constexpr qUnsignedInt32 kIdleWaitMs = 50;

    UDPTransport();
    ~UDPTransport() override;

    qResult Initialize() override;
    // Opens or reuses the socket of a port (0: the lowest socket opened with the same owner value,
    // else one the system chooses). The preferred port is the source of raw sends and names the
    // station's local URLs.
    bool Listen(qUnsignedInt16 uiPort, qUnsignedInt16* puiListeningPort, bool bPreferred, qUnsignedInt32 uiOwnerValue);
    bool StopListeningAll();
    // Drops one listener of the port; the last one closes the socket.
    bool StopListen(qUnsignedInt16 uiPort);
    qUnsignedInt32 GetNbListeningPorts();
    qResult SendRaw(StationURL* pStationURL, Buffer* pBuffer) override;
    // Addresses and queues a packet of a registered stream; delivers at once unless deferred or
    // asynchronous. Always true.
    bool Send(qUnsignedInt16 uiLocalPort, qUnsignedInt32 uiStreamType, qUnsignedInt32 idSource,
              qUnsignedInt32 idDestination, Packet* pPacket, bool bDefer);
    // The buffer as a datagram received on the port's socket; false when the port has no socket.
    bool InjectDatagram(qUnsignedInt16 uiLocalPort, Buffer* pBuffer, const SocketAddress& oSource);
    qUnsignedInt32 GetNbPackets() const;
    qUnsignedInt32 GetPacketMemory() const { return GetNbPackets() * 1308; }
    // Ends the service loop.
    void Stop();
    // Stops the Transport Thread and waits for it within the stop deadline. False when it was left
    // running (logged by name): it still reads this transport, which must then be kept.
    bool StopThread();
    qUnsignedInt32 SetThreadAffinity(qUnsignedInt32 uiMask);

    QueuingSocket* GetSocket(qUnsignedInt16 uiPort);
    // One pass of the job: delivery both ways and the streams' service, then again while
    // completions come in.
    void TransportJobMethod();
    // For a host that runs the job itself: waits, on the real clock, until a send or receive of
    // the sockets completes or the time-out passes; true when one completed.
    bool WaitForCompletion(qUnsignedInt32 uiTimeoutMs);
    void ServiceIOCompletions();
    void DeliverIncoming();
    void DeliverOutgoing();
    // Whether a new packet may join the destination queue headed by the queued one.
    static bool SameDestination(Packet* pNewPacket, Packet* pDestinationPacket);
    void HandleUnknownPacket(Buffer* pBuffer, const SocketAddress& oSource);

    bool HasThread() const { return m_pTransportThread != nullptr; }
    bool HasJob() const { return m_pTransportJob != nullptr; }
    // Destination-queue records made so far; they are kept and reused once their packets left.
    qUnsignedInt32 GetNbQueueRecords() const { return m_uiNbQueueRecords; }
    // Packets of the outgoing queue, all destination queues together.
    qUnsignedInt32 GetNbOutgoing();
    Router& GetRouter() { return m_oRouter; }
    const Router& GetRouter() const { return m_oRouter; }

private:
    // The packets that may share one datagram.
    struct DestinationQueue {
        PacketChain m_lstPackets;
        DestinationQueue* m_pNext = nullptr;
        DestinationQueue* m_pPrevious = nullptr;
    };
    using QueueChain = qChain<DestinationQueue, qMemberLinks<DestinationQueue>>;
    using SocketEntry = std::pair<qUnsignedInt16, QueuingSocket*>;
    using SocketVector = std::vector<SocketEntry, MemAllocator<SocketEntry>>;

    void TransportThread(void* pArgument);
    void RunPass(bool bService);
    bool BindSocket(qUnsignedInt16 uiPort, qUnsignedInt16* puiListeningPort, qUnsignedInt32 uiOwnerValue);
    bool FillPacketQueueFromBuffer(QueuingSocket* pSocket, Buffer* pBuffer, const SocketAddress& oSource);
    // Caller holds the network lock.
    void QueuePacket(Packet* pPacket);
    // Appends every destination queue of the source behind the target's, merging those that
    // share a destination with one there.
    void MergeQueues(QueueChain& lstTarget, QueueChain& lstSource);
    void ReleaseQueues(QueueChain& lstQueues);
    DestinationQueue* NewQueue();
    void FreeQueue(QueueChain& lstFrom, DestinationQueue* pQueue);
    // Adds the adapter's local URLs with the port to the Network's list, or removes them.
    void ReportLocalURLs(qUnsignedInt16 uiPort, bool bAdd);
    bool IsDropped(const SocketAddress& oSource) const;
    // The router's part: whether a destination goes through a relay, the routed send, and the
    // unregistration of the routing stream.
    bool IsRoutedDestination(Packet* pPacket) const;
    void SendRouted(Buffer* pDatagram, const SocketAddress& oDestination, qUnsignedInt16 uiLocalPort);
    void UnregisterRoutingStream();

    Router m_oRouter;
    ObjectThread* m_pTransportThread = nullptr;
    Job* m_pTransportJob = nullptr;
    ProfilingUnit m_puIncomingDelivery;
    ProfilingUnit m_puOutgoingDelivery;
    BandwidthCounter m_bcIncomingDeliveryPackets;
    BandwidthCounter m_bcOutgoingDeliveryPackets;
    SocketVector m_vSockets;
    IOCompletionNotifier m_oNotifier;
    std::atomic<bool> m_bStop{false};
    bool m_bThreadLeftRunning = false;
    PacketChain m_lstIncoming;
    QueueChain m_lstOutgoing;
    QueueChain m_lstWorking;
    QueueChain m_lstFreeQueues;
    ProfilingUnit m_puTransportJob;
    qInstanceContext m_icContext;
    qUnsignedInt32 m_uiNbQueueRecords = 0;
};

} // namespace Vexmar
