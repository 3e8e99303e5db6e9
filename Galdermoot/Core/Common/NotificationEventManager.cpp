/*
 * Filters the back end's notices by log-in and passes the matching ones to the registered
 * handlers. Requests go through DispatchRequest to the protocol's server half, while delivery
 * happens in the three-argument ProcessNotificationEvent. SetLogIn must have given a non-zero pid
 * before a handler hears anything.
 */
#include "Galdermoot/Core/Common/NotificationEventManager.h"

#include "Galdermoot/Core/Common/NotificationEventHandler.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <cstdio>

namespace Vexmar {

NotificationEventManager::NotificationEventManager(NotificationEventManager* pMaster)
    : ServerProtocol(External, "NotificationEventManager"), m_pMaster(pMaster)
{
}

// Drops only the pointers; the handlers themselves are not deleted.
NotificationEventManager::~NotificationEventManager() { m_setHandlers.clear(); }

qResult NotificationEventManager::DispatchRequest(ByteStream* pRequest, ByteStream* pResponseBody)
{
    // Qualified because the plain name would call this override again, without end.
    return NotificationProtocolServer::DispatchRequest(pRequest, pResponseBody);
}

void NotificationEventManager::ProcessNotificationEvent(const NotificationEvent&)
{
    // This form brings no pid or cid, so there is nothing to match against the log-in.
    VX_SYSTEMCHECK_TEXT(false, "false");
}

String NotificationEventManager::EventText(const NotificationEvent& oEvent)
{
    StringStream text;
    text << "NotificationEvent ( PIDSource=" << oEvent.m_pidSource << " Type=" << oEvent.m_uiType
         << " Param1=" << oEvent.m_uiParam1 << " Param2=" << oEvent.m_uiParam2 << " Param3=" << oEvent.m_uiParam3
         << " StrParam=" << oEvent.m_strParam.CStr() << ") ";
    return String(text.CStr());
}

void NotificationEventManager::ProcessNotificationEvent(qUnsignedInt32 pid, qUnsignedInt32 cid,
                                                        const NotificationEvent& oEvent)
{
    // Asked first so that the event's text is built only when the trace will show it.
    if (TraceLog::Admits(kTraceMask))
        TraceLog::GetInstance()->Printf("NotificationEventManager::ProcessNotificationEvent NotificationEvent "
                                        "Received: Event = %s",
                                        EventText(oEvent).CStr());
    // A manager no log-in has registered serves nobody, whatever ids an event carries.
    if (m_pid == 0 || pid != m_pid || cid != m_cid)
        return;
    // Held over the walk so that no handler joins while the set is read.
    ScopedOptionalCS lock(CurrentSystemLock());
    // The set orders handlers by address, so the order of registration does not decide who hears
    // an event first.
    for (NotificationEventHandler* pHandler : m_setHandlers) {
        if (TraceLog::Admits(kTraceMask))
            TraceLog::GetInstance()->Printf("NotificationEventManager::ProcessNotificationEvent NotificationEvent "
                                            "handled by: Handler = (%p)",
                                            static_cast<void*>(pHandler));
        // Runs with the system lock held, so a slow handler delays others that need it.
        pHandler->ProcessNotificationEvent(oEvent);
    }
}

bool NotificationEventManager::RegisterHandler(NotificationEventHandler* pHandler)
{
    VX_SYSTEMCHECK_TEXT(m_pMaster == nullptr, "m_pMaster==NULL");
    VX_SYSTEMCHECK_TEXT(pHandler != nullptr, "pHandler!=NULL");
    // Repeats the checks' conditions so that a refused call still returns false if execution goes
    // on.
    if (m_pMaster != nullptr || pHandler == nullptr)
        return false;
    ScopedOptionalCS lock(CurrentSystemLock());
    // A second registration of one pointer inserts nothing, so the handler is called once per
    // event.
    return m_setHandlers.insert(pHandler).second;
}

void NotificationEventManager::SetLogIn(qUnsignedInt32 pid, qUnsignedInt32 cid)
{
    // With 7 and 3 set here, an event for 7 and 4 is dropped; a pid of 0 stops delivery but keeps
    // the handlers.
    m_pid = pid;
    m_cid = cid;
}

} // namespace Vexmar
