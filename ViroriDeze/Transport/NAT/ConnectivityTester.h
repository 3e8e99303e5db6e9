#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class CallContext;
class StationProbeList;

// Probes the stations of a list and completes the call context when they all answered or the
// time ran out.
class ConnectivityTester {
public:
    virtual ~ConnectivityTester() = default;
    // Time-out 0xFFFFFFFF: none.
    virtual bool TestConnectivity(CallContext* pContext, StationProbeList* pStations, qUnsignedInt32 uiTimeoutMs,
                                  qInt32 iJobKind) = 0;
};

} // namespace Vexmar
