/*
 * Keeps the call context and the mutex-guarded outcome of one result alive until its last
 * reference is released.
 */
#include "client-sdk/private/hovservices/core/AsyncResultState.h"

#include "ViroriDeze/Core/CallContext.h"

namespace hs {

AsyncResultState::AsyncResultState(const Vexmar::String& strDescription)
    : m_strDescription(strDescription.Copy()), m_pCall(new Vexmar::CallContext())
{
}

AsyncResultState::~AsyncResultState() { m_pCall->Release(); }

void AsyncResultState::release()
{
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

ErrorDetails AsyncResultState::error() const
{
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

void AsyncResultState::setError(const ErrorDetails& details)
{
    const std::lock_guard<std::mutex> lock(m_errorMutex);
    m_error = details;
}

} // namespace hs
