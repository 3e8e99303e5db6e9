#pragma once

#include "kz/thread/kzThread.h"

#include <cstdint>
#include <functional>

class LoadThreadClass;

// The "Loader" thread's owner on the start-up side: starts the runnable on its thread, waits for
// the loading screen to close, and stops and joins the thread through the handshake's life. It
// owns the runnable, which outlives the thread: a thread that does not end within its bound is
// logged by name and its runnable kept for the rest of the process rather than freed under it.
class LoaderThread {
public:
    static constexpr const char* kThreadName = "Loader";
    // How long stopAndJoin lets the body take to end after the stop request, on the handshake's
    // clock.
    static constexpr uint32_t kJoinBoundMs = 5000;

    LoaderThread() = default;
    // Stops and joins a thread still running.
    ~LoaderThread();

    LoaderThread(const LoaderThread&) = delete;
    LoaderThread& operator=(const LoaderThread&) = delete;

    // Takes the runnable and starts it at once. Without a thread the screen counts as closed
    // (nothing draws it) and false is returned.
    bool start(LoadThreadClass* runnable);
    // Raises "loading done" for the thread's frame loop.
    void setLoadingDone();
    // Waits until the thread reports the screen closed, at most boundMs; each wait lasts at most
    // stepMs and is ended early by the close, and step runs after each wait that did not see it.
    // False when the bound passed first.
    bool waitUntilClosed(uint32_t boundMs, uint32_t stepMs, const std::function<void()>& step);
    // Asks the thread to stop and joins it within the bound. Safe to call twice.
    void stopAndJoin();

    bool isRunning() const { return static_cast<bool>(m_thread); }
    LoadThreadClass* getRunnable() const { return m_runnable; }

private:
    LoadThreadClass* m_runnable = nullptr;
    kz::thread::ThreadRef m_thread;
};
