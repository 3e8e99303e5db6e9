#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"

namespace Vexmar {

// Holds a CriticalSection for its scope.
class ScopedCS {
public:
    explicit ScopedCS(CriticalSection& cs) : m_pCS(&cs), m_bHeld(true) { cs.Enter(); }
    ~ScopedCS()
    {
        if (m_bHeld) {
            m_pCS->Leave();
            m_bHeld = false;
        }
    }
    ScopedCS(const ScopedCS&) = delete;
    ScopedCS& operator=(const ScopedCS&) = delete;

private:
    CriticalSection* m_pCS;
    bool m_bHeld;
};

// Holds a CriticalSection for its scope when one is given; with null it holds nothing (process-wide
// lists used before their lock exists).
class ScopedOptionalCS {
public:
    explicit ScopedOptionalCS(CriticalSection* pCS) : m_pCS(pCS)
    {
        if (m_pCS != nullptr)
            m_pCS->Enter();
    }
    ~ScopedOptionalCS()
    {
        if (m_pCS != nullptr)
            m_pCS->Leave();
    }
    ScopedOptionalCS(const ScopedOptionalCS&) = delete;
    ScopedOptionalCS& operator=(const ScopedOptionalCS&) = delete;

private:
    CriticalSection* m_pCS;
};

} // namespace Vexmar
