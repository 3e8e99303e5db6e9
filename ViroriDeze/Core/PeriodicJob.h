#pragma once

#include "ViroriDeze/Core/Job.h"

#include <cstdint>

namespace Vexmar {

// A job that runs again one period after each execution ends, until its period is 0 or below.
// It starts Waiting with delay 0.
class PeriodicJob : public Job {
public:
    PeriodicJob(qInt32 iJobKind, const qChar* szName) : Job(iJobKind, szName) { SetWaiting(GetWaitingDelay()); }

    void SetComplete() override
    {
        if (m_iPeriod > 0)
            SetWaiting(static_cast<qUnsignedInt32>(m_iPeriod));
        else
            CompleteJob();
    }
    void Trace(qUnsignedInt32 uiMask) const override;
    bool IsDueAtOnce() const override { return m_iPeriod == 0; }

    qInt32 m_iPeriod = 0;
};

// "\tArgument: " and the word in decimal.
String ArgumentText(std::uintptr_t uiArgument);

// A periodic job whose body is a member function of an object, called with one argument word.
template <typename T>
class PeriodicMemberJob : public PeriodicJob {
public:
    using Method = void (T::*)(std::uintptr_t);

    PeriodicMemberJob(qInt32 iJobKind, const qChar* szName, T* pObject, Method pMethod, std::uintptr_t uiArgument)
        : PeriodicJob(iJobKind, szName), m_pObject(pObject), m_pMethod(pMethod), m_uiArgument(uiArgument)
    {
    }

    void Run() override { (m_pObject->*m_pMethod)(m_uiArgument); }
    String ToString() const override { return PeriodicJob::ToString() + ArgumentText(m_uiArgument).CStr(); }

private:
    T* m_pObject;
    Method m_pMethod;
    std::uintptr_t m_uiArgument;
};

} // namespace Vexmar
