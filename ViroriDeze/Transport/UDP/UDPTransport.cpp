/*
 * Runs the UDP side of the transport: a thread, or a scheduler job when there are no threads,
 * repeats passes that complete socket reads and writes, hand received packets to the streams and
 * send what is queued. Received datagrams are cut into m_lstIncoming and leave through
 * DeliverIncoming. Send and SendRaw sort packets into the queues of m_lstOutgoing, which the
 * network lock guards and DeliverOutgoing turns into datagrams. Sockets are shared by count and
 * kept ordered by port. Initialize starts the passes, and the destructor ends them before the
 * sockets and queues go.
 */
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

#include "ViroriDeze/Bridge/ealnet.h"
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Job.h"
#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Stack/Core/IOContext.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/UDP/QueuingSocket.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include <algorithm>
#include <cstdint>

namespace Vexmar {

namespace {

// The scheduler's special job that runs the service loop when the SDK has no threads.
class TransportJob : public Job {
public:
    explicit TransportJob(UDPTransport* pTransport) : Job(0, "UDPTransport::TransportJob"), m_pTransport(pTransport) {}
    void Run() override
    {
        m_pTransport->TransportJobMethod();
        SetComplete();
    }

private:
    UDPTransport* m_pTransport;
};

// Mirrors the test BuildDatagram uses for bundling, and the two must agree: packets that fail it
// share one queue across destinations, so bundling them would send some to the wrong peer.
bool CanShare(Packet* pPacket)
{
    return pPacket->GetType() != Packet::TYPE_RAW &&
           StreamSettings::GetInstance(pPacket->GetStreamType()).m_oSendClock.m_bIncludePayloadSize;
}

void TraceTransport(const StringStream& line)
{
    if (TraceLog::Admits(D_TRACE_TRANSPORT))
        TraceLine(line);
}

} // namespace

// Remembers the context of the creating thread, which the transport thread adopts later, and holds
// the core until the destructor releases it.
UDPTransport::UDPTransport()
    : m_oRouter(this), m_puIncomingDelivery("UDPTransport/IncomingDelivery", 0, "us"),
      m_puOutgoingDelivery("UDPTransport/OutgoingDelivery", 0, "us"),
      m_bcIncomingDeliveryPackets("UDPTransport/IncomingDeliveryPackets"),
      m_bcOutgoingDeliveryPackets("UDPTransport/OutgoingDeliveryPackets"),
      m_puTransportJob("Transport Job", 1000, "us"),
      m_icContext(PseudoSingleton::GetCurrentContext())
{
    m_vSockets.reserve(2);
    Core::AcquireCore();
}

UDPTransport::~UDPTransport()
{
    // The Network stops the thread first and keeps a transport whose thread was left running; an
    // owner that deletes such a transport leaves that thread reading freed memory.
    const bool bEnded = StopThread();
    VX_SYSTEMCHECK_TEXT(bEnded, "the Transport Thread ended before its transport");
    // The job must leave the scheduler before the sockets and queues go, or its next run would
    // work on freed ones.
    if (m_pTransportJob != nullptr) {
        if (Scheduler* pScheduler = Scheduler::GetInstance())
            pScheduler->RemoveSpecialDispatchJob(m_pTransportJob);
        m_pTransportJob->Release();
        m_pTransportJob = nullptr;
    }
    StopListeningAll();
    {
        NetworkLock oLock;
        // ReleaseQueues moves emptied records to the free list, so it has to run before the loop
        // that deletes that list.
        ReleaseQueues(m_lstOutgoing);
        while (!m_lstIncoming.IsEmpty()) {
            Packet* pPacket = m_lstIncoming.Begin();
            m_lstIncoming.Erase(pPacket);
            pPacket->SetUnqueued();
            pPacket->Release();
        }
        while (!m_lstFreeQueues.IsEmpty()) {
            DestinationQueue* pQueue = m_lstFreeQueues.Begin();
            m_lstFreeQueues.Erase(pQueue);
            delete pQueue;
        }
    }
    Core::ReleaseCore();
    UnregisterRoutingStream();
}

// Starts the service loop once: a second call finds the thread or job present and adds nothing.
// With neither threads nor a scheduler nothing is started, and the result is still success.
qResult UDPTransport::Initialize()
{
    VX_SYSTEMCHECK_TEXT(EalAdapterIsNetLibInitialized(),
                        "EalAdapterIsNetLibInitialized() && _T(\"EALNetLibInit() must be called before UDPTransport::Initialize().\")");
    if (SdkSwitches::IsUsingThreads()) {
        if (m_pTransportThread == nullptr) {
            m_pTransportThread = new ObjectThread("Transport Thread", this);
            const bool bLaunched = m_pTransportThread->Launch(this, &UDPTransport::TransportThread, nullptr);
            VX_SYSTEMCHECK_TEXT(bLaunched, "m_pTransportThread->Launch(this, &UDPTransport::TransportThread, 0)");
        }
    } else if (Scheduler* pScheduler = Scheduler::GetInstance(); pScheduler != nullptr && m_pTransportJob == nullptr) {
        m_pTransportJob = new TransportJob(this);
        m_pTransportJob->AddRef();
        pScheduler->AddSpecialDispatchJob(m_pTransportJob);
    }
    return QResult::Success;
}

void UDPTransport::TransportThread(void* /*pArgument*/)
{
    // Where extra contexts exist, the thread has to join the one saved at construction before it
    // starts serving.
    const bool bBound = PseudoSingleton::GetNbExtraContexts() == 0 || PseudoSingleton::SetCurrentContext(m_icContext);
    VX_SYSTEMCHECK_TEXT(bBound, "false");
    while (!m_bStop.load()) {
        if (GetNbListeningPorts() == 0) {
            // Nothing to serve: the notifier has no context to complete, so this only paces the
            // loop, and Stop wakes it.
            m_oNotifier.Wait(kIdleWaitMs);
            continue;
        }
        const bool bCompleted = m_oNotifier.Wait(kServiceWaitMs);
        if (m_bStop.load())
            break;
        // Emulated datagrams fall due by the clock and not through a completion, so an enabled
        // emulator calls for a look even after a timeout.
        if (bCompleted || GetIncomingDevice().IsEnabled() || GetOutgoingDevice().IsEnabled())
            ServiceIOCompletions();
        // Streams are serviced before the deliveries, so packets they queue here can leave in this
        // same round.
        GetStreamManager().Service();
        DeliverIncoming();
        DeliverOutgoing();
    }
}

// One round of work for use outside the transport thread. Streams come last here, so what they
// queue waits for the next delivery unless delivery is synchronous.
void UDPTransport::RunPass(bool bService)
{
    if (bService)
        ServiceIOCompletions();
    DeliverIncoming();
    DeliverOutgoing();
    GetStreamManager().Service();
}

// Must not block its caller, so it polls with a timeout of 0 and repeats passes until no
// completion is left. The first pass skips the sockets' completions and sends what was queued
// since the last run, even when nothing completed.
void UDPTransport::TransportJobMethod()
{
    if (GetNbListeningPorts() == 0)
        return;
    ProfilingTimer oTimer;
    RunPass(false);
    if (GetIncomingDevice().IsEnabled() || GetOutgoingDevice().IsEnabled())
        RunPass(true);
    while (m_oNotifier.Wait(0))
        RunPass(true);
    m_puTransportJob.AddSample(oTimer.Elapsed());
}

bool UDPTransport::WaitForCompletion(qUnsignedInt32 uiTimeoutMs) { return m_oNotifier.Wait(uiTimeoutMs); }

// For each socket, collects the finished read, passes it on directly or through the incoming
// emulator, posts the next read, delivers, then clears a finished send and continues sending. The
// lock is held throughout, and the deliveries inside take it again.
void UDPTransport::ServiceIOCompletions()
{
    NetworkLock oLock;
    // Streams may open or close ports while packets are delivered: walk by position and look again.
    for (std::size_t uiIndex = 0; uiIndex < m_vSockets.size(); ++uiIndex) {
        QueuingSocket* pSocket = m_vSockets[uiIndex].second;
        if (pSocket->GetReceiveContext() != nullptr && pSocket->GetReceiveContext()->IsCompleted()) {
            if (Buffer* pBuffer = pSocket->TakeReceivedBuffer()) {
                if (GetIncomingDevice().IsEnabled())
                    pSocket->GetIncomingEmulator().Push(pBuffer, pSocket->GetLastSource());
                else
                    FillPacketQueueFromBuffer(pSocket, pBuffer, pSocket->GetLastSource());
                pBuffer->Release();
            }
            // Reading resumes even after a failed read; BindSocket posts just the first one.
            pSocket->PostReceive(GetMTU());
        }
        if (GetIncomingDevice().IsEnabled()) {
            Buffer* pBuffer = nullptr;
            SocketAddress oSource;
            while (pSocket->GetIncomingEmulator().Poll(pBuffer, oSource)) {
                FillPacketQueueFromBuffer(pSocket, pBuffer, oSource);
                pSocket->GetIncomingEmulator().Pop(pBuffer);
                pBuffer->Release();
            }
        }
        DeliverIncoming();
        // Delivery may have closed this socket or shifted the list, so the pointer is compared
        // before it is used. If another port moved into this position, the finished send waits for
        // a later pass.
        if (uiIndex < m_vSockets.size() && m_vSockets[uiIndex].second == pSocket && pSocket->IsSending() &&
            pSocket->GetSendContext() != nullptr && pSocket->GetSendContext()->IsCompleted()) {
            pSocket->FinishSend();
            DeliverOutgoing();
        }
    }
}

// Matches on the host-order address alone, so a listed host is refused whatever its port; a null
// list refuses nobody.
bool UDPTransport::IsDropped(const SocketAddress& oSource) const
{
    const std::vector<qUnsignedInt32>* pDropList = GetDropIPList();
    return pDropList != nullptr &&
           std::find(pDropList->begin(), pDropList->end(), oSource.GetHostAddress()) != pDropList->end();
}

// Dropped sources are turned away before DecodeDatagram, so they do not show in the received
// counters. True means that at least one packet was queued, even if the end of the datagram did
// not parse.
bool UDPTransport::FillPacketQueueFromBuffer(QueuingSocket* pSocket, Buffer* pBuffer, const SocketAddress& oSource)
{
    if (IsDropped(oSource))
        return false;
    if (pBuffer->GetContentSize() == 0) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "UDP packet of size 0 received from: %s",
                                            oSource.Text().CStr());
    }
    if (pSocket->DecodeDatagram(pBuffer, oSource, m_lstIncoming) > 0)
        return true;
    HandleUnknownPacket(pBuffer, oSource);
    return false;
}

void UDPTransport::HandleUnknownPacket(Buffer* pBuffer, const SocketAddress& oSource)
{
    NetworkLock oLock;
    if (!TraceLog::Admits(TRACE_ALWAYS))
        return;
    StringStream line;
    line << "Rejecting packet: " << oSource.Text() << "," << (pBuffer != nullptr ? pBuffer->GetContentSize() : 0u)
         << "," << (pBuffer != nullptr ? pBuffer->ToHex() : String());
    TraceLine(line);
}

void UDPTransport::DeliverIncoming()
{
    ProfilingTimer oTimer;
    while (!m_lstIncoming.IsEmpty()) {
        Packet* pPacket = m_lstIncoming.Begin();
        m_bcIncomingDeliveryPackets.AddSample(1);
        pPacket->m_tTimeStamp = Time::GetTime();
        m_lstIncoming.Erase(pPacket);
        pPacket->SetUnqueued();
        // The creation reference goes to the stream; the queue's is released below.
        {
            NetworkLock oLock;
            if (!GetStreamManager().Deliver(pPacket)) {
                // The trace reads the packet's payload, so it comes before the releases; a refused
                // packet loses both references here.
                HandleUnknownPacket(pPacket->GetPayload(), pPacket->m_oPeerAddress);
                pPacket->Release();
            }
        }
        pPacket->Release();
    }
    m_puIncomingDelivery.AddSample(oTimer.Elapsed());
}

// Addresses the packet through virtual ports made from stream type and id, then queues it; the
// true result does not say that it was sent. The caller keeps its own reference, since the queue
// takes another.
bool UDPTransport::Send(qUnsignedInt16 uiLocalPort, qUnsignedInt32 uiStreamType, qUnsignedInt32 idSource,
                        qUnsignedInt32 idDestination, Packet* pPacket, bool bDefer)
{
    const qByte bySource = TransportStreamManager::VirtualPort(uiStreamType, idSource);
    NetworkLock oLock;
    if (GetStreamManager().GetStream(bySource) == nullptr) {
        if (TraceLog::Admits(TRACE_ALWAYS)) {
            StringStream line;
            line << "oType=" << uiStreamType << ", idSource=" << idSource;
            TraceLine(line);
        }
        VX_SYSTEMCHECK_TEXT(false, "m_oTransportStreamManager.GetStream(VirtualPort(oType,idSource)) != NULL");
    }
    VX_SYSTEMCHECK(pPacket != NULL);
    VX_SYSTEMCHECK(idDestination <= 15);
    if (pPacket == nullptr)
        return true;
    pPacket->m_tTimeStamp = Time::GetTime();
    pPacket->m_bySource = bySource;
    pPacket->m_byDestination = TransportStreamManager::VirtualPort(uiStreamType, idDestination);
    pPacket->m_uiLocalPort = uiLocalPort;
    // A packet still waiting from an earlier call keeps its place and its single queue reference;
    // the fields set above are renewed all the same.
    if (!pPacket->IsQueued()) {
        pPacket->AddRef();
        QueuePacket(pPacket);
    }
    pPacket->Trace(D_TRACE_TRANSPORT_PROTO);
    if (IsSynchronousDelivery() && !bDefer)
        DeliverOutgoing();
    return true;
}

// Prefers a used record over a new one. Records enter the free list without packets, which callers
// rely on, and m_uiNbQueueRecords counts those created, whether free or in use.
UDPTransport::DestinationQueue* UDPTransport::NewQueue()
{
    if (DestinationQueue* pQueue = m_lstFreeQueues.Begin()) {
        m_lstFreeQueues.Erase(pQueue);
        return pQueue;
    }
    ++m_uiNbQueueRecords;
    return new DestinationQueue();
}

void UDPTransport::FreeQueue(QueueChain& lstFrom, DestinationQueue* pQueue)
{
    lstFrom.Erase(pQueue);
    m_lstFreeQueues.PushBack(pQueue);
}

// The caller holds the network lock and hands over one packet reference. Comparing with the first
// packet of a queue is enough because the others passed the same test, and for that a queue in the
// chain must not be empty: one without packets would match nothing.
void UDPTransport::QueuePacket(Packet* pPacket)
{
    VX_SYSTEMCHECK_TEXT(pPacket != NULL, "pPacket != NULL");
    VX_SYSTEMCHECK_TEXT(!pPacket->IsQueued(), "!pPacket->IsQueued()");
    VX_SYSTEMCHECK_TEXT(Network::GetLock().ValidateOwnership(true), "Network::GetLock().ValidateOwnership(true)");
    DestinationQueue* pTarget = nullptr;
    for (DestinationQueue* pQueue = m_lstOutgoing.Begin(); pQueue != m_lstOutgoing.End() && pTarget == nullptr;
         pQueue = pQueue->m_pNext) {
        VX_SYSTEMCHECK_TEXT(!pQueue->m_lstPackets.IsEmpty(), "!queue->empty()");
        if (!pQueue->m_lstPackets.IsEmpty() && SameDestination(pPacket, pQueue->m_lstPackets.Begin()))
            pTarget = pQueue;
    }
    if (pTarget == nullptr) {
        pTarget = NewQueue();
        m_lstOutgoing.PushBack(pTarget);
    }
    pTarget->m_lstPackets.PushBack(pPacket);
    pPacket->SetQueued();
}

bool UDPTransport::SameDestination(Packet* pNewPacket, Packet* pDestinationPacket)
{
    VX_SYSTEMCHECK_TEXT(pNewPacket != NULL, "newPacket != NULL");
    VX_SYSTEMCHECK_TEXT(pDestinationPacket != NULL, "dstPacket != NULL");
    if (pNewPacket == nullptr || pDestinationPacket == nullptr)
        return false;
    if (!CanShare(pNewPacket))
        return !CanShare(pDestinationPacket);
    return CanShare(pDestinationPacket) &&
           pNewPacket->m_oPeerAddress.GetHostAddress() == pDestinationPacket->m_oPeerAddress.GetHostAddress() &&
           pNewPacket->m_oPeerAddress.GetHostPort() == pDestinationPacket->m_oPeerAddress.GetHostPort() &&
           pNewPacket->m_uiLocalPort == pDestinationPacket->m_uiLocalPort;
}

// Moves the queues to m_lstWorking, builds and sends datagrams from them, and puts back what could
// not go. Without synchronous delivery this call gives up its lock while datagrams are built, so
// that Send need not wait. bStop ends the walk over the queues altogether; the rest waits for a
// later call, for instance the one after a finished send.
void UDPTransport::DeliverOutgoing()
{
    ProfilingTimer oTimer;
    NetworkLock oLock;
    // The exchange leaves the outgoing queue empty for what Send queues meanwhile.
    while (DestinationQueue* pQueue = m_lstOutgoing.Begin()) {
        m_lstOutgoing.Erase(pQueue);
        m_lstWorking.PushBack(pQueue);
    }
    if (!IsSynchronousDelivery())
        oLock.Leave();
    const bool bEmulated = GetOutgoingDevice().IsEnabled();
    bool bStop = false;
    for (DestinationQueue* pQueue = m_lstWorking.Begin(); pQueue != m_lstWorking.End() && !bStop;
         pQueue = pQueue->m_pNext) {
        PacketChain& lstPackets = pQueue->m_lstPackets;
        while (!lstPackets.IsEmpty() && !bStop) {
            m_bcOutgoingDeliveryPackets.AddSample(1);
            Packet* pFirst = lstPackets.Begin();
            QueuingSocket* pSocket = GetSocket(pFirst->m_uiLocalPort);
            // No socket serves this local port, so the packet cannot leave; the queue's reference
            // goes and the next packet is tried.
            if (pSocket == nullptr) {
                if (TraceLog::Admits(D_TRACE_TRANSPORT)) {
                    StringStream line;
                    line << "Packet Released, Port " << static_cast<qUnsignedInt32>(pFirst->m_uiLocalPort)
                         << " closed or not opened";
                    TraceLine(line);
                }
                lstPackets.Erase(pFirst);
                pFirst->SetUnqueued();
                pFirst->Release();
                continue;
            }
            // The socket's one send context is busy. The emulator takes datagrams regardless,
            // because it stores them instead of using the context.
            if (pSocket->IsSending() && !bEmulated) {
                bStop = true;
                break;
            }
            const bool bRouted = IsRoutedDestination(pFirst);
            // Copied because BuildDatagram may release this packet, and the datagram still needs
            // its address and port.
            const SocketAddress oDestination = pFirst->m_oPeerAddress;
            const qUnsignedInt16 uiLocalPort = pFirst->m_uiLocalPort;
            // A routed datagram is built smaller to leave room for the routing overhead within the
            // MTU.
            Buffer* pDatagram = pSocket->BuildDatagram(lstPackets, bRouted ? GetMTU() - kRoutingOverhead : GetMTU());
            if (pDatagram == nullptr) {
                // A queue that lost its packets to the MTU goes on; one held back by its clock stops.
                bStop = !lstPackets.IsEmpty();
                break;
            }
            if (bRouted) {
                SendRouted(pDatagram, oDestination, uiLocalPort);
                continue;
            }
            if (bEmulated) {
                pSocket->QueueOutgoing(pDatagram, oDestination);
                continue;
            }
            const bool bFailed = pSocket->SendTo(pDatagram, oDestination);
            pDatagram->Release();
            // A started send occupies the socket until its completion, after which
            // ServiceIOCompletions calls this method again for the remainder.
            if (!bFailed)
                bStop = true;
        }
    }
    NetworkLock oRequeue;
    for (DestinationQueue* pQueue = m_lstWorking.Begin(); pQueue != m_lstWorking.End();) {
        // Read before FreeQueue, which links the record into the free list and so changes its
        // neighbours.
        DestinationQueue* pNext = pQueue->m_pNext;
        if (pQueue->m_lstPackets.IsEmpty())
            FreeQueue(m_lstWorking, pQueue);
        pQueue = pNext != nullptr ? pNext : m_lstWorking.End();
    }
    if (!m_lstWorking.IsEmpty()) {
        // What was left goes first; what Send queued meanwhile follows, joining its destination.
        MergeQueues(m_lstWorking, m_lstOutgoing);
        while (DestinationQueue* pQueue = m_lstWorking.Begin()) {
            m_lstWorking.Erase(pQueue);
            m_lstOutgoing.PushBack(pQueue);
        }
    }
    if (bEmulated) {
        // Runs even when nothing was queued, since delayed datagrams may have come due.
        // FlushOutgoing answers false once a send has started, so the loop goes on only past sends
        // that failed at once.
        for (const SocketEntry& entry : m_vSockets)
            while (entry.second->FlushOutgoing()) {
            }
    }
    // Under the lock: with synchronous delivery the application's threads deliver too.
    m_puOutgoingDelivery.AddSample(oTimer.Elapsed());
    oRequeue.Leave();
    oLock.Leave();
}

// Appends each source queue to the target queue of the same destination, or moves it over whole.
// With a2 waiting for A in the target, and a3 for A and b1 for B in the source, the result is A
// with a2 and a3, then B with b1. Packets stay marked as queued and keep their reference, since
// they merely change chains.
void UDPTransport::MergeQueues(QueueChain& lstTarget, QueueChain& lstSource)
{
    while (DestinationQueue* pQueue = lstSource.Begin()) {
        VX_SYSTEMCHECK_TEXT(!pQueue->m_lstPackets.IsEmpty(), "!dest->empty()");
        lstSource.Erase(pQueue);
        DestinationQueue* pTarget = nullptr;
        for (DestinationQueue* pCandidate = lstTarget.Begin(); pCandidate != lstTarget.End() && pTarget == nullptr;
             pCandidate = pCandidate->m_pNext) {
            VX_SYSTEMCHECK_TEXT(!pCandidate->m_lstPackets.IsEmpty(), "!queue->empty()");
            if (!pQueue->m_lstPackets.IsEmpty() &&
                SameDestination(pQueue->m_lstPackets.Begin(), pCandidate->m_lstPackets.Begin()))
                pTarget = pCandidate;
        }
        if (pTarget == nullptr) {
            lstTarget.PushBack(pQueue);
            continue;
        }
        while (Packet* pPacket = pQueue->m_lstPackets.Begin()) {
            pQueue->m_lstPackets.Erase(pPacket);
            pTarget->m_lstPackets.PushBack(pPacket);
        }
        m_lstFreeQueues.PushBack(pQueue);
    }
}

void UDPTransport::ReleaseQueues(QueueChain& lstQueues)
{
    while (DestinationQueue* pQueue = lstQueues.Begin()) {
        while (Packet* pPacket = pQueue->m_lstPackets.Begin()) {
            pQueue->m_lstPackets.Erase(pPacket);
            pPacket->SetUnqueued();
            pPacket->Release();
        }
        FreeQueue(lstQueues, pQueue);
    }
}

qUnsignedInt32 UDPTransport::GetNbOutgoing()
{
    NetworkLock oLock;
    qUnsignedInt32 uiCount = 0;
    for (DestinationQueue* pQueue = m_lstOutgoing.Begin(); pQueue != m_lstOutgoing.End(); pQueue = pQueue->m_pNext)
        uiCount += pQueue->m_lstPackets.Size();
    return uiCount;
}

// Success means queued, not sent: the packet leaves with a later DeliverOutgoing, even under
// synchronous delivery.
qResult UDPTransport::SendRaw(StationURL* pStationURL, Buffer* pBuffer)
{
    VX_SYSTEMCHECK(pStationURL != NULL);
    if (pStationURL == nullptr || pStationURL->GetURLType() != StationURL::UDP || !pStationURL->IsValid())
        return QResult::InvalidAddress;
    if (pBuffer == nullptr)
        return QResult::InvalidArgument;
    // The creation reference passes straight to the queue, so unlike in Send there is no AddRef.
    PacketOut* pPacket = new PacketOut(nullptr, Packet::TYPE_RAW, 0, pBuffer);
    pPacket->m_oPeerAddress = pStationURL->GetSocketAddress();
    pPacket->m_uiLocalPort = GetPreferredPort();
    NetworkLock oLock;
    QueuePacket(pPacket);
    // Still under the lock, as another thread could otherwise send and release the packet before
    // it is traced.
    pPacket->Trace(D_TRACE_TRANSPORT_PROTO);
    return QResult::Success;
}

// Shares an open socket where it can and binds a new one otherwise; each success needs its own
// StopListen. A given port that is already open is shared whatever its owner value. A failure
// writes 0 to the port result.
bool UDPTransport::Listen(qUnsignedInt16 uiPort, qUnsignedInt16* puiListeningPort, bool bPreferred,
                          qUnsignedInt32 uiOwnerValue)
{
    NetworkLock oLock;
    {
        StringStream line;
        line << "UDPTransport " << static_cast<const void*>(this) << " Attempting to listen to port "
             << static_cast<qUnsignedInt32>(uiPort);
        TraceTransport(line);
    }
    // Port 0 accepts what the owner already has, looking at the lowest open port alone: if that is
    // 9000 with this owner, the call raises its count and answers 9000. Otherwise the system picks
    // the port.
    if (uiPort == 0 && !m_vSockets.empty() && m_vSockets.front().second->GetOwnerValue() == uiOwnerValue)
        uiPort = m_vSockets.front().first;
    qUnsignedInt16 uiListeningPort = 0;
    if (QueuingSocket* pSocket = uiPort != 0 ? GetSocket(uiPort) : nullptr) {
        ++pSocket->m_uiRefCount;
        StringStream line;
        line << "UDPTransport " << static_cast<const void*>(this) << " Reusing port " << static_cast<qUnsignedInt32>(uiPort)
             << ", Count = " << pSocket->m_uiRefCount;
        TraceTransport(line);
        uiListeningPort = uiPort;
    } else {
        if (!BindSocket(uiPort, &uiListeningPort, uiOwnerValue)) {
            if (EventLog::Admits(EventLog::Debug))
                EventLog::GetInstance()->Printf(EventLog::Debug, "UDPTransport failed to listen to port %u",
                                                static_cast<unsigned>(uiPort));
            if (puiListeningPort != nullptr)
                *puiListeningPort = 0;
            return false;
        }
        if (bPreferred) {
            TraceLine(D_TRACE_TRANSPORT, "UDPTransport will report the new local URL ");
            ReportLocalURLs(uiListeningPort, true);
        }
    }
    VX_SYSTEMCHECK_TEXT(uiListeningPort != 0, "ui16ListeningPort != 0");
    VX_SYSTEMCHECK_TEXT(m_vSockets.size() <= kMaxListeningPorts, "GetNbListeningPorts() <= GetMaxNbListeningPorts()");
    if (puiListeningPort != nullptr)
        *puiListeningPort = uiListeningPort;
    if (bPreferred)
        SetPreferredPort(uiListeningPort);
    StringStream line;
    line << "UDPTransport " << static_cast<const void*>(this) << " Listening to port "
         << static_cast<qUnsignedInt32>(uiListeningPort) << ", preferred = "
         << static_cast<qUnsignedInt32>(GetPreferredPort()) << ", bPreferred=" << (bPreferred ? "true" : "false");
    TraceTransport(line);
    return true;
}

// Opens, binds and registers a socket, then posts its first read. On failure the socket is deleted
// and the list is unchanged. The caller holds the network lock.
bool UDPTransport::BindSocket(qUnsignedInt16 uiPort, qUnsignedInt16* puiListeningPort, qUnsignedInt32 uiOwnerValue)
{
    if (m_vSockets.size() >= kMaxListeningPorts)
        return false;
    QueuingSocket* pSocket = new QueuingSocket(&m_oNotifier, uiOwnerValue, this);
    pSocket->SetMTU(GetMTU());
    // Each socket needs its two completion slots; a notifier that has none left is a failed open.
    if (pSocket->GetReceiveContext() == nullptr || pSocket->GetSendContext() == nullptr || !pSocket->Open(true)) {
        TraceLine(D_TRACE_TRANSPORT, "UDPTransport:BindSocket failed on Socket::Open");
        delete pSocket;
        return false;
    }
    SocketAddress oAddress = SocketAddress::FromHost(0, uiPort);
    qUnsignedInt16 uiBound = 0;
    if (!pSocket->OpenAndBind(oAddress, uiBound) || uiBound == 0) {
        StringStream line;
        line << "UDPTransport:BindSocket failed to bind to port " << static_cast<qUnsignedInt32>(uiPort);
        TraceTransport(line);
        pSocket->Close();
        delete pSocket;
        *puiListeningPort = 0;
        return false;
    }
    StringStream line;
    line << "UDPTransport:BindSocket: listening to port " << static_cast<qUnsignedInt32>(uiBound);
    TraceTransport(line);
    auto it = std::lower_bound(m_vSockets.begin(), m_vSockets.end(), uiBound,
                               [](const SocketEntry& entry, qUnsignedInt16 port) { return entry.first < port; });
    m_vSockets.insert(it, SocketEntry(uiBound, pSocket));
    pSocket->PostReceive(GetMTU());
    *puiListeningPort = uiBound;
    return true;
}

// Puts the port into each of the adapter's local URLs and adds or removes the result: two local
// URLs and port 9000 make two station URLs. Without a Network nothing is reported.
void UDPTransport::ReportLocalURLs(qUnsignedInt16 uiPort, bool bAdd)
{
    Network* pNetwork = Network::GetInstance();
    if (pNetwork == nullptr)
        return;
    StationURLList lstLocal;
    Network::GetTransportAdapter()->GetLocalURLs(&lstLocal);
    for (StationURL& oURL : lstLocal) {
        oURL.SetPort(uiPort);
        StringStream line;
        line << (bAdd ? "New local URL is " : "Removing local URL: ") << oURL.GetText();
        TraceTransport(line);
        if (bAdd)
            pNetwork->AddStationURL(oURL);
        else
            pNetwork->RemoveStationURL(oURL);
    }
}

// Each round gives up one share of the lowest port, so a socket with a count of 3 takes three
// rounds before the next port's turn. The front is looked up again each time because StopListen
// may erase it.
bool UDPTransport::StopListeningAll()
{
    for (;;) {
        qUnsignedInt16 uiPort = 0;
        {
            NetworkLock oLock;
            if (m_vSockets.empty())
                return true;
            uiPort = m_vSockets.front().first;
        }
        if (!StopListen(uiPort))
            return false;
    }
}

// Gives up one share of the port; the last one closes the socket and withdraws its URLs. Stopping
// a port that is not open fails.
bool UDPTransport::StopListen(qUnsignedInt16 uiPort)
{
    NetworkLock oLock;
    {
        StringStream line;
        line << "UDPTransport " << static_cast<const void*>(this) << " Stopping to listen to port "
             << static_cast<qUnsignedInt32>(uiPort);
        TraceTransport(line);
    }
    auto it = std::find_if(m_vSockets.begin(), m_vSockets.end(),
                           [uiPort](const SocketEntry& entry) { return entry.first == uiPort; });
    if (it == m_vSockets.end()) {
        VX_SYSTEMCHECK_TEXT(false, "false && _T(\"pSocket is NULL in UDPTransport::StopListen\")");
        return false;
    }
    QueuingSocket* pSocket = it->second;
    if (pSocket->m_uiRefCount > 1) {
        --pSocket->m_uiRefCount;
        StringStream line;
        line << "UDPTransport " << static_cast<const void*>(this) << " removing a reference "
             << static_cast<qUnsignedInt32>(uiPort) << ", Count = " << pSocket->m_uiRefCount;
        TraceTransport(line);
        return true;
    }
    StringStream line;
    line << "UDPTransport " << static_cast<const void*>(this) << " deleting " << static_cast<qUnsignedInt32>(uiPort);
    TraceTransport(line);
    // Out of the list first, so a lookup by port cannot return a socket that is closing; pSocket
    // was copied because the erase invalidates the iterator.
    m_vSockets.erase(it);
    pSocket->Close();
    delete pSocket;
    ReportLocalURLs(uiPort, false);
    return true;
}

qUnsignedInt32 UDPTransport::GetNbListeningPorts()
{
    NetworkLock oLock;
    return static_cast<qUnsignedInt32>(m_vSockets.size());
}

QueuingSocket* UDPTransport::GetSocket(qUnsignedInt16 uiPort)
{
    for (const SocketEntry& entry : m_vSockets)
        if (entry.first == uiPort)
            return entry.second;
    return nullptr;
}

// Feeds a datagram in as if the socket had received it, past the incoming emulator. Its packets
// wait for the next DeliverIncoming, and decoding consumes the buffer's content although the
// reference stays with the caller.
bool UDPTransport::InjectDatagram(qUnsignedInt16 uiLocalPort, Buffer* pBuffer, const SocketAddress& oSource)
{
    NetworkLock oLock;
    QueuingSocket* pSocket = GetSocket(uiLocalPort);
    if (pSocket == nullptr || pBuffer == nullptr)
        return false;
    return FillPacketQueueFromBuffer(pSocket, pBuffer, oSource);
}

qUnsignedInt32 UDPTransport::GetNbPackets() const { return Packet::GetNbPackets(); }

void UDPTransport::Stop()
{
    // The flag is set before the wake, or the thread could wake, find it unset and wait again.
    m_bStop.store(true);
    m_oNotifier.WakeWaiter();
}

// True when no thread is left running, also when none was started. The pointer is cleared either
// way, and the recorded flag makes a later call repeat the same answer.
bool UDPTransport::StopThread()
{
    if (m_pTransportThread != nullptr) {
        const auto stop = [](void* pTransport) { static_cast<UDPTransport*>(pTransport)->Stop(); };
        m_bThreadLeftRunning = !ObjectThreadRoot::StopAndDelete(m_pTransportThread, stop, this);
        m_pTransportThread = nullptr;
    }
    return !m_bThreadLeftRunning;
}

qUnsignedInt32 UDPTransport::SetThreadAffinity(qUnsignedInt32 uiMask)
{
    VX_SYSTEMCHECK_TEXT(SdkSwitches::IsUsingThreads(),
                        "Core::IsUsingThreads() && _T(\"Running in user thread. Core::IsUsingThreads() returns false\")");
    VX_SYSTEMCHECK_TEXT(m_pTransportThread != NULL,
                        "m_pTransportThread !=NULL && _T(\"Runing in multi-thread mode but m_pTransportThread is NULL\")");
    return m_pTransportThread != nullptr ? m_pTransportThread->SetThreadAffinity(uiMask) : 0;
}

bool UDPTransport::IsRoutedDestination(Packet* pPacket) const
{
    return m_oRouter.IsRoutedDestination(pPacket->m_oPeerAddress);
}

void UDPTransport::SendRouted(Buffer* pDatagram, const SocketAddress& oDestination, qUnsignedInt16 uiLocalPort)
{
    m_oRouter.Send(pDatagram, oDestination, uiLocalPort);
}

void UDPTransport::UnregisterRoutingStream() { m_oRouter.Unregister(); }

} // namespace Vexmar
