#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"

#include <list>

namespace Vexmar {

class CallContext;
class SocketDriver;

using StationURLList = std::list<StationURL, MemAllocator<StationURL>>;

// The application's hook into the transport: the station's local URLs, the order in which a peer's
// URLs are tried, their resolution before use, and notice of end points going away. The SDK's
// default adapter is installed until an application replaces it.
class TransportAdapter : public RootObject {
public:
    virtual ~TransportAdapter() = default;
    // One vxudp URL per numbered interface that is not loopback (the first interface's when every
    // one is); false when the machine lists no interface.
    virtual bool GetLocalURLs(StationURLList* plstLocalURLs);
    // Must complete the call context; the default leaves the URL as it is and succeeds at once.
    virtual bool ResolveURL(CallContext* pContext, StationURL* pURL, qInt32 iJobKind);
    virtual void OnEndPointDestroyed(StationURL* /*pURL*/) {}
    // Reorders the targets in place; the default drops nothing and ignores the own URLs.
    virtual void SortAndFilterTargetURLs(const StationURLList& lstOwnURLs, StationURLList& lstTargets);
    virtual bool Query() { return true; }
    virtual void OnInstall() {}
    virtual void OnTeardown() {}

    // The socket layer's driver that comes with the adapter; none for the default one.
    SocketDriver* m_pSocketDriver = nullptr;

    // The SDK's own adapter, a static object.
    static TransportAdapter* GetDefault();
};

// Private URLs first, then the public ones (bit 1 of "type"), each group in its former order; a
// list without public URLs is left as it is.
void OrderURLsPrivateFirst(StationURLList& lstURLs);

} // namespace Vexmar
