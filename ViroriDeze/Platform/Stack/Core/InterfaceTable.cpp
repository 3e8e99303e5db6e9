/*
 * Rebuilds a list of local interfaces from the platform and hands out its entries by index.
 * Refresh empties the table first, so a failed listing leaves it empty, and a pointer from
 * GetInterface must not be used after the next Refresh.
 */
#include "ViroriDeze/Platform/Stack/Core/InterfaceTable.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "platform/net/netInterfaces.h"

#include <arpa/inet.h>

namespace Vexmar {

bool InterfaceTable::Refresh()
{
    m_aInterfaces.clear();
    m_uiNbInterface = 0;
    std::vector<platform::net::InterfaceEntry> entries;
    if (!platform::net::listInterfaces(entries))
        return false;
    for (const platform::net::InterfaceEntry& entry : entries) {
        if (entry.address == 0 || (entry.flags & platform::net::kInterfaceLoopback) != 0)
            continue;
        InterfaceInfo info;
        info.SetName("Unknown");
        info.m_uiAddress = htonl(entry.address);
        info.m_uiNetmask = htonl(entry.netmask);
        // Sets all host bits; both operands are already in network order. Where the mask byte is
        // 0, an address byte of 10 becomes 255; where it is 255, the 10 stays.
        info.m_uiBroadcast = info.m_uiAddress | ~info.m_uiNetmask;
        info.m_uiFlags = entry.flags & (InterfaceInfo::kPointToPoint | InterfaceInfo::kBroadcast | InterfaceInfo::kLoopback);
        m_aInterfaces.push_back(info);
    }
    m_uiNbInterface = static_cast<qUnsignedInt32>(m_aInterfaces.size());
    return true;
}

const InterfaceInfo* InterfaceTable::GetInterface(qUnsignedInt32 uiIndex) const
{
    VX_SYSTEMCHECK(uiIndex < m_uiNbInterface);
    return uiIndex < m_uiNbInterface ? &m_aInterfaces[uiIndex] : nullptr;
}

} // namespace Vexmar
