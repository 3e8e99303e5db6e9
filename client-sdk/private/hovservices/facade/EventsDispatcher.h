#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <map>
#include <mutex>

namespace Vexmar {
class RefCountedObject;
}

namespace hs {

// The listeners of the web services' events, by event id; each holds a reference until the
// dispatcher goes.
class EventsDispatcher {
public:
    EventsDispatcher() = default;
    ~EventsDispatcher();
    EventsDispatcher(const EventsDispatcher&) = delete;
    EventsDispatcher& operator=(const EventsDispatcher&) = delete;

    void addListener(Vexmar::qUnsignedInt32 uiEventId, Vexmar::RefCountedObject* pListener);
    std::size_t listenerCount() const;

private:
    mutable std::mutex m_mutex;
    std::multimap<Vexmar::qUnsignedInt32, Vexmar::RefCountedObject*> m_listeners;
};

} // namespace hs
