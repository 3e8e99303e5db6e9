#pragma once

#include "ViroriDeze/HTTP/HTTPEngineCurlBase.h"
#include "ViroriDeze/HTTP/HTTPEngineThreadConfiguration.h"

#include <atomic>

namespace Vexmar {

class ObjectThread;

// The engine driven by its own thread, "HTTPEngine Thread", made at the first scheduling. The
// thread waits in libcurl for socket activity and libcurl's own timers; a new request and the
// stop wake it. While a transfer is active it updates at least once per sleep period (100 ms
// when the period is 0), so that the inactivity deadline is checked; while none is, it waits
// until woken.
class HTTPEngineThread : public HTTPEngineCurlBase {
public:
    static constexpr qInt32 kActiveWaitMs = 100;

    // Copies the configuration; the defaults without one.
    explicit HTTPEngineThread(const HTTPEngineThreadConfiguration* pConfiguration = nullptr);
    // An engine whose thread runs still is shut down first; one left running there fails a check.
    ~HTTPEngineThread() override;

    bool Shutdown() override;
    bool ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult, HTTPClientImpl* pClient) override;
    void ReleaseRequest(qInt32 iRequestId) override;

    // The thread body; the argument is the instance context to run in.
    void ThreadMain(void* pInstanceContext);

    bool HasThread() const { return m_pHTPPThread != nullptr; }
    bool IsIdle() const { return m_bIdle.load(); }

private:
    const HTTPEngineThreadConfiguration& Configuration() const;
    // False when the thread could not be launched.
    bool StartThread();
    static void WakeThread(void* pEngine);

    CriticalSection m_csThread;
    ObjectThread* m_pHTPPThread = nullptr;
    qInt32 m_iSleepPeriod = 0;
    bool m_bThreadLeftRunning = false;
    std::atomic<bool> m_bIdle{false};
};

} // namespace Vexmar
