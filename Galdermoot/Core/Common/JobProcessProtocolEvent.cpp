/*
 * Pairs an OpenEndPoint on construction with a CloseEndPoint on destruction, so that a derived job
 * can use the end point in each run, even after a wait.
 */
#include "Galdermoot/Core/Common/JobProcessProtocolEvent.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"
#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

JobProcessProtocolEvent::JobProcessProtocolEvent(const qChar* szName, ProtocolRequestBroker* pBroker,
                                                 EndPoint* pEndPoint)
    : Job(0, szName), m_pBroker(pBroker), m_pEndPoint(pEndPoint), m_tArrival(Time::GetTime())
{
    VX_SYSTEMCHECK_TEXT(pEndPoint != nullptr, "pEndPoint!=NULL");
    // The end point's stream keeps it while the job may still read it.
    if (pEndPoint != nullptr && pEndPoint->GetStream() != nullptr)
        pEndPoint->GetStream()->OpenEndPoint(pEndPoint);
}

JobProcessProtocolEvent::~JobProcessProtocolEvent()
{
    // The stream is asked for again, not remembered, so the end point must keep the same one for
    // open and close to match.
    if (m_pEndPoint != nullptr && m_pEndPoint->GetStream() != nullptr)
        m_pEndPoint->GetStream()->CloseEndPoint(m_pEndPoint);
}

} // namespace Vexmar
