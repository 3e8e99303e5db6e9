/*
 * Runs a pool of threads that dispatch one scheduler until told to stop. Start sets the state to
 * Running and launches the threads, which call DoWork as long as they read that state; Stop
 * changes the state and then ends the threads one by one, waking the scheduler. The threads read
 * the atomic state without the lock, while m_cs keeps Start and Stop apart.
 */
#include "ViroriDeze/Core/WorkerThreads.h"

#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

#include <cstdio>

namespace Vexmar {

WorkerThreads::WorkerThreads(Scheduler* pScheduler) : m_pScheduler(pScheduler) {}

WorkerThreads::~WorkerThreads()
{
    // The threads call virtual hooks, so a derived class that overrides them has to call Stop in
    // its own destructor, before its part is gone.
    if (m_eState.load() == Running)
        Stop();
}

bool WorkerThreads::Start(qUnsignedInt32 uiCount)
{
    ScopedCS lock(m_cs);
    if (m_eState.load() != Stopped)
        return false;
    // Set before the launches, since a thread that read another state would leave the loop in
    // ThreadBody at once.
    m_eState.store(Running);
    for (qUnsignedInt32 i = 1; i <= uiCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "WorkerThread # %d", static_cast<int>(i));
        ObjectThread* thread = new ObjectThread(name, this);
        m_vThreads.push_back(thread);
        thread->Launch(this, &WorkerThreads::ThreadBody, nullptr);
    }
    return true;
}

bool WorkerThreads::Stop()
{
    ScopedCS lock(m_cs);
    if (m_eState.load() != Running)
        return false;
    m_eState.store(Stopping);
    const auto wake = [](void* pScheduler) { static_cast<Scheduler*>(pScheduler)->WakeUp(); };
    for (ObjectThread* thread : m_vThreads) {
        if (!ObjectThreadRoot::StopAndDelete(thread, wake, m_pScheduler)) {
            m_bThreadLeftRunning.store(true);
            SystemError::Signal(SystemError::Timeout);
        }
    }
    m_vThreads.clear();
    m_eState.store(Stopped);
    return true;
}

void WorkerThreads::OnThreadStart()
{
    if (SdkSwitches::AreContextsEnabled())
        PseudoSingleton::SetCurrentContext(m_pScheduler->GetContext());
}

void WorkerThreads::DoWork() { m_pScheduler->Dispatch(100, Scheduler::KeepDispatching); }

void WorkerThreads::ThreadBody(void*)
{
    OnThreadStart();
    while (m_eState.load() == Running)
        DoWork();
    OnThreadEnd();
}

} // namespace Vexmar
