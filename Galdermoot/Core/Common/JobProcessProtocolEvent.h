#pragma once

#include "ViroriDeze/Core/Job.h"

namespace Vexmar {

class EndPoint;
class ProtocolRequestBroker;

// A job that brings something an end point received to its broker on the scheduler; it stamps
// when the event arrived, and holds the end point open for its stream until it is destroyed.
class JobProcessProtocolEvent : public Job {
public:
    JobProcessProtocolEvent(const qChar* szName, ProtocolRequestBroker* pBroker, EndPoint* pEndPoint);
    ~JobProcessProtocolEvent() override;

    ProtocolRequestBroker* GetBroker() const { return m_pBroker; }
    EndPoint* GetEndPoint() const { return m_pEndPoint; }
    Time GetArrival() const { return m_tArrival; }

private:
    ProtocolRequestBroker* m_pBroker;
    EndPoint* m_pEndPoint;
    Time m_tArrival;
};

} // namespace Vexmar
