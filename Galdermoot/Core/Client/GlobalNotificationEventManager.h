#pragma once

#include "Galdermoot/Core/Common/NotificationEventManager.h"

#include <set>

namespace Vexmar {

class Credentials;
class EndPoint;

// The server of the notification protocol for the whole instance context, made by the client
// core: each event goes to the manager of every log-in, and each manager keeps only the events of
// its own connection. No response is sent (the protocol is one-way).
class GlobalNotificationEventManager : public NotificationEventManager {
public:
    GlobalNotificationEventManager();
    ~GlobalNotificationEventManager() override;

    // Called by the generated dispatcher with an event read whole: the ids are those of the
    // log-in whose connection carried the request.
    void ProcessNotificationEvent(const NotificationEvent& oEvent) override;
    void ProcessNotificationEvent(qUnsignedInt32 pid, qUnsignedInt32 cid, const NotificationEvent& oEvent) override;

    // False when registered already (Register) or not registered (Unregister).
    bool Register(NotificationEventManager* pManager);
    bool Unregister(NotificationEventManager* pManager);

private:
    static const Credentials* CredentialsOfArrival(EndPoint* pEndPoint);

    std::set<NotificationEventManager*> m_setManagers;
};

} // namespace Vexmar
