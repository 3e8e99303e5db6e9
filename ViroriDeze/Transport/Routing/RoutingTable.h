#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"

#include <map>

namespace Vexmar {

// Which router reaches a destination: destination socket address to route socket address, ordered
// by address and then port. No lock of its own: callers hold the network lock.
class RoutingTable {
public:
    // False, storing nothing, when the route is 0 or the destination itself; an existing entry's
    // route changes only with bReplace (then true). A new entry answers true.
    bool Add(const SocketAddress& oDestination, const SocketAddress& oRoute, bool bReplace);
    bool Find(const SocketAddress& oDestination, SocketAddress& oRoute) const;
    void Remove(const SocketAddress& oDestination);
    void Clear() { m_mapRoutes.clear(); }
    qUnsignedInt32 GetSize() const { return static_cast<qUnsignedInt32>(m_mapRoutes.size()); }

    // Address and port (host order) of a socket address as one ordered key.
    using Key = qUnsignedInt64;
    static Key KeyOf(const SocketAddress& oAddress);
    static bool SameAddress(const SocketAddress& a, const SocketAddress& b) { return KeyOf(a) == KeyOf(b); }

private:
    using Entry = std::pair<const Key, SocketAddress>;
    std::map<Key, SocketAddress, std::less<Key>, MemAllocator<Entry>> m_mapRoutes;
};

} // namespace Vexmar
