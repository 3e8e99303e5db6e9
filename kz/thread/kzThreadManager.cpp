#include "kz/thread/kzThreadManager.h"

#include "kz/base/kzThreadSlot.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzList.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzWinThread.h"
#include "platform/os/osThread.h"

#include <cstdint>

namespace kz::thread {

ThreadManager::ThreadManager()
{
    m_record.m_lock = Mutex::create(Mutex::TypeRecursive);
    if (m_record.m_lock == nullptr)
        KZ_LOG_FATAL("Could not create the thread manager's lock\n");
    createThread(nullptr, "main_thread", false);
}

ThreadManager::~ThreadManager()
{
    // The tables are emptied under the lock and released outside it: releasing waits for threads
    // that have not ended, and those report their exit to this manager on the way out.
    List<ThreadRef*> released;
    lock();
    for (int i = 0; i < m_record.m_byNumber.getCount(); ++i) {
        if (m_record.m_byNumber[i] != nullptr) {
            released.pushBack(m_record.m_byNumber[i]);
            m_record.m_byNumber[i] = nullptr;
        }
    }
    m_record.m_byId.clear();
    while (!m_record.m_retired.isEmpty())
        released.pushBack(m_record.m_retired.popFront());
    unlock();

    while (!released.isEmpty())
        delete released.popFront();
    delete m_record.m_lock;
    m_record.m_lock = nullptr;
}

void ThreadManager::lock()
{
    if (m_record.m_lock != nullptr)
        m_record.m_lock->lock();
}

void ThreadManager::unlock()
{
    if (m_record.m_lock != nullptr)
        m_record.m_lock->unlock();
}

ThreadRef* ThreadManager::createThread(Runnable* runnable, const String& name, bool start)
{
    lock();
    const int32_t number = m_record.m_nextNumber++;
    auto* thread = new WinThread(number, name, runnable, this);
    if (!thread->isValid()) {
        unlock();
        delete thread;
        return nullptr;
    }
    auto* ref = new ThreadRef(thread);

    // The new thread's system id is known once it has left the created state.
    thread->waitUntilEntered();

    m_record.m_byId.insert(thread->getSystemId(), ref);
    const int count = m_record.m_byNumber.getCount();
    if (number >= count) {
        int size = count > 2 ? 2 * count : 4;
        while (size <= number)
            size *= 2;
        m_record.m_byNumber.atGrow(size - 1);
        for (int i = count; i < size; ++i)
            m_record.m_byNumber[i] = nullptr;
    }
    m_record.m_byNumber[number] = ref;

    if (start)
        thread->start();
    unlock();
    return ref;
}

ThreadRef ThreadManager::getThread(int32_t number)
{
    ThreadRef copy;
    lock();
    if (number >= 0 && number < m_record.m_byNumber.getCount() && m_record.m_byNumber[number] != nullptr)
        copy = *m_record.m_byNumber[number];
    unlock();
    return copy;
}

ThreadRef ThreadManager::getThreadBySystemId(uint32_t systemId)
{
    ThreadRef copy;
    lock();
    ThreadRef* found = m_record.m_byId.findValue(systemId);
    if (found == nullptr)
        found = createThread(nullptr, "child_thread", true);
    if (found != nullptr)
        copy = *found;
    unlock();
    return copy;
}

void ThreadManager::onThreadExit(int32_t number)
{
    lock();
    if (number >= 0 && number < m_record.m_byNumber.getCount() && m_record.m_byNumber[number] != nullptr) {
        ThreadRef* ref = m_record.m_byNumber[number];
        m_record.m_retired.pushBack(ref);
        m_record.m_byNumber[number] = nullptr;
        m_record.m_byId.erase((*ref)->getSystemId());
    }
    unlock();
}

void ThreadManager::onThreadTerminated(int32_t number)
{
    onThreadExit(number);
}

int32_t ThreadManager::getRetiredCount()
{
    lock();
    const int32_t count = m_record.m_retired.getCount();
    unlock();
    return count;
}

ThreadRef* createThread(Runnable* runnable, const String& name, bool start)
{
    ThreadManager* manager = ThreadManager::getInstance();
    if (manager == nullptr) {
        KZ_LOG_ERROR("No thread manager: thread '%s' not created\n", name.getData());
        return nullptr;
    }
    return manager->createThread(runnable, name, start);
}

int32_t getCurrentThreadNumber()
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(getThreadSlot()));
}

ThreadRef getCurrentThread()
{
    ThreadManager* manager = ThreadManager::getInstance();
    if (manager == nullptr)
        return ThreadRef();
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
