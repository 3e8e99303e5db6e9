#include "Galdermoot/Core/Client/GlobalNotificationEventManager.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/SecureStream.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"

namespace Vexmar {

GlobalNotificationEventManager::GlobalNotificationEventManager() = default;

GlobalNotificationEventManager::~GlobalNotificationEventManager() { m_setManagers.clear(); }

const Credentials* GlobalNotificationEventManager::CredentialsOfArrival(EndPoint* pEndPoint)
{
    // The credentials held by the secure stream whose secure end point the arrival's end point
    // carries; a request from anywhere else is tied to no log-in.
    return SecureStream::CredentialsOf(pEndPoint);
}

void GlobalNotificationEventManager::ProcessNotificationEvent(const NotificationEvent& oEvent)
{
    const Credentials* pCredentials = CredentialsOfArrival(GetCallerEndPoint());
    ProcessNotificationEvent(pCredentials != nullptr ? pCredentials->GetPrincipalID() : 0,
                             pCredentials != nullptr ? pCredentials->GetConnectionID() : 0, oEvent);
}

void GlobalNotificationEventManager::ProcessNotificationEvent(qUnsignedInt32 pid, qUnsignedInt32 cid,
                                                              const NotificationEvent& oEvent)
{
    // Held over the walk so that no log-in leaves (and is deleted) while its manager is called; a
    // manager that leaves from inside a handler is passed over.
    ScopedOptionalCS lock(CurrentSystemLock());
    const std::set<NotificationEventManager*> setManagers = m_setManagers;
    for (NotificationEventManager* pManager : setManagers)
        if (m_setManagers.count(pManager) != 0)
            pManager->ProcessNotificationEvent(pid, cid, oEvent);
}

bool GlobalNotificationEventManager::Register(NotificationEventManager* pManager)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    return m_setManagers.insert(pManager).second;
}

bool GlobalNotificationEventManager::Unregister(NotificationEventManager* pManager)
{
    ScopedOptionalCS lock(CurrentSystemLock());
    return m_setManagers.erase(pManager) == 1;
}

} // namespace Vexmar
