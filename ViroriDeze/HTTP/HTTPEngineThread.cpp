#include "ViroriDeze/HTTP/HTTPEngineThread.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <climits>
#include <cstdint>

namespace Vexmar {

HTTPEngineThread::HTTPEngineThread(const HTTPEngineThreadConfiguration* pConfiguration)
    : HTTPEngineCurlBase(pConfiguration != nullptr ? pConfiguration->Clone() : new HTTPEngineThreadConfiguration())
{
}

HTTPEngineThread::~HTTPEngineThread()
{
    // The factory shuts its engines down first and keeps one whose thread was left running; an
    // owner that deletes such an engine leaves that thread reading freed memory.
    const bool bEnded = Shutdown();
    VX_SYSTEMCHECK_TEXT(bEnded, "the HTTPEngine Thread ended before its engine");
}

bool HTTPEngineThread::Shutdown()
{
    if (m_pHTPPThread != nullptr) {
        m_bThreadLeftRunning = !ObjectThreadRoot::StopAndDelete(m_pHTPPThread, &HTTPEngineThread::WakeThread, this);
        m_pHTPPThread = nullptr;
    }
    return !m_bThreadLeftRunning;
}

void HTTPEngineThread::WakeThread(void* pEngine)
{
    static_cast<HTTPEngineThread*>(pEngine)->WakeDriver();
}

const HTTPEngineThreadConfiguration& HTTPEngineThread::Configuration() const
{
    return static_cast<const HTTPEngineThreadConfiguration&>(*m_configOptions);
}

bool HTTPEngineThread::StartThread()
{
    m_pHTPPThread = new ObjectThread("HTTPEngine Thread", this);
    VX_SYSTEMCHECK(m_pHTPPThread != NULL);
    m_iSleepPeriod = Configuration().GetThreadSleepPeriod();
    void* pContext = reinterpret_cast<void*>(static_cast<std::uintptr_t>(PseudoSingleton::GetCurrentContext()));
    const bool res = m_pHTPPThread->Launch(this, &HTTPEngineThread::ThreadMain, pContext);
    if (res)
        return true;
    TraceLine(TRACE_ALWAYS, "HTTP engine thread launch failed");
    delete m_pHTPPThread;
    m_pHTPPThread = nullptr;
    return false;
}

bool HTTPEngineThread::ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult, HTTPClientImpl* pClient)
{
    bool bResult = HTTPEngineCurlBase::ScheduleRequest(context, iRequestId, pResult, pClient);
    {
        ScopedCS lock(m_csThread);
        if (bResult) {
            // Under the engine lock, as in ReleaseRequest: a release finishing beside this
            // scheduling cannot leave the new transfer idle, nor can one made before the thread.
            ScopedCS engine(EngineLock());
            m_bIdle.store(false);
        }
        // A thread waiting as idle may have woken for the new handle before the flag changed.
        if (bResult && m_pHTPPThread != nullptr)
            WakeDriver();
        if (m_pHTPPThread == nullptr && !StartThread()) {
            if (bResult) {
                // The call was started: it fails here, and its completion releases the request, so
                // no callback is left holding a released record.
                CancelRequest(iRequestId);
                context.SetFailure(QResult::HttpFailure, __FILE__, __LINE__);
            }
            bResult = false;
        }
    }
    const qInt32 iAffinity = Configuration().GetThreadAffinity();
    if (m_pHTPPThread != nullptr && iAffinity != -1)
        m_pHTPPThread->SetThreadAffinity(static_cast<qUnsignedInt32>(iAffinity));
    return bResult;
}

void HTTPEngineThread::ReleaseRequest(qInt32 iRequestId)
{
    ScopedCS engine(EngineLock());
    HTTPEngineCurlBase::ReleaseRequest(iRequestId);
    if (HasNoActiveTransfers())
        m_bIdle.store(true);
}

void HTTPEngineThread::ThreadMain(void* pInstanceContext)
{
    PseudoSingleton::SetCurrentContext(static_cast<qInstanceContext>(reinterpret_cast<std::uintptr_t>(pInstanceContext)));
    // Set before the launch and never cleared while this thread runs.
    const ObjectThread* pThread = m_pHTPPThread;
    SetDrivingThread(ObjectThreadRoot::GetCurrentThreadID());
    while (!pThread->IsStopRequested()) {
        const bool bIdle = m_bIdle.load();
        if (!bIdle)
            Update();
        if (pThread->IsStopRequested())
            break;
        WaitForActivity(bIdle ? INT_MAX : (m_iSleepPeriod > 0 ? m_iSleepPeriod : kActiveWaitMs));
    }
    SetDrivingThread(0);
}

} // namespace Vexmar
