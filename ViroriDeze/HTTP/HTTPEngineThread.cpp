#include "ViroriDeze/HTTP/HTTPEngineThread.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "platform/os/osThread.h"

#include <cstdint>

namespace Vexmar {

HTTPEngineThread::HTTPEngineThread(const HTTPEngineThreadConfiguration* pConfiguration)
    : HTTPEngineCurlBase(pConfiguration != nullptr ? pConfiguration->Clone() : new HTTPEngineThreadConfiguration())
{
}

HTTPEngineThread::~HTTPEngineThread()
{
    if (m_pHTPPThread != nullptr) {
        m_bStop.store(true);
        if (m_pHTPPThread->IsLaunched())
            m_pHTPPThread->Wait(ObjectThreadRoot::kInfinite);
        delete m_pHTPPThread;
        m_pHTPPThread = nullptr;
    }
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
    // The pauses are real ones whatever clock the SDK reads: they only pace this loop.
    while (!m_bStop.load()) {
        if (m_bIdle.load()) {
            platform::os::sleepMs(static_cast<std::uint32_t>(m_iIdleSleep));
        } else {
            Update();
            // A period of 0 is a bare yield: even a zero-length sleep costs the timer's slack.
            if (m_iSleepPeriod > 0)
                platform::os::sleepMs(static_cast<std::uint32_t>(m_iSleepPeriod));
            else
                platform::os::yieldThread();
        }
    }
}

} // namespace Vexmar
