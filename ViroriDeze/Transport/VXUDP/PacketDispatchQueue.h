#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Transport/VXUDP/SequenceId.h"

#include <map>

namespace Vexmar {

class Packet;
class WaterMark;

// The receive side of an end point's reliability: holds reliable packets until every one before
// them arrived and hands them over in sequence order, each once. It holds only ids less than a
// bound (the setting "DispatchQueueBound") ahead of the next expected one, so that no peer can make
// it keep half the sequence space; the end point drops a packet beyond it unacknowledged, and its
// sender sends it again. Every operation runs under the network lock.
class PacketDispatchQueue : public RootObject {
public:
    PacketDispatchQueue();
    ~PacketDispatchQueue();
    PacketDispatchQueue(const PacketDispatchQueue&) = delete;
    PacketDispatchQueue& operator=(const PacketDispatchQueue&) = delete;

    // Whether the id lies behind the next expected one (a packet already handed over).
    bool IsOld(qUnsignedInt16 uiSequenceID) const;
    // Whether the id is within the bound ahead of the next expected one.
    bool IsWithinBound(qUnsignedInt16 uiSequenceID) const;
    // Keeps the packet with a reference; false (nothing kept) for an old id, one already held or
    // one beyond the bound.
    bool Queue(Packet* pPacket);
    // The packet of the next expected id, which then advances; it leaves the queue with its
    // reference, which the caller releases. None while that id has not arrived.
    Packet* GetNext();
    void Purge();

    qUnsignedInt16 GetNextExpected() const { return m_uiNextExpected; }
    qUnsignedInt32 GetNbPackets() const { return static_cast<qUnsignedInt32>(m_mapPackets.size()); }

    // The water mark "VXUDP Dispatch Queue", made by the SDK's start-up.
    static void StaticInitialize();
    static void StaticTeardown();
    static const WaterMark* GetWaterMark();

private:
    using Entry = std::pair<const qUnsignedInt16, Packet*>;
    using PacketMap = std::map<qUnsignedInt16, Packet*, SequenceLess, MemAllocator<Entry>>;

    PacketMap m_mapPackets;
    qUnsignedInt16 m_uiNextExpected = 1;
};

} // namespace Vexmar
