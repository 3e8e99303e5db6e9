#pragma once

#include "kz/online/hovservice/kzHovServiceTask.h"
#include "kz/online/hovservice/kzHovServiceTaskCallbacks.h"

namespace kz::online {

// The web-services log-in: reports whether it succeeded, first to the caller, then to the client.
class HovServiceLoginTask : public HovServiceResultTask<void*> {
public:
    // Owns both callbacks; either may be null.
    HovServiceLoginTask(kzHovServiceTaskLoginCallback* callback, kzHovServiceTaskLoginCallback* internalCallback,
                        const hs::AsyncResult<void*>& result);
    ~HovServiceLoginTask() override;

    void doCallback() override;

private:
    kzHovServiceTaskLoginCallback* m_callback;
    kzHovServiceTaskLoginCallback* m_internalCallback;
};

// The client's own log-in callback: hands the outcome to SetLoginDone.
class implHovServiceTaskLoginCallback : public kzHovServiceTaskLoginCallback {
public:
    explicit implHovServiceTaskLoginCallback(implHovServiceClient* client) : m_client(client) {}
    void OnTaskLoginDone(bool ok) override;

private:
    implHovServiceClient* m_client;
};

} // namespace kz::online
