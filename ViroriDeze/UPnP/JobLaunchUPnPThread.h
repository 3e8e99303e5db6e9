#pragma once

#include "ViroriDeze/Core/StepSequenceJob.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/UPnP/ThreadPerformUPnP.h"

#include <string>

namespace Vexmar {

// Runs one port-mapping operation on its own thread, polls it, and completes the caller's call
// context with its result.
class JobLaunchUPnPThread : public StepSequenceJob {
public:
    static constexpr qUnsignedInt32 kStopRequestFlag = 0x20;

    JobLaunchUPnPThread(qUnsignedInt32 uiCallId, qUnsignedInt32 uiOperation, const SocketAddress& oInternalAddress,
                        qUnsignedInt16 uiFirstPort, const char* szDescription, qUnsignedInt16 uiLastPort,
                        ThreadPerformUPnP::ResultFields oResultFields);
    ~JobLaunchUPnPThread() override;

    // Discarded unfinished: stops the thread and waits for it within the stop deadline.
    void OnCancel() override;

    void StepLaunchUPnPThread();
    void StepCheckForCompletion();
    void StepCompleted();

private:
    // The argument is the operation: the thread reads nothing of the job.
    void RunThread(void* pOperation);
    // Aborts an operation that has not ended and joins its thread. A thread left running keeps
    // its operation and thread object for the rest of the process.
    void StopThread();

    ThreadPerformUPnP* m_pThread = nullptr;
    qUnsignedInt32 m_uiCallId;
    qUnsignedInt32 m_uiOperation;
    SocketAddress m_oInternalAddress;
    qUnsignedInt16 m_uiFirstPort;
    std::string m_strDescription;
    qUnsignedInt16 m_uiLastPort;
    bool m_bAborted = false;
    ThreadPerformUPnP::ResultFields m_oResultFields;
    ObjectThread* m_pObjectThread = nullptr;
};

} // namespace Vexmar
