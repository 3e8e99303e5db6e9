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

} // namespace Vexmar
