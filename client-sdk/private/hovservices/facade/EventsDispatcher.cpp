/*
 * Stores event listeners by id under a mutex and releases their references on destruction.
 */
#include "client-sdk/private/hovservices/facade/EventsDispatcher.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"

namespace hs {

EventsDispatcher::~EventsDispatcher()
{
    Vexmar::TraceLine(0x800, "Deleting the EventsDispatcher.");
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_listeners)
        entry.second->Release();
    m_listeners.clear();
}

void EventsDispatcher::addListener(Vexmar::qUnsignedInt32 uiEventId, Vexmar::RefCountedObject* pListener)
{
    // Dereferenced at once, so the listener must not be null. Adding the same pair twice stores
    // two entries with two references, and the destructor releases both.
    pListener->AddRef();
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.emplace(uiEventId, pListener);
}

std::size_t EventsDispatcher::listenerCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_listeners.size();
}

} // namespace hs
