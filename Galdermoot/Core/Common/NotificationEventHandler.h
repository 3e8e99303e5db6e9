#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class NotificationEvent;

// What the game registers with a log-in's notification manager to hear the back end's notices.
// Handlers are called on the scheduler's thread and are not owned by the manager.
class NotificationEventHandler : public RootObject {
public:
    virtual ~NotificationEventHandler() = default;
    virtual void ProcessNotificationEvent(const NotificationEvent& oEvent) = 0;
};

} // namespace Vexmar
