#pragma once

#include "ViroriDeze/Transport/VXUDP/Packet.h"

#include <cstddef>

namespace Vexmar {

class FixedSizeMemoryPool;

// A received packet, with a fresh payload buffer that the parser fills.
class PacketIn : public Packet {
public:
    PacketIn();
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    void Trace(qUnsignedInt32 uiMask) override { TraceAs(uiMask, true); }

    static FixedSizeMemoryPool* s_pPool;

protected:
    WaterMark* GetQueueSize() const override { return s_pIncomingQueueSize; }
};

} // namespace Vexmar
