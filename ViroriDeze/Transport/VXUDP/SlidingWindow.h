#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Transport/VXUDP/SequenceId.h"

#include <map>

namespace Vexmar {

class PacketOut;
class VXUDPEndPoint;
class WaterMark;

// The send side of an end point's reliability: numbers reliable packets, holds them until they
// are acknowledged and lets at most the window size of them be in flight. Every operation runs
// under the network lock. All windows of the process are registered by id and watched together:
// when the packets they hold pass a threshold, the large windows are traced.
class SlidingWindow : public RootObject {
public:
    static constexpr qUnsignedInt32 kWatchdogStep = 5000;
    static constexpr qUnsignedInt32 kWatchdogReset = 500;
    static constexpr qUnsignedInt32 kLargeWindow = 100;

    SlidingWindow(qUnsignedInt16 uiWindowSize, VXUDPEndPoint* pEndPoint = nullptr);
    ~SlidingWindow();
    SlidingWindow(const SlidingWindow&) = delete;
    SlidingWindow& operator=(const SlidingWindow&) = delete;

    // Numbers the packet and keeps a reference to it.
    void Push(PacketOut* pPacket);
    // The next packet to transmit when the window has room, else none.
    PacketOut* GetNextToSend();
    PacketOut* Find(qUnsignedInt16 uiSequenceID);
    // Releases the packet of the id; an id not held changes nothing.
    void Acknowledged(qUnsignedInt16 uiSequenceID);
    bool HasPendingData() const { return m_uiNbDataPacketsPending > 0; }
    void Purge();

    qUnsignedInt16 GetLeftEdge() const { return m_lcLeftEdge; }
    qUnsignedInt16 GetRightEdge() const { return m_lcRightEdge; }
    qUnsignedInt16 GetNextSeqId() const { return m_lcNextSeqId; }
    qUnsignedInt32 GetNbPackets() const { return static_cast<qUnsignedInt32>(m_mapPackets.size()); }
    qUnsignedInt32 GetID() const { return m_uiID; }

    // The statics (the water mark "VXUDP Sliding Window", the watchdog threshold, the id counter
    // and the registry), made by the SDK's start-up.
    static void StaticInitialize();
    static void StaticTeardown();
    static const WaterMark* GetWaterMark();
    static qUnsignedInt32 GetWatchdogThreshold();

private:
    using Entry = std::pair<const qUnsignedInt16, PacketOut*>;
    using PacketMap = std::map<qUnsignedInt16, PacketOut*, SequenceLess, MemAllocator<Entry>>;

    void CheckEdges() const;
    void TracePush(const qChar* szPrefix) const;
    static void Watchdog(const qChar* szOperation);

    PacketMap m_mapPackets;
    qUnsignedInt16 m_uiWindowSize;
    qUnsignedInt16 m_lcNextSeqId = 1;
    qUnsignedInt16 m_lcLeftEdge = 1;
    qUnsignedInt16 m_lcRightEdge = 1;
    qUnsignedInt32 m_uiNbDataPacketsPending = 0;
    qUnsignedInt32 m_uiID = 0;
    VXUDPEndPoint* m_pEndPoint;
};

} // namespace Vexmar
