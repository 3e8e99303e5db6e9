#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <atomic>

namespace platform::os {
struct ThreadHandle;
}

namespace Vexmar {

// A named SDK thread. Launch starts it and returns once its body has begun; Wait joins it, after
// which it may be launched again. As the body ends, the thread's entries of every thread variable
// go.
//
// Every owner ends its thread the same way, with Stop (or StopAndDelete): a stop request, a wake
// that gets the thread out of whatever it waits on, and a join with a deadline. A thread that has
// not ended by then is logged by name and left detached; its owner keeps everything the thread
// reads, this object included, alive for the rest of the process (KeepAlive), so that nothing is
// freed under it and shutdown never hangs.
class ObjectThreadRoot : public RootObject {
public:
    enum Priority : qUnsignedInt32 { PRIORITY_NORMAL = 0, PRIORITY_ABOVE_NORMAL = 1, PRIORITY_HIGH = 2 };
    static constexpr qUnsignedInt32 kInfinite = 0xFFFFFFFFu;
    static constexpr qUnsignedInt32 kDefaultStopDeadlineMs = 5000;
    // Gets the thread out of what it waits on; called after the stop request.
    using WakeFunction = void (*)(void* pArgument);

    ObjectThreadRoot(const qChar* szName, void* pOwner = nullptr);
    // Fails "m_bFinished" when the thread was launched and its body has not finished.
    virtual ~ObjectThreadRoot();
    ObjectThreadRoot(const ObjectThreadRoot&) = delete;
    ObjectThreadRoot& operator=(const ObjectThreadRoot&) = delete;

    // True at once when no thread exists; false with system error 0xE000000C when the thread has
    // not ended within the time-out (0xFFFFFFFF: no limit).
    bool Wait(qUnsignedInt32 uiTimeoutMs);
    // Requests the stop, wakes the thread (when pWake is given) and joins it within the deadline
    // (the process-wide stop deadline by default). True when it ended, or when none runs. False
    // when it still runs then: an Error line names it, and it is left detached.
    bool Stop(WakeFunction pWake = nullptr, void* pArgument = nullptr);
    bool Stop(WakeFunction pWake, void* pArgument, qUnsignedInt32 uiDeadlineMs);
    // What the body reads between pieces of work; each launch clears it.
    bool IsStopRequested() const { return m_bStopRequested.load(std::memory_order_acquire); }
    // Stop, then the thread object deleted when its thread ended, or kept alive when it was left
    // running (false). Null: true.
    static bool StopAndDelete(ObjectThreadRoot* pThread, WakeFunction pWake = nullptr, void* pArgument = nullptr);
    // Keeps an object for the rest of the process: what a thread left running still reads.
    static void KeepAlive(const void* pObject);
    // The deadline Stop gives a thread by default.
    static void SetStopDeadline(qUnsignedInt32 uiDeadlineMs);
    static qUnsignedInt32 GetStopDeadline();

    // 0 normal, 1 above normal, 2 highest; a refusal by the system is quiet.
    void SetPriority(qUnsignedInt32 uiPrio);
    // The previous mask, or 0 without a thread or when the system refuses.
    qUnsignedInt32 SetThreadAffinity(qUnsignedInt32 uiMask);

    const String& GetName() const { return m_strName; }
    qUnsignedInt32 GetThreadId() const { return m_uiThreadId.load(); }
    qUnsignedInt32 GetPriority() const { return m_uiPriority; }
    bool IsLaunched() const { return m_bLaunched.load(); }
    bool IsFinished() const { return m_bFinished.load(); }
    bool HasThread() const { return m_pThread != nullptr; }

    static qUnsignedInt32 GetCurrentThreadID();
    // The SDK thread running the caller, or null on other threads.
    static ObjectThreadRoot* GetCurrentThread();
    static qUnsignedInt32 GetNbRunningThreads();
    // Given to each thread as it starts: the priority (1 by default) and, when not 0, the
    // affinity mask.
    static void SetDefaultPriority(qUnsignedInt32 uiPrio);
    static void SetDefaultAffinityMask(qUnsignedInt32 uiMask);

    // The current-thread variable; made by the SDK's start-up after the variable registry.
    static void StartUp();
    static void ShutDown();

protected:
    // The thread body.
    virtual void Run() = 0;
    // Starts the thread; the body must call MarkStarted first.
    bool LaunchThread();
    void MarkStarted();

private:
    static std::uint32_t Entry(void* pArgument);
    static void RunBody(void* pArgument);

    String m_strName;
    void* m_pOwner;
    platform::os::ThreadHandle* m_pThread = nullptr;
    std::atomic<qUnsignedInt32> m_uiThreadId{0};
    qUnsignedInt32 m_uiPriority;
    std::atomic<bool> m_bLaunched{false};
    std::atomic<bool> m_bSyncThread{false};
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<bool> m_bStopRequested{false};
};

// The one concrete SDK thread: calls a member function of a target object with one argument.
class ObjectThread : public ObjectThreadRoot {
public:
    using ObjectThreadRoot::ObjectThreadRoot;

    // Fails with system error 0xE000000E while a thread launched before has not been joined.
    template <typename T, typename R>
    bool Launch(T* pObject, R (T::*pMethod)(void*), void* pArgument)
    {
        static_assert(sizeof(pMethod) <= sizeof(m_method), "member pointers fit their room");
        if (HasThread())
            return LaunchThread();
        m_pObject = pObject;
        m_pArgument = pArgument;
        new (m_method) (R (T::*)(void*))(pMethod);
        m_pInvoke = [](void* object, const void* method, void* argument) {
            (static_cast<T*>(object)->**static_cast<R (T::* const*)(void*)>(method))(argument);
        };
        return LaunchThread();
    }

protected:
    void Run() override;

private:
    void* m_pObject = nullptr;
    void* m_pArgument = nullptr;
    alignas(void*) unsigned char m_method[2 * sizeof(void*)] = {};
    void (*m_pInvoke)(void*, const void*, void*) = nullptr;
};

} // namespace Vexmar
