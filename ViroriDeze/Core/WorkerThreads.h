#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <atomic>
#include <vector>

namespace Vexmar {

class ObjectThread;
class Scheduler;

// The threads that dispatch a scheduler: each loops on Dispatch(100, 1) while the state is
// Running. Stopping wakes them and joins each within the stop deadline; one that has not ended
// by then (a job that does not return) is logged by name and left running, and the scheduler it
// dispatches must then be kept.
class WorkerThreads : public RootObject {
public:
    enum State : qUnsignedInt32 { Running = 0, Stopping = 1, Stopped = 2 };

    explicit WorkerThreads(Scheduler* pScheduler);
    virtual ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Only from Stopped: threads "WorkerThread # 1" to "# count".
    bool Start(qUnsignedInt32 uiCount);
    // Only from Running.
    bool Stop();
    State GetState() const { return m_eState.load(); }
    qUnsignedInt32 GetNbThreads() const { return static_cast<qUnsignedInt32>(m_vThreads.size()); }
    // Whether a stop left a thread running.
    bool HasThreadLeftRunning() const { return m_bThreadLeftRunning.load(); }

protected:
    virtual void OnThreadStart();
    virtual void OnThreadEnd() {}
    virtual void DoWork();

private:
    void ThreadBody(void* pArgument);

    CriticalSection m_cs;
    std::atomic<State> m_eState{Stopped};
    std::atomic<bool> m_bThreadLeftRunning{false};
    std::vector<ObjectThread*> m_vThreads;
    Scheduler* m_pScheduler;
};

} // namespace Vexmar
