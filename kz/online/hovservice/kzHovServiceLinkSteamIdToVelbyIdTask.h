#pragma once

#include "kz/online/hovservice/kzHovServiceHttpTask.h"
#include "kz/online/hovservice/kzHovServiceTaskCallbacks.h"

namespace kz::online {

// The link of the Steam account of a Steam session token to the publisher account. The answer
// carries nothing.
class HovServiceLinkSteamIdToVelbyIdTask : public HovServiceHttpTask {
public:
    HovServiceLinkSteamIdToVelbyIdTask(kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                       const hs::AsyncResult<hs::HttpResponse>& result)
        : HovServiceLinkSteamIdToVelbyIdTask("HovServiceLinkSteamIdToVelbyIdTask", callback, result)
    {
    }
    ~HovServiceLinkSteamIdToVelbyIdTask() override { delete m_callback; }

protected:
    // For the other requests that report only their outcome to a callback of this kind.
    HovServiceLinkSteamIdToVelbyIdTask(const char* name, kzHovServiceTaskLinkSteamIdToVelbyIdCallback* callback,
                                       const hs::AsyncResult<hs::HttpResponse>& result)
        : HovServiceHttpTask(name, result), m_callback(callback)
    {
    }

    void report(bool ok, int32_t code, const std::string& description) override
    {
        if (m_callback != nullptr)
            m_callback->OnTaskDone(m_taskId, ok, code, description);
    }

private:
    kzHovServiceTaskLinkSteamIdToVelbyIdCallback* m_callback;
};

} // namespace kz::online
