#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

#include <atomic>

namespace Vexmar {

// Counters of events that should not happen, with a mask of the ones a host expects. Ids: 0 a
// failed system check, 6 pending calls cancelled at teardown, 7 a host name that needed a
// name-service lookup. Exists only when a host creates it.
class BadEvents : public RootObject {
public:
    static constexpr qUnsignedInt32 NbEvents = 9;

    // Counts the id; an id other than 0 that is not expected traces it and fails "IsExpected(id)".
    void Signal(qUnsignedInt32 id);
    bool IsExpected(qUnsignedInt32 id) const { return id < 32 && ((m_uiExpected.load() >> id) & 1) != 0; }
    void SetExpected(qUnsignedInt32 uiMask) { m_uiExpected.store(uiMask); }
    qUnsignedInt32 GetCount(qUnsignedInt32 id) const { return id < NbEvents ? m_uiCounters[id].load() : 0; }

    // The process-wide object, or null.
    static BadEvents* GetInstance();
    static void Create();
    static void Destroy();

private:
    std::atomic<qUnsignedInt32> m_uiCounters[NbEvents] = {};
    std::atomic<qUnsignedInt32> m_uiExpected{0};
};

} // namespace Vexmar
