/*
 * Runs a runnable on a platform thread, or wraps the calling thread when there is no runnable. The
 * entry publishes its system id, enters StateWaiting and sleeps on the start semaphore until start
 * or the destructor signals it; the gate then decides whether the runnable runs or is skipped.
 * Joining, detaching and destroying first exchange the handle out of its atomic, so two of them
 * never work on it at once, and a call that has not joined the thread puts the handle back.
 */
#include "kz/thread/kzWinThread.h"

#include "kz/base/kzThreadSlot.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzSemaphore.h"
#include "platform/os/osThread.h"

#include <cstdint>

namespace kz::thread {

namespace {

// Set when a thread object is destroyed by its own thread (its runnable released the last
// reference): the entry must not touch the object once the runnable returns.
thread_local const WinThread* t_destroyedByItself = nullptr;

// Ordered from lowest to highest, because levelForPriority picks an entry by index.
constexpr int kLevels[] = {
    WinThread::kLevelIdle,        WinThread::kLevelLowest,  WinThread::kLevelBelowNormal,
    WinThread::kLevelNormal,      WinThread::kLevelAboveNormal, WinThread::kLevelHighest,
    WinThread::kLevelTimeCritical,
};

// Levels go to the platform calls unconverted. Only the two ends of the scale are compared here.
static_assert(WinThread::kLevelIdle == platform::os::kThreadPriorityIdle &&
                  WinThread::kLevelTimeCritical == platform::os::kThreadPriorityTimeCritical,
              "the engine's levels are the platform's scale");

} // namespace

WinThread::WinThread(int32_t number, const String& name, Runnable* runnable, ThreadListener* listener)
    : BaseThread(number, name, runnable, listener)
{
    if (runnable == nullptr) {
        setThreadSlot(reinterpret_cast<void*>(static_cast<intptr_t>(number)));
        m_handle.store(platform::os::openCurrentThread());
        m_systemId.store(platform::os::getCurrentThreadId());
        m_started.store(true);
        m_gate.store(GateRunning);
        // A wrapped thread is running already, so it skips the created and waiting states and
        // waitUntilEntered returns at once.
        m_state.store(StateRunning);
        m_valid = true;
        return;
    }
    m_startSemaphore = Semaphore::create(0, Semaphore::kMaximumCount);
    if (m_startSemaphore == nullptr) {
        KZ_LOG_ERROR("Could not create the start semaphore of thread '%s'\n", m_name.getData());
        return;
    }
    platform::os::ThreadHandle* handle = platform::os::createThread(&WinThread::entry, this, kStackSize);
    if (handle == nullptr) {
        KZ_LOG_ERROR("Could not start thread '%s'\n", m_name.getData());
        return;
    }
    m_systemId.store(platform::os::getThreadId(handle));
    m_handle.store(handle);
    m_valid = true;
}

WinThread::~WinThread()
{
    platform::os::ThreadHandle* handle = m_handle.exchange(nullptr);
    if (handle != nullptr && m_runnable != nullptr) {
        if (platform::os::isCurrentThread(handle)) {
            // A thread cannot wait for itself; it ends alone and never looks at this object again.
            t_destroyedByItself = this;
        } else {
            int32_t gate = GatePending;
            // A thread that was never started is still held at its semaphore. Winning the gate
            // here and signalling makes the entry return without calling the runnable; losing it
            // means the runnable has been let in, and the join below waits for it to end.
            if (m_gate.compare_exchange_strong(gate, GateCancelled)) {
                m_startSemaphore->signal();
            } else if (m_state.load() != StateFinished) {
                KZ_LOG_WARNING("Thread '%s' (%d) is still running at its destruction; waiting for it to end\n",
                               m_name.getData(), m_number);
            }
            platform::os::joinThread(handle);
        }
    }
    platform::os::closeThread(handle);
    // Comes after the join, because a cancelled thread may still be inside its wait on this
    // semaphore until then.
    delete m_startSemaphore;
}

uint32_t WinThread::entry(void* argument)
{
    auto* self = static_cast<WinThread*>(argument);
    setThreadSlot(reinterpret_cast<void*>(static_cast<intptr_t>(self->m_number)));
    // Stored before the state changes, so a caller back from waitUntilEntered reads a valid id.
    self->m_systemId.store(platform::os::getCurrentThreadId());
    self->m_state.store(StateWaiting);
    self->m_state.notify_all();

    self->m_startSemaphore->wait();
    int32_t gate = GatePending;
    if (!self->m_gate.compare_exchange_strong(gate, GateRunning)) {
        self->m_state.store(StateFinished);
        return 0;
    }
    self->m_started.store(true);
    self->m_state.store(StateRunning);

    const int32_t exitCode = self->m_runnable->run();
    // Only the address is compared, so the test works even when the object is already gone.
    if (t_destroyedByItself == self)
        return static_cast<uint32_t>(exitCode);
    // The exit code goes in before the state, so whoever sees StateFinished also reads the final
    // code.
    self->m_exitCode.store(exitCode);
    self->m_state.store(StateFinished);
    if (self->m_listener != nullptr)
        self->m_listener->onThreadExit(self->m_number);
    return static_cast<uint32_t>(exitCode);
}

bool WinThread::suspend()
{
    return false;
}

bool WinThread::resume()
{
    return false;
}

bool WinThread::terminate()
{
    KZ_LOG_WARNING("Thread '%s' (%d) cannot be terminated safely; its owner has to stop it\n", m_name.getData(),
                   m_number);
    return false;
}

bool WinThread::join()
{
    // A wrapped thread would wait for itself.
    if (m_runnable == nullptr)
        return false;
    const int32_t state = m_state.load();
    if (state == StateCreated)
        return false;
    if (state == StateFinished) {
        // The answer stays false for a finished thread, but the caller still gets a thread that
        // has really ended: its exit path (the manager's retirement) runs after the state is set.
        platform::os::ThreadHandle* handle = m_handle.exchange(nullptr);
        if (handle != nullptr) {
            if (!platform::os::isCurrentThread(handle) && platform::os::joinThread(handle))
                platform::os::closeThread(handle);
            else
                m_handle.store(handle);
        }
        return false;
    }
    // A thread still in StateWaiting gets this far too, and then the wait lasts until it has been
    // started and has ended.
    platform::os::ThreadHandle* handle = m_handle.exchange(nullptr);
    if (handle == nullptr)
        return false;
    if (!platform::os::joinThread(handle)) {
        m_handle.store(handle);
        return false;
    }
    // Read before the handle is closed, so getPriority can still answer afterwards.
    m_lastLevel.store(platform::os::getThreadPriority(handle));
    platform::os::closeThread(handle);
    return true;
}

void WinThread::detach()
{
    platform::os::ThreadHandle* handle = m_handle.exchange(nullptr);
    if (handle == nullptr)
        return;
    if (m_runnable != nullptr)
        platform::os::detachThread(handle);
    m_handle.store(handle);
}

bool WinThread::joinFor(uint32_t milliseconds)
{
    if (m_runnable == nullptr)
        return false;
    // While this call waits, the handle is out of its atomic: setPriority fails and getPriority
    // answers with the last saved level.
    platform::os::ThreadHandle* handle = m_handle.exchange(nullptr);
    // No handle means the thread was joined before or another call holds the handle right now, so
    // the state has to give the answer.
    if (handle == nullptr)
        return m_state.load() == StateFinished;
    if (platform::os::isCurrentThread(handle) || !platform::os::joinThreadFor(handle, milliseconds)) {
        m_handle.store(handle);
        return false;
    }
    m_lastLevel.store(platform::os::getThreadPriority(handle));
    platform::os::closeThread(handle);
    return true;
}

bool WinThread::setProcessor(int32_t processor)
{
    return processor >= 0 && processor <= 7;
}

bool WinThread::start()
{
    if (m_runnable == nullptr || m_started.load() || m_state.load() != StateWaiting)
        return false;
    // Two callers can both get past the check above; the exchange lets only the first one signal.
    if (m_startRequested.exchange(true))
        return false;
    return m_startSemaphore->signal();
}

bool WinThread::setPriority(int32_t priority)
{
    platform::os::ThreadHandle* handle = m_handle.load();
    if (handle == nullptr)
        return false;
    return platform::os::setThreadPriority(handle, levelForPriority(priority));
}

int32_t WinThread::getPriority()
{
    platform::os::ThreadHandle* handle = m_handle.load();
    const int level = handle != nullptr ? platform::os::getThreadPriority(handle) : m_lastLevel.load();
    return priorityForLevel(level);
}

int WinThread::levelForPriority(int32_t priority)
{
    if (priority < 0 || priority > 255)
        return kLevelNormal;
    // The 256 priorities fall into seven bands: 0 to 42 pick index 0, 43 picks 1 (258 / 255), 128
    // picks 3 (768 / 255), and only 255 reaches 6.
    return kLevels[priority * 6 / 255];
}

int32_t WinThread::priorityForLevel(int level)
{
    // Whole-number division: level 3 gives 765 / 6 = 127 and level 6 gives 255. A band has one
    // value, so the priority that was set does not always come back.
    return level * 255 / 6;
}

} // namespace kz::thread
