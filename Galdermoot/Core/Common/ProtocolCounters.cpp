/*
 * Keeps one shared set of performance counters alive by counting its users. Users pair Acquire
 * with Release; the first Acquire builds the set and the last Release deletes it. Get takes no
 * lock, so a caller should hold its own Acquire for as long as it uses the pointer.
 */
#include "Galdermoot/Core/Common/ProtocolCounters.h"

#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"

#include <mutex>

namespace Vexmar {

namespace {

std::mutex& CountersMutex()
{
    // Built on first use, so Acquire also works from another file's static initialiser.
    static std::mutex mutex;
    return mutex;
}

ProtocolCounters* g_pCounters = nullptr;
qUnsignedInt32 g_uiUsers = 0;

PerfCounter* MakeCounter(const qChar* szName, const qChar* szDescription)
{
    return new PerfCounter(szName, Time::GetTime(), false, szDescription);
}

} // namespace

ProtocolCounters::ProtocolCounters()
    : m_pNonBlockingRequests(MakeCounter("Non Blocking Requests", "Counts the number of non blocking requests issued")),
      m_pBlockingRequests(MakeCounter("Blocking Requests", "Counts the number of blocking requests issued")),
      m_pSlowRequestsTotal(MakeCounter("Slow Requests - Total", "Request that uses more than 500 ms to be treated")),
      m_pSlowRequestsExecution(
          MakeCounter("Slow Requests - Execution", "Request that uses more than 500 ms to be executed")),
      m_pUnusedServerProtocols(MakeCounter("Non-Initialized ServerProtocols Instances",
                                           "Server protocols that has been instantiated but never used yet.")),
      m_pMessagesInProgress(MakeCounter("Nb of Protocol Msg in progress", "Protocol messages being processed")),
      m_pUseDistinctPort(new SystemSetting("UseDistinctPortForStreamManager", 0))
{
}

ProtocolCounters::~ProtocolCounters()
{
    delete m_pNonBlockingRequests;
    delete m_pBlockingRequests;
    delete m_pSlowRequestsTotal;
    delete m_pSlowRequestsExecution;
    delete m_pUnusedServerProtocols;
    delete m_pMessagesInProgress;
    delete m_pUseDistinctPort;
}

void ProtocolCounters::Acquire()
{
    std::lock_guard<std::mutex> lock(CountersMutex());
    // The count is tested before it grows: 0 to 1 builds the counters, 1 to 2 only adds a user.
    if (g_uiUsers++ == 0)
        g_pCounters = new ProtocolCounters();
}

void ProtocolCounters::Release()
{
    std::lock_guard<std::mutex> lock(CountersMutex());
    // A surplus Release is ignored; otherwise the unsigned count would wrap from 0 to 4294967295.
    if (g_uiUsers == 0)
        return;
    if (--g_uiUsers == 0) {
        delete g_pCounters;
        // Get returns null again, and the next Acquire starts a new set.
        g_pCounters = nullptr;
    }
}

ProtocolCounters* ProtocolCounters::Get() { return g_pCounters; }

void CountNow(PerfCounter* pCounter, qUnsignedInt32 uiAmount)
{
    if (pCounter != nullptr)
        pCounter->Add(Time::GetTime(), uiAmount);
}

} // namespace Vexmar
