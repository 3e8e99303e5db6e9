/*
 * Builds packets to send in pool memory, with type and flags packed into one byte.
 */
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"

#include "ViroriDeze/Platform/Core/FixedSizeMemoryPool.h"

namespace Vexmar {

FixedSizeMemoryPool* PacketOut::s_pPool = nullptr;

PacketOut::PacketOut(VXUDPEndPoint* pEndPoint, qByte byType, qByte byFlags, Buffer* pPayload) : m_pEndPoint(pEndPoint)
{
    // The masks keep either part from spilling into the other: TYPE_DATA (2) with FLAG_RELIABLE
    // (0x10) gives 0x12.
    m_byTypeAndFlags = static_cast<qByte>((byFlags & ~kTypeMask) | (byType & kTypeMask));
    SetPayload(pPayload);
}

void* PacketOut::operator new(std::size_t size) { return PooledObjectNew(s_pPool, size); }

void PacketOut::operator delete(void* pointer) { PooledObjectDelete(s_pPool, pointer); }

} // namespace Vexmar
