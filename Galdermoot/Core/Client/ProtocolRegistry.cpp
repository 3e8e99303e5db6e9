/*
 * Keeps protocols by id in two maps, index 1 for the server side and 0 for the other, and releases
 * them when it is destroyed.
 */
#include "Galdermoot/Core/Client/ProtocolRegistry.h"

#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

ProtocolRegistry::~ProtocolRegistry()
{
    for (auto& map : m_mapProtocols) {
        for (auto& [id, pProtocol] : map)
            pProtocol->Release();
        map.clear();
    }
}

bool ProtocolRegistry::Register(Protocol* pProtocol)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    auto& map = m_mapProtocols[pProtocol->GetSide() == Protocol::ServerSide ? 1 : 0];
    // emplace inserts nothing when the id is taken, so the first registration stays and the
    // newcomer is released.
    if (!map.emplace(pProtocol->GetProtocolID(), pProtocol).second)
        pProtocol->Release();
    return true;
}

Protocol* ProtocolRegistry::Find(qUnsignedInt16 uiProtocolID, Protocol::Side eSide) const
{
    ScopedOptionalCS lock(CurrentSystemLock());
    const auto& map = m_mapProtocols[eSide == Protocol::ServerSide ? 1 : 0];
    const auto it = map.find(uiProtocolID);
    // No reference is added for the caller; the registry goes on owning the protocol.
    return it != map.end() ? it->second : nullptr;
}

std::size_t ProtocolRegistry::GetNbProtocols(Protocol::Side eSide) const
{
    return m_mapProtocols[eSide == Protocol::ServerSide ? 1 : 0].size();
}

} // namespace Vexmar
