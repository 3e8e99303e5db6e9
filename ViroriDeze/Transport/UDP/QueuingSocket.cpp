/*
 * Moves packets between chains and UDP datagrams, using one receive context and one send context.
 * Incoming, PostReceive starts a read, TakeReceivedBuffer collects it and DecodeDatagram cuts it
 * into packets. Outgoing, BuildDatagram bundles packets up to the MTU, and the datagram then goes
 * to SendTo directly or, when emulated, through QueueOutgoing and FlushOutgoing. FinishSend must
 * follow a completed send before FlushOutgoing starts another. Buffers are reference counted, so
 * each step has to pass its reference on or drop it.
 */
#include "ViroriDeze/Transport/UDP/QueuingSocket.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Platform/Stack/Core/IOCompletionNotifier.h"
#include "ViroriDeze/Platform/Stack/Core/IOContext.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/VXUDP/PacketIn.h"

#include <cstring>

namespace Vexmar {

namespace {
// The IPv4 and UDP headers a datagram carries besides its bytes.
constexpr qUnsignedInt32 kHeaderBits = 28 * 8;

// The emulators are built in the initialiser list, before the constructor body can test the
// transport, so a null transport yields a null device here.
EmulationDevice* DeviceOf(RootTransport* pTransport, bool bOutgoing)
{
    VX_SYSTEMCHECK(pTransport != NULL);
    if (pTransport == nullptr)
        return nullptr;
    return bOutgoing ? &pTransport->GetOutgoingDevice() : &pTransport->GetIncomingDevice();
}
} // namespace

QueuingSocket::QueuingSocket(IOCompletionNotifier* pNotifier, qUnsignedInt32 uiOwnerValue, RootTransport* pTransport)
    : Socket(uiOwnerValue),
      m_pTransport(pTransport),
      m_oOutgoing(DeviceOf(pTransport, true), Time::GetTime()),
      m_oIncoming(DeviceOf(pTransport, false), Time::GetTime())
{
    SetNotifier(pNotifier);
    if (pNotifier != nullptr) {
        m_pSendContext = pNotifier->AllocateContext();
        m_pRecvContext = pNotifier->AllocateContext();
    }
    if (pTransport != nullptr)
        SetMTU(pTransport->GetMTU());
}

QueuingSocket::~QueuingSocket()
{
    // The other listeners must have given up their shares first; the one count left belongs to
    // whoever deletes the socket.
    VX_SYSTEMCHECK(m_uiRefCount == 1);
    Close();
    {
        // A closed socket completes nothing more: what it still had pending ends here, so that
        // releasing the contexts does not wait for it.
        IOCompletionNotifier::Guard oGuard(GetNotifier());
        for (IOContext* pContext : {m_pSendContext, m_pRecvContext})
            if (pContext != nullptr && pContext->IsPending())
                pContext->Complete(-1);
    }
    ReleaseIOContext(m_pSendContext);
    ReleaseIOContext(m_pRecvContext);
    m_pSendContext = nullptr;
    m_pRecvContext = nullptr;
}

void QueuingSocket::PostReceive(qUnsignedInt32 uiSize)
{
    VX_SYSTEMCHECK_TEXT(m_pRecvContext != NULL, "m_pRecvCompletionContext!=NULL");
    if (m_pRecvContext == nullptr || m_bRecvPending)
        return;
    // The context keeps the buffer's creation reference until TakeReceivedBuffer claims it. The
    // buffer and m_oLastSource must stay in place while the read runs, since it writes into both.
    Buffer* pBuffer = new Buffer(uiSize);
    m_pRecvContext->m_pBuffer = pBuffer;
    m_bRecvPending = true;
    RecvFrom(pBuffer->GetData(), pBuffer->GetSize(), &m_oLastSource, m_pRecvContext);
}

Buffer* QueuingSocket::TakeReceivedBuffer()
{
    if (m_pRecvContext == nullptr)
        return nullptr;
    Buffer* pBuffer = m_pRecvContext->m_pBuffer;
    m_pRecvContext->m_pBuffer = nullptr;
    // Everything is judged before the context goes back to idle. A transfer of 0 bytes, an error,
    // a closed socket or a count beyond the buffer's size all mean that nothing was received.
    const bool bReceived = m_pRecvContext->IsCompleted() && m_pRecvContext->m_iError == 0 &&
                           m_pRecvContext->m_uiTransferred > 0 && GetState() != CLOSE && pBuffer != nullptr &&
                           m_pRecvContext->m_uiTransferred <= pBuffer->GetSize();
    const qUnsignedInt32 uiTransferred = m_pRecvContext->m_uiTransferred;
    m_pRecvContext->m_byStatus = IOContext::Idle;
    m_bRecvPending = false;
    if (!bReceived) {
        if (pBuffer != nullptr)
            pBuffer->Release();
        return nullptr;
    }
    pBuffer->SetContentSize(uiTransferred);
    return pBuffer;
}

qUnsignedInt32 QueuingSocket::DecodeDatagram(Buffer* pBuffer, const SocketAddress& oSource, PacketChain& lstIncoming)
{
    // Counted before the loop because ExtractPacket shrinks the content: 100 bytes count as 100 *
    // 8 + 224 = 1024 bits.
    Count(RootTransport::BitsReceived, pBuffer->GetContentSize() * 8 + kHeaderBits);
    Count(RootTransport::PacketsReceived, 1);
    qUnsignedInt32 uiCount = 0;
    // Ends at the first front that does not parse; packets already extracted stay queued and the
    // unparsed rest remains in the buffer.
    while (PacketIn* pPacket = ExtractPacket(oSource, pBuffer)) {
        pPacket->m_uiLocalPort = GetLocalAddress().GetHostPort();
        pPacket->AddRef();
        lstIncoming.PushBack(pPacket);
        pPacket->SetQueued();
        ++uiCount;
    }
    return uiCount;
}

PacketIn* QueuingSocket::ExtractPacket(const SocketAddress& oSource, Buffer* pBuffer)
{
    PacketIn* pPacket = new PacketIn();
    pPacket->m_oPeerAddress = oSource;
    ByteStream oStream(pBuffer);
    qUnsignedInt32 uiEnd = 0;
    if (!pPacket->Parse(oStream, &uiEnd)) {
        pPacket->Release();
        return nullptr;
    }
    const qUnsignedInt32 uiLeft = pBuffer->GetContentSize() - uiEnd;
    // The rest slides to the front so that the next call parses from offset 0, and the ranges can
    // overlap, hence memmove. With 100 bytes and a packet ending at 60, 40 bytes move down.
    std::memmove(pBuffer->GetData(), pBuffer->GetData() + uiEnd, uiLeft);
    pBuffer->SetContentSize(uiLeft);
    return pPacket;
}

Buffer* QueuingSocket::BuildDatagram(PacketChain& lstDestination, qUnsignedInt32 uiMTU)
{
    while (!lstDestination.IsEmpty()) {
        Packet* pFirst = lstDestination.Begin();
        const bool bBundle = pFirst->GetType() != Packet::TYPE_RAW &&
                             StreamSettings::GetInstance(pFirst->GetStreamType()).m_oSendClock.m_bIncludePayloadSize;
        // Only the packet that opens the datagram is asked whether it is due; those bundled behind
        // it travel along without being asked.
        if (!pFirst->IsReadyToSend())
            return nullptr;
        ByteStream oDatagram(new Buffer(uiMTU));
        // The stream holds its own reference, so the creation reference can go; the AddRef before
        // the return makes the caller's.
        oDatagram.GetBuffer()->Release();
        qUnsignedInt32 uiNbBundles = 0;
        while (!lstDestination.IsEmpty()) {
            Packet* pPacket = lstDestination.Begin();
            // Writing to a scratch stream first gives the packet's size before the datagram is
            // touched.
            ByteStream oScratch;
            const bool bWritten = pPacket->Write(oScratch);
            const qUnsignedInt32 uiLength = oDatagram.GetBuffer()->GetContentSize();
            const qUnsignedInt32 uiScratch = oScratch.GetBuffer()->GetContentSize();
            // A packet that no longer fits opens the next datagram: with an MTU of 1000, sizes
            // 600, 300 and 200 give one datagram of 900 and leave the 200 queued.
            if (bWritten && uiLength + uiScratch > uiMTU && uiNbBundles > 0)
                break;
            if (!bWritten || uiLength + uiScratch > uiMTU) {
                // Raw and routed packets carry sizes from outside: one that cannot travel alone
                // is lost rather than blocking its queue.
                DropFirst(lstDestination, bWritten ? "exceeds the MTU" : "could not be written", uiScratch, uiMTU);
                break;
            }
            oDatagram.AppendBuffer(*oScratch.GetBuffer());
            pPacket->SetUnqueued();
            lstDestination.Erase(pPacket);
            pPacket->Release();
            ++uiNbBundles;
            if (!bBundle)
                break;
        }
        Buffer* pDatagram = oDatagram.GetBuffer();
        const qUnsignedInt32 uiLength = pDatagram->GetContentSize();
        // This round produced nothing but a dropped packet, so the next packet in the queue gets
        // its own try.
        if (uiNbBundles == 0)
            continue;
        VX_SYSTEMCHECK_TEXT(uiLength > 0, "pByteStream->GetLength() > 0");
        VX_SYSTEMCHECK_TEXT(uiLength <= uiMTU, "pByteStream->GetLength() <= uiMTU");
        Count(RootTransport::BitsSent, uiLength * 8 + kHeaderBits);
        Count(RootTransport::PacketsSent, 1);
        pDatagram->AddRef();
        return pDatagram;
    }
    return nullptr;
}

void QueuingSocket::DropFirst(PacketChain& lstDestination, const qChar* szWhy, qUnsignedInt32 uiSize,
                              qUnsignedInt32 uiMTU)
{
    Packet* pPacket = lstDestination.Begin();
    if (EventLog::Admits(EventLog::Warning))
        EventLog::GetInstance()->Printf(EventLog::Warning,
                                        "Dropping a packet of %u bytes to %s that %s (MTU %u bytes)", uiSize,
                                        pPacket->m_oPeerAddress.Text().CStr(), szWhy, uiMTU);
    pPacket->Trace(TRACE_ALWAYS);
    pPacket->SetUnqueued();
    lstDestination.Erase(pPacket);
    pPacket->Release();
    Count(RootTransport::PacketsLost, 1);
}

bool QueuingSocket::SendTo(Buffer* pBuffer, const SocketAddress& oDestination)
{
    if (pBuffer == nullptr)
        return false;
    if (pBuffer->GetContentSize() == 0) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "Trying to send UDP packet of size 0 to: %s",
                                            oDestination.Text().CStr());
        return false;
    }
    if (m_pSendContext == nullptr)
        return true;
    pBuffer->AddRef();
    // A buffer left from an earlier send is released only after the new one was referenced, in
    // case both are the same.
    if (m_pSendContext->m_pBuffer != nullptr)
        m_pSendContext->m_pBuffer->Release();
    m_pSendContext->m_pBuffer = pBuffer;
    m_oSendAddress = oDestination;
    m_bSendPending = true;
    if (Socket::SendTo(pBuffer->GetData(), pBuffer->GetContentSize(), &m_oSendAddress, m_pSendContext) == 0)
        return false;
    // A send refused at once gets a failed completion, so it is cleared through the same
    // FinishSend path as one that ran.
    if (!m_pSendContext->IsCompleted())
        m_pSendContext->Complete(-1);
    return true;
}

void QueuingSocket::FinishSend()
{
    if (m_pSendContext != nullptr) {
        if (m_pSendContext->m_pBuffer != nullptr)
            m_pSendContext->m_pBuffer->Release();
        m_pSendContext->m_pBuffer = nullptr;
        m_pSendContext->m_byStatus = IOContext::Idle;
    }
    m_bSendPending = false;
}

bool QueuingSocket::QueueOutgoing(Buffer* pBuffer, const SocketAddress& oDestination)
{
    if (pBuffer == nullptr)
        return false;
    m_oOutgoing.Push(pBuffer, oDestination);
    pBuffer->Release();
    return true;
}

bool QueuingSocket::FlushOutgoing()
{
    Buffer* pBuffer = nullptr;
    SocketAddress oDestination;
    // There is one send context, so a due datagram waits in the emulator until FinishSend has
    // cleared the send before it.
    if (m_bSendPending || !m_oOutgoing.Poll(pBuffer, oDestination))
        return false;
    const bool bFailed = SendTo(pBuffer, oDestination);
    // Poll's reference keeps the buffer alive through Pop, and SendTo holds another for as long as
    // the send runs.
    m_oOutgoing.Pop(pBuffer);
    pBuffer->Release();
    return bFailed;
}

void QueuingSocket::Count(qUnsignedInt32 uiCounter, qUnsignedInt32 uiAmount)
{
    if (m_pTransport != nullptr)
        m_pTransport->AddToCounter(static_cast<RootTransport::Counter>(uiCounter), uiAmount);
}

} // namespace Vexmar
