#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class CallContext;
class ConnectivityTester;
class NATTransportAdapter;
class StationProbeList;
class StationURL;

// The application's entry to NAT traversal, one per Network: the installed connectivity tester,
// and the adapter registration and public-URL calls of the network's engine.
class ConnectivityManager {
public:
    // The current Network's manager; a Network must exist.
    static ConnectivityManager* GetInstance();

    // False when a tester is installed already (that one stays).
    bool SetConnectivityTester(ConnectivityTester* pTester);
    // True when a tester was installed; it is removed.
    bool ClearConnectivityTester();
    ConnectivityTester* GetConnectivityTester() const { return m_pTester; }

    static bool RegisterNATTransportAdapter(qUnsignedInt32 uiURLType, NATTransportAdapter* pAdapter);
    static bool UnregisterNATTransportAdapter(qUnsignedInt32 uiURLType);
    static bool FetchPublicURL(CallContext* pContext, qUnsignedInt32 uiURLType, qInt32 iJobKind);
    static bool GetPublicURL(qUnsignedInt32 uiURLType, StationURL* pURL);
    // Clears every station's results and hands the list to the tester; false without one.
    static bool TestConnectivity(CallContext* pContext, StationProbeList* pStations, qUnsignedInt32 uiTimeoutMs,
                                 qInt32 iJobKind);

private:
    ConnectivityTester* m_pTester = nullptr;
};

} // namespace Vexmar
