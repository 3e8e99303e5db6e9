#pragma once

#include "ViroriDeze/Transport/VXUDP/Packet.h"

#include <cstddef>

namespace Vexmar {

class FixedSizeMemoryPool;
class VXUDPEndPoint;

// A packet to send: the type and flags, the payload it keeps a reference to, and what the
// end point and its sliding window keep on it.
class PacketOut : public Packet {
public:
    PacketOut(VXUDPEndPoint* pEndPoint, qByte byType, qByte byFlags, Buffer* pPayload);
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    void Trace(qUnsignedInt32 uiMask) override { TraceAs(uiMask, false); }

    // The time record of a packet that waits for its acknowledgement: the retransmission interval,
    // when the time-out manager fires it, and when it is given up whatever its count (0: never).
    qUnsignedInt32 m_uiInterval = 0;
    Time m_tTimeout;
    Time m_tExpiry;
    // When the packet last went to the transport.
    Time m_tLastSent;
    VXUDPEndPoint* m_pEndPoint;
    qUnsignedInt16 m_uiTransmissionCount = 0;
    bool m_bSendNow = false;
    bool m_bScheduled = false;

    static FixedSizeMemoryPool* s_pPool;

protected:
    bool IsSendNow() const override { return m_bSendNow; }
    WaterMark* GetQueueSize() const override { return s_pOutgoingQueueSize; }
};

} // namespace Vexmar
