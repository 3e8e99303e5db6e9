#include "Galdermoot/Core/Common/JobProcessProtocolEvent.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

JobProcessProtocolEvent::JobProcessProtocolEvent(const qChar* szName, ProtocolRequestBroker* pBroker,
                                                 EndPoint* pEndPoint)
    : Job(0, szName), m_pBroker(pBroker), m_pEndPoint(pEndPoint), m_tArrival(Time::GetTime())
{
    VX_SYSTEMCHECK_TEXT(pEndPoint != nullptr, "pEndPoint!=NULL");
}

} // namespace Vexmar
