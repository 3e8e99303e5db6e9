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

    // When the sliding window sends the packet again.
    Time m_tTimeout;
    void* m_pWindowEntry = nullptr;
    VXUDPEndPoint* m_pEndPoint;
    qUnsignedInt16 m_uiTransmissionCount = 0;
    void* m_pEndPointLinks[2] = {};
    bool m_bSendNow = false;

    static FixedSizeMemoryPool* s_pPool;

protected:
    bool IsSendNow() const override { return m_bSendNow; }
    WaterMark* GetQueueSize() const override { return s_pOutgoingQueueSize; }
};

} // namespace Vexmar
