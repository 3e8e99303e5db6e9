#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/thread/kzThread.h"

#include <cstdint>
#include <memory>

namespace kz::thread {

// Numbers and registers every engine thread. The constructing thread becomes "main_thread",
// number 1; later threads get 2, 3, ... in creation order, never reused. A thread that ends
// moves to the retired list, which keeps its object until the manager is destroyed.
class ThreadManager : public kz::Singleton<ThreadManager> {
public:
    ThreadManager();
    // Releases every thread; threads that have not ended are let go or waited for (WinThread). A
    // thread whose owner left it running still reports its exit to the manager's tables, which
    // stay until that thread's object goes.
    ~ThreadManager() override;

    // The runnable runs on a new thread; without one, the calling thread is registered. Empty
    // when the system refuses a thread.
    ThreadRef createThread(Runnable* runnable, const String& name, bool start);

    // Empty when nothing is registered under the number.
    ThreadRef getThread(int32_t number);
    // The thread with the system id; the calling thread is registered as "child_thread" when
    // the id is unknown, so pass the caller's own id.
    ThreadRef getThreadBySystemId(uint32_t systemId);

    int32_t getRetiredCount();

private:
    // The tables and their lock; the listener of every thread made here.
    class Registry;

    std::shared_ptr<Registry> m_registry;
};

} // namespace kz::thread
