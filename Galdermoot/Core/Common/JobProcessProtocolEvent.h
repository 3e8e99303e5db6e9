#pragma once

#include "ViroriDeze/Core/Job.h"

namespace Vexmar {

class EndPoint;
class ProtocolRequestBroker;

// A job that brings something an end point received to its broker on the scheduler; it stamps
// when the event arrived.
class JobProcessProtocolEvent : public Job {
public:
    JobProcessProtocolEvent(const qChar* szName, ProtocolRequestBroker* pBroker, EndPoint* pEndPoint);

    ProtocolRequestBroker* GetBroker() const { return m_pBroker; }
    EndPoint* GetEndPoint() const { return m_pEndPoint; }
    Time GetArrival() const { return m_tArrival; }

private:
    ProtocolRequestBroker* m_pBroker;
    EndPoint* m_pEndPoint;
    Time m_tArrival;
};

} // namespace Vexmar
