#pragma once

#include "kz/online/hovservice/kzImplHovServiceClient.h"

#include "client-sdk/private/hovservices/core/AsyncResult.h"

#include <cstdint>

namespace kz::online {

// One request of the client: the SDK's result of it, polled by the task list until it has
// finished, then doCallback reports it once and the list deletes the task.
class implHovServiceClient::HovServiceTask {
public:
    virtual ~HovServiceTask() = default;
    HovServiceTask() = default;
    HovServiceTask(const HovServiceTask&) = delete;
    HovServiceTask& operator=(const HovServiceTask&) = delete;

    // The request went out when the task was made: nothing to do.
    virtual bool start() = 0;
    virtual bool isRunning() = 0;
    virtual void doCallback() = 0;
    virtual void cancel() = 0;

    // Waits at most the time given for the request to end (the SDK advances meanwhile, on this
    // thread when it has no worker of its own).
    virtual void waitEnd(uint32_t milliseconds) = 0;

    bool m_started = false;
    bool m_cancelRequested = false;
    int32_t m_taskId = 0;
};

// A task over a result of type T.
template <typename T>
class HovServiceResultTask : public implHovServiceClient::HovServiceTask {
public:
    explicit HovServiceResultTask(const hs::AsyncResult<T>& result) : m_result(result) {}

    bool start() override { return true; }
    bool isRunning() override { return m_result.isProcessing(); }
    void cancel() override { m_result.cancel(); }
    void waitEnd(uint32_t milliseconds) override
    {
        if (Vexmar::CallContext* call = m_result.callContext())
            call->Wait(milliseconds);
    }

    const hs::AsyncResult<T>& getResult() const { return m_result; }

protected:
    hs::AsyncResult<T> m_result;
};

} // namespace kz::online
