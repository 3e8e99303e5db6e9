#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Transport/NAT/ConnectivityTester.h"

namespace Vexmar {

// Starts NAT traversal towards every station of the list and waits for their answers with a
// JobWaitForProbes. Reference counted: the last Release destroys it.
class DefaultConnectivityTester : public ConnectivityTester, public RefCountedObject {
public:
    bool TestConnectivity(CallContext* pContext, StationProbeList* pStations, qUnsignedInt32 uiTimeoutMs,
                          qInt32 iJobKind) override;
};

} // namespace Vexmar
