#pragma once

#include "ViroriDeze/HTTP/HTTPEngineCurlBase.h"
#include "ViroriDeze/HTTP/HTTPEngineThreadConfiguration.h"

#include <atomic>

namespace Vexmar {

class ObjectThread;

// The engine driven by its own thread, "HTTPEngine Thread", made at the first scheduling. While no
// transfer is active the thread wakes every idle sleep; otherwise it updates, then pauses for the
// sleep period.
class HTTPEngineThread : public HTTPEngineCurlBase {
public:
    static constexpr qInt32 kIdleSleepMs = 100;

    // Copies the configuration; the defaults without one.
    explicit HTTPEngineThread(const HTTPEngineThreadConfiguration* pConfiguration = nullptr);
    ~HTTPEngineThread() override;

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

    CriticalSection m_csThread;
    ObjectThread* m_pHTPPThread = nullptr;
    qInt32 m_iSleepPeriod = 0;
    qInt32 m_iIdleSleep = kIdleSleepMs;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bIdle{false};
};

} // namespace Vexmar
