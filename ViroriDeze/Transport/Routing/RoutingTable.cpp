/*
 * Keeps one route per destination in an ordered map, with address and port packed into a single
 * number as the key. Add, Find and Remove build that key the same way, so a route stored for one
 * port is not found under another port of the same host.
 */
#include "ViroriDeze/Transport/Routing/RoutingTable.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

RoutingTable::Key RoutingTable::KeyOf(const SocketAddress& oAddress)
{
    return (static_cast<Key>(oAddress.GetHostAddress()) << 16) | oAddress.GetHostPort();
}

bool RoutingTable::Add(const SocketAddress& oDestination, const SocketAddress& oRoute, bool bReplace)
{
    if (oRoute.GetHostAddress() == 0 || SameAddress(oRoute, oDestination))
        return false;
    VX_SYSTEMCHECK_TEXT(oDestination.GetHostAddress() != 0, "rDest.GetAddress() != 0");
    if (TraceLog::Admits(D_TRACE_ROUTING)) {
        StringStream line;
        line << "Adding a routing table entry (" << oDestination.Text() << ", " << oRoute.Text() << ")";
        TraceLine(line);
    }
    // An existing entry survives emplace unchanged, and the iterator then points at it for the
    // replacement.
    auto [it, bInserted] = m_mapRoutes.emplace(KeyOf(oDestination), oRoute);
    if (bInserted)
        return true;
    if (!bReplace)
        return false;
    it->second = oRoute;
    return true;
}

bool RoutingTable::Find(const SocketAddress& oDestination, SocketAddress& oRoute) const
{
    auto it = m_mapRoutes.find(KeyOf(oDestination));
    if (it == m_mapRoutes.end())
        return false;
    oRoute = it->second;
    return true;
}

void RoutingTable::Remove(const SocketAddress& oDestination) { m_mapRoutes.erase(KeyOf(oDestination)); }

} // namespace Vexmar
