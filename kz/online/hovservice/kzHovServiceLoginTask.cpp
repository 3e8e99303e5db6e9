/*
 * Turns the finished log-in result into one boolean and hands it to up to two callbacks, the
 * second of which passes it to SetLoginDone.
 */
#include "kz/online/hovservice/kzHovServiceLoginTask.h"

namespace kz::online {

HovServiceLoginTask::HovServiceLoginTask(kzHovServiceTaskLoginCallback* callback,
                                         kzHovServiceTaskLoginCallback* internalCallback,
                                         const hs::AsyncResult<void*>& result)
    : HovServiceResultTask<void*>(result), m_callback(callback), m_internalCallback(internalCallback)
{
}

HovServiceLoginTask::~HovServiceLoginTask()
{
    delete m_callback;
    delete m_internalCallback;
}

void HovServiceLoginTask::doCallback()
{
    const bool ok = m_result.hasSucceeded();
    // While the caller's callback runs, isLoginDone and the cached URLs still show the state
    // before this log-in.
    if (m_callback != nullptr)
        m_callback->OnTaskLoginDone(ok);
    if (m_internalCallback != nullptr)
        m_internalCallback->OnTaskLoginDone(ok);
}

void implHovServiceTaskLoginCallback::OnTaskLoginDone(bool ok)
{
    if (m_client != nullptr)
        m_client->SetLoginDone(ok);
}

} // namespace kz::online
