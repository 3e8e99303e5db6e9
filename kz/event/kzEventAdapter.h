#pragma once

#include "kz/base/kzList.h"
#include "kz/event/kzEventListener.h"

namespace kz::event {

// An event listener that forwards to listeners of its own kind L. Deliveries do not nest: an
// event that arrives while one is being handled is dropped. Listener changes made during a
// delivery wait until it ends, so handlers may add and remove listeners freely.
template <typename L>
class EventAdapter : public EventListener {
public:
    ~EventAdapter() override = default;

    bool onEvent(const Event& event) override
    {
        if (m_delivering)
            return false;
        m_delivering = true;
        bool result = handleEvent(event);
        m_delivering = false;
        while (!m_toAdd.isEmpty())
            m_listeners.pushBack(m_toAdd.popFront());
        while (!m_toRemove.isEmpty())
            m_listeners.removeValue(m_toRemove.popFront());
        return result;
    }

    // Outside a delivery the change is made at once, so a listener added before an event
    // receives it.
    void addListener(L* listener)
    {
        if (!listener)
            return;
        if (m_delivering)
            m_toAdd.pushBack(listener);
        else
            m_listeners.pushBack(listener);
    }
    void removeListener(L* listener)
    {
        if (!listener)
            return;
        if (m_delivering)
            m_toRemove.pushBack(listener);
        else
            m_listeners.removeValue(listener);
    }

    const List<L*>& getAdapterListeners() const { return m_listeners; }

protected:
    virtual bool handleEvent(const Event& event) = 0;

    List<L*> m_listeners;
    List<L*> m_toAdd;
    List<L*> m_toRemove;
    bool m_delivering = false;
};

} // namespace kz::event
