#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzSingleton.h"
#include "kz/thread/kzThread.h"

#include <cstdint>

namespace kz::thread {

class Mutex;

// Numbers and registers every engine thread. The constructing thread becomes "main_thread",
// number 1; later threads get 2, 3, ... in creation order, never reused. A thread that ends
// moves to the retired list, which keeps its object until the manager is destroyed.
class ThreadManager : public kz::Singleton<ThreadManager>, public ThreadListener {
public:
    ThreadManager();
    // Releases every thread; threads that have not ended are let go or waited for (WinThread).
    ~ThreadManager() override;

    // The runnable runs on a new thread; without one, the calling thread is registered. The
    // pointer is the manager's; null when the system refuses a thread.
    ThreadRef* createThread(Runnable* runnable, const String& name, bool start);

    // Empty when nothing is registered under the number.
    ThreadRef getThread(int32_t number);
    // The thread with the system id; the calling thread is registered as "child_thread" when
    // the id is unknown, so pass the caller's own id.
    ThreadRef getThreadBySystemId(uint32_t systemId);

    void onThreadExit(int32_t number) override;
    void onThreadTerminated(int32_t number) override;

    int32_t getRetiredCount();

private:
    struct Record {
        HashMap<uint32_t, ThreadRef*> m_byId;
        DynamicArray<ThreadRef*> m_byNumber;
        Mutex* m_lock = nullptr;
        List<ThreadRef*> m_retired;
        int32_t m_nextNumber = 1;
    };

    void lock();
    void unlock();

    Record m_record;
};

} // namespace kz::thread
