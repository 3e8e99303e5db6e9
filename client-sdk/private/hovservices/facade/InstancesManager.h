#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"

#include <mutex>

namespace hs {

class EventsDispatcher;
class HttpManager;
class OnlineSettings;

// The web services' objects of one instance context of the online SDK, shared by every facade of
// that context: the HTTP manager and the online settings (made at first use) and the events
// dispatcher.
class InstancesManager : public Vexmar::RefCountedObject {
public:
    // The current context's manager with one more reference, made (count 1) when there is none.
    static InstancesManager* acquire();
    // Drops a reference; the last one also clears the context's variable, so that the next facade
    // makes a new manager.
    static void release(InstancesManager* pManager);
    // The current context's manager without a reference, or null.
    static InstancesManager* current();

    HttpManager* getHttpManager();
    OnlineSettings* getOnlineSettings();
    EventsDispatcher* getEventsDispatcher() const { return m_pEventsDispatcher; }

private:
    InstancesManager() = default;
    ~InstancesManager() override;

    std::mutex m_mutex;
    EventsDispatcher* m_pEventsDispatcher = nullptr;
    HttpManager* m_pHttpManager = nullptr;
    OnlineSettings* m_pOnlineSettings = nullptr;
};

} // namespace hs
