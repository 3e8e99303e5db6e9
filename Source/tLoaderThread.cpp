/*
 * Runs the loading screen's thread for the start-up side and ends it without freeing an object the
 * thread may still use. A successful start is followed by setLoadingDone, waitUntilClosed and
 * stopAndJoin, which all reach the thread through its runnable's handshake. The destructor joins
 * first and deletes second, because the thread executes on the runnable.
 */
#include "Source/tLoaderThread.h"
#include "kz/base/kzLogSink.h"

#include "Source/tLoadThread.h"
#include "kz/base/kzString.h"
#include "kz/debug/kzLogger.h"
#include "kz/thread/kzThreadLife.h"

#include <chrono>

LoaderThread::~LoaderThread()
{
    stopAndJoin();
    delete m_runnable;
}

bool LoaderThread::start(LoadThreadClass* runnable)
{
    if (m_runnable != nullptr || runnable == nullptr)
        return false;
    m_runnable = runnable;
    m_thread = kz::thread::createThread(runnable, kz::String(kThreadName), true);
    if (!m_thread) {
        KZ_LOG_WARNING("Could not start the thread '%s'; no loading screen\n", kThreadName);
        // The runnable stays owned after the failure, so waitUntilClosed finds this flag raised
        // and returns true at once, while another start is refused.
        runnable->getHandshake().setScreenClosed();
        return false;
    }
    return true;
}

void LoaderThread::setLoadingDone()
{
    if (m_runnable != nullptr)
        m_runnable->getHandshake().setLoadingDone();
}

bool LoaderThread::waitUntilClosed(uint32_t boundMs, uint32_t stepMs, const std::function<void()>& step)
{
    if (m_runnable == nullptr)
        return true;
    LoadingHandshake& handshake = m_runnable->getHandshake();
    // The bound is real time, whatever the engine clock does.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const uint64_t waited = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (handshake.isScreenClosed())
            return true;
        if (waited >= boundMs)
            return false;
        // The wait is cut to what the bound leaves: with boundMs 100, stepMs 30 and 90 ms gone it
        // lasts 10 ms.
        const uint64_t left = boundMs - waited;
        if (handshake.waitScreenClosed(static_cast<uint32_t>(left < stepMs ? left : stepMs)))
            return true;
        if (step)
            step();
    }
}

void LoaderThread::stopAndJoin()
{
    if (!m_thread)
        return;
    // The stop request ends the body's pauses at once; no other wake is needed.
    if (!m_runnable->getHandshake().getLife().stop(m_thread, nullptr, kJoinBoundMs)) {
        // The body still runs on its runnable: kept for the rest of the process.
        kz::thread::ThreadLife::keepAlive(m_runnable);
        // Keeps the destructor's delete off the object the thread still uses.
        m_runnable = nullptr;
    }
    m_thread.reset();
}
