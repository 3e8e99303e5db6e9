/*
 * Builds received packets in pool memory, each with its payload buffer attached from the start.
 */
#include "ViroriDeze/Transport/VXUDP/PacketIn.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"

namespace Vexmar {

FixedSizeMemoryPool* PacketIn::s_pPool = nullptr;

PacketIn::PacketIn()
{
    Buffer* pPayload = new Buffer(Buffer::kPoolBlockSize);
    SetPayload(pPayload);
    // SetPayload took the packet's own reference; this drops the creator's, so the packet alone
    // keeps the buffer alive.
    pPayload->Release();
}

void* PacketIn::operator new(std::size_t size) { return PooledObjectNew(s_pPool, size); }

void PacketIn::operator delete(void* pointer) { PooledObjectDelete(s_pPool, pointer); }

} // namespace Vexmar
