#pragma once

#include "client-sdk/private/hovservices/core/ErrorDetails.h"

#include <atomic>
#include <mutex>

namespace Vexmar {
class CallContext;
}

namespace hs {

class JobSequenceBase;

// What the handles of one asynchronous result share: the operation's name, the call context that
// carries its state and completion callbacks, the job that will complete it and the outcome. The
// last released reference destroys it.
class AsyncResultState {
public:
    explicit AsyncResultState(const Vexmar::String& strDescription);
    ~AsyncResultState();
    AsyncResultState(const AsyncResultState&) = delete;
    AsyncResultState& operator=(const AsyncResultState&) = delete;

    void addRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void release();
    Vexmar::qInt32 refCount() const { return m_refCount.load(std::memory_order_acquire); }

    const Vexmar::String& description() const { return m_strDescription; }
    Vexmar::CallContext& call() const { return *m_pCall; }

    // The outcome is written on the scheduler and read from any thread.
    ErrorDetails error() const;
    void setError(const ErrorDetails& details);

    // Changed only under the online SDK's system lock.
    JobSequenceBase* m_pJob = nullptr;

private:
    std::atomic<Vexmar::qInt32> m_refCount{0};
    const Vexmar::String m_strDescription;
    Vexmar::CallContext* m_pCall;
    mutable std::mutex m_errorMutex;
    ErrorDetails m_error;
};

} // namespace hs
