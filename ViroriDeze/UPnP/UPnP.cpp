/*
 * Hands a port-mapping job to the scheduler on behalf of a call context, giving it pointers to
 * m_bMapped and m_uiMappedPort for the outcome. AddMapping stores the port and description that
 * Start then reads, so a direct call to Start works with whatever was stored last.
 */
#include "ViroriDeze/UPnP/UPnP.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/UPnP/JobLaunchUPnPThread.h"

namespace Vexmar {

bool UPnP::AddMapping(CallContext* pContext, qUnsignedInt16 uiPort, const char* szDescription)
{
    m_uiPort = uiPort;
    m_strDescription = szDescription ? szDescription : "";
    return Start(pContext, ThreadPerformUPnP::kAddMapping);
}

bool UPnP::Start(CallContext* pContext, qUnsignedInt32 uiOperation)
{
    Core* pCore = Core::_GetInstance();
    Scheduler* pScheduler = pCore ? pCore->GetScheduler() : nullptr;
    if (!pContext || !pScheduler) {
        if (TraceLog::Admits(UPnPPortMap::kTraceMask))
            TraceLog::GetInstance()->Printf("ERROR: CallContext pointer cannot be null.");
        return false;
    }
    // Held until the job is queued, so initiating the call and queueing its job happen under one
    // lock.
    ScopedCS oLock(pScheduler->SystemLock());
    pContext->SetFlags(CallContext::CancellationNotAllowed);
    if (!pContext->InitiateCall()) {
        if (TraceLog::Admits(UPnPPortMap::kTraceMask))
            TraceLog::GetInstance()->Printf("ERROR: Cannot initiate the call context.");
        return false;
    }
    // Worked out in 32 bits so the sum cannot wrap: 5000 gives 5009, while 65530 gives 65539,
    // which is cut to 65535.
    const qUnsignedInt32 uiLast = m_uiPort + kTriedPorts - 1;
    pScheduler->Queue(new JobLaunchUPnPThread(pContext->GetCallId(), uiOperation, m_oInternalAddress, m_uiPort,
                                              m_strDescription.c_str(),
                                              static_cast<qUnsignedInt16>(uiLast > 0xFFFF ? 0xFFFF : uiLast),
                                              {&m_bMapped, &m_uiMappedPort}));
    return true;
}

} // namespace Vexmar
