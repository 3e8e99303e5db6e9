#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class EventHandler;

// One event of an EventHandler: its identifier and user value, given at creation.
class Event : public RootObject {
public:
    Event(EventHandler* pHandler, qUnsignedInt32 uiId, qUnsignedInt32 uiValue)
        : m_pHandler(pHandler), m_uiId(uiId), m_uiValue(uiValue)
    {
    }
    EventHandler* GetEventHandler() const { return m_pHandler; }
    qUnsignedInt32 GetId() const { return m_uiId; }
    qUnsignedInt32 GetValue() const { return m_uiValue; }

private:
    EventHandler* m_pHandler;
    qUnsignedInt32 m_uiId;
    qUnsignedInt32 m_uiValue;
};

// A fixed set of auto-reset events: one Signal wakes one Wait, and a Signal made while nobody
// waits stays pending until the next Wait. Slot i of the event table owns handle i.
class EventHandler : public RootObject {
public:
    // At most the platform's limit of objects one wait takes (64).
    explicit EventHandler(qUnsignedInt16 ui16MaxNbEvents);
    ~EventHandler();
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // The first free slot; a full table fails the check "false" and answers null.
    Event* CreateEvent(qUnsignedInt32 uiId, qUnsignedInt32 uiValue);
    void DeleteEvent(Event* pEvent);
    void Signal(Event* pEvent);
    void Reset(Event* pEvent);
    // Waits for any event; a time-out answers false with system error 0xE000000C. A slot whose
    // event was deleted after its signal is skipped and the wait begins again.
    bool Wait(qUnsignedInt32 uiTimeoutMs, Event*& pEvent);

    qUnsignedInt16 GetMaxNbEvents() const { return m_ui16MaxNbEvents; }

private:
    qUnsignedInt16 FindSlot(Event* pEvent);

    CriticalSection m_cs;
    qUnsignedInt16 m_ui16MaxNbEvents;
    int* m_phEvents;
    Event** m_ppEvents;
};

} // namespace Vexmar
