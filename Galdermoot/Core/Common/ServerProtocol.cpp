/*
 * Runs one incoming request through a generated dispatcher and keeps the performance counters
 * around it. ProcessRequest is the entry: it creates the counters on first use, sets the caller,
 * has DispatchWithLock choose the locking for DispatchRequest, then records errors, slow requests
 * and traffic. The counters object shared by the protocols is acquired in the constructor and
 * released in the destructor, so code in between may use it.
 */
#include "Galdermoot/Core/Common/ServerProtocol.h"

#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"
#include "Galdermoot/Core/Common/ProtocolCounters.h"
#include "Galdermoot/Core/Common/ProtocolRequestBrokerInterface.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

const qChar* const ServerProtocol::s_szClassName = "ServerProtocol";

ServerProtocol::ServerProtocol(qUnsignedInt32 uiFlags, const qChar* szName) : Protocol(uiFlags, szName)
{
    // Acquire must come before Get, since the next line already adds this protocol to the shared
    // count of unused ones.
    ProtocolCounters::Acquire();
    CountNow(ProtocolCounters::Get()->m_pUnusedServerProtocols);
}

ServerProtocol::~ServerProtocol()
{
    // The unused count was raised once in the constructor and must drop once per object.
    // CreateCounters lowers it at the first request; a protocol that served none still has a null
    // m_pProtocolCalls and lowers it here. The shared counters are released last because this step
    // needs them.
    if (m_pProtocolCalls == nullptr)
        ProtocolCounters::Get()->m_pUnusedServerProtocols->Subtract(1);
    delete m_pProtocolCalls;
    delete m_pRequestTraffic;
    delete m_pResponseTraffic;
    ProtocolCounters::Release();
}

const qChar* ServerProtocol::GetClassName() const { return s_szClassName; }

bool ServerProtocol::IsAKindOf(const qChar* szClassName) const
{
    return String::AreEqual(szClassName, s_szClassName) || Protocol::IsAKindOf(szClassName);
}

void ServerProtocol::CreateCounters()
{
    // m_pProtocolCalls stands for the whole set: once it exists, the later requests return here
    // and the unused count is not lowered twice.
    if (m_pProtocolCalls != nullptr)
        return;
    String strName(GetName());
    // Protocols left with the default name would share counter names, so the ID tells them apart:
    // an unnamed protocol with ID 18 gets "Protocol 18/Calls".
    if (String::AreEqual(strName.CStr(), "<unknown>"))
        strName.Format("Protocol %u", qUnsignedInt32(GetProtocolID()));
    const auto make = [&](const qChar* szNameFormat, const qChar* szDescriptionFormat) {
        String strCounter;
        String strDescription;
        strCounter.Format(szNameFormat, strName.CStr());
        strDescription.Format(szDescriptionFormat, strName.CStr());
        return new PerfCounter(strCounter.CStr(), Time::GetTime(), false, strDescription.CStr());
    };
    m_pProtocolCalls = make("%s/Calls", "Counts the number of protocol calls: %s");
    m_pRequestTraffic = make("%s/RequestTraffic", "Record the traffic request for: %s (for external protocols only)");
    m_pResponseTraffic = make("%s/ResponseTraffic", "Record the traffic response for: %s (for external protocols only)");
    ProtocolCounters::Get()->m_pUnusedServerProtocols->Subtract(1);
}

CallProtocolMethodOperation* ServerProtocol::GetCurrentOperation() const
{
    ProtocolRequestBrokerInterface* pBroker = GetRequestBroker();
    return pBroker != nullptr ? pBroker->GetCurrentOperation() : nullptr;
}

// Chooses between three ways to run the dispatcher: directly when the protocol is flagged
// ThreadSafe or there is no scheduler, with the system lock released on the dispatching thread,
// and with the lock held on other threads. Just the last counts as a blocking request.
qResult ServerProtocol::DispatchWithLock(ByteStream* pRequest, ByteStream* pResponseBody)
{
    ProtocolCounters* pCounters = ProtocolCounters::Get();
    Scheduler* pScheduler = Scheduler::GetInstance();
    if (HasFlags(ThreadSafe) || pScheduler == nullptr) {
        CountNow(pCounters->m_pNonBlockingRequests);
        return DispatchRequest(pRequest, pResponseBody);
    }
    CriticalSection& rLock = pScheduler->SystemLock();
    if (pScheduler->IsDispatchingThread()) {
        // The dispatching thread gives the lock up entirely so that the operation may wait on
        // other jobs; it takes it back to the same depth afterwards.
        const qUnsignedInt32 uiDepth = rLock.ValidateOwnership(true) ? rLock.GetRecursionCount() : 0;
        // A recursive lock is free for others after as many Leave calls as there were Enter calls.
        // With a recursion count of 2 it is left twice and entered twice again; when this thread
        // does not own it, the depth is 0 and both loops do nothing.
        for (qUnsignedInt32 i = 0; i < uiDepth; ++i)
            rLock.Leave();
        CountNow(pCounters->m_pNonBlockingRequests);
        const qResult iResult = DispatchRequest(pRequest, pResponseBody);
        for (qUnsignedInt32 i = 0; i < uiDepth; ++i)
            rLock.Enter();
        return iResult;
    }
    if (EventLog::Admits(EventLog::Always))
        EventLog::GetInstance()->Printf(EventLog::Always,
                                        "Warning!! This protocol (ID = %u) does not have the ProtocolFlags::ThreadSafe "
                                        "flag set. Incrementing the Blocking Request counter.",
                                        qUnsignedInt32(GetProtocolID()));
    CountNow(pCounters->m_pBlockingRequests);
    // Held until the dispatcher has returned, so requests that come this way run one at a time.
    ScopedCS lock(rLock);
    return DispatchRequest(pRequest, pResponseBody);
}

void ServerProtocol::ProcessRequest(ByteStream* pRequest, ByteStream* pResponseBody, bool* pbRespond,
                                    EndPoint* pEndPoint)
{
    CreateCounters();
    CountNow(m_pProtocolCalls);
    if (pEndPoint != nullptr)
        SetCaller(pEndPoint);

    // Fetched before the dispatch, because both the arrival time and the place for an error come
    // from it. It is null without a broker.
    CallProtocolMethodOperation* pOperation = GetCurrentOperation();
    const Time tStart = Time::GetTime();
    // A default Time means that no arrival was recorded; the start then stands in, and both
    // measurements below give the same value.
    const Time tArrival = pOperation != nullptr && pOperation->GetArrival() != Time() ? pOperation->GetArrival() : tStart;
    const qResult iResult = DispatchWithLock(pRequest, pResponseBody);
    // Negative results are failures. They are stored in the operation and do not change
    // *pbRespond, so a failed request still gets its response unless the protocol is OneWay.
    if (iResult < 0) {
        VX_SYSTEMCHECK_TEXT(pOperation != nullptr, "GetCurrentOperation()!=NULL");
        if (pOperation != nullptr)
            pOperation->SetError(Result(iResult, __FILE__, __LINE__));
    }
    const Time tEnd = Time::GetTime();
    ProtocolCounters* pCounters = ProtocolCounters::Get();
    // Total time includes the wait before the dispatch, execution time does not. Arrival at 0,
    // start at 400 and end at 600 ms give 600 and 200: the request is slow in total but not in
    // execution. Exactly 500 ms is not slow.
    if (tEnd - tArrival > kSlowRequestMs)
        CountNow(pCounters->m_pSlowRequestsTotal);
    if (tEnd - tStart > kSlowRequestMs)
        CountNow(pCounters->m_pSlowRequestsExecution);

    // The caller applies to this one request, so a protocol that is not local drops it before the
    // next.
    if (!IsLocal())
        SetCaller(nullptr);
    *pbRespond = !HasFlags(OneWay);
    if (HasFlags(External) && pEndPoint != nullptr) {
        // Traffic is counted just for External protocols called through an end point, and the
        // response body only when it is due to be sent.
        CountNow(m_pRequestTraffic, pRequest->GetBuffer()->GetContentSize());
        if (*pbRespond)
            CountNow(m_pResponseTraffic, pResponseBody->GetBuffer()->GetContentSize());
    }
}

} // namespace Vexmar
