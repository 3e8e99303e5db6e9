/*
 * Packets enter through Queue under their sequence id and leave through GetNext, which looks up
 * one id only, so a gap holds back everything behind it until the missing packet arrives. Both
 * judge by m_uiNextExpected, which GetNext alone advances. The reference taken on entry leaves
 * with the packet or is dropped by Purge. One water mark counts the packets of all queues
 * together.
 */
#include "ViroriDeze/Transport/VXUDP/PacketDispatchQueue.h"

#include "ViroriDeze/Platform/Core/WaterMark.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/TransportSettings.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"

namespace Vexmar {

namespace {
WaterMark* s_pQueuedPackets = nullptr;
} // namespace

void PacketDispatchQueue::StaticInitialize() { s_pQueuedPackets = new WaterMark("VXUDP Dispatch Queue"); }

void PacketDispatchQueue::StaticTeardown()
{
    delete s_pQueuedPackets;
    s_pQueuedPackets = nullptr;
}

const WaterMark* PacketDispatchQueue::GetWaterMark() { return s_pQueuedPackets; }

PacketDispatchQueue::PacketDispatchQueue() = default;

PacketDispatchQueue::~PacketDispatchQueue() { Purge(); }

bool PacketDispatchQueue::IsOld(qUnsignedInt16 uiSequenceID) const
{
    return SequenceDistance(uiSequenceID, m_uiNextExpected) < 0;
}

bool PacketDispatchQueue::IsWithinBound(qUnsignedInt16 uiSequenceID) const
{
    const qInt32 iAhead = SequenceDistance(uiSequenceID, m_uiNextExpected);
    return iAhead >= 0 && static_cast<qUnsignedInt32>(iAhead) < TransportSettings::DispatchQueueBound();
}

bool PacketDispatchQueue::Queue(Packet* pPacket)
{
    NetworkLock oLock;
    // A duplicate of a packet already handed over is caught as old, one of a packet still waiting
    // by the map lookup. With id 5 expected and a bound of 100, ids 5 to 104 are kept.
    if (pPacket == nullptr || IsOld(pPacket->m_uiSequenceID) || !IsWithinBound(pPacket->m_uiSequenceID) ||
        m_mapPackets.count(pPacket->m_uiSequenceID) != 0)
        return false;
    pPacket->AddRef();
    m_mapPackets[pPacket->m_uiSequenceID] = pPacket;
    if (s_pQueuedPackets != nullptr)
        s_pQueuedPackets->Add(1);
    return true;
}

Packet* PacketDispatchQueue::GetNext()
{
    NetworkLock oLock;
    auto it = m_mapPackets.find(m_uiNextExpected);
    if (it == m_mapPackets.end())
        return nullptr;
    Packet* pPacket = it->second;
    m_mapPackets.erase(it);
    // Wraps from 65535 to 0, which SequenceDistance treats as one step ahead.
    ++m_uiNextExpected;
    if (s_pQueuedPackets != nullptr)
        s_pQueuedPackets->Subtract(1);
    return pPacket;
}

// The next expected id stays as it is, so the sequence goes on from there.
void PacketDispatchQueue::Purge()
{
    NetworkLock oLock;
    for (auto& [uiID, pPacket] : m_mapPackets) {
        if (s_pQueuedPackets != nullptr)
            s_pQueuedPackets->Subtract(1);
        pPacket->Release();
    }
    m_mapPackets.clear();
}

} // namespace Vexmar
