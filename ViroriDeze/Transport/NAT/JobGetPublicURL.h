#pragma once

#include "ViroriDeze/Core/Job.h"

#include <atomic>

namespace Vexmar {

class NATTraversalEngine;

// Sends ECHOs until the echo server's answer gives this station's public URL: 10 at most, 250 ms
// apart, then the call fails with OperationAborted.
class JobGetPublicURL : public Job {
public:
    static constexpr qUnsignedInt32 kMaxEchoes = 10;
    static constexpr qUnsignedInt32 kEchoPeriodMs = 250;

    JobGetPublicURL(qUnsignedInt32 uiCallId, NATTraversalEngine* pEngine, qInt32 iJobKind);
    ~JobGetPublicURL() override;

    void Run() override;
    // Under the system lock: the answer came, noticed at the next run while the call is alive.
    void NotifyURLReceived();
    // The engine goes away before the job.
    void DetachEngine() { m_pEngine = nullptr; }

    qUnsignedInt32 GetNbEchoes() const { return m_uiEchoes; }

private:
    void Finish(bool bSuccess, qResult iCode);

    qUnsignedInt32 m_uiCallId;
    NATTraversalEngine* m_pEngine;
    std::atomic<bool> m_bURLReceived{false};
    qUnsignedInt32 m_uiEchoes = 0;
};

} // namespace Vexmar
