#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class PerfCounter;
class SystemSetting;

// The process-wide counters of server-side processing, the gauges of the protocol layer and its
// stream-manager setting. Made by the first user (a broker, a server protocol, a message job, a
// stream manager) and deleted by the last.
class ProtocolCounters {
public:
    static void Acquire();
    static void Release();
    // Null while nobody holds the counters.
    static ProtocolCounters* Get();

    PerfCounter* m_pNonBlockingRequests;
    PerfCounter* m_pBlockingRequests;
    PerfCounter* m_pSlowRequestsTotal;
    PerfCounter* m_pSlowRequestsExecution;
    // Gauges: their total goes up and down.
    PerfCounter* m_pUnusedServerProtocols;
    PerfCounter* m_pMessagesInProgress;
    // "UseDistinctPortForStreamManager": non-zero gives each stream manager a port of its own.
    SystemSetting* m_pUseDistinctPort;

private:
    ProtocolCounters();
    ~ProtocolCounters();
};

// Adds to a counter at the current SDK time; a gauge's decrease goes through Subtract.
void CountNow(PerfCounter* pCounter, qUnsignedInt32 uiAmount = 1);

} // namespace Vexmar
