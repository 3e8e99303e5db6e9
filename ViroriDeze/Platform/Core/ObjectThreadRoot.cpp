/*
 * Runs an object's Run method on a system thread and manages that thread from launch to join.
 * LaunchThread and Entry shake hands twice: the new thread waits until its handle is stored, then
 * the creator waits until the body reports that it has started. Wait and Stop end the relation by
 * joining the thread, but Stop can also give up after a deadline and leave it running. Such a
 * thread still uses its object, so StopAndDelete keeps that object instead of deleting it.
 * Process-wide defaults and a per-thread pointer to the current object are shared by all
 * instances.
 */
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"

#include "ViroriDeze/Platform/Core/CurrentThreadId.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ExceptionHandler.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemError.h"
#include "ViroriDeze/Platform/Core/ThreadVariable.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include "platform/os/osFile.h"
#include "platform/os/osThread.h"

#include <cerrno>
#include <mutex>
#include <vector>

namespace Vexmar {

namespace {

// Exists between StartUp and ShutDown; threads launched outside that span run without being
// registered as current.
std::atomic<ThreadVariable<ObjectThreadRoot*>*> s_pCurrentThread{nullptr};
std::atomic<qUnsignedInt32> s_uiRunningThreads{0};
std::atomic<qUnsignedInt32> s_uiDefaultPriority{ObjectThreadRoot::PRIORITY_ABOVE_NORMAL};
std::atomic<qUnsignedInt32> s_uiDefaultAffinityMask{0};
std::atomic<qUnsignedInt32> s_uiStopDeadlineMs{ObjectThreadRoot::kDefaultStopDeadlineMs};

std::mutex& KeptLock()
{
    static std::mutex s_lock;
    return s_lock;
}

// Never destroyed: what it holds stays reachable until the process ends, exit handlers included.
std::vector<const void*>& KeptObjects()
{
    static auto* s_pKept = new std::vector<const void*>();
    return *s_pKept;
}

// Indexed by the priority value in SetPriority, so the entries must follow the order of the
// PRIORITY_ constants.
constexpr int kPlatformPriorities[] = {platform::os::kThreadPriorityNormal, platform::os::kThreadPriorityAboveNormal,
                                       platform::os::kThreadPriorityHighest};

// The text goes in as an argument and not as the format, so a percent sign in a thread name is
// printed as it is.
void TraceThreadInit(const StringStream& text)
{
    if (TraceLog::Admits(TRACE_INIT))
        TraceLog::GetInstance()->Printf("%s", text.CStr());
}

} // namespace

// The default priority is read here, so a later SetDefaultPriority changes only objects
// constructed after it.
ObjectThreadRoot::ObjectThreadRoot(const qChar* szName, void* pOwner)
    : m_strName(szName), m_pOwner(pOwner), m_uiPriority(s_uiDefaultPriority.load())
{
}

ObjectThreadRoot::~ObjectThreadRoot()
{
    // Entry writes to the object until it sets m_bFinished, so a launched thread must have got
    // that far before the object goes away.
    if (m_bLaunched.load())
        VX_SYSTEMCHECK(m_bFinished);
    if (m_pThread != nullptr) {
        // Finished but not joined: the system reaps it.
        platform::os::closeThread(m_pThread);
        m_pThread = nullptr;
    }
}

bool ObjectThreadRoot::LaunchThread()
{
    // A handle still held means the last run was neither joined nor given up; after a successful
    // Wait or Stop the object can be launched again.
    if (m_pThread != nullptr) {
        SystemError::Signal(SystemError::WrongState);
        return false;
    }
    // Reset before the thread is created, because it may read or set these flags before
    // createThread even returns.
    m_bStarted.store(false);
    m_bSyncThread.store(false);
    m_bFinished.store(false);
    m_bStopRequested.store(false, std::memory_order_release);
    m_bLaunched.store(true);
    m_pThread = platform::os::createThread(&ObjectThreadRoot::Entry, this, platform::os::kDefaultThreadStackSize);
    if (m_pThread == nullptr) {
        m_bLaunched.store(false);
        SystemError::Signal(SystemError::OsCallFailed, EAGAIN);
        return false;
    }
    m_uiThreadId.store(platform::os::getThreadId(m_pThread));
    // Lets Entry go on only now that the handle is stored; its SetPriority and SetThreadAffinity
    // calls would otherwise find m_pThread null.
    m_bSyncThread.store(true);
    m_bSyncThread.notify_all();
    // The body's first act is MarkStarted; the wait blocks in the library, not in a poll.
    m_bStarted.wait(false);
    return true;
}

// Releases LaunchThread. A Run that does not call this early holds its creator until the body
// returns, when Entry calls it instead. A repeated call is harmless.
void ObjectThreadRoot::MarkStarted()
{
    m_bStarted.store(true);
    m_bStarted.notify_all();
}

void ObjectThreadRoot::RunBody(void* pArgument)
{
    static_cast<ObjectThreadRoot*>(pArgument)->Run();
}

std::uint32_t ObjectThreadRoot::Entry(void* pArgument)
{
    auto* self = static_cast<ObjectThreadRoot*>(pArgument);
    // Done before anything else, so GetCurrentThread already answers during the body.
    if (ThreadVariable<ObjectThreadRoot*>* current = s_pCurrentThread.load(std::memory_order_acquire))
        current->Set(self);
    self->m_bSyncThread.wait(false);
    // A mask of 0 means no default, and the affinity the system gave is left alone.
    if (const qUnsignedInt32 mask = s_uiDefaultAffinityMask.load())
        self->SetThreadAffinity(mask);
    // Setting a priority needs a live handle, so the stored value can take effect only once the
    // thread exists.
    self->SetPriority(self->m_uiPriority);
    if (TraceLog::Admits(TRACE_INIT)) {
        StringStream created;
        created << "Thread " << self->m_strName << " has been created";
        TraceThreadInit(created);
        StringStream id;
        id << "Thread " << self->m_strName << " has the ID : " << Hex << CurrentThreadId();
        TraceThreadInit(id);
    }
    self->m_uiThreadId.store(CurrentThreadId());
    s_uiRunningThreads.fetch_add(1);

    ExceptionHandler::RunGuarded(&ObjectThreadRoot::RunBody, self);
    // A body that left early (an exception with exit-on-exception off) still releases its creator.
    self->MarkStarted();

    // Finished last: a thread left running by Stop touches nothing of the SDK after it.
    ThreadVariableBase::EraseCurrentThreadEverywhere();
    // Lowered before m_bFinished is set, so a thread seen as finished is no longer counted as
    // running.
    s_uiRunningThreads.fetch_sub(1);
    self->m_bFinished.store(true);
    return 0;
}

// True also when there is no thread to wait for. A timeout keeps the handle, so the wait can be
// repeated, unlike in Stop.
bool ObjectThreadRoot::Wait(qUnsignedInt32 uiTimeoutMs)
{
    if (m_pThread == nullptr)
        return true;
    if (!platform::os::waitForThread(m_pThread, uiTimeoutMs)) {
        SystemError::Signal(SystemError::Timeout);
        return false;
    }
    platform::os::joinThread(m_pThread);
    platform::os::closeThread(m_pThread);
    m_pThread = nullptr;
    return true;
}

// Uses the process-wide deadline as it stands at the time of the call.
bool ObjectThreadRoot::Stop(WakeFunction pWake, void* pArgument)
{
    return Stop(pWake, pArgument, GetStopDeadline());
}

bool ObjectThreadRoot::Stop(WakeFunction pWake, void* pArgument, qUnsignedInt32 uiDeadlineMs)
{
    if (m_pThread == nullptr)
        return true;
    // Set before the wake function runs, so a body woken by it finds the request already there and
    // does not go back to sleep.
    m_bStopRequested.store(true, std::memory_order_release);
    if (pWake != nullptr)
        pWake(pArgument);
    if (platform::os::waitForThread(m_pThread, uiDeadlineMs)) {
        platform::os::joinThread(m_pThread);
        platform::os::closeThread(m_pThread);
        m_pThread = nullptr;
        return true;
    }
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "Thread '%s' (%x) did not end within %u ms; it is left running",
                                        m_strName.CStr(), m_uiThreadId.load(), uiDeadlineMs);
    // The handle is given up although the thread still runs: a later Stop or Wait returns true at
    // once, and only this false result tells the caller that the object must stay alive.
    platform::os::closeThread(m_pThread);
    m_pThread = nullptr;
    return false;
}

bool ObjectThreadRoot::StopAndDelete(ObjectThreadRoot* pThread, WakeFunction pWake, void* pArgument)
{
    if (pThread == nullptr)
        return true;
    if (!pThread->Stop(pWake, pArgument)) {
        // Deleting here would pull the object from under the running thread, which still writes
        // its flags at the end of Entry.
        KeepAlive(pThread);
        return false;
    }
    delete pThread;
    return true;
}

// Only records the pointer, under a lock because several threads may be stopping others. Entries
// are not removed, so the list grows by one for each call.
void ObjectThreadRoot::KeepAlive(const void* pObject)
{
    if (pObject == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(KeptLock());
    KeptObjects().push_back(pObject);
}

void ObjectThreadRoot::SetStopDeadline(qUnsignedInt32 uiDeadlineMs)
{
    s_uiStopDeadlineMs.store(uiDeadlineMs);
}

qUnsignedInt32 ObjectThreadRoot::GetStopDeadline()
{
    return s_uiStopDeadlineMs.load();
}

void ObjectThreadRoot::SetPriority(qUnsignedInt32 uiPrio)
{
    // Also keeps a value above PRIORITY_HIGH from being used as an index into the platform table.
    if (uiPrio > PRIORITY_HIGH) {
        if (EventLog::Admits(EventLog::Fatal))
            EventLog::GetInstance()->Printf(EventLog::Fatal, "Current priority = %u PRIORITY_HIGH = %u", uiPrio,
                                            qUnsignedInt32(PRIORITY_HIGH));
        VX_SYSTEMCHECK(uiPrio <= PRIORITY_HIGH);
        return;
    }
    if (m_pThread == nullptr) {
        if (TraceLog::Admits(TRACE_INIT))
            TraceLog::GetInstance()->Printf("%s", "Trying to call SetPriority on an invalid thread handle.");
        return;
    }
    platform::os::setThreadPriority(m_pThread, kPlatformPriorities[uiPrio]);
    // Remembered only once passed on to the system; the early returns above keep the former value,
    // which the next launch applies.
    m_uiPriority = uiPrio;
}

// Answers the previous mask cut to 32 bits, or 0 when there is no handle or the system call
// failed.
qUnsignedInt32 ObjectThreadRoot::SetThreadAffinity(qUnsignedInt32 uiMask)
{
    if (m_pThread == nullptr) {
        if (TraceLog::Admits(TRACE_INIT))
            TraceLog::GetInstance()->Printf("%s", "Trying to call SetThreadAffinity on an invalid thread handle.");
        return 0;
    }
    const std::uint64_t previous = platform::os::setThreadAffinityMask(m_pThread, uiMask);
    StringStream text;
    if (previous != 0)
        text << "Thread ID : " << Hex << m_uiThreadId.load() << Dec << " is using affinity mask " << uiMask
             << " , Old affinity mask is " << qUnsignedInt64(previous);
    else
        text << "SetThreadAffinity failed to set thread id : " << Hex << m_uiThreadId.load() << Dec
             << "  to new value: " << uiMask << ", error=" << Hex << qUnsignedInt32(errno);
    TraceThreadInit(text);
    return static_cast<qUnsignedInt32>(previous);
}

qUnsignedInt32 ObjectThreadRoot::GetCurrentThreadID()
{
    return CurrentThreadId();
}

// Null before StartUp and after ShutDown; otherwise what Entry stored for the calling thread.
ObjectThreadRoot* ObjectThreadRoot::GetCurrentThread()
{
    ThreadVariable<ObjectThreadRoot*>* current = s_pCurrentThread.load(std::memory_order_acquire);
    return current != nullptr ? current->Get() : nullptr;
}

qUnsignedInt32 ObjectThreadRoot::GetNbRunningThreads()
{
    return s_uiRunningThreads.load();
}

// Takes any value: one out of range is refused only when a thread constructed with it starts and
// calls SetPriority.
void ObjectThreadRoot::SetDefaultPriority(qUnsignedInt32 uiPrio)
{
    s_uiDefaultPriority.store(uiPrio);
}

// Read at each thread start, so unlike the default priority it also reaches objects constructed
// earlier but not yet launched.
void ObjectThreadRoot::SetDefaultAffinityMask(qUnsignedInt32 uiMask)
{
    s_uiDefaultAffinityMask.store(uiMask);
}

// A second call keeps the existing variable, and with it the threads already registered.
void ObjectThreadRoot::StartUp()
{
    if (s_pCurrentThread.load(std::memory_order_acquire) == nullptr)
        s_pCurrentThread.store(qSpecialNew<ThreadVariable<ObjectThreadRoot*>>(nullptr), std::memory_order_release);
}

void ObjectThreadRoot::ShutDown()
{
    // The pointer is swapped for null before the variable is deleted, so later lookups find none
    // instead of a deleted one.
    qSpecialDelete(s_pCurrentThread.exchange(nullptr, std::memory_order_acq_rel));
}

void ObjectThread::Run()
{
    // Comes first so that LaunchThread returns without waiting for the invoked function; without a
    // function the thread simply ends.
    MarkStarted();
    if (m_pInvoke != nullptr)
        m_pInvoke(m_pObject, m_method, m_pArgument);
}

} // namespace Vexmar
