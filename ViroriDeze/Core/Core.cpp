#include "ViroriDeze/Core/Core.h"

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SecurityContextManager.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Core/WorkerThreads.h"
#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/MutexPrimitive.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kSystemLockLevel = 8;
std::atomic<bool> s_bPlatformTextsWritten{false};

void* JsonAlloc(std::size_t size)
{
    return EalMemAlloc(size, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_PLAIN, "DirectCall", __FILE__, __LINE__);
}
void JsonFree(void* pointer) { EalMemFree(pointer, EAL_MEM_FREE_PLAIN); }

// The teardowns ended so far, and the condition an acquisition waits on while its context's Core is
// torn down on another thread. The mutex is taken last and alone.
std::mutex s_teardownMutex;
std::condition_variable s_teardownEnded;
qUnsignedInt64 s_uiTeardownsEnded = 0;

qUnsignedInt64 TeardownsEnded()
{
    const std::lock_guard<std::mutex> lock(s_teardownMutex);
    return s_uiTeardownsEnded;
}
} // namespace

Core::Core()
    : m_strTracesText("This platform has traces enabled.  Don't use it for shipping."),
      m_strLogsText("This platform has logs enabled.  Don't use it for shipping.")
{
    // 1: count 1 (the base's), texts, registration.
    m_pseudoSingleton.Register(InstanceTypeCore);
    // 2.
    ApplyThreadingMode();
    // 3: the JSON library allocates through the SDK allocator.
    cJSON_Hooks hooks = {&JsonAlloc, &JsonFree};
    cJSON_InitHooks(&hooks);
    // 4.
    m_pseudoSingleton.SetOwner(this);
    // 5, 6 and 7: the register's initialisation queues its expiry check; no worker runs yet, so it
    // needs no lock, and the system lock is never taken under the global lock the caller holds.
    m_pScheduler = new Scheduler(kSystemLockLevel);
    m_pCallContextRegister = new CallContextRegister(m_pScheduler);
    m_pSecurityContextManager = new SecurityContextManager();
    m_pCallContextRegister->Initialize();
    VX_SYSTEMCHECK(m_pCallContextRegister->IsReady());
    if (SdkSwitches::IsUsingThreads()) {
        TraceLine(TRACE_INIT, "Creating Facade: Starting the job scheduler");
        m_pScheduler->GetWorkerThreads().Start(1);
    }
    // 8.
    if (!s_bPlatformTextsWritten.exchange(true)) {
        // A notice, not an error: at the information level the host's log keeps it off a console.
        if (EventLog::Admits(EventLog::Info))
            EventLog::GetInstance()->Printf(EventLog::Info, "%s", m_strLogsText.CStr());
        TraceLine(TRACE_ALWAYS, m_strTracesText.CStr());
    }
}

void Core::ApplyThreadingMode()
{
    if (!SdkSwitches::IsThreadSafe() && SdkSwitches::IsUsingThreads()) {
        VX_SYSTEMCHECK_TEXT(false, "IsThreadSafe() || !IsUsingThreads()");
        SdkSwitches::SetThreadSafe(true);
    }
    CriticalSection* global = SdkSwitches::GlobalLock();
    const bool bWasSingleThreaded = MutexPrimitive::IsSingleThreaded();
    if (SdkSwitches::IsThreadSafe()) {
        MutexPrimitive::SetSingleThreaded(false);
        // The caller entered the global lock while locks were skipped: enter it for real once,
        // so that its leave balances.
        if (bWasSingleThreaded && global != nullptr && global->GetRecursionCount() > 0)
            global->GetMutex().Enter();
    } else {
        if (!bWasSingleThreaded && global != nullptr && global->GetRecursionCount() > 0)
            global->GetMutex().Leave();
        MutexPrimitive::SetSingleThreaded(true);
    }
}

Core::~Core()
{
    {
        ScopedCS lock(m_pScheduler->SystemLock());
        m_pCallContextRegister->Terminate();
    }
    m_pCallContextRegister->WaitForTerminatedState(m_pScheduler, 0xFFFFFFFFu);
    VX_SYSTEMCHECK(m_pCallContextRegister->IsTerminated());
    // No worker may run a job while the register cancels what is still pending.
    m_pScheduler->GetWorkerThreads().Stop();
    m_pCallContextRegister->Release();
    m_pCallContextRegister = nullptr;
    m_pScheduler->TraceQueues(TRACE_TEARDOWN);
    // A worker left running still dispatches the scheduler, with its jobs: it stays.
    if (m_pScheduler->GetWorkerThreads().HasThreadLeftRunning())
        ObjectThreadRoot::KeepAlive(m_pScheduler);
    else
        delete m_pScheduler;
    m_pScheduler = nullptr;
    VX_SYSTEMCHECK_TEXT(m_pSecurityContextManager->IsEmpty(), "m_tvlstSecurityContextes.GetRef().empty()");
    delete m_pSecurityContextManager;
    m_pSecurityContextManager = nullptr;
    m_pseudoSingleton.Unregister();
}

Core* Core::_GetInstance()
{
    Core* core = static_cast<Core*>(PseudoSingleton::GetCurrentInstance(InstanceTypeCore));
    return core != nullptr && core->GetRefCount() > 0 && core->m_uiTeardownThread.load() == 0 ? core : nullptr;
}

Core* Core::AcquireCore()
{
    for (;;) {
        const qUnsignedInt64 uiSeen = TeardownsEnded();
        {
            ScopedOptionalCS lock(SdkSwitches::GlobalLock());
            const auto* pRegistered = static_cast<Core*>(PseudoSingleton::GetCurrentInstance(InstanceTypeCore));
            const qUnsignedInt32 uiTeardownThread = pRegistered != nullptr ? pRegistered->m_uiTeardownThread.load() : 0;
            if (uiTeardownThread == 0)
                return AcquireOrMake();
            VX_SYSTEMCHECK_TEXT(uiTeardownThread != CurrentThreadId(), "Core acquired during its own teardown");
            if (uiTeardownThread == CurrentThreadId())
                return nullptr;
        }
        WaitForTeardown(uiSeen);
    }
}

Core* Core::AcquireOrMake()
{
    Core* pCore = _GetInstance();
    if (pCore != nullptr) {
        pCore->AddRef();
        return pCore;
    }
    TraceLine(TRACE_INIT, "Creating the core");
    pCore = new Core();
    VX_SYSTEMCHECK(Core::_GetInstance()==pCore);
    return pCore;
}

void Core::WaitForTeardown(qUnsignedInt64 uiSeenTeardowns)
{
    // A caller that holds the global lock lets go of it while it waits: the teardown takes it to
    // leave the context's entry.
    CriticalSection* global = SdkSwitches::GlobalLock();
    const qUnsignedInt32 uiHeld =
        global != nullptr && global->ValidateOwnership(true) ? global->GetRecursionCount() : 0;
    for (qUnsignedInt32 i = 0; i < uiHeld; ++i)
        global->Leave();
    {
        std::unique_lock<std::mutex> lock(s_teardownMutex);
        s_teardownEnded.wait(lock, [uiSeenTeardowns] { return s_uiTeardownsEnded != uiSeenTeardowns; });
    }
    for (qUnsignedInt32 i = 0; i < uiHeld; ++i)
        global->Enter();
}

void Core::EndTeardown()
{
    {
        const std::lock_guard<std::mutex> lock(s_teardownMutex);
        ++s_uiTeardownsEnded;
    }
    s_teardownEnded.notify_all();
}

void Core::ReleaseCore()
{
    Core* pCore = nullptr;
    {
        ScopedOptionalCS lock(SdkSwitches::GlobalLock());
        pCore = _GetInstance();
        VX_SYSTEMCHECK(pCore != NULL);
        if (pCore == nullptr)
            return;
        if (pCore->GetRefCount() > 1) {
            pCore->Release();
            return;
        }
    }
    // The caller's reference is the last: queued work finishes while the Core is whole (a job may
    // still acquire it).
    if (!pCore->m_pScheduler->WorkerThreadIsRunning())
        pCore->m_pScheduler->Dispatch(-1, 0);
    {
        ScopedOptionalCS lock(SdkSwitches::GlobalLock());
        if (pCore->GetRefCount() > 1) {
            pCore->Release();
            return;
        }
        // From here the context has no Core to acquire: acquisitions wait for the teardown's end.
        pCore->m_uiTeardownThread.store(CurrentThreadId());
    }
    pCore->Release();
    EndTeardown();
}

} // namespace Vexmar
