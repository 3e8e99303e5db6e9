#pragma once

#include "Galdermoot/Core/Client/NotificationProtocolDDL.h"
#include "Galdermoot/Core/Common/ServerProtocol.h"

#include <set>

namespace Vexmar {

class NotificationEventHandler;

// The notices of one log-in: the back end's events that arrived on that log-in's connection go to
// the handlers the game registered. Requests of the notification protocol reach only the global
// manager, which hands each event to every log-in's manager.
class NotificationEventManager : public ServerProtocol, public NotificationProtocolServer {
public:
    static constexpr qUnsignedInt16 kProtocolID = NotificationProtocolClient::kProtocolID;
    // The trace category of the notices received and handled.
    static constexpr qUnsignedInt32 kTraceMask = 0x01;

    explicit NotificationEventManager(NotificationEventManager* pMaster = nullptr);
    ~NotificationEventManager() override;

    qResult DispatchRequest(ByteStream* pRequest, ByteStream* pResponseBody) override;
    // Only the global manager serves the protocol's requests: a plain manager fails a check here.
    void ProcessNotificationEvent(const NotificationEvent& oEvent) override;
    // Handlers hear the event when the ids are those of this manager's log-in.
    virtual void ProcessNotificationEvent(qUnsignedInt32 pid, qUnsignedInt32 cid, const NotificationEvent& oEvent);

    // False when the handler is registered already.
    bool RegisterHandler(NotificationEventHandler* pHandler);

    // The log-in this manager serves; both 0 until the log-in registers it.
    void SetLogIn(qUnsignedInt32 pid, qUnsignedInt32 cid);
    qUnsignedInt32 GetPrincipalID() const { return m_pid; }
    qUnsignedInt32 GetConnectionID() const { return m_cid; }
    NotificationEventManager* GetMaster() const { return m_pMaster; }

    // " PIDSource=... StrParam=..." in the form the traces show.
    static String EventText(const NotificationEvent& oEvent);

private:
    NotificationEventManager* m_pMaster;
    qUnsignedInt32 m_pid = 0;
    qUnsignedInt32 m_cid = 0;
    std::set<NotificationEventHandler*> m_setHandlers;
};

} // namespace Vexmar
