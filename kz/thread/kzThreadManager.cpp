/*
 * Keeps the tables of engine threads and provides the free functions that create threads and find
 * the calling one. A new thread is entered by system id and by number while it still waits at its
 * start semaphore, and only then let go; its exit report moves it to the retired list. The tables
 * live in a registry shared by the manager and the deleters of its threads, and one lock guards
 * them.
 */
#include "kz/thread/kzThreadManager.h"

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzThreadSlot.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzWinThread.h"
#include "platform/os/osThread.h"

#include <cstdint>
#include <utility>

namespace kz::thread {

class ThreadManager::Registry : public ThreadListener {
public:
    // Recursive because getThreadBySystemId calls createThread with the lock already held.
    Registry() : m_lock(Mutex::create(Mutex::TypeRecursive))
    {
        if (m_lock == nullptr)
            KZ_LOG_FATAL("Could not create the thread manager's lock\n");
    }
    ~Registry() override { delete m_lock; }

    void lock()
    {
        if (m_lock != nullptr)
            m_lock->lock();
    }
    void unlock()
    {
        if (m_lock != nullptr)
            m_lock->unlock();
    }

    void onThreadExit(int32_t number) override
    {
        lock();
        // A second report for the same number, or one that comes after the manager has emptied the
        // tables, finds an empty slot and changes nothing.
        if (number >= 0 && number < m_byNumber.getCount() && m_byNumber[number]) {
            m_byId.erase(m_byNumber[number]->getSystemId());
            // Moved out: the slot is left empty.
            m_retired.pushBack(std::move(m_byNumber[number]));
        }
        unlock();
    }
    void onThreadTerminated(int32_t number) override { onThreadExit(number); }

    HashMap<uint32_t, ThreadRef> m_byId;
    DynamicArray<ThreadRef> m_byNumber;
    List<ThreadRef> m_retired;
    int32_t m_nextNumber = 1;

private:
    Mutex* m_lock;
};

ThreadManager::ThreadManager() : m_registry(std::make_shared<Registry>())
{
    createThread(nullptr, "main_thread", false);
}

ThreadManager::~ThreadManager()
{
    // The tables are emptied under the lock and released outside it: releasing waits for threads
    // that have not ended, and those report their exit to the registry on the way out.
    List<ThreadRef> released;
    Registry& registry = *m_registry;
    registry.lock();
    for (ThreadRef& thread : registry.m_byNumber) {
        if (thread)
            released.pushBack(std::move(thread));
    }
    // The tables hold the threads and each thread's deleter holds the registry. Emptying the
    // tables breaks that circle, so the registry can go with its last thread.
    registry.m_byId.clear();
    while (!registry.m_retired.isEmpty())
        released.pushBack(registry.m_retired.popFront());
    registry.unlock();

    while (!released.isEmpty())
        released.popFront();
}

ThreadRef ThreadManager::createThread(Runnable* runnable, const String& name, bool start)
{
    Registry& registry = *m_registry;
    registry.lock();
    // A refused thread still uses up its number, so numbers can have gaps.
    const int32_t number = registry.m_nextNumber++;
    auto* made = new WinThread(number, name, runnable, &registry);
    if (!made->isValid()) {
        registry.unlock();
        delete made;
        return ThreadRef();
    }
    // Every thread holds the registry it reports its exit to: one left running past the manager
    // still reports to live tables.
    ThreadRef thread(made, [keep = m_registry](Thread* ended) { delete ended; });

    // The new thread's system id is known once it has left the created state.
    made->waitUntilEntered();

    // A new thread is still held at its start semaphore here, so it cannot report its exit before
    // both tables know it.
    registry.m_byId.insert(made->getSystemId(), thread);
    const int count = registry.m_byNumber.getCount();
    // Doubles until the number fits: with no slots, number 1 gives a size of 4; with 4 slots,
    // number 4 gives 8.
    if (number >= count) {
        int size = count > 2 ? 2 * count : 4;
        while (size <= number)
            size *= 2;
        registry.m_byNumber.atGrow(size - 1);
    }
    registry.m_byNumber[number] = thread;

    if (start)
        made->start();
    registry.unlock();
    return thread;
}

ThreadRef ThreadManager::getThread(int32_t number)
{
    Registry& registry = *m_registry;
    ThreadRef copy;
    registry.lock();
    if (number >= 0 && number < registry.m_byNumber.getCount())
        copy = registry.m_byNumber[number];
    registry.unlock();
    return copy;
}

ThreadRef ThreadManager::getThreadBySystemId(uint32_t systemId)
{
    Registry& registry = *m_registry;
    ThreadRef copy;
    registry.lock();
    // Lookup and registration share one hold of the lock, so no other caller can change the tables
    // in between.
    if (const ThreadRef* found = registry.m_byId.find(systemId))
        copy = *found;
    else
        copy = createThread(nullptr, "child_thread", true);
    registry.unlock();
    return copy;
}

int32_t ThreadManager::getRetiredCount()
{
    Registry& registry = *m_registry;
    registry.lock();
    const int32_t count = registry.m_retired.getCount();
    registry.unlock();
    return count;
}

ThreadRef createThread(Runnable* runnable, const String& name, bool start)
{
    ThreadManager* manager = ThreadManager::getInstance();
    if (manager == nullptr) {
        KZ_LOG_ERROR("No thread manager: thread '%s' not created\n", name.getData());
        return ThreadRef();
    }
    return manager->createThread(runnable, name, start);
}

ThreadRef startOwnedThread(Runnable* runnable, const String& name)
{
    if (ThreadManager::getInstance())
        return createThread(runnable, name, true);
    // Number 0 and no listener: this thread is in no table, and getCurrentThreadNumber gives 0 on
    // it.
    auto* thread = new WinThread(0, name, runnable, nullptr);
    if (!thread->isValid()) {
        delete thread;
        return ThreadRef();
    }
    ThreadRef ref(thread);
    // start refuses a thread that is not yet in StateWaiting, so this wait has to come first.
    thread->waitUntilEntered();
    thread->start();
    return ref;
}

int32_t getCurrentThreadNumber()
{
    // The slot holds the number itself cast to a pointer, not an address.
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(getThreadSlot()));
}

ThreadRef getCurrentThread()
{
    ThreadManager* manager = ThreadManager::getInstance();
    if (manager == nullptr)
        return ThreadRef();
    // A thread without an engine number asks for 0, whose slot is never filled, and so gets an
    // empty reference.
    return manager->getThread(getCurrentThreadNumber());
}

void sleep(uint32_t milliseconds)
{
    platform::os::sleepMs(milliseconds);
}

void sleepMicroseconds(uint32_t microseconds)
{
    platform::os::sleepMs(microseconds / 1000);
}

} // namespace kz::thread
