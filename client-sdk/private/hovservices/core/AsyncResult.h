#pragma once

#include "client-sdk/private/hovservices/core/AsyncResultBase.h"
#include "client-sdk/private/hovservices/core/HsTrace.h"
#include "client-sdk/private/hovservices/core/ResultValueHolder.h"

namespace hs {

// The handle every web-services operation returns: the shared state and a shared value of type T,
// which the job sets before it completes the result.
template <typename T>
class AsyncResult : public AsyncResultBase {
public:
    explicit AsyncResult(const Vexmar::String& strDescription)
        : AsyncResultBase(strDescription), m_pValue(new ResultValueHolder<T>())
    {
        m_pValue->addRef();
    }
    AsyncResult(const AsyncResult& other) : AsyncResultBase(other), m_pValue(other.m_pValue) { m_pValue->addRef(); }
    AsyncResult& operator=(const AsyncResult& other)
    {
        AsyncResultBase::operator=(other);
        ResultValueHolder<T>* pOld = m_pValue;
        other.m_pValue->addRef();
        m_pValue = other.m_pValue;
        pOld->release();
        return *this;
    }
    ~AsyncResult() override { m_pValue->release(); }

    void setResult(const T& value)
    {
        HS_TRACE(1, "Core", "Setting result for " << description() << ". Is shared by jobs? " << (refCount() > 2 ? "true" : "false"));
        m_pValue->set(value);
    }
    T getResult() const { return m_pValue->get(); }

private:
    ResultValueHolder<T>* m_pValue;
};

} // namespace hs
