/*
 * Implements a fixed table of events over platform handles that one call can wait on together. The
 * constructor makes every handle up front; creating and deleting an event only fills or empties a
 * slot, so handles are reused. The lock guards the slots, while the blocking wait runs outside it.
 * Wait() turns the index of the signalled handle back into the event in that slot.
 */
#include "ViroriDeze/Platform/Core/EventHandler.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/SystemError.h"

#include "platform/os/osFile.h"
#include "platform/os/osSync.h"

namespace Vexmar {

namespace {

// A count of 0 still allocates one element. The memory is not initialised here; the constructor
// fills each slot.
template <typename T>
T* NewTable(qUnsignedInt16 count)
{
    // Kept apart from the character arrays: their 4-byte size word would misalign pointers.
    return static_cast<T*>(qSpecialNewObject(sizeof(T) * (count != 0 ? count : 1), __FILE__, __LINE__));
}

} // namespace

// The tables are sized from the clamped member, which must stay declared before them: asking for
// 100 gives 64 slots, while the check in the body still sees 100.
EventHandler::EventHandler(qUnsignedInt16 ui16MaxNbEvents)
    : m_ui16MaxNbEvents(ui16MaxNbEvents <= platform::os::kMaximumWaitObjects
                            ? ui16MaxNbEvents
                            : qUnsignedInt16(platform::os::kMaximumWaitObjects)),
      m_phEvents(NewTable<int>(m_ui16MaxNbEvents)), m_ppEvents(NewTable<Event*>(m_ui16MaxNbEvents))
{
    VX_SYSTEMCHECK_TEXT(ui16MaxNbEvents <= platform::os::kMaximumWaitObjects, "false");
    for (qUnsignedInt16 i = 0; i < m_ui16MaxNbEvents; ++i) {
        m_phEvents[i] = platform::os::createEvent(false, false);
        VX_SYSTEMCHECK_TEXT(m_phEvents[i] != platform::os::kInvalidHandle, "false");
        platform::os::resetEvent(m_phEvents[i]);
        m_ppEvents[i] = nullptr;
    }
}

EventHandler::~EventHandler()
{
    for (qUnsignedInt16 i = 0; i < m_ui16MaxNbEvents; ++i) {
        // Events still in the table are owned by it, so pointers from CreateEvent() end with the
        // handler.
        delete m_ppEvents[i];
        platform::os::closeHandle(m_phEvents[i]);
    }
    qSpecialDeleteObject(m_ppEvents);
    qSpecialDeleteObject(m_phEvents);
}

Event* EventHandler::CreateEvent(qUnsignedInt32 uiId, qUnsignedInt32 uiValue)
{
    ScopedCS lock(m_cs);
    for (qUnsignedInt16 i = 0; i < m_ui16MaxNbEvents; ++i) {
        if (m_ppEvents[i] == nullptr) {
            m_ppEvents[i] = new Event(this, uiId, uiValue);
            // The handle may have served an earlier event; a signal left in it must not reach the
            // new one.
            platform::os::resetEvent(m_phEvents[i]);
            return m_ppEvents[i];
        }
    }
    VX_SYSTEMCHECK(false);
    return nullptr;
}

// Call with m_cs held. The answer 0 can mean slot 0 or not found, which is why DeleteEvent()
// compares the slot again.
qUnsignedInt16 EventHandler::FindSlot(Event* pEvent)
{
    for (qUnsignedInt16 i = 0; i < m_ui16MaxNbEvents; ++i) {
        if (m_ppEvents[i] == pEvent)
            return i;
    }
    VX_SYSTEMCHECK(false);
    return 0;
}

void EventHandler::DeleteEvent(Event* pEvent)
{
    if (pEvent == nullptr)
        return;
    ScopedCS lock(m_cs);
    VX_SYSTEMCHECK(this == pEvent->GetEventHandler());
    const qUnsignedInt16 slot = FindSlot(pEvent);
    // An event of another table is not released through this one's slot 0.
    if (m_ppEvents[slot] != pEvent)
        return;
    platform::os::resetEvent(m_phEvents[slot]);
    m_ppEvents[slot] = nullptr;
    delete pEvent;
}

void EventHandler::Signal(Event* pEvent)
{
    VX_SYSTEMCHECK(this == pEvent->GetEventHandler());
    ScopedCS lock(m_cs);
    platform::os::setEvent(m_phEvents[FindSlot(pEvent)]);
}

void EventHandler::Reset(Event* pEvent)
{
    VX_SYSTEMCHECK(this == pEvent->GetEventHandler());
    ScopedCS lock(m_cs);
    platform::os::resetEvent(m_phEvents[FindSlot(pEvent)]);
}

bool EventHandler::Wait(qUnsignedInt32 uiTimeoutMs, Event*& pEvent)
{
    for (;;) {
        // Waits without m_cs, since Signal() needs that lock to set the handle that ends the wait.
        const int result = platform::os::waitForMultipleObjects(m_phEvents, m_ui16MaxNbEvents, uiTimeoutMs);
        if (result == platform::os::kWaitTimeout) {
            SystemError::Signal(SystemError::Timeout);
            return false;
        }
        if (result == platform::os::kWaitFailed) {
            SystemError::Signal(SystemError::OsCallFailed, static_cast<qUnsignedInt32>(platform::os::getLastError()));
            VX_SYSTEMCHECK(false);
            return false;
        }
        // The result is kWaitObject0 plus the slot index, so a result of kWaitObject0 + 3 means
        // slot 3. pEvent is written only on success.
        const auto ui16EventId = static_cast<qUnsignedInt32>(result - platform::os::kWaitObject0);
        ScopedCS lock(m_cs);
        VX_SYSTEMCHECK(ui16EventId < m_ui16MaxNbEvents);
        if (ui16EventId < m_ui16MaxNbEvents && m_ppEvents[ui16EventId] != nullptr) {
            platform::os::resetEvent(m_phEvents[ui16EventId]);
            pEvent = m_ppEvents[ui16EventId];
            return true;
        }
    }
}

} // namespace Vexmar
