#include "ViroriDeze/Transport/VXUDP/PacketIn.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"
#include "ViroriDeze/Platform/Core/WaterMark.h"

namespace Vexmar {

FixedSizeMemoryPool* PacketIn::s_pPool = nullptr;

PacketIn::PacketIn()
{
    Buffer* pPayload = new Buffer(Buffer::kPoolBlockSize);
    SetPayload(pPayload);
    pPayload->Release();
}

void* PacketIn::operator new(std::size_t size) { return PooledObjectNew(s_pPool, size); }

void PacketIn::operator delete(void* pointer) { PooledObjectDelete(s_pPool, pointer); }

void PacketIn::SetQueued()
{
    Packet::SetQueued();
    if (s_pIncomingQueueSize != nullptr)
        s_pIncomingQueueSize->Add(1);
}

void PacketIn::SetUnqueued()
{
    Packet::SetUnqueued();
    if (s_pIncomingQueueSize != nullptr)
        s_pIncomingQueueSize->Subtract(1);
}

} // namespace Vexmar
